/*
 * Keeps a door's sounds, tags and acoustic span in step with its state. Construction leaves it
 * closed and looping, and open() moves it one way to passable, drawing the sound variant from the
 * shared world generator.
 */
#include "game_client/game_components/entities/interactive/door.hpp"

namespace game_client::game_components::entities::interactive {

Door::Door(tessal::maps::Position position) : tessal::maps::Entity("Door", position) {
  set_vertical(true);
  looping_sound = sound::get_sound_manager().play3d(
      "door_loop" + std::to_string(world_rng().randint(1, 2)), {position.x, position.y, position.z},
      tessal::audio::Play3dOptions{.looping = true}, std::string("environment"));
  add_tag("door");
  add_tag("obstacle");
}

void Door::set_vertical(bool value) {
  vertical = value;
  const auto& p = position;
  if (vertical) {
    // With the door at x 10, z 20 the wall runs from z 17 to z 23 at x 10. The span is computed
    // here once and does not follow later changes of position.
    acoustic_start_position = {p.x, 0.0, p.z - kDoorHalfSpan};
    acoustic_end_position = {p.x, 0.0, p.z + kDoorHalfSpan};
  } else {
    acoustic_start_position = {p.x - kDoorHalfSpan, 0.0, p.z};
    acoustic_end_position = {p.x + kDoorHalfSpan, 0.0, p.z};
  }
}

void Door::open() {
  if (is_open) return;
  is_open = true;
  remove_tag("obstacle");
  const auto number = world_rng().randint(min_number, max_number);
  opened_sound = sound::get_sound_manager().play3d("door_open_" + type + std::to_string(number),
                                                   {position.x, position.y, position.z}, {},
                                                   std::string("environment"));
  // Must come after is_open is set, since acoustic_is_open() reports that flag to the map.
  if (game_map != nullptr) game_map->rebuild_acoustic_geometry();
}

void Door::clear(MatchMap&) {
  if (looping_sound && looping_sound->is_playing()) looping_sound->stop();
}

}  // namespace game_client::game_components::entities::interactive
