// Sounds for the sound layer's tests, synthesised and encoded as WAV in memory.
#pragma once

#include <cstdint>
#include <vector>

namespace tessal::audio::testing {

// A mono 16-bit 48 kHz WAV of a sine tone.
std::vector<std::uint8_t> sine_wav(double frequency, double seconds, double amplitude = 0.5);
// A mono 16-bit 48 kHz WAV of seeded white noise (the same bytes every run).
std::vector<std::uint8_t> noise_wav(double seconds, double amplitude = 0.3);

// Root mean square of one channel of interleaved stereo, frames [begin, end).
double rms(const std::vector<float>& stereo, int channel, std::size_t begin = 0, std::size_t end = 0);

}  // namespace tessal::audio::testing
