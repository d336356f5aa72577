// The client's mixer over the real engine on its offline output: group
// volumes reach the engine once per voice, strict volume texts, the zombie
// voice budget, the listener's partial updates, loaded names in load order,
// and the loose-file loaders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "game_client/paths.hpp"
#include "game_client/sound.hpp"
#include "game_client/testing/observing_engine.hpp"
#include "game_client/vadavoru.hpp"
#include "tessal/audio/native_engine.hpp"
#include "tessal/core/tests/support/temp_dir.hpp"
#include "tessal_core/src/audio/outputs.hpp"

namespace {

namespace fs = std::filesystem;
using game_client::sound::GameSoundManager;
using game_client::testing::ObservingEngine;
using game_client::testing::SoundRecord;

// A long tone and a short cue the build makes from the sound table.
const fs::path kTone = fs::path(TESSAL_SOURCE_DIR) / "build/assets/sounds/common/music1.ogg";
const fs::path kCue = fs::path(TESSAL_SOURCE_DIR) / "build/assets/sounds/bootstrap/menumove.ogg";

class Mixer : public ::testing::Test {
 protected:
  void SetUp() override {
    native = std::make_shared<tessal::audio::NativeEngine>(std::nullopt, tessal_core::SoundOutputKind::offline);
    engine = std::make_shared<ObservingEngine>(native);
    manager = &game_client::sound::setup({engine});
  }
  void TearDown() override { game_client::sound::close(); }

  // Peak of the next `frames` stereo frames of the offline output.
  float render_peak(std::size_t frames = 4800) {
    const auto block = native->native().offline_output()->render(frames);
    float peak = 0.0F;
    for (float s : block) peak = std::max(peak, std::fabs(s));
    return peak;
  }

  double last_play_volume() const {
    const auto records = engine->records();
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
      if (it->kind == SoundRecord::Kind::play) return it->volume;
    }
    return -1.0;
  }

  std::shared_ptr<tessal::audio::NativeEngine> native;
  std::shared_ptr<ObservingEngine> engine;
  GameSoundManager* manager = nullptr;
};

TEST(SoundSetup, TheManagerIsAskedForBeforeSetup) {
  game_client::sound::close();
  try {
    game_client::sound::get_sound_manager();
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Audio must be initialized with sound.setup() before use");
  }
}

TEST_F(Mixer, GroupVolumesMultiplyThePerCallVolumeOnce) {
  ASSERT_TRUE(manager->load_sound(kCue.string(), "cue"));
  manager->soundgroup_volume("weapons", 0.8);
  struct Case {
    std::optional<std::string> group;
    double volume;
    double expected;
  };
  const Case cases[] = {
      {std::string("weapons"), 0.5, 0.4},
      {std::nullopt, 0.7, 0.7},          // "default", made at 1.0
      {std::string(""), 0.6, 0.6},       // the empty name is "default" too
      {std::string("never_set"), 0.3, 0.3},
  };
  for (const auto& c : cases) {
    manager->play("cue", c.volume, c.group);
    EXPECT_NEAR(last_play_volume(), c.expected, 1e-12) << c.group.value_or("(none)");
  }
  // A group made on first use takes a volume later like any other.
  manager->soundgroup_volume("never_set", "0.5");
  manager->play("cue", 1.0, std::string("never_set"));
  EXPECT_NEAR(last_play_volume(), 0.5, 1e-12);
  tessal::audio::Play3dOptions options;
  options.volume = 0.5;
  manager->play3d("cue", {1.0, 2.0, 3.0}, options, std::string("weapons"));
  EXPECT_NEAR(last_play_volume(), 0.4, 1e-12);
}

TEST_F(Mixer, VolumeTextIsParsedStrictlyAndABadValueKeepsTheOldVolume) {
  manager->soundgroup_volume("music", "0.25");
  EXPECT_DOUBLE_EQ(manager->get_sound_group("music").volume(), 0.25);
  for (const char* bad : {"", "abc", "0.5x", "0,5", "nan", "inf", "-inf", "1e999"}) {
    EXPECT_THROW(manager->soundgroup_volume("music", std::string_view(bad)), std::invalid_argument) << bad;
    EXPECT_DOUBLE_EQ(manager->get_sound_group("music").volume(), 0.25) << bad;
  }
  EXPECT_THROW(manager->soundgroup_volume("music", std::nan("")), std::invalid_argument);
  manager->soundgroup_volume("music", " 1.5 ");  // no clamping; blanks around are fine
  EXPECT_DOUBLE_EQ(manager->get_sound_group("music").volume(), 1.5);
}

TEST_F(Mixer, TheOutputLevelFollowsTheGroupAndPlayingVoicesKeepTheirs) {
  ASSERT_TRUE(manager->load_sound(kTone.string(), "tone"));
  // Renders in whole multiples of the mixer's block so that both voices start
  // at the same place of their windows; the windows lie past the fade-in, and
  // each is compared with the same window of a reference voice at 1.0.
  constexpr std::size_t kWindow = 4096;
  render_peak(kWindow);
  auto full = manager->play("tone", 1.0, std::string("reference"), true);
  render_peak(kWindow * 7);
  const float reference_1 = render_peak(kWindow);
  const float reference_2 = render_peak(kWindow);
  ASSERT_GT(reference_1, 0.005F);
  full->stop();
  render_peak(kWindow * 2);

  manager->soundgroup_volume("weapons", 0.8);
  auto mixed = manager->play("tone", 0.5, std::string("weapons"), true);
  render_peak(kWindow * 7);
  EXPECT_NEAR(render_peak(kWindow) / reference_1, 0.4, 0.01);
  // Changing the group later leaves the playing voice as it was.
  manager->soundgroup_volume("weapons", 0.1);
  EXPECT_NEAR(render_peak(kWindow) / reference_2, 0.4, 0.01);
}

