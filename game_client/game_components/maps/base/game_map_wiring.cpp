// The 49 topics a match map listens to, each wired to one handler.
//
// A topic is delivered on the thread that publishes it. The session
// publishes on the main thread; a weapon's worker publishes its attack and
// ammunition topics on its own. The map's state belongs to the main thread,
// so a delivery on any other thread copies its arguments and posts the call
// there; the posted call does nothing if the map has been destroyed or
// unwired (a scene switch) meanwhile.
#include "game_client/game_components/maps/base/game_map.hpp"

#include "tessal/core/game_controller.hpp"

namespace game_client::game_components::maps {

namespace {

constexpr std::array<TopicWiring, GameMap::kWiredTopics> kWiring{{
    {"create_object", &GameMap::create_object},
    {"move_object", &GameMap::_move_object},
    {"chat-box", &GameMap::chat},
    {"message-box", &GameMap::message},
    {"map-chat-box", &GameMap::map_chat},
    {"sent-private-message", &GameMap::sent_private_message},
    {"taken-object", &GameMap::take_object},
    {"receibe_object", &GameMap::receibe_object},
    {"move_zombie", &GameMap::move_zombie},
    {"move_zombies", &GameMap::move_zombies},
    {"zombie_damaged", &GameMap::zombie_damaged},
    {"zombie_killed", &GameMap::zombie_killed},
    {"zombie_attack", &GameMap::zombie_attack},
    {"play_zombie_sound", &GameMap::zombie_sound},
    {"zombie_is_attacking", &GameMap::zombie_is_attacking},
    {"zombie_sprint", &GameMap::zombie_sprint},
    {"debug_zombies", &GameMap::debug_zombies},
    {"player_attack", &GameMap::player_attack},
    {"weapon_state", &GameMap::weapon_state},
    {"play_player_sound", &GameMap::player_sound},
    {"low_ammo", &GameMap::low_ammo},
    {"out_of_ammo", &GameMap::out_of_ammo},
    {"die", &GameMap::die_player},
    {"revive", &GameMap::revive},
    {"shoot", &GameMap::shoot_player},
    {"get_health", &GameMap::get_health},
    {"players", &GameMap::_players},
    {"mute", &GameMap::mute},
    {"unmute", &GameMap::unmute},
    {"player-disconnected", &GameMap::player_disconnected},
    {"playerlist", &GameMap::player_list},
    {"remove_player", &GameMap::remove_player},
    {"weapon_from_box", &GameMap::weapon_from_box},
    {"box_location", &GameMap::box_location},
    {"move_box", &GameMap::block_box},
    {"map-manifest", &GameMap::apply_map_manifest},
    {"start-new-round", &GameMap::start_round},
    {"finish-round", &GameMap::finish_round},
    {"banned", &GameMap::banned},
    {"powerup", &GameMap::powerup},
    {"gameover", &GameMap::gameover},
    {"scores", &GameMap::get_scores},
    {"door-opened", &GameMap::door_opened},
    {"disconnected", &GameMap::handles_disconnection},
    {"power-on", &GameMap::power_on},
    {"nomoney", &GameMap::no_money},
    {"perk", &GameMap::perk},
    {"weapon_from_wall", &GameMap::weapon_from_wall},
    {"power-required", &GameMap::power_required},
}};

}  // namespace

std::span<const TopicWiring> GameMap::wiring_table() { return kWiring; }

void GameMap::subscribe_events() {
  for (const TopicWiring& row : kWiring) subscribe(row.topic, wire(row.handler));
}

tessal::utils::Listener GameMap::wire(void (GameMap::*handler)(const Kwargs&)) {
  // Captured by value: a worker's delivery reads nothing of the map, which
  // the main thread may be destroying at that moment.
  const std::thread::id owner = map_thread_;
  std::weak_ptr<const void> alive = lifetime();
  std::function<bool(std::function<void()>)> post = services_.post_to_main;
  if (!post) post = [](std::function<void()> task) { return tessal::core::post_to_main_thread(std::move(task)); };
  return [this, handler, owner, alive, post](const Kwargs& kwargs) {
    if (std::this_thread::get_id() == owner) {
      (this->*handler)(kwargs);
      return;
    }
    post([this, handler, alive, copy = kwargs] {
      if (alive.expired() || !wired_) return;
      (this->*handler)(copy);
    });
  };
}

}  // namespace game_client::game_components::maps
