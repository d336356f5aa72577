// The HRTF set as the binaural renderer uses it, heard through the offline
// output: its level (normalised at load so a source is as loud, on average
// over the measured directions, as played flat; ordinary levels stay off the
// clamp), and its localisation, which must match the set as libmysofa reads it.
#include <gtest/gtest.h>
#include <mysofa.h>

#include <cmath>
#include <numbers>

#include "tessal_core/tests/audio/support/engine_fixture.hpp"

using namespace audio_test;

namespace {

constexpr std::size_t kSettleFrames = 2048;
const char* const kSet = "/usr/share/libmysofa/default.sofa";

double db(double x) { return 10 * std::log10(x); }

// Caller's position (x right, y up, z ahead) of a SOFA direction (x ahead, y left, z up).
void caller_position(const float* sofa, double distance, double& x, double& y, double& z) {
  const double len = std::sqrt(double{sofa[0]} * sofa[0] + double{sofa[1]} * sofa[1] + double{sofa[2]} * sofa[2]);
  x = -sofa[1] / len * distance;
  y = sofa[2] / len * distance;
  z = sofa[0] / len * distance;
}

}  // namespace

TEST(HrtfLevel, OrdinaryLevelsStayOffTheClampEvenWhereTheSetIsLoudest) {
  // Noise peaking at 0.25 from 66 degrees to the right, where the set's gain
  // peaks, at the reference distance (gain 1).
  OfflineEngine e;
  e.load("noise", noise(1.5f, 0.25f));
  const double a = 66 * std::numbers::pi / 180;
  e->play_3d("noise", 2 * std::sin(a), 0, 2 * std::cos(a), std::nullopt, true);
  const auto s = e.render(48000);
  std::size_t clamped = 0;
  for (float v : s) clamped += std::fabs(v) >= 0.95f - 1e-6f;
  EXPECT_EQ(clamped, 0u) << "of " << s.size();
  EXPECT_GT(peak(s), 0.2f);
}

TEST(HrtfLevel, OnAverageOverTheMeasuredDirectionsASourceIsAsLoudAsPlayedFlat) {
  int err = 0;
  MYSOFA_HRTF* h = mysofa_load(kSet, &err);
  ASSERT_TRUE(h != nullptr && err == MYSOFA_OK);
  mysofa_tocartesian(h);
  OfflineEngine e;
  e.load("noise", noise(1.0f, 0.3f));
  const auto flat_id = e->play_sound("noise", std::nullopt, true);
  auto s = e.render(8192);
  const double flat = rms(s, 0, kSettleFrames) * rms(s, 0, kSettleFrames);
  e->stop_channel(flat_id);
  e.render(3072);
  double sum = 0;
  int n = 0;
  // Every fifth measured direction: the set's own spread of directions.
  for (std::size_t m = 0; m < h->M; m += 5) {
    double x, y, z;
    caller_position(h->SourcePosition.values + 3 * m, 2.0, x, y, z);
    const auto id = e->play_3d("noise", x, y, z, std::nullopt, true);
    s = e.render(8192);
    sum += (rms(s, 0, kSettleFrames) * rms(s, 0, kSettleFrames) + rms(s, 1, kSettleFrames) * rms(s, 1, kSettleFrames)) / 2;
    ++n;
    e->stop_channel(id);
    e.render(3072);
  }
  mysofa_free(h);
  EXPECT_NEAR(db(sum / n / flat), 0.0, 0.25);
}

