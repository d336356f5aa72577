// The world objects' test bed: the client sound layer over the engine's
// recording fake, a fake clock and a seeded generator installed for the
// world objects, and the stand-in match map on that clock.
//
// Voices in the fake play until a test ends them (finish) or they are
// stopped; play_for() ends named voices after given lengths, as the real
// sounds would.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game_client/game_components/entities/interactive/match_map.hpp"
#include "game_client/sound.hpp"
#include "game_client/tests/world/support/world_map_standin.hpp"
#include "tessal/audio/tests/support/fake_engine.hpp"
#include "tessal_core/src/support/clock.hpp"
#include "tessal_core/src/support/rng.hpp"

namespace game_client::testing {

struct Voice {
  std::uint64_t id = 0;
  std::string name;
  bool is_3d = false;
  double x = 0.0, y = 0.0, z = 0.0;
  bool looping = false;
  double started_at = 0.0;
};

class WorldTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Every voice started so far, in order (the fake hands ids out from 1).
  std::vector<Voice> voices();
  std::vector<std::string> started_names();
  // Names of the voices playing now.
  std::vector<std::string> playing_names();
  bool is_playing(const std::string& name);
  // Frames for `seconds`; a voice named in `lengths` ends once it has played that long.
  void play_for(double seconds);
  // Ends every voice of that name now.
  void finish(const std::string& name);

  tessal_core::FakeClock clock{1000.0};
  tessal_core::SeededRng rng{20260917};
  std::shared_ptr<tessal::audio::testing::FakeEngine> engine;
  sound::GameSoundManager* manager = nullptr;
  std::unique_ptr<game_components::entities::ScopedWorldServices> services;
  std::unique_ptr<WorldMapStandIn> map;
  std::map<std::string, double> lengths;

 private:
  std::map<std::uint64_t, double> start_times_;
  void note_starts();
};

}  // namespace game_client::testing
