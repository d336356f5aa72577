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