TEST(HrtfLocalisation, AtMeasuredDirectionsTheRenderMatchesTheSetsDelayAndBandLevels) {
  int err = 0;
  MYSOFA_HRTF* h = mysofa_load(kSet, &err);
  ASSERT_TRUE(h != nullptr && err == MYSOFA_OK);
  ASSERT_EQ(mysofa_resample(h, 48000.0f), MYSOFA_OK);
  mysofa_tocartesian(h);
  const Pcm src = noise(1.0f, 0.2f, 9);
  std::vector<double> edges;
  for (int k = 0; k <= 15; ++k) edges.push_back(500.0 * std::pow(2.0, k / 3.0));  // third octaves to 16 kHz
  // The cross-correlation lag (R against L) that peaks, within +-48 frames.
  auto lag = [](const std::vector<float>& st) {
    int best = 0;
    double top = -1e30;
    const std::size_t frames = st.size() / 2;
    for (int d = -48; d <= 48; ++d) {
      double c = 0;
      for (std::size_t i = kSettleFrames; i + 48 < frames; ++i)
        c += st[2 * i] * st[2 * static_cast<std::size_t>(static_cast<long>(i) + d) + 1];
      if (c > top) top = c, best = d;
    }
    return best;
  };
  auto bands = [&](const std::vector<float>& st, int ear) {
    std::vector<double> out;
    for (std::size_t i = 0; i + 1 < edges.size(); ++i)
      out.push_back(db(band_energy_above(st, ear, edges[i], kSettleFrames) - band_energy_above(st, ear, edges[i + 1], kSettleFrames)));
    return out;
  };
  const std::size_t frames = 24000;
  for (const std::size_t m : {std::size_t{0}, std::size_t{90}, std::size_t{200}, std::size_t{333}, std::size_t{600}}) {
    ASSERT_LT(m, h->M);
    const float* pos = h->SourcePosition.values + 3 * m;
    // The set's own rendering: the noise through the measured pair, by direct convolution.
    std::vector<float> ref(2 * frames, 0.0f);
    for (int ear = 0; ear < 2; ++ear) {
      const float* ir = h->DataIR.values + (m * 2 + static_cast<std::size_t>(ear)) * h->N;
      for (std::size_t n = 0; n < frames; ++n) {
        double acc = 0;
        for (std::size_t k = 0; k < h->N && k <= n; ++k) acc += ir[k] * src.samples[n - k];
        ref[2 * n + static_cast<std::size_t>(ear)] = static_cast<float>(acc);
      }
    }
    OfflineEngine e;
    e.load("noise", src);
    double x, y, z;
    caller_position(pos, 2.0, x, y, z);
    e->play_3d("noise", x, y, z, std::nullopt, true);
    const auto ours = e.render(frames);
    EXPECT_NEAR(lag(ours), lag(ref), 1) << "direction " << m;
    // Both ears' band levels match the set's up to one overall factor (the normalisation).
    std::vector<double> diff;
    for (int ear = 0; ear < 2; ++ear) {
      const auto a = bands(ours, ear), b = bands(ref, ear);
      for (std::size_t i = 0; i < a.size(); ++i) diff.push_back(a[i] - b[i]);
    }
    double offset = 0;
    for (double d : diff) offset += d / static_cast<double>(diff.size());
    // Below 1 kHz, where the interaural delay carries the direction and the
    // short filter's resolution ends, 2 dB; above it 1.5 dB.
    for (std::size_t i = 0; i < diff.size(); ++i)
      EXPECT_NEAR(diff[i], offset, edges[i % (edges.size() - 1)] < 1000 ? 2.0 : 1.5) << "direction " << m << " ear " << i / (edges.size() - 1) << " band from "
                                        << edges[i % (edges.size() - 1)] << " Hz";
  }
  mysofa_free(h);
}

namespace {

// The lag (samples, fractional) at which sum_i a[i] b[i + lag] peaks, within
// +-kReach; `at(x, i)` reads sample i of x. A parabola through the peak and its
// neighbours refines it: one sample is 21 us, the tolerance here 20 us.
template <class At>
double peak_lag(At at, std::size_t begin, std::size_t count) {
  constexpr int kReach = 64;
  std::vector<double> c(2 * kReach + 1, 0.0);
  for (int d = -kReach; d <= kReach; ++d)
    for (std::size_t i = begin; i < begin + count; ++i)
      c[static_cast<std::size_t>(d + kReach)] += at(0, i) * at(1, static_cast<long>(i) + d);
  std::size_t best = 0;
  for (std::size_t k = 1; k < c.size(); ++k)
    if (c[k] > c[best]) best = k;
  if (best == 0 || best + 1 == c.size()) return static_cast<double>(best) - kReach;
  const double curve = c[best - 1] - 2 * c[best] + c[best + 1];
  const double shift = curve < 0 ? 0.5 * (c[best - 1] - c[best + 1]) / curve : 0.0;
  return static_cast<double>(best) - kReach + shift;
}

}  // namespace

