#include "tessal_core/src/audio/reverb.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tessal_core::audio {
namespace {

struct Range {
  float lo, hi;
};
constexpr std::array<Range, 12> kRanges{{{0, 20000},
                                         {0, 300},
                                         {0, 100},
                                         {20, 20000},
                                         {10, 100},
                                         {0, 100},
                                         {0, 100},
                                         {20, 1000},
                                         {-36, 12},
                                         {20, 20000},
                                         {0, 100},
                                         {-80, 20}}};

// Base lengths of the eight feedback lines in ms: mutually prime-ish spread
// over 30-75 ms so their echoes do not pile up on common multiples.
constexpr std::array<double, FdnReverb::kLines> kLineMs{29.7, 37.1, 41.1, 43.7, 53.9, 59.3, 67.1, 73.1};
// Allpass diffuser lengths in ms (short and irregular; they smear the onset).
constexpr std::array<double, 4> kDiffuserMs{4.77, 3.59, 12.73, 9.31};
// The diffusers sit outside the feedback loop, so whatever they ring adds to
// the decay the loop was tuned for. Each one's own 60 dB ring is held to this
// share of the asked decay time: short rooms get less smearing instead of a
// longer tail.
constexpr double kDiffuserRingShare = 0.04;
// Frequency at which the loop gains give exactly the asked decay time (the
// "mid" of a mid-frequency decay time; the HF ratio applies at the HF reference).
constexpr double kDecayReferenceHz = 500.0;
// Largest loop gain at any frequency: below 1 keeps the network stable when a
// strong HF damping pushes the low-frequency gain up.
constexpr double kMaxLoopGain = 0.9995;
// Input samples beyond this (full scale +12 dB) are clipped; an internal state
// beyond kRunawayLevel (or not finite) is cleared, so a bad block cannot keep
// the shared reverb saturated for its whole decay.
constexpr float kMaxInputLevel = 4.0f;
constexpr float kRunawayLevel = 1e4f;
// Early reflection taps: fraction of the early-to-late interval and gain.
constexpr std::array<double, 6> kEarlyTapPos{0.0, 0.17, 0.31, 0.52, 0.71, 0.93};
constexpr std::array<double, 6> kEarlyTapGain{0.85, 0.62, -0.53, 0.44, -0.36, 0.29};
// Below this decay time the lines would need gains near zero; a minimum keeps
// the network stable and audible as a very dead room.
constexpr double kMinDecayMs = 100.0;
// Density 0 still keeps the lines at this fraction of their base length.
constexpr double kMinDensityScale = 0.5;
// Round trips of the longest line within the decay time, at least; and the
// shortest the lines may become for that (about 3-7 ms: still no audible pitch).
constexpr double kMinRoundTrips = 12.0;
constexpr double kMinLineScale = 0.1;
// Wet level at or below this is treated as off (the "off" preset uses -80).
constexpr float kWetFloorDb = -79.9f;
// Once both input and output stayed below this for a second, processing stops.
constexpr float kSilence = 1e-7f;
// Longest pre-delay: early delay (300 ms) + late delay (100 ms) + margin.
constexpr double kMaxPreDelayMs = 420.0;

std::size_t ms_to_samples(double ms, int rate) {
  return std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(ms * rate / 1000.0)));
}

}  // namespace

bool reverb_properties_valid(const ReverbProperties& p) {
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (!std::isfinite(p[i]) || p[i] < kRanges[i].lo || p[i] > kRanges[i].hi) return false;
  }
  return true;
}

FdnReverb::FdnReverb(int sample_rate) : rate_(sample_rate) {
  pre_.buf.assign(ms_to_samples(kMaxPreDelayMs, rate_) + 1, 0.0f);
  for (std::size_t i = 0; i < diffusers_.size(); ++i) {
    diffusers_[i].len = ms_to_samples(kDiffuserMs[i], rate_);
    diffusers_[i].d.buf.assign(diffusers_[i].len + 1, 0.0f);
  }
  for (int i = 0; i < kLines; ++i) lines_[i].buf.assign(ms_to_samples(kLineMs[i], rate_) + 1, 0.0f);
  set_properties(kReverbOff);
}

