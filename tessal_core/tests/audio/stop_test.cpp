// Stopping a voice, heard through the offline output: no click, the filter's
// tail rings out, and the voice's slot is free for a new play at once.
#include <gtest/gtest.h>

#include <cmath>

#include "tessal_core/src/audio/mixer.hpp"
#include "tessal_core/tests/audio/support/engine_fixture.hpp"

using namespace audio_test;

namespace {

// Largest change between consecutive frames of either channel, from frame `begin`.
float largest_step(const std::vector<float>& st, std::size_t begin, std::size_t end) {
  float worst = 0;
  for (std::size_t i = std::max<std::size_t>(begin, 1); i < end; ++i)
    for (int c = 0; c < 2; ++c) worst = std::max(worst, std::fabs(st[2 * i + c] - st[2 * (i - 1) + c]));
  return worst;
}

}  // namespace

TEST(Stopping, AStoppedVoiceFadesOutWithNoStepLargerThanItsOwn) {
  enum class Path { flat, mixer_3d, binaural };
  for (const Path path : {Path::flat, Path::mixer_3d, Path::binaural}) {
    OfflineEngine e;
    e.load("tone", sine(300, 2.0f, 0.5f));
    std::uint64_t id = 0;
    if (path == Path::flat) id = e->play_sound("tone", std::nullopt, true);
    if (path == Path::mixer_3d) id = e->play_3d("tone", 1, 0, 1, std::nullopt, true, false);
    if (path == Path::binaural) id = e->play_3d("tone", 1, 0, 1, std::nullopt, true, true);
    ASSERT_NE(id, 0u);
    auto s = e.render(4096);
    const float normal = largest_step(s, 1024, 4096);
    ASSERT_GT(normal, 0.005f);
    e->stop_channel(id);
    const auto after = e.render(3072);
    s.insert(s.end(), after.begin(), after.end());
    const int p = static_cast<int>(path);
    // (Within 1 %: the binaural filter smears the fade's slope a little.)
    EXPECT_LE(largest_step(s, 4096 - 1, s.size() / 2), normal * 1.01f) << "path " << p;
    // Faded, not cut: the first milliseconds after the stop still sound.
    EXPECT_GT(rms(after, 0, 0, 64) + rms(after, 1, 0, 64), 0.3 * (rms(s, 0, 1024, 4096) + rms(s, 1, 1024, 4096)))
        << "path " << p;
    // And it is gone within two blocks (fade, then the filter's ring-out).
    EXPECT_LT(peak(std::vector<float>(after.begin() + 2 * 2048, after.end())), 1e-6f) << "path " << p;
    EXPECT_FALSE(e->is_channel_playing(id));
  }
}

TEST(Stopping, TheSlotOfAStoppedVoiceIsFreeAtOnceAtTheVoiceLimit) {
  OfflineEngine e;
  e.load("tone", sine(300, 0.5f, 0.01f));
  std::vector<std::uint64_t> ids;
  for (std::size_t i = 0; i < tessal_core::audio::kMaxVoices; ++i) {
    ids.push_back(e->play_sound("tone", std::nullopt, true));
    ASSERT_NE(ids.back(), 0u) << i;
  }
  e.render(1024);
  testing::internal::CaptureStderr();
  EXPECT_EQ(e->play_sound("tone", std::nullopt, true), 0u);  // the limit holds
  testing::internal::GetCapturedStderr();
  // Stop, then play straight away: no block has run since the stop.
  for (int round = 0; round < 3; ++round) {
    e->stop_channel(ids[static_cast<std::size_t>(round)]);
    EXPECT_NE(e->play_sound("tone", std::nullopt, true), 0u) << round;
  }
  e.render(1024);
  testing::internal::CaptureStderr();
  EXPECT_EQ(e->play_sound("tone", std::nullopt, true), 0u);
  testing::internal::GetCapturedStderr();
  e.render(4096);
  e->update();
  EXPECT_TRUE(e->is_channel_playing(ids.back()));
}
