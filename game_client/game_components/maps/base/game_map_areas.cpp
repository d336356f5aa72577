// Areas (the map's own list: footsteps, reverberation, ambience) and the
// walkable-cell rule: inside an area, outside every wall box unless in the
// doorway of an opened door, and off every closed door.
#include <cmath>

#include "game_client/game_components/entities/interactive/area.hpp"
#include "game_client/game_components/entities/interactive/door.hpp"
#include "game_client/game_components/maps/base/game_map.hpp"

namespace game_client::game_components::maps {

namespace {

// A door covers its own cell and this many on either side along its axis.
constexpr int kDoorHalfWidth = 3;

}  // namespace

// Registers the area in two places: the client list that check_location and is_position_in_area
// read, and an audio zone through add_audio_zone. The returned record echoes the arguments, with
// "ambient" as null when no ambience was given.
Json GameMap::define_area(const std::string& name, double min_x, double min_y, double max_x, double max_y,
                          const std::string& footsteps, const std::string& environment_from,
                          const std::string& environment_value, const std::optional<std::string>& ambient,
                          double ambient_volume) {
  // The Area constructor takes both x bounds and then both y bounds, while this method and
  // add_audio_zone take the min corner and then the max corner. Swapping the middle two arguments
  // would compile silently, since all are doubles.
  client_areas_.push_back(std::make_shared<entities::interactive::Area>(
      min_x, max_x, min_y, max_y, name, environment_from, environment_value, footsteps, ambient, ambient_volume));
  add_audio_zone(name, min_x, min_y, max_x, max_y, footsteps, environment_value, ambient);
  return Json{{"name", name},
              {"min_x", min_x},
              {"min_y", min_y},
              {"max_x", max_x},
              {"max_y", max_y},
              {"footsteps", footsteps},
              {"environment_from", environment_from},
              {"environment_value", environment_value},
              {"ambient", ambient ? Json(*ambient) : Json()},
              {"ambient_volume", ambient_volume}};
}

// Reads records whose keys differ from the manifest's: "steps" and "volume_ambient" here,
// "footsteps" and "ambient_volume" there. Missing keys take the defaults below, but a key holding
// the wrong type makes value() throw.
void GameMap::load_areas(const std::vector<Json>& info) {
  for (const Json& record : info) {
    const auto ambient = record.contains("ambient") && record["ambient"].is_string()
                             ? std::optional<std::string>(record["ambient"].get<std::string>())
                             : std::nullopt;
    client_areas_.push_back(std::make_shared<entities::interactive::Area>(
        record.value("min_x", 0.0), record.value("max_x", 0.0), record.value("min_y", 0.0), record.value("max_y", 0.0),
        record.value("name", std::string("none")), record.value("environment_from", std::string("preset")),
        record.value("environment_value", std::string("OFF")),
        record.value("steps", std::string(entities::interactive::kFallbackFootsteps)), ambient,
        record.value("volume_ambient", 1.0)));
  }
  // Tests the whole list, not info, so areas defined earlier also suppress this map-wide fallback.
  if (client_areas_.empty()) {
    client_areas_.push_back(std::make_shared<entities::interactive::Area>(min_x_, max_x_, min_y_, max_y_));
  }
}

// An area's y bounds are compared with the position's z, the second ground axis. Edges count as
// inside, and an unknown name gives false.
bool GameMap::is_position_in_area(const Position3D& position, const std::string& name) {
  const auto* area = get_area(name);
  if (area == nullptr) return false;
  return area->min_x <= position.x && position.x <= area->max_x && area->min_y <= position.z &&
         position.z <= area->max_y;
}

// Distance is measured on the ground, ignoring height. The strict comparison excludes an entity at
// exactly max_distance and lets the first of two equals win: with a limit of 5 and distances 5, 3
// and 3, the second entity is returned. Null means none was near enough.
tessal::maps::EntityPtr GameMap::get_nearest_interactable(const Position3D& position, double max_distance) {
  tessal::maps::EntityPtr best;
  double best_distance = max_distance;
  const auto list = get_entities_by_tag("interactable");
  for (const auto& entity : *list) {
    const double distance = std::hypot(entity->position.x - position.x, entity->position.z - position.z);
    if (distance < best_distance) {
      best = entity;
      best_distance = distance;
    }
  }
  return best;
}

// The y argument is a z coordinate of the map. With no areas at all the first test is skipped, so
// the walls and doors alone decide.
bool GameMap::check_location(int x, int y) const {
  if (!client_areas_.empty()) {
    bool inside = false;
    for (const auto& area : client_areas_) {
      if (area->min_x <= x && x <= area->max_x && area->min_y <= y && y <= area->max_y) {
        inside = true;
        break;
      }
    }
    if (!inside) return false;
  }
  // Both ends of a box block: one spanning x 3 to 5 covers cells 3, 4 and 5.
  for (const auto& [bx0, bx1, bz0, bz1] : wall) {
    if (bx0 <= x && x <= bx1 && bz0 <= y && y <= bz1 && !_is_open_door_cell(x, y)) return false;
  }
  // The tag index is rebuilt lazily, which a const query may not do: walk
  // the entity list itself.
  for (const auto& entity : entities()) {
    if (!entity->has_tag("door")) continue;
    const auto* door = dynamic_cast<const entities::interactive::Door*>(entity.get());
    if (door != nullptr && door->is_open) continue;
    // A "door" entity that is not a Door object counts as closed and vertical.
    const bool vertical = door == nullptr || door->vertical;
    const double dx = entity->position.x, dz = entity->position.z;
    // A closed vertical door at (10, 20) blocks x = 10 for y 17 to 23; a horizontal one blocks y =
    // 20 for x 7 to 13. The exact comparison needs doors on whole coordinates, which add_door
    // ensures by taking integers.
    if (vertical ? (x == dx && std::abs(y - dz) <= kDoorHalfWidth) : (y == dz && std::abs(x - dx) <= kDoorHalfWidth)) {
      return false;
    }
  }
  return true;
}

}  // namespace game_client::game_components::maps
