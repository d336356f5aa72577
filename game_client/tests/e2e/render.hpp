// A run's render (sound.wav: 48 kHz stereo float, one 800-sample block a
// frame) read back as per-block figures, so a test can tell whether a sound
// the sound log says started was heard.
//
// A sound is judged by what sets it apart from the match around it: a cue by
// the power at its own tone (Goertzel), a footstep by its "edge", the RMS of
// the render's sample-to-sample differences. Differencing keeps the high band
// where a footstep's noise lies and all but removes the music, stings and
// zombie moans below 1 kHz that play for seconds and would hide a short step
// in a plain RMS. A sound another start overlaps cannot be judged alone:
// `clear_of_other_starts` tells which can.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "game_client/tests/e2e/sound_log.hpp"
#include "game_client/tests/support/headless_run.hpp"

namespace render {

// What a block is measured by.
struct Measure {
  enum Kind { kLevel, kEdge, kTone } kind = kLevel;
  double tone = 0.0;  // Hz, for kTone

  static Measure level() { return {kLevel, 0.0}; }
  static Measure edge() { return {kEdge, 0.0}; }
  static Measure at_tone(double hz) { return {kTone, hz}; }
};

struct Render {
  std::vector<float> samples;  // interleaved left, right
  static constexpr std::size_t kBlock = 800;
  static constexpr double kRate = 48000.0;

  static Render read(const std::filesystem::path& wav) {
    Render r;
    const std::string data = headless_run::read(wav);
    const auto at = data.find("data");
    if (at == std::string::npos) return r;
    const std::size_t start = at + 8;
    r.samples.resize((data.size() - start) / sizeof(float));
    std::memcpy(r.samples.data(), data.data() + start, r.samples.size() * sizeof(float));
    return r;
  }
  std::size_t blocks() const { return samples.size() / (2 * kBlock); }

  // Mean over blocks [first, last) of `measure`.
  double mean(std::size_t first, std::size_t last, Measure measure) const {
    last = std::min(last, blocks());
    if (first >= last) return 0.0;
    double sum = 0.0;
    for (std::size_t b = first; b < last; ++b) sum += figure(b, measure);
    return sum / static_cast<double>(last - first);
  }
  double figure(std::size_t block, Measure measure) const {
    switch (measure.kind) {
      case Measure::kTone: return power(block, measure.tone);
      case Measure::kEdge: return edge(block);
      case Measure::kLevel: break;
    }
    return rms(block);
  }

 private:
  float mono(std::size_t frame) const { return 0.5f * (samples[frame * 2] + samples[frame * 2 + 1]); }
  double rms(std::size_t block) const {
    double sum = 0.0;
    for (std::size_t i = block * 2 * kBlock; i < (block + 1) * 2 * kBlock; ++i) sum += samples[i] * samples[i];
    return std::sqrt(sum / (2.0 * kBlock));
  }
  double edge(std::size_t block) const {
    double sum = 0.0;
    const std::size_t first = std::max<std::size_t>(block * kBlock, 1);
    for (std::size_t i = first; i < (block + 1) * kBlock; ++i) {
      const double d = mono(i) - mono(i - 1);
      sum += d * d;
    }
    return std::sqrt(sum / static_cast<double>(kBlock));
  }
  double power(std::size_t block, double tone) const {
    const double k = 2.0 * std::cos(2.0 * std::acos(-1.0) * tone / kRate);
    double s1 = 0.0, s2 = 0.0;
    for (std::size_t i = 0; i < kBlock; ++i) {
      const double s = mono(block * kBlock + i) + k * s1 - s2;
      s2 = s1;
      s1 = s;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
  }
};

// Whether a sound started in `frame` stands out of the render: over `length`
// blocks from its start, `ratio` times what the six blocks before it held.
inline ::testing::AssertionResult stands_out(const Render& render, std::uint64_t frame, std::size_t length,
                                             double ratio, Measure measure) {
  const auto start = static_cast<std::size_t>(frame);
  if (start < 8) return ::testing::AssertionFailure() << "too early";
  const double during = render.mean(start, start + length, measure);
  const double before = render.mean(start - 7, start - 1, measure);
  if (during >= ratio * before) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << during << " after " << before;
}

// Whether no other one-shot started from `frames_before` frames before `cue`
// to `frames_after` after it (sounds matching `ignored` aside): only then does
// the render around the cue say whether the cue itself was heard. A shot rings
// for 15 frames, a footstep for 7.
inline bool clear_of_other_starts(const std::vector<sound_log::Row>& rows, const sound_log::Row& cue,
                                  std::uint64_t frames_before, std::uint64_t frames_after,
                                  const std::string& ignored) {
  const std::regex ignore(ignored);
  return std::none_of(rows.begin(), rows.end(), [&](const sound_log::Row& r) {
    return r.event == "play" && !r.looping && r.channel != cue.channel && r.frame + frames_before >= cue.frame &&
           r.frame <= cue.frame + frames_after && !std::regex_match(r.name, ignore);
  });
}

}  // namespace render
