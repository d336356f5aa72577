/*
 * Moves the mixer's float frames to memory, to a WAV file or to the sound device. Offline
 * rendering runs on the caller's thread, while the device path is pulled by SDL through a static
 * callback that finds its object in the user pointer. A WAV file is written in three steps: the
 * constructor lays down a header with zero sizes, append() streams samples behind it, and close()
 * rewinds to put in the real sizes. The first error is kept in the writer's state, stops further
 * appends and comes out at close().
 */
#include "tessal_core/src/audio/outputs.hpp"

#include <SDL.h>

#include <algorithm>
#include <bit>
#include <fstream>

namespace tessal_core::audio {
namespace {

// Writes the low byte first whatever the host's order, as RIFF wants: 48000 (0xBB80) becomes 80 BB
// 00 00.
void put32(std::ofstream& f, std::uint32_t v) {
  const char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 24)};
  f.write(b, 4);
}
void put16(std::ofstream& f, std::uint16_t v) {
  const char b[2] = {static_cast<char>(v), static_cast<char>(v >> 8)};
  f.write(b, 2);
}

}  // namespace

std::vector<float> OfflineOutput::render(std::size_t frames) {
  std::vector<float> out(frames * kOutputChannels);
  // An empty vector's data() may be null, so zero frames never reach the mixer.
  if (frames > 0) mixer_.render(out.data(), frames);
  return out;
}

bool OfflineOutput::render_to_wav(const std::filesystem::path& path, std::size_t frames, std::string& error) {
  return write_wav(path, render(frames), kOutputChannels, kSampleRate, error);
}

bool write_wav(const std::filesystem::path& path, const std::vector<float>& samples, int channels,
               int sample_rate, std::string& error) {
  WavWriter writer(path, channels, sample_rate);
  // The result can be ignored here because a failure stays in the writer and close() returns it.
  writer.append(samples.data(), samples.size());
  return writer.close(error);
}

struct WavWriter::State {
  std::filesystem::path path;
  std::ofstream file;
  int channels = 0;
  int sample_rate = 0;
  std::uint64_t data_bytes = 0;
  std::uint64_t max_data_bytes = kWavMaxDataBytes;
  std::string error;
  bool closed = false;
};

namespace {

void write_header(std::ofstream& f, int channels, int sample_rate, std::uint64_t data_bytes) {
  f.write("RIFF", 4);
  // The RIFF size leaves out its own tag and size field, so it is the 44-byte header less 8, plus
  // the samples. kWavMaxDataBytes keeps this sum within 32 bits.
  put32(f, static_cast<std::uint32_t>(36 + data_bytes));
  f.write("WAVEfmt ", 8);
  put32(f, 16);
  put16(f, 3);  // IEEE float
  put16(f, static_cast<std::uint16_t>(channels));
  put32(f, static_cast<std::uint32_t>(sample_rate));
  // Bytes per second, then bytes per frame: 48 kHz stereo gives 384000 and 8.
  put32(f, static_cast<std::uint32_t>(sample_rate * channels * 4));
  put16(f, static_cast<std::uint16_t>(channels * 4));
  put16(f, 32);
  f.write("data", 4);
  put32(f, static_cast<std::uint32_t>(data_bytes));
}

}  // namespace

WavWriter::WavWriter(const std::filesystem::path& path, int channels, int sample_rate,
                     std::uint64_t max_data_bytes)
    : state_(std::make_unique<State>()) {
  auto& st = *state_;
  st.path = path;
  st.channels = channels;
  st.sample_rate = sample_rate;
  // A caller can lower the limit but not raise it, or the 32-bit sizes in the header would wrap.
  st.max_data_bytes = std::min(max_data_bytes, kWavMaxDataBytes);
  if (channels < 1 || sample_rate < 1) {
    st.error = "invalid WAV layout";
    return;
  }
  st.file.open(path, std::ios::binary | std::ios::trunc);
  if (!st.file) {
    st.error = "cannot create '" + path.string() + "'";
    return;
  }
  // Reserves the header's 44 bytes so that samples land behind them; close() overwrites it in
  // place with the same length.
  write_header(st.file, channels, sample_rate, 0);
}

