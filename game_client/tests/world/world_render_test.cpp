// The world objects heard through the real sound engine on its offline
// output, binaural rendering on, with the build's generated sounds: a zombie
// walking past the listener, the 20-unit gate, the voice budget, a loop
// behind a door and behind a window's wall.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "game_client/game_components/entities/interactive/door.hpp"
#include "game_client/game_components/entities/interactive/wall_weapon.hpp"
#include "game_client/game_components/entities/static/window.hpp"
#include "game_client/game_components/entities/zombie.hpp"
#include "game_client/sound.hpp"
#include "game_client/testing/observing_engine.hpp"
#include "game_client/tests/world/support/world_map_standin.hpp"
#include "tessal/audio/native_engine.hpp"
#include "tessal/audio/native_map_acoustics.hpp"
#include "tessal_core/src/audio/outputs.hpp"

namespace {

namespace fs = std::filesystem;
namespace entities = game_client::game_components::entities;
using game_client::testing::ObservingEngine;
using game_client::testing::SoundRecord;
using game_client::testing::WorldMapStandIn;
using tessal::maps::Position;

const fs::path kSounds = fs::path(TESSAL_SOURCE_DIR) / "build/assets/sounds/map_vrl_common";
// Frames of audio per game frame (48 kHz, 60 frames a second).
constexpr std::size_t kFramesPerTick = 800;

struct Rms {
  double left = 0.0;
  double right = 0.0;
};

class Rendered : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without the built sounds there is nothing to measure, so the test is skipped rather than
    // failed.
    if (!fs::exists(kSounds / "zmb_step1.ogg")) GTEST_SKIP() << "the build's sounds are missing";
    native = std::make_shared<tessal::audio::NativeEngine>(std::nullopt, tessal_core::SoundOutputKind::offline);
    ASSERT_EQ(native->get_spatial_backend(), "steamaudio") << "binaural rendering";
    // The observer wraps the native engine: sounds are really rendered, and each start is also
    // recorded for the tests to read.
    engine = std::make_shared<ObservingEngine>(native);
    manager = &game_client::sound::setup({engine, true});
    for (const auto& file : fs::directory_iterator(kSounds)) {
      // Sounds are registered by file name without the extension, so "zmb_step1.ogg" is played as
      // "zmb_step1".
      if (file.path().extension() == ".ogg") manager->load_sound(file.path().string(), file.path().stem().string());
    }
    services = std::make_unique<entities::ScopedWorldServices>(clock, rng);
    map = std::make_unique<WorldMapStandIn>(clock);
    manager->set_active_map(std::make_shared<tessal::audio::NativeMapAcoustics>(map->native_map_shared()));
  }
  void TearDown() override {
    // The order is the reverse of the setup: the map goes first, while the services and the sound
    // layer its objects use still exist.
    map.reset();
    services.reset();
    game_client::sound::close();
  }

  // Listener at `at` facing north (+z).
  void listen_from(const Position& at) {
    map->place_player(at);
    manager->set_listener_position(std::vector<double>{at.x, at.y, at.z}, std::vector<double>{0, 0, 1});
  }

  // One game frame and its audio; returns the RMS of that audio.
  void tick(std::vector<float>& audio) {
    // The order matters: the game moves first, the sound manager then passes on the new state, and
    // only then is the audio for that state rendered. The samples are appended, so a caller can
    // collect many ticks in one buffer.
    map->frame();
    manager->update();
    const auto block = native->native().offline_output()->render(kFramesPerTick);
    audio.insert(audio.end(), block.begin(), block.end());
  }
  Rms run(double seconds) {
    std::vector<float> audio;
    // Rounding keeps a product such as 29.9999 at 30 ticks, where truncation would lose one.
    const int ticks = static_cast<int>(std::lround(seconds * 60));
    for (int i = 0; i < ticks; ++i) tick(audio);
    return rms(audio);
  }
  // Samples are interleaved, left at even and right at odd positions. The divisor is at least 1,
  // so an empty buffer gives zero levels instead of a division by zero.
  static Rms rms(const std::vector<float>& audio) {
    double l = 0, r = 0;
    for (std::size_t i = 0; i + 1 < audio.size(); i += 2) {
      l += audio[i] * audio[i];
      r += audio[i + 1] * audio[i + 1];
    }
    const double n = std::max<double>(1.0, static_cast<double>(audio.size() / 2));
    return {std::sqrt(l / n), std::sqrt(r / n)};
  }
  std::vector<SoundRecord> starts(const std::string& prefix) {
    std::vector<SoundRecord> out;
    for (const auto& r : engine->records()) {
      // Keeps plays that have a channel number other than 0 and ignores other kinds of record.
      if (r.kind == SoundRecord::Kind::play && r.channel != 0 && r.name.starts_with(prefix)) out.push_back(r);
    }
    return out;
  }

  // Declared ahead of the map, which keeps a reference to the clock: members are destroyed in
  // reverse order, so the clock outlives it. The fixed seed repeats the same random choices on
  // every run.
  tessal_core::FakeClock clock{1000.0};
  tessal_core::SeededRng rng{5};
  std::shared_ptr<tessal::audio::NativeEngine> native;
  std::shared_ptr<ObservingEngine> engine;
  game_client::sound::GameSoundManager* manager = nullptr;
  std::unique_ptr<entities::ScopedWorldServices> services;
  std::unique_ptr<WorldMapStandIn> map;
};

