// Binaural rendering measured on the offline output.
#include "tessal_core/src/audio/spatial/hrtf/binaural.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "tessal_core/tests/audio/support/engine_fixture.hpp"

using namespace audio_test;
using tessal_core::audio::Vec3;
using tessal_core::audio::hrtf::distance_gain;

namespace {
constexpr std::size_t kSkip = 2048;     // let ramps and the first blocks settle
constexpr std::size_t kFrames = 48000;  // one second
}  // namespace

TEST(Binaural, SourceOnTheRightIsLouderOnTheRightAndTheMirrorHolds) {
  struct Case {
    double x;
    int loud, quiet;
  };
  for (const Case c : {Case{3, 1, 0}, Case{-3, 0, 1}}) {
    OfflineEngine e;
    e.load("noise", noise(1.5f));
    ASSERT_NE(e->play_3d("noise", c.x, 0, 0, std::nullopt, true), 0u);
    const auto s = e.render(kFrames);
    EXPECT_GT(rms(s, c.loud, kSkip) / rms(s, c.quiet, kSkip), 2.0) << "x=" << c.x;
  }
}

TEST(Binaural, AheadAndBehindDifferInSpectrum) {
  // Third-octave band levels from 500 Hz to 16 kHz relative to the whole signal, left ear.
  std::vector<double> edges;
  for (int k = 0; k <= 15; ++k) edges.push_back(500.0 * std::pow(2.0, k / 3.0));
  auto shape = [&](double z) {
    OfflineEngine e;
    e.load("noise", noise(1.5f));
    e->play_3d("noise", 0, 0, z, std::nullopt, true);
    const auto s = e.render(kFrames);
    const double total = band_energy_above(s, 0, 0, kSkip);
    std::vector<double> db;
    for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
      const double band =
          band_energy_above(s, 0, edges[i], kSkip) - band_energy_above(s, 0, edges[i + 1], kSkip);
      db.push_back(10 * std::log10(band / total));
    }
    return db;
  };
  const auto ahead = shape(3), behind = shape(-3);
  double largest = 0;
  for (std::size_t i = 0; i < ahead.size(); ++i) largest = std::max(largest, std::fabs(ahead[i] - behind[i]));
  // The pinna colours sounds from behind: some band differs by several dB.
  EXPECT_GT(largest, 4.0) << largest;
  // And the same direction twice gives the same shape (the measure is not noise).
  const auto again = shape(3);
  for (std::size_t i = 0; i < ahead.size(); ++i) EXPECT_NEAR(again[i], ahead[i], 0.01);
}

TEST(Binaural, DistanceGainFollowsTheInverseLawFromTwoAndAHalfUnits) {
  auto level = [](double d) {
    OfflineEngine e;
    e.load("noise", noise(1.5f));
    e->play_3d("noise", 0, 0, d, std::nullopt, true);
    const auto s = e.render(kFrames);
    return rms(s, 0, kSkip) + rms(s, 1, kSkip);
  };
  EXPECT_NEAR(level(5) / level(2), 0.5, 0.01);

  struct Case {
    float d, max_distance, gain;
  };
  for (const Case c : {Case{2, 0, 1}, Case{5, 0, 0.5f}, Case{20, 0, 0.125f}, Case{10, 10, 0}, Case{11, 10, 0},
                       Case{9, 10, 2.5f / 9}, Case{50, -1, 0.05f}, Case{std::nanf(""), 0, 0}}) {
    EXPECT_FLOAT_EQ(distance_gain({0, 0, c.d}, {0, 0, 0}, c.max_distance), c.gain)
        << c.d << " " << c.max_distance;
  }
}