// Finishes the header even when the caller never called close(). After an explicit close() this
// changes nothing, and an error found only here is lost.
WavWriter::~WavWriter() {
  std::string ignored;
  close(ignored);
}

bool WavWriter::append(const float* samples, std::size_t count) {
  auto& st = *state_;
  if (!st.error.empty() || st.closed) return false;
  const std::uint64_t bytes = static_cast<std::uint64_t>(count) * sizeof(float);
  // The block is taken whole or not at all: with 4 bytes left, two floats are refused though one
  // would fit. Since data_bytes never passes the limit, the subtraction cannot wrap.
  if (bytes > st.max_data_bytes - st.data_bytes) {
    st.error = "too much audio for one WAV file";
    return false;
  }
  // The file holds little-endian IEEE floats, which is the samples' own
  // layout here: they are written as they lie in memory.
  static_assert(sizeof(float) == 4 && std::endian::native == std::endian::little);
  st.file.write(reinterpret_cast<const char*>(samples), static_cast<std::streamsize>(bytes));
  st.data_bytes += bytes;
  if (!st.file) {
    st.error = "cannot write '" + st.path.string() + "'";
    return false;
  }
  return true;
}

std::uint64_t WavWriter::room() const {
  const auto& st = *state_;
  if (!st.error.empty() || st.closed) return 0;
  return (st.max_data_bytes - st.data_bytes) / sizeof(float);
}

bool WavWriter::close(std::string& error) {
  auto& st = *state_;
  if (!st.closed) {
    st.closed = true;
    if (st.file.is_open()) {
      // This also runs after a block was refused for size, so the header then matches the samples
      // accepted before it.
      st.file.seekp(0);
      write_header(st.file, st.channels, st.sample_rate, st.data_bytes);
      st.file.close();
      // Buffered samples may reach the disk only during close(), so a full disk can first show
      // here.
      if (!st.file && st.error.empty()) st.error = "cannot write '" + st.path.string() + "'";
    }
  }
  error = st.error;
  return st.error.empty();
}

std::unique_ptr<DeviceOutput> DeviceOutput::open(Mixer& mixer, std::string& error) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    error = SDL_GetError();
    return nullptr;
  }
  // The constructor is private, which rules out std::make_unique.
  std::unique_ptr<DeviceOutput> out(new DeviceOutput());
  out->mixer_ = &mixer;
  SDL_AudioSpec want{};
  want.freq = kSampleRate;
  want.format = AUDIO_F32SYS;
  want.channels = kOutputChannels;
  want.samples = static_cast<Uint16>(kBlockFrames);
  want.callback = &DeviceOutput::callback;
  want.userdata = out.get();
  SDL_AudioSpec have{};
  // Passing 0 for the allowed changes makes SDL convert to the wanted format, so the callback can
  // count on stereo floats without looking at `have`.
  out->device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (out->device_ == 0) {
    error = SDL_GetError();
    // The error text is taken before this call. device_ is still 0, so the destructor will not
    // release the subsystem a second time.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    out->mixer_ = nullptr;
    return nullptr;
  }
  // SDL opens devices paused; the callback starts pulling blocks from here, when mixer_ is already
  // set.
  SDL_PauseAudioDevice(out->device_, 0);
  return out;
}

DeviceOutput::~DeviceOutput() {
  if (device_ != 0) {
    SDL_CloseAudioDevice(device_);  // returns after the callback thread has stopped
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
}

void DeviceOutput::callback(void* user, std::uint8_t* stream, int len) {
  auto* self = static_cast<DeviceOutput*>(user);
  // SDL gives the length in bytes: 4096 bytes of stereo floats are 512 frames.
  const std::size_t frames = static_cast<std::size_t>(len) / (sizeof(float) * kOutputChannels);
  self->mixer_->render(reinterpret_cast<float*>(stream), frames);
}

}  // namespace tessal_core::audio
