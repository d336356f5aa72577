// HRTF filters from a SOFA file, prepared once at load for the mixer thread.
//
// Everything that costs is done when the set is opened, on the caller's
// thread: libmysofa reads the set and resamples it to the mixer rate; each
// measured response is split into a delay and a short minimum-phase filter of
// kHrirTaps taps with the same magnitude response. The leading ear's delay is
// its onset; the other ear's follows it by the set's own interaural delay
// (where the two ears' responses correlate best), less the little the two
// filters put between the ears, so what is heard keeps the set's interaural
// time difference at every direction; the whole set is scaled once so that a
// source heard from every measured direction is, on average (RMS over
// directions and ears), as loud as the same sound played flat; and a lookup
// grid lists, for every cell of kGridStepDegrees, the measured directions
// nearest to it.
//
// The mixer thread then asks response() for any direction: it finds the
// three nearest measured directions among the cell's candidates and blends
// their filters and delays, with weights that fall to zero as a direction
// stops being among the three nearest (so a moving source changes filter
// smoothly). At a measured direction the response is that measurement's
// exactly. response() reads immutable tables: no lock, no allocation, no
// library call.
//
// One HrtfSet per (file, rate) per process (`open` shares it).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tessal_core::audio::hrtf {

// Minimum-phase filter length: 96 taps (2 ms at 48 kHz) keep the set's
// third-octave band levels within about a dB down to 500 Hz (64 taps were off
// by up to 2.5 dB there); below that HRTFs are nearly flat and the interaural
// delay carries the direction. The filter is the renderer's main cost.
inline constexpr std::size_t kHrirTaps = 96;
// Longest onset delay kept (2.7 ms at 48 kHz: the largest interaural delay
// plus the set's common lead-in, which is removed).
inline constexpr std::size_t kMaxHrirDelay = 127;

struct HrirResponse {
  std::array<float, kHrirTaps> left{}, right{};
  float delay_left = 0, delay_right = 0;  // samples
};

class HrtfSet {
 public:
  // The SOFA file read for the mixer's `sample_rate`. The set is shared per
  // (path, rate) in this process; a path that failed to load fails again (with
  // the same message) without another attempt. Null with `error` on failure.
  static std::shared_ptr<HrtfSet> open(const std::string& path, int sample_rate, std::string& error);

  HrtfSet(const HrtfSet&) = delete;
  HrtfSet& operator=(const HrtfSet&) = delete;

  // The response for a direction in SOFA coordinates (x ahead, y left, z up),
  // any length; a zero or non-finite vector counts as straight ahead.
  // Mixer thread safe: reads only tables built at load.
  void response(float x, float y, float z, HrirResponse& out) const;

  // The measured directions (unit vectors, SOFA coordinates).
  std::size_t directions() const { return dirs_.size() / 3; }
  std::array<float, 3> direction(std::size_t i) const { return {dirs_[3 * i], dirs_[3 * i + 1], dirs_[3 * i + 2]}; }
  // The factor every filter was scaled by at load.
  float normalisation() const { return normalisation_; }

 private:
  HrtfSet() = default;
  void build_grid();
  int grid_cell(float x, float y, float z) const;

  std::vector<float> dirs_;    // 3 per measured direction
  std::vector<float> taps_;    // per direction: left then right, kHrirTaps each
  std::vector<float> delays_;  // per direction: left, right (samples)
  std::vector<std::uint16_t> candidates_;  // per grid cell, kCandidates direction indices
  float normalisation_ = 1.0f;
};

}  // namespace tessal_core::audio::hrtf
