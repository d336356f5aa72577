// Numbers no caller should send, heard through the offline output: an absurd
// volume or reverb send is bounded before the shared reverb (which recovers as
// soon as the voice ends), and a pitch that is not a positive number, or is
// below the mixer's useful range, is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tessal_core/tests/audio/support/engine_fixture.hpp"

using namespace audio_test;

namespace {

constexpr double kRoom[12] = {400, 2, 3, 5000, 83, 100, 100, 250, 0, 6050, 88, -9.4};

// Zero crossings per second of the left channel.
double frequency(const std::vector<float>& st) {
  int n = 0;
  for (std::size_t i = 2; i < st.size(); i += 2) n += (st[i - 2] < 0) != (st[i] < 0);
  return n * 48000.0 / static_cast<double>(st.size() / 2) / 2.0;
}

}  // namespace

TEST(BadNumbers, AnAbsurdVolumeOrSendLeavesTheSharedReverbSoonAfterTheVoiceEnds) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    float volume, send;
  };
  for (const Case c : {Case{1e30f, 1.0f}, Case{1.0f, 1e30f}, Case{1e30f, 1e30f}, Case{kInf, 1.0f}}) {
    OfflineEngine e;
    ASSERT_TRUE(e->set_reverb_properties(kRoom));
    e.load("burst", noise(0.2f, 0.3f));
    e.load("tone", sine(300, 2.0f, 0.25f));
    const auto id = e->play_sound("burst", c.volume);
    ASSERT_NE(id, 0u);
    e->set_channel_reverb_wet(id, c.send);
    e.render(48000);  // the burst and 0.8 s of its tail
    const auto quiet = e.render(24000);
    EXPECT_TRUE(all_finite(quiet));
    // A 400 ms room has long died away; nothing of the bad voice is left.
    EXPECT_LT(peak(quiet), 1e-3f) << c.volume << " " << c.send;
    // And an ordinary voice sounds ordinary again.
    const auto t = e->play_sound("tone");
    e->set_channel_reverb_wet(t, 1.0f);
    const auto s = e.render(24000);
    EXPECT_LT(peak(s), 0.6f) << c.volume << " " << c.send;
    EXPECT_GT(peak(s), 0.2f);
  }
}

TEST(BadNumbers, APitchThatIsNotAPositiveNumberOrTooSmallIsRefusedAndTheOldOneKept) {
  for (const float bad :
       {0.0f, -1.0f, std::nanf(""), std::numeric_limits<float>::infinity(), 1e-30f, 0.015f}) {
    OfflineEngine e;
    e.load("tone", sine(500, 1.0f, 0.5f));
    const auto id = e->play_sound("tone", std::nullopt, true);
    e->set_channel_pitch(id, 2.0f);
    e.render(4096);
    testing::internal::CaptureStderr();
    e->set_channel_pitch(id, bad);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("refused pitch"), std::string::npos) << bad << ": " << err;
    const auto s = e.render(24000);
    EXPECT_NEAR(frequency(s), 1000.0, 30.0) << bad;
    EXPECT_GT(rms(s, 0), 0.3) << bad;
  }
  // A one-shot keeps moving, so it still ends and frees its voice.
  OfflineEngine e;
  e.load("beep", sine(500, 0.1f, 0.5f));
  const auto id = e->play_sound("beep");
  testing::internal::CaptureStderr();
  e->set_channel_pitch(id, 0.0f);
  testing::internal::GetCapturedStderr();
  const auto s = e.render(24000);
  e->update();
  EXPECT_FALSE(e->is_channel_playing(id));
  EXPECT_LT(rms(s, 0, 12000), 1e-6);
}
