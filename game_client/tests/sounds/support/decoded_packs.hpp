// The built packs' sounds decoded to samples, and the measures the pack
// tests compare them by.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace game_client::sound_tests {

struct Decoded {
  std::string pack;
  int rate = 0;
  std::vector<float> samples;  // mono (channels averaged)
  double seconds() const { return rate > 0 ? static_cast<double>(samples.size()) / rate : 0.0; }
};

// Every sound of every pack in the build's res/ folder, by name (a name in
// several packs keeps each: "<pack>/<name>" keys the extra ones).
const std::map<std::string, Decoded>& decoded_packs();

// Spectral envelope: the mean power over the whole sound in log-spaced bands
// (kBands from 60 Hz to 16 kHz), in dB relative to the sound's own mean, so
// loudness alone never makes two recordings differ.
inline constexpr int kBands = 32;
std::vector<double> band_envelope(const Decoded& sound);

// Loudness contour: the level (dB) of kContourPoints equal slices of the
// sound from its first to its last sound above silence, so two sounds of about one length compare slice by
// slice.
inline constexpr int kContourPoints = 96;
std::vector<double> loudness_contour(const Decoded& sound);

// Pearson correlation of two contours (1: the same shape).
double contour_correlation(const std::vector<double>& a, const std::vector<double>& b);

}  // namespace game_client::sound_tests
