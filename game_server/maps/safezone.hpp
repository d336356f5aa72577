// SafeZone: the lobby, where connected players meet between matches.
//
// A match map with everything that makes a match switched off: no zombies,
// no rounds, no enemy loop, no power-ups, no mystery box. The server builds
// one when it starts and keeps it as the first entry of its map list; other
// code recognises it by its id, 1. It may hold a lobby exit and map portals
// (plain entities) besides its players.
#pragma once

#include <optional>
#include <string>

#include "game_server/game_components/map.hpp"
#include "game_server/map_id.hpp"
#include "tessal/maps/base.hpp"

namespace game_server::maps {

using game_components::MapServices;
using tessal::maps::Position;

// The lobby's way out, leading to the map `exit_map_id`.
class LobbyExit : public tessal::maps::Entity {
 public:
  LobbyExit(Position position, MapId exit_map_id)
      : Entity("lobby_exit", position, {"exit", "interactive"}), exit_map_id(std::move(exit_map_id)) {}
  MapId exit_map_id;
};

// A portal to the map its creator set up.
class MapPortal : public tessal::maps::Entity {
 public:
  MapPortal(Position position, std::string map_creator)
      : Entity("portal_" + map_creator, position, {"portal", "interactive"}),
        map_creator(std::move(map_creator)) {}
  std::string map_creator;
};

class SafeZone : public game_components::Map {
 public:
  static constexpr double kSize = 50.0;

  explicit SafeZone(double width = kSize, double height = kSize, MapServices services = {});
  explicit SafeZone(MapServices services) : SafeZone(kSize, kSize, services) {}

  // The match's round check and enemy loop: nothing happens in the lobby.
  void check_objects() override {}
  void execution_for_enemies() override {}
  // No round, no game over, no power-up.
  void check_round() {}
  void check_game_over() {}
  std::optional<std::string> determine_powerup() { return std::nullopt; }
  // The mystery box is never spun here: always false, nothing changes. The
  // participant of that name who has a player record here hears
  // "not_allowed_in_safe_zone"; an unknown name hears nothing.
  bool use_box(const std::string& player);

  // Lobby exit at (x, 0, y), leading back to the lobby.
  void add_exit_to_lobby(double x, double y);
  // Portal named "portal_" + creator at (x, 0, y).
  void add_map_portal(double x, double y, const std::string& map_creator);
  // {"creator", "position"} for each portal, in the tag look-up's order.
  tessal::utils::Json get_available_maps();
  // Inside the lobby (borders included; the height is not looked at) and
  // valid for the match map.
  bool is_safe_position(const Position& position);
  // The middle of the floor.
  Position get_spawn_point() const { return Position{width() / 2.0, 0.0, height() / 2.0}; }

 private:
  void _setup_safe_zone_environment();
};

}  // namespace game_server::maps
