/*
 * Loops a marker sound from construction until clear(), and turns an interaction into a purchase
 * request without changing any state of its own.
 */
#include "game_client/game_components/entities/interactive/wall_weapon.hpp"

namespace game_client::game_components::entities::interactive {

WallWeapon::WallWeapon(tessal::maps::Position position, std::string weapon, std::string name)
    : tessal::maps::Entity(std::move(name)), weapon(std::move(weapon)) {
  set_position(position);
  // The member sound already holds its default here, since members are initialised before the
  // constructor body runs.
  sound_obj = sound::get_sound_manager().play3d(sound, {position.x, position.y, position.z},
                                                tessal::audio::Play3dOptions{.looping = true},
                                                std::string("environment"));
  add_tag("wall_weapon");
}

void WallWeapon::activate(MatchMap& map) {
  // The request names only the weapon, not the place.
  map.send_action(tessal::utils::Json{{"action", "maps.weapon_from_wall"}, {"weapon", weapon}});
}

void WallWeapon::clear(MatchMap&) {
  if (sound_obj) sound_obj->stop();
}

}  // namespace game_client::game_components::entities::interactive
