// Empty bodies of the play operations and topic handlers of the match map.
//
// The map's core wires every topic to one of these members; the play files
// (chat, doors and power, areas, players, perks and power-ups, combat cues,
// debug menu) replace these bodies with their own, one file per concern, and
// remove each body from here as they do. Until then a handler does nothing,
// so the whole wiring runs and tests can publish any topic.
#include "game_client/game_components/entities/interactive/door.hpp"
#include "game_client/game_components/maps/base/game_map.hpp"

namespace game_client::game_components::maps {

// ---- Operations the core calls ---------------------------------------------

void GameMap::start_scene() {}
void GameMap::enable_perks() {}
void GameMap::auto_aiming() {}
void GameMap::play_combat_ready_cue() {}
void GameMap::run_command(entities::MapCommand, int) {}
void GameMap::speak_orientation(double) {}
// A closed door registered where the manifest puts it; the play files give it
// its opening and its doorway cells.
void GameMap::add_door(int x, int y, bool vertical) {
  auto door = std::make_shared<entities::interactive::Door>(Position3D{static_cast<double>(x), 0.0, static_cast<double>(y)});
  door->set_vertical(vertical);
  spawn_interactable(door, {"door", "obstacle"});
}
bool GameMap::_is_open_door_cell(int, int) const { return false; }
void GameMap::check_areas(entities::Player&) {}
void GameMap::execute_die() {}
void GameMap::player_attack(const Kwargs&) {}
void GameMap::send_command(const std::string&) {}
void GameMap::interact() {}
void GameMap::_on_exit(const Json&) {}
void GameMap::_advance_gameover_transition() {}

// ---- Topic handlers --------------------------------------------------------

void GameMap::chat(const Kwargs&) {}
void GameMap::message(const Kwargs&) {}
void GameMap::map_chat(const Kwargs&) {}
void GameMap::sent_private_message(const Kwargs&) {}
void GameMap::take_object(const Kwargs&) {}
void GameMap::receibe_object(const Kwargs&) {}
void GameMap::zombie_damaged(const Kwargs&) {}
void GameMap::zombie_killed(const Kwargs&) {}
void GameMap::zombie_attack(const Kwargs&) {}
void GameMap::zombie_sound(const Kwargs&) {}
void GameMap::zombie_is_attacking(const Kwargs&) {}
void GameMap::zombie_sprint(const Kwargs&) {}
void GameMap::player_sound(const Kwargs&) {}
void GameMap::low_ammo(const Kwargs&) {}
void GameMap::out_of_ammo(const Kwargs&) {}
void GameMap::die_player(const Kwargs&) {}
void GameMap::revive(const Kwargs&) {}
void GameMap::shoot_player(const Kwargs&) {}
void GameMap::get_health(const Kwargs&) {}
void GameMap::_players(const Kwargs&) {}
void GameMap::mute(const Kwargs&) {}
void GameMap::unmute(const Kwargs&) {}
void GameMap::player_disconnected(const Kwargs&) {}
void GameMap::player_list(const Kwargs&) {}
void GameMap::remove_player(const Kwargs&) {}
void GameMap::weapon_from_box(const Kwargs&) {}
void GameMap::box_location(const Kwargs&) {}
void GameMap::block_box(const Kwargs&) {}
void GameMap::start_round(const Kwargs&) {}
void GameMap::finish_round(const Kwargs&) {}
void GameMap::banned(const Kwargs&) {}
void GameMap::powerup(const Kwargs&) {}
void GameMap::gameover(const Kwargs&) {}
void GameMap::get_scores(const Kwargs&) {}
void GameMap::door_opened(const Kwargs&) {}
void GameMap::handles_disconnection(const Kwargs&) {}
void GameMap::power_on(const Kwargs&) {}
void GameMap::no_money(const Kwargs&) {}
void GameMap::perk(const Kwargs&) {}
void GameMap::weapon_from_wall(const Kwargs&) {}
void GameMap::power_required(const Kwargs&) {}

}  // namespace game_client::game_components::maps
