#include "tessal_core/src/audio/spatial/hrtf/hrtf_set.hpp"
#include "tessal_core/src/audio/spatial/hrtf/fft.hpp"
#include "tessal_core/src/audio/spatial/hrtf/simd.hpp"

#include <mysofa.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <mutex>
#include <numbers>
#include <tuple>

namespace tessal_core::audio::hrtf {
namespace {

// Lookup grid: cells of this many degrees in azimuth and elevation, each
// listing its kCandidates nearest measured directions. Sets are measured
// about 5-10 degrees apart, so a cell's candidates always include the three
// nearest measured directions of every point in the cell (and the fourth,
// which sets the weights).
constexpr int kGridStepDegrees = 4;
constexpr int kGridAzimuths = 360 / kGridStepDegrees;
constexpr int kGridElevations = 180 / kGridStepDegrees + 1;
constexpr std::size_t kCandidates = 12;
// Size of the transforms that turn a response into its minimum-phase form: at
// least this many times the response, so the cepstrum hardly aliases (2048
// points for the KEMAR set's 558 taps), and never below kMinPhaseFftMin.
constexpr std::size_t kMinPhaseOversize = 3;
constexpr std::size_t kMinPhaseFftMin = 1024;
// Longest response read from a file (taps), and magnitudes below this share of
// a response's peak are raised to it before the logarithm (-120 dB).
constexpr std::size_t kMaxResponseTaps = 16384;
constexpr double kMagnitudeFloor = 1e-6;
// The onset of a response is its first sample within -20 dB of its peak. It
// places the leading ear only: the far ear's response is weaker and smeared
// toward the sides, and its own -20 dB onset comes up to 0.2 ms too early
// there, so the far ear is placed by the interaural delay instead.
constexpr double kOnsetThreshold = 0.1;
// The last taps of a minimum-phase filter are faded out (half a Hann window)
// so the truncation adds no ripple.
constexpr std::size_t kTaperTaps = 8;
// Sources closer than this (chord length) to a measured direction get it exactly.
constexpr double kExactDistance = 1e-5;

struct Registry {
  std::mutex mutex;
  std::map<std::tuple<std::string, int>, std::shared_ptr<HrtfSet>> sets;
  std::map<std::tuple<std::string, int>, std::string> failures;
};
Registry& registry() {
  static Registry r;
  return r;
}

std::string mysofa_error_text(int err) {
  switch (err) {
    case MYSOFA_INVALID_FORMAT:
      return "invalid SOFA format";
    case MYSOFA_UNSUPPORTED_FORMAT:
      return "unsupported SOFA format";
    case MYSOFA_NO_MEMORY:
      return "out of memory";
    case MYSOFA_READ_ERROR:
      return "cannot read the file";
    case MYSOFA_INVALID_ATTRIBUTES:
      return "invalid SOFA attributes";
    case MYSOFA_INVALID_DIMENSIONS:
      return "invalid SOFA dimensions";
    case MYSOFA_INVALID_DIMENSION_LIST:
      return "invalid SOFA dimension list";
    case MYSOFA_INVALID_COORDINATE_TYPE:
      return "invalid SOFA coordinate type";
    case MYSOFA_ONLY_EMITTER_WITH_ECI_SUPPORTED:
      return "unsupported emitter layout";
    case MYSOFA_ONLY_DELAYS_WITH_IR_OR_MR_SUPPORTED:
      return "unsupported delay layout";
    case MYSOFA_ONLY_THE_SAME_SAMPLING_RATE_SUPPORTED:
      return "mixed sampling rates";
    case MYSOFA_RECEIVERS_WITH_RCI_SUPPORTED:
      return "unsupported receiver layout";
    case MYSOFA_RECEIVERS_WITH_CARTESIAN_SUPPORTED:
      return "unsupported receiver coordinates";
    case MYSOFA_INVALID_RECEIVER_POSITIONS:
      return "invalid receiver positions";
    case MYSOFA_ONLY_SOURCES_WITH_MC_SUPPORTED:
      return "unsupported source layout";
    default:
      return "libmysofa error " + std::to_string(err);
  }
}



// Work space for turning responses into minimum-phase filters.
struct MinPhase {
  explicit MinPhase(std::size_t taps) : n(fft_size(taps)), fft(n), time(n), re(n / 2 + 1), im(n / 2 + 1) {}
  static std::size_t fft_size(std::size_t taps) {
    std::size_t n = kMinPhaseFftMin;
    while (n < kMinPhaseOversize * taps) n *= 2;
    return n;
  }
  std::size_t n;
  RealFft fft;
  std::vector<float> time, re, im;
};

// The minimum-phase filter with the magnitude response of `ir` (real
// cepstrum, folded onto positive quefrencies), first kHrirTaps taps, tapered.
// Every spectrum here is that of a real signal, so real transforms serve.
void minimum_phase(const float* ir, std::size_t n, MinPhase& w, float* out) {
  const std::size_t N = w.n, bins = N / 2 + 1;
  for (std::size_t i = 0; i < N; ++i) w.time[i] = i < n && std::isfinite(ir[i]) ? ir[i] : 0.0f;
  w.fft.forward(w.time.data(), w.re.data(), w.im.data());
  double peak = 0;
  for (std::size_t k = 0; k < bins; ++k) peak = std::max(peak, std::hypot(double{w.re[k]}, double{w.im[k]}));
  const double floor = std::max(peak * kMagnitudeFloor, 1e-30);
  for (std::size_t k = 0; k < bins; ++k) {
    w.re[k] = static_cast<float>(std::log(std::max(std::hypot(double{w.re[k]}, double{w.im[k]}), floor)));
    w.im[k] = 0.0f;
  }
  w.fft.inverse(w.re.data(), w.im.data(), w.time.data());  // real cepstrum times N
  for (std::size_t i = 0; i < N; ++i) {
    const double fold = i == 0 || i == N / 2 ? 1.0 : i < N / 2 ? 2.0 : 0.0;
    w.time[i] = static_cast<float>(w.time[i] / static_cast<double>(N) * fold);
  }
  w.fft.forward(w.time.data(), w.re.data(), w.im.data());
  for (std::size_t k = 0; k < bins; ++k) {
    const std::complex<double> e = std::exp(std::complex<double>(w.re[k], w.im[k]));
    w.re[k] = static_cast<float>(e.real());
    w.im[k] = static_cast<float>(e.imag());
  }
  w.fft.inverse(w.re.data(), w.im.data(), w.time.data());
  for (std::size_t i = 0; i < kHrirTaps; ++i) {
    double v = w.time[i] / static_cast<double>(N);
    const std::size_t from_end = kHrirTaps - i;
    if (from_end <= kTaperTaps)
      v *= 0.5 * (1.0 - std::cos(std::numbers::pi * static_cast<double>(from_end) / (kTaperTaps + 1)));
    out[i] = static_cast<float>(v);
  }
}

// The lag (in samples, fractional) at which the cross-correlation of `a` and
// `b` peaks, b against a: positive when b comes later. Searched within
// +-kMaxHrirDelay, refined by a parabola through the peak and its neighbours
// (the sets' delays are rarely whole samples and 1 sample is 21 us at 48 kHz).
// Reuses the minimum-phase work space: its transform is at least twice the
// longest response, so the circular correlation has no wrap-around at these lags.
double correlation_peak(const float* a, std::size_t na, const float* b, std::size_t nb, MinPhase& w,
                        std::vector<float>& spare_re, std::vector<float>& spare_im) {
  const std::size_t N = w.n, bins = N / 2 + 1;
  spare_re.resize(bins);
  spare_im.resize(bins);
  for (std::size_t i = 0; i < N; ++i) w.time[i] = i < na && std::isfinite(a[i]) ? a[i] : 0.0f;
  w.fft.forward(w.time.data(), spare_re.data(), spare_im.data());
  for (std::size_t i = 0; i < N; ++i) w.time[i] = i < nb && std::isfinite(b[i]) ? b[i] : 0.0f;
  w.fft.forward(w.time.data(), w.re.data(), w.im.data());
  for (std::size_t k = 0; k < bins; ++k) {
    // conj(A) * B: the spectrum of sum_n a[n] b[n + lag].
    const double ar = spare_re[k], ai = spare_im[k], br = w.re[k], bi = w.im[k];
    w.re[k] = static_cast<float>(ar * br + ai * bi);
    w.im[k] = static_cast<float>(ar * bi - ai * br);
  }
  w.fft.inverse(w.re.data(), w.im.data(), w.time.data());
  const long size = static_cast<long>(N);
  const auto at = [&](long lag) { return double{w.time[static_cast<std::size_t>((lag + size) % size)]}; };
  const long reach = static_cast<long>(kMaxHrirDelay);
  long best = 0;
  for (long lag = -reach; lag <= reach; ++lag)
    if (at(lag) > at(best)) best = lag;
  const double left = at(best - 1), mid = at(best), right = at(best + 1);
  const double curve = left - 2 * mid + right;
  const double shift = curve < 0 ? std::clamp(0.5 * (left - right) / curve, -0.5, 0.5) : 0.0;
  return static_cast<double>(best) + shift;
}

std::size_t onset(const float* ir, std::size_t n) {
  float peak = 0;
  for (std::size_t i = 0; i < n; ++i) peak = std::max(peak, std::fabs(ir[i]));
  for (std::size_t i = 0; i < n; ++i)
    if (std::fabs(ir[i]) >= kOnsetThreshold * peak) return i;
  return 0;
}

struct HrtfCloser {
  void operator()(MYSOFA_HRTF* h) const { mysofa_free(h); }
};

}  // namespace

std::shared_ptr<HrtfSet> HrtfSet::open(const std::string& path, int sample_rate, std::string& error) {
  Registry& reg = registry();
  std::lock_guard lock(reg.mutex);
  const auto id = std::make_tuple(path, sample_rate);
  if (auto it = reg.sets.find(id); it != reg.sets.end()) return it->second;
  if (auto it = reg.failures.find(id); it != reg.failures.end()) {
    error = it->second;
    return nullptr;
  }
  auto fail = [&](std::string message) -> std::shared_ptr<HrtfSet> {
    error = std::move(message);
    reg.failures[id] = error;
    return nullptr;
  };
  if (path.empty() || path.find('\0') != std::string::npos) {
    return fail("HRTF set path is empty or malformed");
  }
  int err = 0;
  std::unique_ptr<MYSOFA_HRTF, HrtfCloser> h(mysofa_load(path.c_str(), &err));
  if (!h || err != MYSOFA_OK) return fail("cannot open HRTF set '" + path + "': " + mysofa_error_text(err));
  if ((err = mysofa_check(h.get())) != MYSOFA_OK)
    return fail("cannot open HRTF set '" + path + "': " + mysofa_error_text(err));
  if ((err = mysofa_resample(h.get(), static_cast<float>(sample_rate))) != MYSOFA_OK)
    return fail("cannot resample HRTF set '" + path + "': " + mysofa_error_text(err));
  mysofa_tocartesian(h.get());
  const std::size_t M = h->M, N = h->N;
  if (h->R != 2 || M == 0 || M > 0xFFFF || N == 0 || N > kMaxResponseTaps ||
      h->DataIR.elements != M * 2 * N || h->SourcePosition.elements != M * 3) {
    return fail("HRTF set '" + path + "' has an unusable layout");
  }
  // Delays kept apart from the responses (samples), per measurement or shared.
  auto file_delay = [&](std::size_t m, std::size_t ear) -> double {
    const auto& d = h->DataDelay;
    double v = 0;
    if (d.elements == 2) v = d.values[ear];
    if (d.elements == M * 2) v = d.values[m * 2 + ear];
    return std::isfinite(v) && v > 0 ? v : 0.0;
  };

  std::shared_ptr<HrtfSet> set(new HrtfSet());
  set->dirs_.resize(M * 3);
  set->taps_.resize(M * 2 * kHrirTaps);
  set->delays_.resize(M * 2);
  MinPhase work(N);
  std::vector<float> spare_re, spare_im;
  double energy = 0;
  double lead_in = 1e30;
  for (std::size_t m = 0; m < M; ++m) {
    const float* p = h->SourcePosition.values + 3 * m;
    const double len = std::sqrt(double{p[0]} * p[0] + double{p[1]} * p[1] + double{p[2]} * p[2]);
    for (int c = 0; c < 3; ++c)
      set->dirs_[3 * m + c] =
          len > 0 && std::isfinite(len) ? static_cast<float>(p[c] / len) : (c == 0 ? 1.0f : 0.0f);
    const float* ir[2] = {h->DataIR.values + m * 2 * N, h->DataIR.values + (m * 2 + 1) * N};
    float* out[2] = {set->taps_.data() + m * 2 * kHrirTaps, set->taps_.data() + (m * 2 + 1) * kHrirTaps};
    double start[2];
    for (std::size_t ear = 0; ear < 2; ++ear) {
      minimum_phase(ir[ear], N, work, out[ear]);
      for (std::size_t i = 0; i < kHrirTaps; ++i) energy += double{out[ear][i]} * out[ear][i];
      start[ear] = static_cast<double>(onset(ir[ear], N)) + file_delay(m, ear);
    }
    // The interaural delay heard is the set's own (the lag at which its two
    // ears' responses correlate best, plus the delays the file keeps apart)
    // less what the two minimum-phase filters already put between the ears.
    const double measured =
        correlation_peak(ir[0], N, ir[1], N, work, spare_re, spare_im) + file_delay(m, 1) - file_delay(m, 0);
    const double filters = correlation_peak(out[0], kHrirTaps, out[1], kHrirTaps, work, spare_re, spare_im);
    const double interaural = measured - filters;
    // The leading ear keeps its onset; the other follows by the interaural delay.
    if (interaural >= 0) {
      set->delays_[m * 2] = static_cast<float>(start[0]);
      set->delays_[m * 2 + 1] = static_cast<float>(start[0] + interaural);
    } else {
      set->delays_[m * 2 + 1] = static_cast<float>(start[1]);
      set->delays_[m * 2] = static_cast<float>(start[1] - interaural);
    }
    lead_in = std::min({lead_in, double{set->delays_[m * 2]}, double{set->delays_[m * 2 + 1]}});
  }
  // The common lead-in of the measurement is latency, not direction.
  for (float& d : set->delays_) d = std::min(static_cast<float>(d - lead_in), static_cast<float>(kMaxHrirDelay));
  // Mean energy per ear over the measured directions becomes 1: a flat
  // (unit) response has energy 1, so on average a source sounds as loud as
  // the same sound played flat.
  const double mean = energy / static_cast<double>(2 * M);
  if (!(mean > 0) || !std::isfinite(mean)) return fail("HRTF set '" + path + "' holds only silence");
  set->normalisation_ = static_cast<float>(1.0 / std::sqrt(mean));
  for (float& t : set->taps_) t *= set->normalisation_;
  set->build_grid();
  reg.sets[id] = set;
  return set;
}

int HrtfSet::grid_cell(float x, float y, float z) const {
  const double len = std::sqrt(double{x} * x + double{y} * y + double{z} * z);
  if (!std::isfinite(len) || len < 1e-9) return (kGridElevations / 2) * kGridAzimuths;  // ahead
  double az = std::atan2(double{y}, double{x}) * 180.0 / std::numbers::pi;
  if (az < 0) az += 360.0;
  const double el = std::asin(std::clamp(double{z} / len, -1.0, 1.0)) * 180.0 / std::numbers::pi;
  const int ai = static_cast<int>(std::lround(az / kGridStepDegrees)) % kGridAzimuths;
  const int ei = std::clamp(static_cast<int>(std::lround((el + 90.0) / kGridStepDegrees)), 0, kGridElevations - 1);
  return ei * kGridAzimuths + ai;
}

void HrtfSet::build_grid() {
  const std::size_t M = directions();
  const std::size_t K = std::min(kCandidates, M);
  candidates_.assign(static_cast<std::size_t>(kGridAzimuths * kGridElevations) * kCandidates, 0);
  std::vector<std::pair<float, std::uint16_t>> order(M);
  for (int ei = 0; ei < kGridElevations; ++ei) {
    for (int ai = 0; ai < kGridAzimuths; ++ai) {
      const double az = ai * kGridStepDegrees * std::numbers::pi / 180.0;
      const double el = (ei * kGridStepDegrees - 90.0) * std::numbers::pi / 180.0;
      const float x = static_cast<float>(std::cos(el) * std::cos(az));
      const float y = static_cast<float>(std::cos(el) * std::sin(az));
      const float z = static_cast<float>(std::sin(el));
      for (std::size_t m = 0; m < M; ++m)
        order[m] = {-(x * dirs_[3 * m] + y * dirs_[3 * m + 1] + z * dirs_[3 * m + 2]), static_cast<std::uint16_t>(m)};
      std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(K), order.end());
      std::uint16_t* cell = candidates_.data() + static_cast<std::size_t>(ei * kGridAzimuths + ai) * kCandidates;
      for (std::size_t k = 0; k < kCandidates; ++k) cell[k] = order[std::min(k, K - 1)].second;
    }
  }
}