void FdnReverb::set_properties(const ReverbProperties& p) {
  props_ = p;
  const double decay_ms = std::max<double>(p[0], kMinDecayMs);
  early_delay_ = ms_to_samples(p[1], rate_);
  late_delay_ = ms_to_samples(double{p[1]} + p[2], rate_);
  for (std::size_t i = 0; i < early_taps_.size(); ++i) {
    const double span = std::max<double>(p[2], 5.0);  // reflections spread over the late delay
    early_taps_[i] = ms_to_samples(double{p[1]} + kEarlyTapPos[i] * span, rate_);
    early_tap_gain_[i] = static_cast<float>(kEarlyTapGain[i]);
  }
  const double diffusion = 0.75 * p[5] / 100.0;
  for (auto& ap : diffusers_) {
    // An allpass of gain g and length L rings 60 dB down in 3 L / -log10(g).
    const double ring_s = kDiffuserRingShare * decay_ms / 1000.0;
    const double len_s = static_cast<double>(ap.len) / rate_;
    ap.gain = static_cast<float>(std::min(diffusion, std::pow(10.0, -3.0 * len_s / ring_s)));
  }
  // Short rooms get shorter lines: a tail needs enough trips round the loop
  // to decay smoothly rather than as a few separate echoes.
  const double density_scale =
      std::min(kMinDensityScale + (1.0 - kMinDensityScale) * p[6] / 100.0,
               std::max(kMinLineScale, decay_ms / (kMinRoundTrips * kLineMs.back())));
  const double hf_decay_ms = decay_ms * p[4] / 100.0;
  const double w_hf = 2.0 * std::numbers::pi * std::min<double>(p[3], rate_ * 0.45) / rate_;
  const double w_mid = 2.0 * std::numbers::pi * kDecayReferenceHz / rate_;
  // Magnitude of the damping one-pole (1 - a) / (1 - a z^-1) at w.
  auto mag = [](double a, double w) { return (1.0 - a) / std::sqrt(1.0 - 2.0 * a * std::cos(w) + a * a); };
  for (int i = 0; i < kLines; ++i) {
    line_len_[i] = std::min(lines_[i].buf.size() - 1, ms_to_samples(kLineMs[i] * density_scale, rate_));
    const double seconds = static_cast<double>(line_len_[i]) / rate_;
    const double g_mid = std::pow(10.0, -3.0 * seconds / (decay_ms / 1000.0));
    const double g_high = std::pow(10.0, -3.0 * seconds / (hf_decay_ms / 1000.0));
    // Pole such that the damping's gain at the HF reference, relative to its
    // gain at the decay reference, is g_high / g_mid (found by bisection: the
    // ratio falls monotonically as the pole grows).
    const double r = std::clamp(g_high / g_mid, 1e-6, 1.0);
    double lo = 0.0, hi = 0.999;
    if (r >= 0.999999) hi = 0.0;
    for (int it = 0; it < 60 && hi > 0.0; ++it) {
      const double a = 0.5 * (lo + hi);
      if (mag(a, w_hf) / mag(a, w_mid) > r)
        lo = a;
      else
        hi = a;
    }
    const double a = 0.5 * (lo + hi);
    // The loop gain is set at the decay reference; the damping's gain there is divided out.
    line_gain_[i] = static_cast<float>(std::min(g_mid / mag(a, w_mid), kMaxLoopGain));
    damp_pole_[i] = static_cast<float>(a);
  }
  // Low shelf (RBJ cookbook, slope 1).
  {
    const double A = std::pow(10.0, p[8] / 40.0);
    const double w0 = 2.0 * std::numbers::pi * p[7] / rate_;
    const double cs = std::cos(w0), sn = std::sin(w0);
    const double alpha = sn / 2.0 * std::sqrt(2.0);
    const double sa = 2.0 * std::sqrt(A) * alpha;
    const double b0 = A * ((A + 1) - (A - 1) * cs + sa);
    const double b1 = 2 * A * ((A - 1) - (A + 1) * cs);
    const double b2 = A * ((A + 1) - (A - 1) * cs - sa);
    const double a0 = (A + 1) + (A - 1) * cs + sa;
    const double a1 = -2 * ((A - 1) + (A + 1) * cs);
    const double a2 = (A + 1) + (A - 1) * cs - sa;
    shelf_ = {static_cast<float>(b0 / a0), static_cast<float>(b1 / a0), static_cast<float>(b2 / a0),
              static_cast<float>(a1 / a0), static_cast<float>(a2 / a0)};
  }
  {
    const double fc = std::min<double>(p[9], rate_ * 0.45);
    cut_pole_ = static_cast<float>(std::exp(-2.0 * std::numbers::pi * fc / rate_));
  }
  const double mix = p[10] / 100.0;
  early_gain_ = static_cast<float>(1.0 - mix);
  late_gain_ = static_cast<float>(mix);
  active_ = p[11] > kWetFloorDb;
  wet_gain_ = active_ ? static_cast<float>(std::pow(10.0, p[11] / 20.0)) : 0.0f;
}

