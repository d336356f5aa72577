/*
 * Builds small WAV files in memory as test sounds and measures how loud rendered audio is. The
 * sine and noise makers fill a list of samples that one shared writer turns into bytes, while
 * rms() reads interleaved stereo floats.
 */
#include "tessal/audio/tests/support/wav.hpp"

#include <cmath>
#include <numbers>
#include <random>
#include <string_view>

namespace tessal::audio::testing {

namespace {

constexpr int kRate = 48000;

// Writes the lowest byte first, as WAV requires: 48000 in four bytes becomes 80 BB 00 00 in hex.
void put(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void put(std::vector<std::uint8_t>& out, std::string_view tag) {
  out.insert(out.end(), tag.begin(), tag.end());
}

// Mono 16-bit 48 kHz WAV of samples in [-1, 1].
std::vector<std::uint8_t> wav_of(const std::vector<double>& samples) {
  const auto frames = static_cast<std::uint32_t>(samples.size());
  std::vector<std::uint8_t> out;
  put(out, "RIFF");
  // The size leaves out the first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8 for the
  // data header make 36.
  put(out, 36 + frames * 2, 4);
  put(out, "WAVEfmt ");
  put(out, 16, 4);
  put(out, 1, 2);  // PCM
  put(out, 1, 2);  // mono
  put(out, kRate, 4);
  put(out, kRate * 2, 4);  // byte rate
  put(out, 2, 2);          // block align
  put(out, 16, 2);         // bits per sample
  put(out, "data");
  put(out, frames * 2, 4);
  for (const double sample : samples) {
    // Going through the signed type keeps negative samples in two's complement. Samples beyond 1
    // would not fit.
    put(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(sample * 32767.0))), 2);
  }
  return out;
}

}  // namespace

std::vector<std::uint8_t> sine_wav(double frequency, double seconds, double amplitude) {
  std::vector<double> samples(static_cast<std::size_t>(seconds * kRate));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = amplitude * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / kRate);
  }
  return wav_of(samples);
}

std::vector<std::uint8_t> noise_wav(double seconds, double amplitude) {
  std::mt19937 generator(1);  // fixed seed: the same fixture every run
  std::uniform_real_distribution<double> uniform(-amplitude, amplitude);
  std::vector<double> samples(static_cast<std::size_t>(seconds * kRate));
  for (double& sample : samples) sample = uniform(generator);
  return wav_of(samples);
}

double rms(const std::vector<float>& stereo, int channel, std::size_t begin, std::size_t end) {
  const std::size_t frames = stereo.size() / 2;
  // Positions count frames, not floats; an end of 0 or past the data means up to the last frame.
  if (end == 0 || end > frames) end = frames;
  // An empty range returns here, which avoids dividing by zero below.
  if (begin >= end) return 0.0;
  double sum = 0.0;
  for (std::size_t f = begin; f < end; ++f) {
    const double s = stereo[f * 2 + static_cast<std::size_t>(channel)];
    sum += s * s;
  }
  return std::sqrt(sum / static_cast<double>(end - begin));
}

}  // namespace tessal::audio::testing