void HrtfSet::response(float x, float y, float z, HrirResponse& out) const {
  float len = std::sqrt(x * x + y * y + z * z);
  if (!std::isfinite(len) || len < 1e-9f) x = 1, y = 0, z = 0, len = 1;
  x /= len, y /= len, z /= len;
  const std::uint16_t* cell = candidates_.data() + static_cast<std::size_t>(grid_cell(x, y, z)) * kCandidates;
  // The four nearest candidates by chord length (duplicates in small sets are harmless).
  std::array<std::pair<float, std::uint16_t>, kCandidates> near{};
  for (std::size_t k = 0; k < kCandidates; ++k) {
    const float* d = dirs_.data() + 3 * cell[k];
    const float dx = x - d[0], dy = y - d[1], dz = z - d[2];
    near[k] = {std::sqrt(dx * dx + dy * dy + dz * dz), cell[k]};
  }
  std::partial_sort(near.begin(), near.begin() + 4, near.end());
  // Inverse-distance weights less the fourth's: a direction's weight reaches
  // zero exactly when it stops being among the three nearest.
  std::array<float, 3> w{1, 0, 0};
  if (near[0].first > kExactDistance) {
    float sum = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      w[k] = std::max(0.0f, 1.0f / near[k].first - 1.0f / std::max(near[3].first, near[k].first));
      sum += w[k];
    }
    if (sum > 0)
      for (float& v : w) v /= sum;
    else
      w = {1, 0, 0};
  }
  out.left.fill(0.0f);
  out.right.fill(0.0f);
  out.delay_left = out.delay_right = 0;
  // Four taps at a time (each tap's sum is formed in the same order as one
  // at a time: this runs on the mixer thread for every moving voice).
  static_assert(kHrirTaps % 4 == 0);
  for (std::size_t k = 0; k < 3; ++k) {
    if (w[k] == 0.0f) continue;
    const std::size_t m = near[k].second;
    const float* l = taps_.data() + m * 2 * kHrirTaps;
    const float* r = l + kHrirTaps;
    const simd::v4 wk = simd::splat(w[k]);
    for (std::size_t i = 0; i < kHrirTaps; i += 4) {
      simd::store4(&out.left[i], simd::load4(&out.left[i]) + wk * simd::load4(l + i));
      simd::store4(&out.right[i], simd::load4(&out.right[i]) + wk * simd::load4(r + i));
    }
    out.delay_left += w[k] * delays_[2 * m];
    out.delay_right += w[k] * delays_[2 * m + 1];
  }
}

}  // namespace tessal_core::audio::hrtf