// Checks a walk twice, through the recorded starts (count, bearing, distance) and through the
// rendered audio (which ear is louder).
TEST_F(Rendered, AZombieWalkingInFromOneSideStepsOncePerUnitOnThatSide) {
  struct Case {
    const char* side;
    double sign;
    double bearing;
  };
  // Positive x is east: with the listener facing north, that is bearing 90 and the right ear. The
  // west case mirrors it to 270 and the left.
  for (const Case c : {Case{"east", 1.0, 90.0}, Case{"west", -1.0, 270.0}}) {
    SCOPED_TRACE(c.side);
    map = std::make_unique<WorldMapStandIn>(clock);
    listen_from({0, 0, 0});
    // The engine keeps its records across both cases, so the steps already there are counted and
    // skipped later.
    const auto before = starts("zmb_step").size();
    auto zombie = std::make_shared<entities::Zombie>("walker", 60, Position{c.sign * 15, 0, 0}, map.get());
    map->spawn(zombie);
    zombie->set_network_position(Position{c.sign * 15, 0, 0});
    std::vector<float> audio;
    // Fourteen snapshots, each one unit closer and half a second apart, bring the zombie from 15
    // to 1 at two units a second.
    for (int x = 14; x >= 1; --x) {
      for (int i = 0; i < 30; ++i) tick(audio);  // half a second between snapshots
      zombie->set_network_position(Position{c.sign * x, 0, 0});
    }
    // One more second lets the zombie finish the leg to the last snapshot.
    for (int i = 0; i < 60; ++i) tick(audio);
    const auto steps = starts("zmb_step");
    const auto walked = std::vector<SoundRecord>(steps.begin() + static_cast<long>(before), steps.end());
    // Fourteen units at one step per unit give at most 14 steps; the lower bound leaves room for
    // two that do not fall within the walk.
    EXPECT_GE(walked.size(), 12U);
    EXPECT_LE(walked.size(), 14U);
    double last = 1e9;
    for (const auto& s : walked) {
      ASSERT_TRUE(s.bearing && s.distance);
      EXPECT_NEAR(*s.bearing, c.bearing, 1.0);
      // Each step must be nearer than the one before. The huge starting value lets the first one
      // pass.
      EXPECT_LT(*s.distance, last);
      last = *s.distance;
    }
    const Rms level = rms(audio);
    const double near_side = c.sign > 0 ? level.right : level.left;
    const double far_side = c.sign > 0 ? level.left : level.right;
    EXPECT_GE(near_side, 2.0 * far_side) << level.left << " / " << level.right;
    // The far ear must still hear something: the sound is placed to one side, not cut from the
    // other channel.
    EXPECT_GT(far_side, 0.0);
  }
}

