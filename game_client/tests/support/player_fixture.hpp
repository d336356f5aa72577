// The world a player test stands in: settings, a recording sound engine,
// the controller on a stepped fake clock (its frame scheduler runs the
// weapons' later work), a recording session link, and a stand-in match map
// 0..50 x 0..50 with one area whose surface is "wood" and a local player at
// (10, 0, 10) holding the knife and the m1911.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game_client/configuration/configuration.hpp"
#include "game_client/game_components/entities/players.hpp"
#include "game_client/game_components/entities/weapons/shooting.hpp"
#include "game_client/sound.hpp"
#include "game_client/tests/support/game_map_standin.hpp"
#include "game_client/vadavoru.hpp"
#include "tessal/audio/tests/support/fake_engine.hpp"
#include "tessal/core/main_thread.hpp"
#include "tessal/core/output.hpp"
#include "tessal/core/output_backends.hpp"
#include "tessal/core/tests/support/temp_dir.hpp"
#include "tessal_core/src/support/clock.hpp"

namespace game_client::testing {

namespace gc = game_client::game_components;
using gc::entities::Json;
using gc::entities::Player;
using GameMap = player_map::GameMap;
using gc::entities::Position3D;

// Every sound the tests expect to hear must be loaded.
inline const std::vector<std::string> kFixtureSounds = {
    "slide", "wood_step1", "wood_step2", "wood_step3", "concrete_step1", "beep", "target_lock", "target_ready",
    "north", "northeast", "east", "southeast", "south", "southwest", "west", "northwest", "man_hurt1",
    "man_hurt2", "man_hurt3", "man_hurt4", "bite", "death", "zmb_close", "knife_turnaround1", "sword_turnaround1",
    "sword_turnaround2", "sword_turnaround3", "sword_turnaround4", "m1911_shot0", "m1911_shot1", "m1911_shot2",
    "m1911_shot3", "m1911_shot4", "m16_shot1", "m16_shot2", "m16_shot3", "m16_shot4", "m16_shot5", "ak47_shot0",
    "ak47_shot1", "ak47_shot2", "ak47_shot3", "ak47_shot4", "m1911_charge1", "m1911_charge2", "m1911_charge3",
    "m1911_charge4", "m1911_charge5", "m16_charge", "corvane72_charge1", "corvane72_charge2",
    "corvane72_charge3"};

// Every text the process spoke, in order.
inline std::vector<std::string>& player_speech() {
  static std::vector<std::string> texts;
  return texts;
}

class PlayerSpeechRecorder final : public tessal::core::output::SpeechOutput {
 public:
  void output(const std::string& text, bool) override { player_speech().push_back(text); }
};

class PlayerWorldTest : public ::testing::Test {
 protected:
  static constexpr double kClockNudgeMs = 1e-4;

  void SetUp() override {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    // Each test speaks into this recorder, whatever an earlier test of the
    // process installed.
    tessal::core::output::set_factory(
        []() -> std::unique_ptr<tessal::core::output::SpeechOutput> { return std::make_unique<PlayerSpeechRecorder>(); });
    player_speech().clear();
    configuration::setup(dir.path() / "game.conf",
                         std::filesystem::path(TESSAL_SOURCE_DIR) / "game_client/app-configuration.defaults");
    engine = std::make_shared<tessal::audio::testing::FakeEngine>();
    sound::setup({engine, true});
    const std::uint8_t byte = 0;
    for (const auto& name : kFixtureSounds) sound::get_sound_manager().load_sound_from_memory(name, {&byte, 1});
    vadavoru::setup({&clock});
    gc::entities::set_session_link_for_tests(
        {[this](const Json& m) {
           sent.push_back(m);
           return true;
         },
         [this] { return admin; }});
    map = std::make_unique<GameMap>(0, 50, 0, 50);
    map->define_area({"hall", 0, 0, 50, 50, "wood"});
    player = map->create_local_player("ana", "Halvorsen", {10.0, 0.0, 10.0});
    map->check_areas(*player);
    engine->clear_calls();
  }

  void TearDown() override {
    player.reset();
    map.reset();
    gc::entities::set_session_link_for_tests({});
    vadavoru::shutdown();
    sound::close();
  }

  // Moves the clock on and runs the scheduler entries that fell due. The
  // clock counts seconds in a double; a tenth of a microsecond more keeps
  // "exactly 261 ms later" from reading as 260.999... and truncating to 260.
  void advance_ms(double ms) {
    clock.advance((ms + kClockNudgeMs) / 1000.0);
    vadavoru::gamecontroller().scheduler().run_due();
  }

  // The sent messages whose action is `action`.
  std::vector<Json> sent_of(const std::string& action) const {
    std::vector<Json> out;
    for (const auto& m : sent) {
      if (m.value("action", std::string()) == action) out.push_back(m);
    }
    return out;
  }

  // Names of the sounds started (2D and 3D), in order.
  std::vector<std::string> played() const {
    std::vector<std::string> names;
    for (const auto& line : engine->calls()) {
      if (line.rfind("play_sound ", 0) == 0 || line.rfind("play_3d ", 0) == 0) {
        const auto start = line.find(' ') + 1;
        names.push_back(line.substr(start, line.find(' ', start) - start));
      }
    }
    return names;
  }

  // One frame of input, after `ms` of clock.
  void frame(const input::PlayerInput& inputs, double ms = 1000.0 / 60.0) {
    advance_ms(ms);
    map->update_frame(inputs);
  }

  tessal::testing::TempDir dir;
  tessal_core::FakeClock clock{1000.0};
  std::shared_ptr<tessal::audio::testing::FakeEngine> engine;
  std::vector<Json> sent;
  bool admin = false;
  std::unique_ptr<GameMap> map;
  std::shared_ptr<Player> player;
};

// Input helpers.
inline input::PlayerInput held(std::initializer_list<input::Action> actions, double strafe = 0.0,
                               double forward = 0.0, double turn = 0.0) {
  return input::PlayerInput(input::ActionSet(actions), {}, {}, strafe, forward, turn);
}
inline input::PlayerInput pressed(std::initializer_list<input::Action> actions) {
  return input::PlayerInput(input::ActionSet(actions), input::ActionSet(actions), {}, 0.0, 0.0, 0.0);
}
inline input::PlayerInput pressed(const std::vector<input::Action>& actions) {
  input::ActionSet set;
  for (const auto a : actions) set.insert(a);
  return input::PlayerInput(set, set, {}, 0.0, 0.0, 0.0);
}
inline input::PlayerInput axes(double strafe, double forward, double turn) {
  return input::PlayerInput({}, {}, {}, strafe, forward, turn);
}

}  // namespace game_client::testing
