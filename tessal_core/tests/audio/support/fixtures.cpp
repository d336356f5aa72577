/*
 * Generates test signals, packs them as WAV or Ogg Vorbis bytes in memory, and measures rendered
 * audio. The generators return a Pcm with interleaved samples, which the two encoders take as
 * their input. The measuring functions expect interleaved stereo floats; where they take a range,
 * it counts frames, and an end of 0 means the whole buffer. TempDir provides a folder of its own
 * that lasts as long as the object.
 */
#include "tessal_core/tests/audio/support/fixtures.hpp"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <random>
#include <stdexcept>

#include "tessal_core/src/audio/spatial/hrtf/fft.hpp"

namespace audio_test {

Pcm sine(float freq, float seconds, float amplitude, int rate, int channels) {
  Pcm p;
  p.channels = channels;
  p.rate = rate;
  const auto n = static_cast<std::size_t>(seconds * static_cast<float>(rate));
  for (std::size_t i = 0; i < n; ++i) {
    // The phase is computed afresh from the frame index in double, so no error builds up over a
    // long tone. Every channel gets the same value.
    const float v = amplitude * static_cast<float>(
                                    std::sin(2.0 * std::numbers::pi * freq * static_cast<double>(i) / rate));
    for (int c = 0; c < channels; ++c) p.samples.push_back(v);
  }
  return p;
}

// The same seed gives the same samples within one standard library, so tests can compare two runs.
// The channel count stays at Pcm's default.
Pcm noise(float seconds, float amplitude, std::uint32_t seed, int rate) {
  Pcm p;
  p.rate = rate;
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> d(-amplitude, amplitude);
  const auto n = static_cast<std::size_t>(seconds * static_cast<float>(rate));
  for (std::size_t i = 0; i < n; ++i) p.samples.push_back(d(gen));
  return p;
}

namespace {
// Appends the low bytes of v, lowest first, as WAV requires: 48000 (0xBB80) in 4 bytes becomes 80
// BB 00 00. The count must not exceed 4, the width of v.
void put(std::vector<std::uint8_t>& b, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
}  // namespace

std::vector<std::uint8_t> wav_bytes(const Pcm& pcm, bool float32) {
  const int bits = float32 ? 32 : 16;
  const std::uint32_t data = static_cast<std::uint32_t>(pcm.samples.size() * (bits / 8));
  std::vector<std::uint8_t> b;
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk and 8 for
  // the data chunk's header make 36, plus the samples.
  put(b, 36 + data, 4);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put(b, 16, 4);
  // Format tag 3 means IEEE float, 1 means integer PCM.
  put(b, float32 ? 3 : 1, 2);
  put(b, static_cast<std::uint32_t>(pcm.channels), 2);
  put(b, static_cast<std::uint32_t>(pcm.rate), 4);
  // Bytes per second: 48000 Hz stereo at 16 bits gives 192000. The block size after it is the same
  // without the rate, here 4.
  put(b, static_cast<std::uint32_t>(pcm.rate * pcm.channels * bits / 8), 4);
  put(b, static_cast<std::uint32_t>(pcm.channels * bits / 8), 2);
  put(b, static_cast<std::uint32_t>(bits), 2);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  put(b, data, 4);
  for (float s : pcm.samples) {
    if (float32) {
      std::uint32_t u;
      // Copies the float's bit pattern; a cast would convert the value instead.
      std::memcpy(&u, &s, 4);
      put(b, u, 4);
    } else {
      // Clamping comes first, as a sample beyond 1.0 would not fit into 16 bits after scaling. 1.0
      // becomes 32767 and -1.0 becomes -32767.
      const auto v = static_cast<std::int16_t>(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f));
      put(b, static_cast<std::uint16_t>(v), 2);
    }
  }
  return b;
}

std::vector<std::uint8_t> ogg_bytes(const Pcm& pcm) {
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, pcm.channels, pcm.rate, 0.6f) != 0) throw std::runtime_error("vorbis init");
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 1234);
  std::vector<std::uint8_t> out;
  auto append_page = [&](const ogg_page& og) {
    out.insert(out.end(), og.header, og.header + og.header_len);
    out.insert(out.end(), og.body, og.body + og.body_len);
  };
  ogg_packet h, hc, hcode;
  vorbis_analysis_headerout(&vd, &vc, &h, &hc, &hcode);
  ogg_stream_packetin(&os, &h);
  ogg_stream_packetin(&os, &hc);
  ogg_stream_packetin(&os, &hcode);
  // Flushing forces the three header packets out before any audio, since Vorbis audio has to begin
  // on a fresh Ogg page.
  ogg_page og;
  while (ogg_stream_flush(&os, &og) != 0) append_page(og);
  const std::size_t frames = pcm.samples.size() / static_cast<std::size_t>(pcm.channels);
  std::size_t pos = 0;
  bool eos = false;
  while (!eos) {
    const std::size_t n = std::min<std::size_t>(1024, frames - pos);
    if (n == 0) {
      // Writing 0 frames tells the encoder that the input is over, so that it releases its last
      // blocks and marks the final packet. An empty Pcm gets here on the first pass.
      vorbis_analysis_wrote(&vd, 0);
    } else {
      float** buf = vorbis_analysis_buffer(&vd, static_cast<int>(n));
      // The encoder wants one buffer per channel, so the interleaved samples are split here.
      for (std::size_t i = 0; i < n; ++i)
        for (int c = 0; c < pcm.channels; ++c) buf[c][i] = pcm.samples[(pos + i) * pcm.channels + c];
      vorbis_analysis_wrote(&vd, static_cast<int>(n));
      pos += n;
    }
    // One write may complete no block or several, so all finished blocks are drained, through the
    // bitrate stage into packets and from there into pages, before more input is given.
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet op;
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        while (ogg_stream_pageout(&os, &og) != 0) {
          append_page(og);
          if (ogg_page_eos(&og)) eos = true;
        }
      }
    }
    if (n == 0) {
      while (ogg_stream_flush(&os, &og) != 0) append_page(og);
      // Set whether or not a page carried the end mark, so the loop stops after the pass that
      // ended the input.
      eos = true;
    }
  }
  // Torn down in reverse order of setup: the block and the encoder state refer to vi, so that is
  // cleared last.
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TempDir::TempDir() {
  static int counter = 0;
  std::random_device rd;
  // The counter keeps folders apart within one process, the random number between test processes
  // running at the same time.
  path_ = std::filesystem::temp_directory_path() /
          ("tessal_audio_test_" + std::to_string(rd()) + "_" + std::to_string(++counter));
  std::filesystem::create_directories(path_);
}
TempDir::~TempDir() {
  std::error_code ec;
  // With an error code, a failed removal does not throw a filesystem error out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

namespace {
std::size_t frames_of(const std::vector<float>& s) { return s.size() / 2; }
std::size_t end_or_all(const std::vector<float>& s, std::size_t end) {
  // An end past the buffer is cut back to its last frame, so callers may ask for more than was
  // rendered.
  return end == 0 ? frames_of(s) : std::min(end, frames_of(s));
}

// Sums the spectrum on one side of the cutoff over consecutive windows and returns the mean per
// window. The scale is not that of rms, so results are meant to be compared with each other.
double band_energy(const std::vector<float>& stereo, int channel, double cutoff, bool above,
                   std::size_t begin, std::size_t end) {
  constexpr std::size_t kWin = 4096;
  end = end_or_all(stereo, end);
  tessal_core::audio::hrtf::RealFft fft(kWin);
  std::vector<float> buf(kWin), re(kWin / 2 + 1), im(kWin / 2 + 1);
  double total = 0;
  std::size_t windows = 0;
  // Only whole windows count: a range of 9600 frames uses two and leaves out the last 1408. A
  // range shorter than 4096 frames gives 0.
  for (std::size_t start = begin; start + kWin <= end; start += kWin) {
    for (std::size_t i = 0; i < kWin; ++i) {
      // A Hann window tapers both ends to limit the spread of strong tones across the cutoff.
      const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / kWin);
      buf[i] = static_cast<float>(stereo[(start + i) * 2 + static_cast<std::size_t>(channel)] * w);
    }
    fft.forward(buf.data(), re.data(), im.data());
    for (std::size_t k = 0; k <= kWin / 2; ++k) {
      // Bins lie 48000 / 4096, about 11.7 Hz, apart, so a cutoff of 4000 Hz first admits bin 342.
      // This holds for audio at 48000 Hz only.
      const double f = static_cast<double>(k) * 48000.0 / kWin;
      if ((above && f >= cutoff) || (!above && f < cutoff))
        total += double{re[k]} * re[k] + double{im[k]} * im[k];
    }
    ++windows;
  }
  return windows ? total / static_cast<double>(windows * kWin) : 0.0;
}
}  // namespace

