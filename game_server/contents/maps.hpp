// Match handlers: movement, facing, shots and blows, reloads, pick-ups, the
// box, the power switch, perks, wall weapons, revives, voice lines and the
// query actions, and match creation.
//
// Each handler takes the sender's channel and the whole message. The
// handlers' behaviour is added by the code of their own subsystem; until
// then each one logs that it is not handled and answers nothing.
#pragma once

#include <nlohmann/json.hpp>

#include "tessal/utils/pycompat.hpp"

namespace game_server {
class Channel;
}

namespace game_server::contents::maps {

using tessal::utils::Json;

void create_map(Channel& player, const Json& data);
void move_object(Channel& player, const Json& data);
void set_facing(Channel& player, const Json& data);
void fire_weapon(Channel& player, const Json& data);
void shoot(Channel& player, const Json& data);
void attack_zombie(Channel& player, const Json& data);
void reload_weapon(Channel& player, const Json& data);
void take_object(Channel& player, const Json& data);
void use_box(Channel& player, const Json& data);
void activate(Channel& player, const Json& data);
void perk(Channel& player, const Json& data);
void weapon_from_wall(Channel& player, const Json& data);
void revive(Channel& player, const Json& data);
void die(Channel& player, const Json& data);
void ammo_low(Channel& player, const Json& data);
void ammo_out(Channel& player, const Json& data);
void is_surrounded(Channel& player, const Json& data);
void ask_for_zombie(Channel& player, const Json& data);
void ask_health(Channel& player, const Json& data);
void players(Channel& player, const Json& data);
void ask_player_list(Channel& player, const Json& data);
void get_player_status(Channel& player, const Json& data);
void get_points(Channel& player, const Json& data);
void get_killed_zombies(Channel& player, const Json& data);
void zombie_attack(Channel& player, const Json& data);
void zombie_sprint(Channel& player, const Json& data);
void dialog(Channel& player, const Json& data);

// Rebuilds the module's state as at program start.
void reset();

}  // namespace game_server::contents::maps
