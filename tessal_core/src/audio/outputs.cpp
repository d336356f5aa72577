#include "tessal_core/src/audio/outputs.hpp"

#include <SDL.h>

#include <cstring>
#include <fstream>

namespace tessal_core::audio {
namespace {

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
  if (frames > 0) mixer_.render(out.data(), frames);
  return out;
}

bool OfflineOutput::render_to_wav(const std::filesystem::path& path, std::size_t frames, std::string& error) {
  return write_wav(path, render(frames), kOutputChannels, kSampleRate, error);
}

bool write_wav(const std::filesystem::path& path, const std::vector<float>& samples, int channels,
               int sample_rate, std::string& error) {
  if (channels < 1 || sample_rate < 1) {
    error = "invalid WAV layout";
    return false;
  }
  const std::uint64_t data_bytes = samples.size() * sizeof(float);
  if (data_bytes > 0xFFFFFFFFull - 64) {
    error = "too much audio for one WAV file";
    return false;
  }
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) {
    error = "cannot create '" + path.string() + "'";
    return false;
  }
  f.write("RIFF", 4);
  put32(f, static_cast<std::uint32_t>(36 + data_bytes));
  f.write("WAVEfmt ", 8);
  put32(f, 16);
  put16(f, 3);  // IEEE float
  put16(f, static_cast<std::uint16_t>(channels));
  put32(f, static_cast<std::uint32_t>(sample_rate));
  put32(f, static_cast<std::uint32_t>(sample_rate * channels * 4));
  put16(f, static_cast<std::uint16_t>(channels * 4));
  put16(f, 32);
  f.write("data", 4);
  put32(f, static_cast<std::uint32_t>(data_bytes));
  for (float s : samples) {
    std::uint32_t bits;
    std::memcpy(&bits, &s, 4);
    put32(f, bits);
  }
  if (!f) {
    error = "cannot write '" + path.string() + "'";
    return false;
  }
  return true;
}

std::unique_ptr<DeviceOutput> DeviceOutput::open(Mixer& mixer, std::string& error) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    error = SDL_GetError();
    return nullptr;
  }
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
  out->device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (out->device_ == 0) {
    error = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    out->mixer_ = nullptr;
    return nullptr;
  }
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
  const std::size_t frames = static_cast<std::size_t>(len) / (sizeof(float) * kOutputChannels);
  self->mixer_->render(reinterpret_cast<float*>(stream), frames);
}

}  // namespace tessal_core::audio
