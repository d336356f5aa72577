#include "game_server/contents/maps.hpp"

#include <spdlog/spdlog.h>

#include "game_server/channel.hpp"
#include "tessal_core/src/support/log.hpp"

namespace game_server::contents::maps {
namespace {

const std::shared_ptr<spdlog::logger>& log() {
  static const auto logger = tessal_core::log::get("contents.maps");
  return logger;
}

void not_handled(const char* action, const Channel& player) {
  log()->debug("{} from {} is not handled by this server yet", action, player.display_name());
}

}  // namespace

void create_map(Channel& player, const Json& data) {
  (void)data;
  not_handled("maps.create_map", player);
}

void move_object(Channel& player, const Json& data) {
  (void)data;
  not_handled("maps.move_object", player);
}

void set_facing(Channel& player, const Json& data) {
  (void)data;
  not_handled("maps.set_facing", player);
}

void fire_weapon(Channel& player, const Json& data) {
  (void)data;
  not_handled("maps.fire_weapon", player);
}

void shoot(Channel& player, const Json& data) {
  (void)data;
  not_handled("maps.shoot", player);
}

void attack_zombie(Channel& player, const Json& data) {
  (void)data;
  not_handled("maps.attack_zombie", player);
}

void reload_weapon(Channel& player, const Json& data) {
  (void)data;
  not_handled("maps.reload_weapon", player);
}

void take_object(Channel& player, const Json& data) {
  (void)data;
  not_handled("maps.take_object", player);
}

void use_box(Channel& player, const Json& data) {
  (void)data;
  not_handled("maps.use_box", player);
}

void activate(Channel& player, const Json& data) {
  (void)data;
  not_handled("maps.activate", player);
}

void perk(Channel& player, const Json& data) {
  (void)data;
  not_handled("maps.perk", player);
}

void weapon_from_wall(Channel& player, const Json& data) {
  (void)data;
  not_handled("maps.weapon_from_wall", player);
}

void revive(Channel& player, const Json& data) {
  (void)data;
  not_handled("maps.revive", player);
}

void die(Channel& player, const Json& data) {
  (void)data;
  not_handled("maps.die", player);
}

void ammo_low(Channel& player, const Json& data) {
  (void)data;
  not_handled("maps.ammo_low", player);
}

void ammo_out(Channel& player, const Json& data) {
  (void)data;
  not_handled("maps.ammo_out", player);
}

void is_surrounded(Channel& player, const Json& data) {
  (void)data;
  not_handled("maps.is_surrounded", player);
}

void ask_for_zombie(Channel& player, const Json& data) {
  (void)data;
  not_handled("maps.ask_for_zombie", player);
}

void ask_health(Channel& player, const Json& data) {
  (void)data;
  not_handled("maps.ask_health", player);
}

void players(Channel& player, const Json& data) {
  (void)data;
  not_handled("maps.players", player);
}

void ask_player_list(Channel& player, const Json& data) {
  (void)data;
  not_handled("maps.ask_player_list", player);
}

void get_player_status(Channel& player, const Json& data) {
  (void)data;
  not_handled("maps.get_player_status", player);
}

void get_points(Channel& player, const Json& data) {
  (void)data;
  not_handled("maps.get_points", player);
}

void get_killed_zombies(Channel& player, const Json& data) {
  (void)data;
  not_handled("maps.get_killed_zombies", player);
}

void zombie_attack(Channel& player, const Json& data) {
  (void)data;
  not_handled("maps.zombie_attack", player);
}

void zombie_sprint(Channel& player, const Json& data) {
  (void)data;
  not_handled("maps.zombie_sprint", player);
}

void dialog(Channel& player, const Json& data) {
  (void)data;
  not_handled("maps.dialog", player);
}

void reset() {}

}  // namespace game_server::contents::maps