// Toward the sides, where a player aims by ear, the interaural time and level
// differences heard through the mixer are the set's own. The source is a click
// every kPeriod frames, so the steady output is the rendered pair of impulse
// responses, repeated; the set's side is its measured pair as libmysofa reads it.
TEST(HrtfLocalisation, TowardTheSidesTheRenderedInterauralTimeAndLevelDifferencesAreTheSets) {
  constexpr std::size_t kPeriod = 2048, kPeriods = 4;
  constexpr double kUsPerFrame = 1e6 / 48000;
  int err = 0;
  MYSOFA_HRTF* h = mysofa_load(kSet, &err);
  ASSERT_TRUE(h != nullptr && err == MYSOFA_OK);
  ASSERT_EQ(mysofa_resample(h, 48000.0f), MYSOFA_OK);
  mysofa_tocartesian(h);
  Pcm click;
  click.samples.assign(kPeriod, 0.0f);
  click.samples[0] = 0.25f;
  OfflineEngine e;
  e.load("click", click);
  for (const double elevation : {-30.0, 0.0, 30.0}) {
    for (const double azimuth : {60.0, 75.0, 90.0, 105.0, 120.0, -60.0, -75.0, -90.0, -105.0, -120.0}) {
      // The measured direction nearest to the grid point (SOFA: x ahead, y left, z up).
      const double a = azimuth * std::numbers::pi / 180, el = elevation * std::numbers::pi / 180;
      const double want[3] = {std::cos(el) * std::cos(a), std::cos(el) * std::sin(a), std::sin(el)};
      std::size_t m = 0;
      double best = -2;
      for (std::size_t k = 0; k < h->M; ++k) {
        const float* p = h->SourcePosition.values + 3 * k;
        const double len = std::sqrt(double{p[0]} * p[0] + double{p[1]} * p[1] + double{p[2]} * p[2]);
        const double dot = (want[0] * p[0] + want[1] * p[1] + want[2] * p[2]) / len;
        if (dot > best) best = dot, m = k;
      }
      const float* pos = h->SourcePosition.values + 3 * m;
      const float* ir[2] = {h->DataIR.values + m * 2 * h->N, h->DataIR.values + (m * 2 + 1) * h->N};
      const std::size_t taps = h->N;
      const double set_itd = peak_lag(
          [&](int ear, long i) {
            return i >= 0 && static_cast<std::size_t>(i) < taps ? double{ir[ear][i]} : 0.0;
          },
          0, taps);
      double set_energy[2] = {0, 0};
      for (int ear = 0; ear < 2; ++ear)
        for (std::size_t i = 0; i < taps; ++i) set_energy[ear] += double{ir[ear][i]} * ir[ear][i];

      double x, y, z;
      caller_position(pos, 2.0, x, y, z);
      const auto id = e->play_3d("click", x, y, z, std::nullopt, true);
      const auto s = e.render(kSettleFrames + kPeriods * kPeriod);
      e->stop_channel(id);
      e.render(3072);
      // Whole periods of the steady output, read circularly.
      const std::size_t begin = kSettleFrames, span = kPeriods * kPeriod;
      const auto out = [&](int ear, long i) {
        const std::size_t k =
            begin + static_cast<std::size_t>((i - static_cast<long>(begin) + static_cast<long>(span)) %
                                             static_cast<long>(span));
        return double{s[2 * k + static_cast<std::size_t>(ear)]};
      };
      const double ours_itd = peak_lag(out, begin, span);
      double ours_energy[2] = {0, 0};
      for (int ear = 0; ear < 2; ++ear)
        for (std::size_t i = begin; i < begin + span; ++i)
          ours_energy[ear] += out(ear, static_cast<long>(i)) * out(ear, static_cast<long>(i));
      const std::string where =
          "azimuth " + std::to_string(std::atan2(pos[1], pos[0]) * 180 / std::numbers::pi) + " elevation " +
          std::to_string(std::atan2(pos[2], std::hypot(pos[0], pos[1])) * 180 / std::numbers::pi);
      EXPECT_NEAR(ours_itd * kUsPerFrame, set_itd * kUsPerFrame, 20.0)
          << "interaural delay (us) at " << where;
      EXPECT_NEAR(db(ours_energy[0] / ours_energy[1]), db(set_energy[0] / set_energy[1]), 1.0)
          << "interaural level (dB) at " << where;
    }
  }
  mysofa_free(h);
}
