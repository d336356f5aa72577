// The match map's buyable doors and its windows.
//
// Windows stand on the cells of wall lines, so after a window is added its
// occupancy cell is emptied again: a zombie placed at a window must stand on
// a valid cell.
#include <spdlog/spdlog.h>

#include <exception>
#include <string>

#include "game_server/game_components/map.hpp"
#include "game_server/game_components/map_objects.hpp"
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

void Map::open_door(double, double, Participant&) {}
std::shared_ptr<tessal::maps::Door2D> Map::search_door(double, double) { return nullptr; }

}  // namespace game_server::game_components