void FdnReverb::process(const float* in, float* out, std::size_t frames) {
  bool input_silent = true;
  for (std::size_t i = 0; i < 2 * frames; ++i) {
    if (std::fabs(in[i]) > kSilence) {
      input_silent = false;
      break;
    }
  }
  if (!active_) return;
  // A tail that stayed below the silence level for a second is gone.
  if (input_silent && silent_frames_ > static_cast<std::size_t>(rate_)) return;

  // Householder feedback: y = x - (2/N) * sum(x); lossless and fully mixing.
  constexpr float kHouse = 2.0f / kLines;
  float peak = 0;
  std::array<float, kLines> taps{};
  for (std::size_t i = 0; i < frames; ++i) {
    float x = 0.5f * (in[2 * i] + in[2 * i + 1]);
    x = std::isfinite(x) ? std::clamp(x, -kMaxInputLevel, kMaxInputLevel) : 0.0f;
    pre_.write(x);
    float early = 0;
    for (std::size_t t = 0; t < early_taps_.size(); ++t)
      early += early_tap_gain_[t] * pre_.read(early_taps_[t] + 1);
    float late_in = pre_.read(late_delay_ + 1);
    for (auto& ap : diffusers_) {
      const float delayed = ap.d.read(ap.len);
      const float v = late_in + ap.gain * delayed;
      ap.d.write(v);
      late_in = delayed - ap.gain * v;
    }
    float sum = 0;
    for (int l = 0; l < kLines; ++l) {
      float v = lines_[l].read(line_len_[l]);
      // Damping lowpass, then loop gain.
      damp_state_[l] = v + damp_pole_[l] * (damp_state_[l] - v);
      taps[l] = damp_state_[l] * line_gain_[l];
      sum += taps[l];
    }
    const float fb = kHouse * sum;
    for (int l = 0; l < kLines; ++l) lines_[l].write(taps[l] - fb + (l % 2 == 0 ? late_in : -late_in) * 0.5f);
    float late_l = taps[0] + taps[2] + taps[4] + taps[6] - 0.5f * (taps[1] + taps[5]);
    float late_r = taps[1] + taps[3] + taps[5] + taps[7] - 0.5f * (taps[2] + taps[6]);
    std::array<float, 2> ch{early_gain_ * early + late_gain_ * late_l * 0.5f,
                            early_gain_ * early * 0.9f + late_gain_ * late_r * 0.5f};
    for (int c = 0; c < 2; ++c) {
      auto& s = shelf_state_[c];  // x1 x2 y1 y2
      const float y =
          shelf_[0] * ch[c] + shelf_[1] * s[0] + shelf_[2] * s[1] - shelf_[3] * s[2] - shelf_[4] * s[3];
      s[1] = s[0];
      s[0] = ch[c];
      s[3] = s[2];
      s[2] = y;
      cut_state_[c] = y + cut_pole_ * (cut_state_[c] - y);
      const float o = cut_state_[c] * wet_gain_;
      out[2 * i + c] += o;
      peak = std::max(peak, std::fabs(o));
    }
  }
  bool runaway = !(peak < kRunawayLevel);
  for (float st : damp_state_) runaway = runaway || !(std::fabs(st) < kRunawayLevel);
  if (runaway) {
    clear();
    return;
  }
  if (input_silent && peak < kSilence)
    silent_frames_ += frames;
  else
    silent_frames_ = 0;
}

void FdnReverb::clear() {
  for (Delay* d : {&pre_}) std::fill(d->buf.begin(), d->buf.end(), 0.0f);
  for (auto& ap : diffusers_) std::fill(ap.d.buf.begin(), ap.d.buf.end(), 0.0f);
  for (auto& l : lines_) std::fill(l.buf.begin(), l.buf.end(), 0.0f);
  damp_state_.fill(0.0f);
  for (auto& s : shelf_state_) s.fill(0.0f);
  cut_state_.fill(0.0f);
  silent_frames_ = 0;
}

}  // namespace tessal_core::audio
