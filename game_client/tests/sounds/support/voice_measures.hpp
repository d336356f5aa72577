// Measures of how a sound is heard, for the pack tests: its loudness while it
// sounds, and a voice's pitch.
#pragma once

#include <optional>
#include <vector>

namespace game_client::sound_tests {

// The RMS level (dBFS) from the first to the last sample above silence: what
// the player hears of a cue, whatever quiet lead-in or tail its file holds.
double sounding_rms_db(const std::vector<float>& samples);

// The fundamental frequency (Hz) of each voiced frame of a recording (YIN:
// 40 ms frames every 20 ms, 60-400 Hz, the speaking range of adult voices).
// Frames quieter than the recording's loudest by kVoicedBelowLoudestDb, and
// frames with no clear period, are left out.
inline constexpr double kVoicedBelowLoudestDb = 25.0;
std::vector<double> voiced_f0(const std::vector<float>& samples, int rate);

// The median of the values; none for an empty list.
std::optional<double> median(std::vector<double> values);

// The distance of two frequencies in semitones (always positive).
double semitones_apart(double a, double b);

}  // namespace game_client::sound_tests