TEST(Binaural, AChangeOfDistanceRampsTheGainAcrossOneBlockOnEachEar) {
  // Two engines render the same source ahead; in one it moves from 2.5 to 5
  // units along the same line (same direction, so the same filter) before
  // block 4. That block is the other's times a gain ramped from 1 to 0.5,
  // frame by frame on both ears; the next is exactly half.
  constexpr std::size_t B = 1024;
  OfflineEngine still, moved;
  still.load("noise", noise(1.0f, 0.2f));
  moved.load("noise", noise(1.0f, 0.2f));
  ASSERT_NE(still->play_3d("noise", 0, 0, 2.5, std::nullopt, true), 0u);
  const auto id = moved->play_3d("noise", 0, 0, 2.5, std::nullopt, true);
  ASSERT_NE(id, 0u);
  std::vector<float> a, b;
  for (int block = 0; block < 6; ++block) {
    if (block == 4) moved->set_channel_position(id, 0, 0, 5);
    a = still.render(B);
    b = moved.render(B);
    if (block < 4) {
      ASSERT_EQ(a, b) << block;
      continue;
    }
    float worst = 0;
    for (std::size_t i = 0; i < B; ++i) {
      const float gain = block == 4 ? 1.0f - 0.5f * static_cast<float>(i) / B : 0.5f;
      for (std::size_t ch = 0; ch < 2; ++ch) worst = std::max(worst, std::fabs(b[2 * i + ch] - gain * a[2 * i + ch]));
    }
    EXPECT_LT(worst, 1e-6f) << block;
  }
}

TEST(Binaural, NoOutputSampleExceedsTheClamp) {
  OfflineEngine e;
  e.load("loud", sine(300, 1.0f, 1.0f));
  e->play_3d("loud", 0.5, 0, 0.5, 40.0f, true);
  const auto s = e.render(24000);
  EXPECT_GT(peak(s), 0.9f);
  EXPECT_LE(peak(s), 0.95f);
}

TEST(Binaural, MovingSourceCrossfadesWithoutClicks) {
  OfflineEngine e;
  e.load("tone", sine(300, 2.0f, 0.5f));
  const auto id = e->play_3d("tone", 0, 0, 2, std::nullopt, true);
  std::vector<float> all;
  for (int step = 0; step < 40; ++step) {
    const double a = step * 0.6;  // a big jump in direction every block
    e->set_channel_position(id, 2 * std::sin(a), 0, 2 * std::cos(a));
    const auto s = e.render(1024);
    all.insert(all.end(), s.begin(), s.end());
  }
  // The second difference of a 300 Hz tone at this level stays below ~0.002;
  // a step at a filter switch (a click) shows up as a spike of its own size.
  float worst = 0;
  for (std::size_t i = 2 * 2048 + 4; i < all.size(); ++i) {
    worst = std::max(worst, std::fabs(all[i] - 2 * all[i - 2] + all[i - 4]));
  }
  EXPECT_LT(worst, 0.01f);
}

TEST(Binaural, PositionsAreStoredInListenerSpace) {
  OfflineEngine e;
  e.load("tone", sine(300, 1.0f));
  const auto id = e->play_3d("tone", 1, 2, 3, std::nullopt, true);
  e->set_channel_position(id, 3, 1, 2);
  const auto p = e->channel_binaural_position(id);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->x, -3.0f);
  EXPECT_EQ(p->y, 1.0f);
  EXPECT_EQ(p->z, 2.0f);
  e->set_listener_position(1, 0, 0);
  const auto l = tessal_core::audio::hrtf::ListenerState::instance().load();
  EXPECT_EQ(l.position.x, -1.0f);
  EXPECT_EQ(l.ahead.z, 1.0f);
  EXPECT_EQ(l.up.y, 1.0f);
}

TEST(Binaural, TurningTheListenerMovesTheImage) {
  // Facing -x (left), a source at +z (the old ahead) is now on the right.
  OfflineEngine e;
  e.load("noise", noise(1.5f));
  e->set_listener_position(0, 0, 0, -1.0, 0.0, 0.0);
  e->play_3d("noise", 0, 0, 3, std::nullopt, true);
  const auto s = e.render(kFrames);
  EXPECT_GT(rms(s, 1, kSkip) / rms(s, 0, kSkip), 2.0);
}
