// The match map's buyable doors and its windows.
//
// Windows stand on the cells of wall lines, so after a window is added its
// occupancy cell is emptied again: a zombie placed at a window must stand on
// a valid cell.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <spdlog/spdlog.h>

#include <cmath>
#include <exception>
#include <string>

#include "game_server/game_components/economy.hpp"
#include "game_server/game_components/map.hpp"
#include "game_server/game_components/map_objects.hpp"
#include "game_server/game_components/players.hpp"
#include "game_server/sender_log.hpp"
#include "game_server/spatial.hpp"
#include "tessal/utils/topics.hpp"
#include "tessal_core/src/support/log.hpp"

namespace game_server::game_components {

namespace {

// A buyable door is as wide as five cells.
constexpr double kDoorWidthCells = 5.0;
constexpr double kVerticalDoorDegrees = 90.0;

}  // namespace

std::shared_ptr<tessal::maps::Door2D> Map::add_door_at_cell(int x, int y, const std::string& area,
                                                            bool is_vertical) {
  auto door = std::make_shared<GameDoor>(Position{x * cell_size(), 0.0, y * cell_size()},
                                         cell_size() * kDoorWidthCells,
                                         is_vertical ? kVerticalDoorDegrees : 0.0, area);
  add_door(door);
  door->add_tag("game_door");
  door_entities.push_back(door);
  return door;
}

void Map::add_window(int x, int y, std::int64_t health, const std::string& area) {
  auto log = tessal_core::log::get("game_components.map");
  try {
    auto window =
        std::make_shared<Window>("window_" + std::to_string(x) + "_" + std::to_string(y),
                                 Position{static_cast<double>(x), 0.0, static_cast<double>(y)}, health, area);
    add_entity(window);
    windows.push_back(window);
    log->debug("Added window at ({}, {}) in area '{}'. Total windows: {}", x, y, area, windows.size());
    if (use_grid()) {
      if (const auto cell = grid_cell_of(static_cast<double>(x), static_cast<double>(y))) {
        clear_grid_cell(*cell);
        log->debug("Cleared grid cell ({}, {}) for window", cell->x, cell->y);
      }
    }
  } catch (const std::exception& e) {
    log->error("ERROR adding window at ({}, {}): {}", x, y, e.what());
  }
}

tessal::maps::EntityPtr Map::get_window(int x, int y) const {
  for (const auto& w : windows) {
    if (w->position.x == x && w->position.z == y) return w;
  }
  return nullptr;
}

}  // namespace game_server::game_components

namespace game_server::game_components {
namespace {

// The door's noise, heard by zombies nearby.
constexpr double kDoorSoundIntensity = 1.25;
constexpr double kDoorSoundSeconds = 2.0;
// How far search_door looks around a cell.
constexpr double kDoorSearchReach = 10.0;

using spatial::ground_distance;

std::string point_text(const Position& p) { return fmt::format("({}, {}, {})", p.x, p.y, p.z); }

}  // namespace

void Map::open_door(double x, double y, Participant& player) {
  auto guard = lock();
  auto log = tessal_core::log::get("game_components.map");
  const Position position{x * cell_size(), 0.0, y * cell_size()};
  // The request names the door by its position (what the client sends):
  // the nearest buyable door within the pick reach, if any.
  std::shared_ptr<GameDoor> door;
  double best = 0.0;
  if (std::isfinite(position.x) && std::isfinite(position.z)) {
    for (const auto& entity : door_entities) {
      auto candidate = std::dynamic_pointer_cast<GameDoor>(entity);
      if (!candidate || !candidate->has_tag("game_door")) continue;
      const double d = ground_distance(candidate->position, position);
      if (d <= kDoorPickReach && (!door || d < best)) {
        door = candidate;
        best = d;
      }
    }
  }
  log->debug("Door request map={} position={} door={} enabled_areas={}", map_id_text(id), point_text(position),
             door ? point_text(door->position) : "None", fmt::join(enabled_areas, ", "));
  if (door && door->is_open) return;
  const auto record = player.player;
  // Only this match's own record buys here: a member of a match still
  // holding his lobby record, or a downed player, buys nothing.
  if (!record || record->match() != this || !record->is_alive) return;
  // Sold from where the buyer really stands (the server's record), within
  // the reach of the box.
  const bool in_reach = door && record &&
                        ground_distance(record->position, door->position) <= kDoorBuyReach;
  if (!in_reach || record->points < economy::DOOR_COST) {
    // A client may ask at will, for any place: the line goes through its budget.
    SenderLog::log_for_sender(log, spdlog::level::warn, [&] {
      return fmt::format("Door request rejected map={} position={} reason={} points={}", map_id_text(id),
                         point_text(position),
                         door ? (in_reach ? "insufficient_points" : "out_of_reach") : "not_found",
                         record ? std::to_string(record->points) : "None");
    });
    topic_bus().publish("server.cant_open_door",
                        tessal::utils::Kwargs{{"player", player.display_name()}, {"_id", map_id_json(id)}});
    return;
  }
  record->points -= economy::DOOR_COST;
  enabled_areas.push_back(door->area);
  door->open();
  _setup_spawn_points();
  emit_sound(position, "door", kDoorSoundIntensity, kDoorSoundSeconds, record);
  record->doors_opened += 1;
  log->debug("[{}]", fmt::join(enabled_areas, ", "));
  log->debug("Door opened map={} position={} area={} is_open={}", map_id_text(id), point_text(door->position),
             door->area, door->is_open);
  topic_bus().publish("server.door-opened", tessal::utils::Kwargs{{"x", door->position.x},
                                                                  {"y", door->position.z},
                                                                  {"_id", map_id_json(id)}});
  Json scores = Json::object();
  scores["action"] = "scores";
  scores["points"] = record->points;
  scores["zombies"] = record->killed_zombies;
  player.send_data(0, scores, true);
}

std::shared_ptr<tessal::maps::Door2D> Map::search_door(double position_x, double position_y) {
  auto guard = lock();
  const Position pos{position_x * cell_size(), 0.0, position_y * cell_size()};
  std::shared_ptr<tessal::maps::Door2D> best;
  double best_distance = 0.0;
  for (const auto& entity : door_entities) {
    auto door = std::dynamic_pointer_cast<tessal::maps::Door2D>(entity);
    if (!door || !door->has_tag("game_door")) continue;
    const double d = calculate_distance(pos, door->position);
    if (d <= kDoorSearchReach && (!best || d < best_distance)) {
      best = door;
      best_distance = d;
    }
  }
  return best;
}

}  // namespace game_server::game_components