TEST_F(Mixer, AThirteenthZombieVoiceStopsTheOldest) {
  ASSERT_TRUE(manager->load_sound(kTone.string(), "groan"));
  EXPECT_EQ(manager->active_channel_group_count("zombie_voices"), 0);
  EXPECT_EQ(manager->active_channel_group_count("no_such_group"), 0);
  tessal::audio::PlayOptions options;
  options.looping = true;
  options.channel_group = "zombie_voices";
  std::vector<tessal::audio::SoundChannelPtr> voices;
  for (int i = 0; i < 13; ++i) {
    voices.push_back(manager->play("groan", options, std::string("zombies")));
    EXPECT_LE(manager->active_channel_group_count("zombie_voices"), 12);
  }
  EXPECT_EQ(manager->active_channel_group_count("zombie_voices"), 12);
  EXPECT_FALSE(voices.front()->is_playing());
  EXPECT_TRUE(voices[1]->is_playing());
  EXPECT_TRUE(voices.back()->is_playing());
  EXPECT_THROW(manager->add_channel_group("bad", 0), std::invalid_argument);
}

TEST_F(Mixer, TheListenerChangesOnlyWhatIsGiven) {
  using V = std::vector<double>;
  EXPECT_EQ(manager->listener_position(), (V{0.0, 0.0, 0.0}));
  EXPECT_EQ(manager->listener_forward(), (V{0.0, 0.0, 1.0}));
  manager->set_listener_position(V{4.0, 5.0, 6.0});
  manager->set_listener_position(std::nullopt, V{1.0, 0.0, 0.0, 5.0});
  EXPECT_EQ(manager->listener_position(), (V{4.0, 5.0, 6.0}));
  EXPECT_EQ(manager->listener_forward(), (V{1.0, 0.0, 0.0}));
  EXPECT_EQ(manager->engine_manager().listener_position(), (tessal::audio::Position3D{4.0, 5.0, 6.0}));
  // A two-number position: the height is 0.0 at the engine.
  manager->set_listener_position(V{7.0, 8.0});
  EXPECT_EQ(manager->engine_manager().listener_position(), (tessal::audio::Position3D{7.0, 8.0, 0.0}));
  // A position the engine refuses changes nothing.
  EXPECT_ANY_THROW(manager->set_listener_position(V{9.0}, V{0.0, 1.0, 0.0}));
  EXPECT_EQ(manager->listener_position(), (V{7.0, 8.0}));
  EXPECT_EQ(manager->listener_forward(), (V{1.0, 0.0, 0.0}));
  manager->set_listener_position();
  EXPECT_EQ(manager->engine_manager().listener_position(), (tessal::audio::Position3D{7.0, 8.0, 0.0}));
}

TEST_F(Mixer, LoadedNamesComeInLoadOrderWithoutFailedLoads) {
  ASSERT_TRUE(manager->load_sound(kCue.string(), "zeta"));
  EXPECT_FALSE(manager->load_sound("/nonexistent/x.ogg", "broken"));
  const auto before = manager->loaded_sound_names();
  ASSERT_TRUE(manager->load_sound(kCue.string(), "alpha"));
  ASSERT_TRUE(manager->load_sound(kCue.string(), "zeta"));  // again: listed once
  EXPECT_EQ(before, (std::vector<std::string>{"zeta"}));    // a copy, not a view
  EXPECT_EQ(manager->loaded_sound_names(), (std::vector<std::string>{"zeta", "alpha"}));
}

TEST(SoundLoose, LoadersLoadTheTreeByFileNameAndLowerTheFlag) {
  tessal::testing::TempDir work;
  const fs::path app = work.path() / "app";
  const fs::path sounds = app / "sounds";
  fs::create_directories(sounds / "2d/menus/deeper");
  fs::create_directories(sounds / "3d");
  fs::copy_file(kCue, sounds / "2d/menus/deeper/menumove.ogg");
  fs::copy_file(kCue, sounds / "2d/shout.OGG");                  // not "*.ogg"
  std::ofstream(sounds / "2d/menus/menumove.txt") << "not a sound";
  std::ofstream(sounds / "3d/broken.ogg") << "not vorbis";        // fails, the rest go on
  fs::copy_file(kCue, sounds / "3d/step.ogg");
  game_client::paths::configure(app);
  ASSERT_EQ(game_client::paths::sounds_path(), sounds);

  game_client::sound::SoundSetupOptions options;
  options.engine = std::make_shared<tessal::audio::NativeEngine>(std::nullopt, tessal_core::SoundOutputKind::offline);
  options.load_encrypted = false;
  auto& manager = game_client::sound::setup(options);
  game_client::sound::join_loaders();
  auto names = manager.loaded_sound_names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"menumove", "step"}));
  EXPECT_FALSE(game_client::sound::loading_2d.load());
  game_client::sound::close();

  // Packed build: no loader starts.
  options.load_encrypted = true;
  auto& packed = game_client::sound::setup(options);
  game_client::sound::join_loaders();
  EXPECT_TRUE(packed.loaded_sound_names().empty());
  game_client::sound::close();

  // No sounds directory at all: nothing to load, no failure.
  fs::remove_all(sounds);
  options.load_encrypted = false;
  auto& empty = game_client::sound::setup(options);
  game_client::sound::join_loaders();
  EXPECT_TRUE(empty.loaded_sound_names().empty());
  EXPECT_FALSE(game_client::sound::loading_2d.load());
  game_client::sound::close();
}

}  // namespace
