#include "game_client/tests/sounds/support/voice_measures.hpp"

#include <algorithm>
#include <cmath>

namespace game_client::sound_tests {

namespace {

// Quieter samples at either end are silence (-50 dBFS), as the pack
// spectra count it.
constexpr float kSoundingFloor = 0.003F;
constexpr double kFrameSeconds = 0.040;
constexpr double kHopSeconds = 0.020;
// Voices are analysed at about this rate (the mean of each run of samples):
// their fundamentals lie far below its Nyquist frequency, and the period
// search costs the square of the rate (at twice the rate the medians moved
// by under 1 %).
constexpr int kAnalysisRate = 5512;
constexpr double kLowestHz = 60.0;
constexpr double kHighestHz = 400.0;
// YIN's threshold on the cumulative mean normalised difference: a dip below
// it is a period; above it the frame is noise or a consonant.
constexpr double kPeriodThreshold = 0.15;

double frame_rms(const std::vector<float>& s, std::size_t from, std::size_t length) {
  double sum = 0;
  for (std::size_t i = from; i < from + length; ++i) sum += static_cast<double>(s[i]) * s[i];
  return std::sqrt(sum / static_cast<double>(length));
}

// YIN on one frame: the period (samples, interpolated) or none.
std::optional<double> period_of(const std::vector<float>& s, std::size_t from, std::size_t length,
                                std::size_t min_lag, std::size_t max_lag) {
  std::vector<double> d(max_lag + 1, 0.0);
  const std::size_t window = length - max_lag;
  for (std::size_t lag = 1; lag <= max_lag; ++lag) {
    double sum = 0;
    for (std::size_t i = 0; i < window; ++i) {
      const double diff = static_cast<double>(s[from + i]) - s[from + i + lag];
      sum += diff * diff;
    }
    d[lag] = sum;
  }
  // Cumulative mean normalised difference.
  std::vector<double> cmnd(max_lag + 1, 1.0);
  double running = 0;
  for (std::size_t lag = 1; lag <= max_lag; ++lag) {
    running += d[lag];
    cmnd[lag] = running > 0 ? d[lag] * static_cast<double>(lag) / running : 1.0;
  }
  for (std::size_t lag = min_lag; lag < max_lag; ++lag) {
    if (cmnd[lag] >= kPeriodThreshold) continue;
    while (lag + 1 < max_lag && cmnd[lag + 1] < cmnd[lag]) ++lag;
    // A parabola through the dip and its neighbours finds the period between samples.
    const double a = cmnd[lag - 1], b = cmnd[lag], c = cmnd[lag + 1];
    const double bend = a - 2 * b + c;
    const double shift = bend > 0 ? 0.5 * (a - c) / bend : 0.0;
    return static_cast<double>(lag) + shift;
  }
  return std::nullopt;
}

}  // namespace

double sounding_rms_db(const std::vector<float>& samples) {
  std::size_t first = 0, last = samples.size();
  while (first < last && std::abs(samples[first]) < kSoundingFloor) ++first;
  while (last > first && std::abs(samples[last - 1]) < kSoundingFloor) --last;
  if (last == first) return -HUGE_VAL;
  return 20 * std::log10(frame_rms(samples, first, last - first));
}

std::vector<double> voiced_f0(const std::vector<float>& recorded, int recorded_rate) {
  const int step = std::max(1, recorded_rate / kAnalysisRate);
  const int rate = recorded_rate / step;
  std::vector<float> samples(recorded.size() / static_cast<std::size_t>(step));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    float sum = 0;
    for (int k = 0; k < step; ++k)
      sum += recorded[i * static_cast<std::size_t>(step) + static_cast<std::size_t>(k)];
    samples[i] = sum / static_cast<float>(step);
  }
  const auto length = static_cast<std::size_t>(kFrameSeconds * rate);
  const auto hop = static_cast<std::size_t>(kHopSeconds * rate);
  const auto min_lag = static_cast<std::size_t>(rate / kHighestHz);
  const auto max_lag = static_cast<std::size_t>(rate / kLowestHz);
  if (samples.size() < length || length <= max_lag) return {};
  std::vector<double> levels;
  for (std::size_t from = 0; from + length <= samples.size(); from += hop)
    levels.push_back(frame_rms(samples, from, length));
  const double loudest = *std::max_element(levels.begin(), levels.end());
  const double floor = loudest * std::pow(10.0, -kVoicedBelowLoudestDb / 20.0);
  std::vector<double> out;
  for (std::size_t k = 0; k < levels.size(); ++k) {
    if (levels[k] <= floor) continue;
    if (const auto period = period_of(samples, k * hop, length, min_lag, max_lag))
      out.push_back(rate / *period);
  }
  return out;
}

std::optional<double> median(std::vector<double> values) {
  if (values.empty()) return std::nullopt;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

double semitones_apart(double a, double b) { return std::abs(12.0 * std::log2(a / b)); }

}  // namespace game_client::sound_tests
