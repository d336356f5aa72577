// The server's player record: one participant's body in a map.
//
// Built on the engine's Player (name, position, health, facing, alive flag);
// `name` is the participant's nickname and `name_` the character it plays.
// The record belongs to its map and is touched under the match's mutex. The
// behaviour (dying, reviving, voice lines, weapons) is added by the player
// records' own code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "game_server/map_id.hpp"
#include "tessal/maps/entities.hpp"

namespace game_server::game_components {

class Player : public tessal::maps::Player {
 public:
  explicit Player(std::string name, tessal::maps::Position position = {1.0, 0.0, 1.0}, int health = 100)
      : tessal::maps::Player(std::move(name), position, {"player"}, true, nullptr, health) {}

  std::string gender = "male";
  // The character name: one of the map's free names, or "Brodie".
  std::string name_ = "Brodie";
  bool is_reviving = false;
  bool perk_revive = false;
  // Wall-clock seconds of the last zombie hit taken; 0.0 until the first.
  double last_attack = 0.0;
  bool is_bot = false;
  std::int64_t points = 0;
  std::int64_t ranking_points_earned = 0;
  // Match counters.
  std::int64_t killed_zombies = 0;
  std::int64_t downed_times = 0;
  std::int64_t revived_others = 0;
  std::int64_t shots_fired = 0;
  std::int64_t shots_hit = 0;
  std::int64_t melee_kills = 0;
  std::int64_t gun_kills = 0;
  std::int64_t doors_opened = 0;
  std::int64_t box_uses = 0;
  // The map the record is in (the `_id` of the topics it publishes).
  std::optional<MapId> map_id;
};

}  // namespace game_server::game_components
