// The mixer's global reverb: an 8-line feedback delay network.
//
// It is driven by the twelve values game code knows as reverb presets, in this
// order and with these ranges (values outside are refused):
//   0 decay time ms (0..20000)            6 density %  (0..100)
//   1 early delay ms (0..300)             7 low shelf frequency Hz (20..1000)
//   2 late delay ms (0..100)              8 low shelf gain dB (-36..12)
//   3 HF reference Hz (20..20000)         9 high cut Hz (20..20000)
//   4 HF decay ratio % (10..100)         10 early/late mix % (0 early only..100 late only)
//   5 diffusion % (0..100)               11 wet level dB (-80..20)
//
// Signal path: the stereo send bus is summed to mono, delayed by the early
// delay, and tapped for early reflections; the late part starts `late delay`
// after that, runs through a chain of allpass diffusers (gain from diffusion,
// held low enough that their own ringing stays a small share of the decay)
// into eight delay lines mixed by a Householder matrix. Each line's loop gain
// gives the decay time at mid frequencies (500 Hz) and its one-pole damping
// gives decay time x HF ratio at the HF reference, so the tail darkens as it
// decays like a real room. Line lengths shrink with density (fewer, sparser modes).
// The output passes a low shelf and a high cut, is weighted by the early/late
// mix and scaled by the wet level. Two decorrelated output taps give width.
//
// process() allocates nothing; set_properties() may be called between blocks
// on the mixer thread (it only recomputes coefficients). Its input is bounded
// and a state that ran away (not finite, or absurdly loud) is cleared, so one
// bad block never keeps the reverb saturated.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace tessal_core::audio {

using ReverbProperties = std::array<float, 12>;

// The "off" preset: a quiet default room at -80 dB, i.e. silent.
inline constexpr ReverbProperties kReverbOff{1000, 7, 11, 5000, 100, 100, 100, 250, 0, 20, 96, -80};

// True when all twelve values are finite and within their ranges.
bool reverb_properties_valid(const ReverbProperties& p);

class FdnReverb {
 public:
  static constexpr int kLines = 8;
  explicit FdnReverb(int sample_rate);

  // Applies new properties (must be valid). Keeps the tail that is ringing.
  void set_properties(const ReverbProperties& p);

  // Adds the reverb of `in` (interleaved stereo, `frames` long) into `out`
  // (interleaved stereo). Silent when the wet level is at its floor and the
  // tail has died out.
  void process(const float* in, float* out, std::size_t frames);

  // False while the wet level is at its floor: sends can be skipped.
  bool active() const { return active_; }

 private:
  struct Delay {
    std::vector<float> buf;
    std::size_t pos = 0;
    float read(std::size_t delay) const {
      const std::size_t n = buf.size();
      return buf[(pos + n - delay) % n];
    }
    void write(float v) {
      buf[pos] = v;
      pos = (pos + 1) % buf.size();
    }
  };
  struct Allpass {
    Delay d;
    std::size_t len = 1;
    float gain = 0;
  };
  void clear();

  int rate_;
  ReverbProperties props_ = kReverbOff;
  bool active_ = false;            // wet level above the floor
  std::size_t silent_frames_ = 0;  // frames since the input and tail went quiet
  float wet_gain_ = 0;
  float early_gain_ = 0, late_gain_ = 0;
  std::size_t early_delay_ = 1, late_delay_ = 1;
  Delay pre_;  // early + late pre-delay line
  std::array<std::size_t, 6> early_taps_{};
  std::array<float, 6> early_tap_gain_{};
  std::array<Allpass, 4> diffusers_;
  std::array<Delay, kLines> lines_;
  std::array<std::size_t, kLines> line_len_{};
  std::array<float, kLines> line_gain_{};
  std::array<float, kLines> damp_pole_{};
  std::array<float, kLines> damp_state_{};
  // Low shelf (biquad) and high cut (one pole), per output channel.
  std::array<float, 5> shelf_{};  // b0 b1 b2 a1 a2
  std::array<std::array<float, 4>, 2> shelf_state_{};
  float cut_pole_ = 0;
  std::array<float, 2> cut_state_{};
};

}  // namespace tessal_core::audio
