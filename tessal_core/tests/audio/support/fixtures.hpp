// Sounds and measurements for the audio tests. Fixtures are synthesised here
// (tones, seeded noise) and encoded as WAV or Ogg Vorbis in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace audio_test {

// Mono or interleaved samples at `rate`.
struct Pcm {
  int channels = 1;
  int rate = 48000;
  std::vector<float> samples;
};

Pcm sine(float freq, float seconds, float amplitude = 0.5f, int rate = 48000, int channels = 1);
Pcm noise(float seconds, float amplitude = 0.3f, std::uint32_t seed = 1, int rate = 48000);

// 16-bit PCM WAV (or 32-bit float with `float32`).
std::vector<std::uint8_t> wav_bytes(const Pcm& pcm, bool float32 = false);
// Ogg Vorbis at quality 0.6.
std::vector<std::uint8_t> ogg_bytes(const Pcm& pcm);

void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// A fresh empty directory under the system temp dir, removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Measurements over interleaved stereo (channel 0 left, 1 right), from frame
// `begin` to `end` (end 0 = to the last frame).
double rms(const std::vector<float>& stereo, int channel, std::size_t begin = 0, std::size_t end = 0);
// Energy per frame above `cutoff_hz` (FFT of 4096-frame windows, summed).
double band_energy_above(const std::vector<float>& stereo, int channel, double cutoff_hz,
                         std::size_t begin = 0, std::size_t end = 0);
double band_energy_below(const std::vector<float>& stereo, int channel, double cutoff_hz,
                         std::size_t begin = 0, std::size_t end = 0);
float peak(const std::vector<float>& stereo);
bool all_finite(const std::vector<float>& stereo);

}  // namespace audio_test