double rms(const std::vector<float>& stereo, int channel, std::size_t begin, std::size_t end) {
  end = end_or_all(stereo, end);
  double sum = 0;
  for (std::size_t i = begin; i < end; ++i) {
    const double v = stereo[i * 2 + static_cast<std::size_t>(channel)];
    sum += v * v;
  }
  // An empty or reversed range gives 0 and avoids a division by zero.
  return end > begin ? std::sqrt(sum / static_cast<double>(end - begin)) : 0.0;
}

double band_energy_above(const std::vector<float>& s, int c, double cutoff, std::size_t b, std::size_t e) {
  return band_energy(s, c, cutoff, true, b, e);
}
double band_energy_below(const std::vector<float>& s, int c, double cutoff, std::size_t b, std::size_t e) {
  return band_energy(s, c, cutoff, false, b, e);
}

float peak(const std::vector<float>& stereo) {
  float p = 0;
  // std::max keeps p when the comparison is false, so NaN samples are skipped; all_finite is the
  // check that finds them.
  for (float v : stereo) p = std::max(p, std::fabs(v));
  return p;
}

bool all_finite(const std::vector<float>& stereo) {
  return std::all_of(stereo.begin(), stereo.end(), [](float v) { return std::isfinite(v); });
}

}  // namespace audio_test
