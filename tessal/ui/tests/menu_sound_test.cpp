// Menu sounds rendered through the native engine's offline output: the
// player hears each item's move sound, and choosing an item cuts that item's
// own move sound with its select sound while other items' sounds play on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "tessal/audio/native_engine.hpp"
#include "tessal/audio/sound_manager.hpp"
#include "tessal/ui/menus.hpp"
#include "tessal/ui/tests/support/ui_fixtures.hpp"

namespace tessal::ui {
namespace {

using platform::Key;
using testing::key;

constexpr int kRate = 48000;
constexpr std::size_t kBlock = 1024;

// A mono 16-bit WAV of a sine tone.
std::vector<std::uint8_t> tone_wav(double frequency, double seconds) {
  const auto frames = static_cast<std::uint32_t>(seconds * kRate);
  std::vector<std::uint8_t> out;
  // Writes the lowest byte first, as WAV requires: 48000 is 0xBB80 and goes out as 80 BB 00 00.
  auto put = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  auto tag = [&](const char* t) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(t[i]));
  };
  tag("RIFF");
  // The RIFF size leaves out its own first 8 bytes: 44 header bytes less 8 is 36, plus 2 bytes per
  // sample. Two seconds are 96000 samples, which gives 192036.
  put(36 + frames * 2, 4);
  tag("WAVE");
  tag("fmt ");
  put(16, 4);
  put(1, 2);  // PCM
  put(1, 2);  // mono
  put(kRate, 4);
  put(kRate * 2, 4);
  put(2, 2);
  put(16, 2);
  tag("data");
  put(frames * 2, 4);
  for (std::uint32_t i = 0; i < frames; ++i) {
    const double s = 0.5 * std::sin(2.0 * std::numbers::pi * frequency * i / kRate);
    // Goes through a signed 16-bit value first, because converting a negative double straight to
    // an unsigned type is undefined. With a peak of 0.5 the samples stay within about 16383 either
    // way.
    put(static_cast<std::uint16_t>(static_cast<std::int16_t>(s * 32767.0)), 2);
  }
  return out;
}

double rms(const std::vector<float>& stereo) {
  double sum = 0.0;
  for (float v : stereo) sum += static_cast<double>(v) * v;
  return stereo.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(stereo.size()));
}

class MenuSoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::install_speech_recorder();
    // Two seconds outlast the few short renders below, so a channel that is no longer playing was
    // cut and did not simply run out.
    ASSERT_TRUE(manager.load_sound(tone_wav(440, 2.0), std::string("menumove")));
    ASSERT_TRUE(manager.load_sound(tone_wav(880, 2.0), std::string("menuselect")));
    set_menu_sound_manager(&manager);
    set_scheduler(nullptr);
  }
  // The menu code holds a plain pointer to a member of this fixture, so it is cleared before the
  // fixture is destroyed.
  void TearDown() override { set_menu_sound_manager(nullptr); }

  std::vector<float> render() { return engine->native().offline_output()->render(4 * kBlock); }

  // Must stay above the manager, whose initialiser uses it; members are initialised in declaration
  // order.
  std::shared_ptr<audio::NativeEngine> engine =
      std::make_shared<audio::NativeEngine>(std::nullopt, tessal_core::SoundOutputKind::offline);
  audio::SoundManager manager{engine};
};

TEST_F(MenuSoundTest, MoveAndSelectSoundsAreHeardAndTheSelectCutsTheItemsOwnMove) {
  Menu m(
      {{{"text", std::string("a")}, {"function", true}}, {{"text", std::string("b")}, {"function", true}}});
  EXPECT_LT(rms(render()), 1e-4);

  m.handle_event(key(Key::DOWN));
  const auto a_move = m.options[0]->sound;
  ASSERT_NE(a_move->channel_id(), 0u);
  EXPECT_GT(rms(render()), 0.05);

  m.handle_event(key(Key::DOWN));
  const std::uint64_t a_move_id = a_move->channel_id();
  EXPECT_TRUE(engine->is_channel_playing(a_move_id));  // another item's sound plays on
  // Read before RETURN, because choosing the item replaces its sound with the select sound and the
  // move channel's id could no longer be reached through it.
  const std::uint64_t b_move_id = m.options[1]->sound->channel_id();

  m.handle_event(key(Key::RETURN));
  EXPECT_EQ(m.options[1]->sound->sound_name(), "menuselect");
  EXPECT_FALSE(engine->is_channel_playing(b_move_id));
  EXPECT_TRUE(engine->is_channel_playing(a_move_id));
  EXPECT_GT(rms(render()), 0.05);
}

}  // namespace
}  // namespace tessal::ui