TEST_F(Rendered, BeyondTwentyUnitsNothingStartsAndAThirteenthVoiceEndsTheOldest) {
  listen_from({0, 0, 0});
  // Half a unit past the 20-unit limit, so neither a direct character sound nor a step may start.
  auto far = std::make_shared<entities::Zombie>("far", 60, Position{0, 0, 20.5}, map.get());
  map->spawn(far);
  EXPECT_EQ(far->play_character_sound("step", 1, 1), nullptr);
  far->step();
  run(0.5);
  EXPECT_TRUE(starts("zmb_").empty());
  std::vector<std::shared_ptr<entities::Zombie>> horde;
  std::vector<std::uint64_t> ids;
  // The row runs from x 0 to 12 at z 5, so the farthest zombie is 13 units away and the distance
  // limit silences none of them.
  for (int i = 0; i < 13; ++i) {
    horde.push_back(std::make_shared<entities::Zombie>("z" + std::to_string(i), 60, Position{1.0 * i, 0, 5}, map.get()));
    map->spawn(horde.back());
    horde.back()->steps = {"door_loop1"};  // a long sound, so none ends by itself
    horde.back()->step();
    ids.push_back(horde.back()->step_->channel_id());
  }
  // The first zombie is the nearest of all, 5 units away, and still loses its voice: the choice
  // goes by age, not by distance.
  EXPECT_FALSE(native->is_channel_playing(ids.front()));
  for (std::size_t i = 1; i < ids.size(); ++i) EXPECT_TRUE(native->is_channel_playing(ids[i])) << i;
}

TEST_F(Rendered, ALoopBehindAClosedDoorIsQuieterAndDullerThanAfterItOpens) {
  // For this test the world services use a scripted generator in place of the fixture's seeded
  // one, which keeps the choice of sound variants fixed.
  tessal_core::ScriptedRng first_variants;
  entities::ScopedWorldServices scripted(clock, first_variants);
  listen_from({10, 0, 10});
  // A wall across the map with the door in it; the loop beyond it.
  map->add_wall({0, 0, 20}, {7, 0, 20});
  map->add_wall({13, 0, 20}, {40, 0, 20});
  auto door = std::make_shared<entities::interactive::Door>(Position{10, 0, 20});
  door->set_vertical(false);
  map->spawn(door);
  map->rebuild_acoustic_geometry();
  door->looping_sound->stop();  // only the loop beyond is measured
  // A wall weapon serves purely as a steady sound source, 6 units behind the door and 16 from the
  // listener, inside the 20-unit limit.
  auto loop = std::make_shared<entities::interactive::WallWeapon>(Position{10, 0, 26}, "m16");
  // Gives the transmission time to settle before it is read and the level is measured.
  run(0.5);
  const auto closed = native->native().channel_transmission(loop->sound_obj->channel_id());
  const Rms closed_level = run(1.0);
  door->open();
  run(1.0);  // the opening sound ends, the transmission settles
  const auto open = native->native().channel_transmission(loop->sound_obj->channel_id());
  const Rms open_level = run(1.0);
  // Both readings are optional, and the comparisons below dereference them, so a missing one has
  // to end the test here.
  ASSERT_TRUE(closed && open);
  EXPECT_LT(closed->volume, open->volume);
  EXPECT_LT(closed->alpha, open->alpha) << "duller: more low-pass behind the door";
  EXPECT_LT(closed_level.left + closed_level.right, open_level.left + open_level.right);
}

TEST_F(Rendered, ALoopOutsideAWindowsWallIsLouderAfterTheFirstBreak) {
  tessal_core::ScriptedRng first_variants;
  entities::ScopedWorldServices scripted(clock, first_variants);
  listen_from({12, 0, 30});
  map->add_wall({0, 0, 40}, {30, 0, 40});
  map->rebuild_acoustic_geometry();
  auto window = std::make_shared<entities::static_entities::Window>(Position{12, 0, 40}, 60);
  map->spawn(window);
  // The window's own loop would sound in both measurements and mask the change in the loop behind
  // the wall.
  window->looping_sound->stop();
  // Listener, window and loop share x 12, so the direct path crosses the wall at z 40 just where
  // the gap is cut.
  auto loop = std::make_shared<entities::interactive::WallWeapon>(Position{12, 0, 46}, "m16");
  run(0.5);
  const Rms intact = run(1.0);
  window->opened();
  run(1.0);  // the breaking sound ends
  const Rms broken = run(1.0);
  EXPECT_TRUE(window->acoustic_opened);
  // Asks for a rise of at least a fifth, so that small differences between two stretches of the
  // loop cannot pass as an effect.
  EXPECT_GT(broken.left + broken.right, 1.2 * (intact.left + intact.right));
}

}  // namespace
