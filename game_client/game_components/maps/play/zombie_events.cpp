// The server's reports on zombies and voices: a hit (impact at the zombie,
// the shooter's rumble), a kill (death cry, the zombie gone at once, its body
// falling 300 to 700 ms later as a map timer entry), a bite (attack cry, the
// victim's health, the local victim turned toward the zombie through its
// facing setter so the server aims the new way too), a player's voice line,
// and the local weapon's ammunition warnings (posted to the main thread).
#include <cmath>

#include "game_client/game_components/entities/zombie.hpp"
#include "game_client/game_components/maps/play/match_play.hpp"
#include "game_client/game_components/maps/play/play_support.hpp"
#include "game_client/game_components/utils.hpp"

namespace game_client::game_components::maps::play {

using namespace support;

namespace {

// The lines a downed player still says.
bool said_while_down(const std::string& line) { return line == "revive_down" || line == "revive_up"; }

}  // namespace

void MatchPlay::zombie_damaged(const Json& data) {
  const auto name = text_of(data, "zombie");
  const auto value = number_of(data, "value");
  const auto weapon = text_of(data, "weapon");
  if (!name || !value || !weapon) {
    warn_malformed("zombie_damaged", data);
    return;
  }
  auto enemy = get_enemy(*name);
  if (!enemy) return;
  if (auto living = std::dynamic_pointer_cast<tessal::maps::LivingEntity>(enemy)) {
    living->health = tessal::utils::to_int32_saturating(*value);
  }
  const auto shooter = text_of(data, "player");
  auto local = host_.player();
  if (shooter && local && *shooter == local->name) host_.rumble(kHitRumble[0], kHitRumble[1], kHitRumble[2]);
  auto& rng = entities::world_rng();
  std::string sound = "bulletImpact";
  if (*weapon == "knife") sound = "knife_hit" + std::to_string(rng.randint(1, 3));
  if (*weapon == "sword") sound = "sword_hit" + std::to_string(rng.randint(1, 4));
  hit_ = host_.sounds().play3d(sound, {enemy->position.x, enemy->position.y, enemy->position.z}, {},
                               std::string("players"));
}

void MatchPlay::zombie_killed(const Json& data) {
  const auto name = text_of(data, "zombie");
  const auto weapon = text_of(data, "weapon");
  if (!name || !weapon) {
    warn_malformed("zombie_killed", data);
    return;
  }
  const auto enemies = host_.registry().get_entities_by_tag("enemy");
  for (const auto& enemy : *enemies) {
    if (enemy->name != *name) continue;
    auto zombie = std::dynamic_pointer_cast<entities::Zombie>(enemy);
    if (zombie) {
      if (zombie->sprint_sound) zombie->sprint_sound->stop();
      zombie->is_alive = false;
      keep_voice(zombie->play_character_sound("death", 1, 11));
    } else if (auto living = std::dynamic_pointer_cast<tessal::maps::LivingEntity>(enemy)) {
      living->is_alive = false;
    }
    const tessal::maps::Position at = enemy->position;
    const double delay = entities::world_rng().uniform(kBodyFallMinSeconds, kBodyFallMaxSeconds);
    call_later(delay, [this, at] { exec_bodyfall(at); });
    host_.despawn(*enemy);
    auto& rng = entities::world_rng();
    const std::string sound = *weapon == "knife" ? "knife_hit" + std::to_string(rng.randint(1, 3))
                                                 : "headshot" + std::to_string(rng.randint(1, 2));
    kill_ = host_.sounds().play3d(sound, {at.x, at.y, at.z}, {}, std::string("players"));
  }
}

void MatchPlay::exec_bodyfall(const tessal::maps::Position& position) {
  auto player = host_.player();
  if (!player) return;
  if (ground_distance(position, player->position) > entities::ZOMBIE_AUDIO_ACTIVATION_DISTANCE) return;
  tessal::audio::Play3dOptions options;
  options.channel_group = "zombie_voices";
  options.max_distance = entities::ZOMBIE_AUDIO_MAX_DISTANCE;
  keep_voice(host_.sounds().play3d("fall_" + std::to_string(entities::world_rng().randint(1, 3)),
                                   {position.x, position.y, position.z}, options, std::string("zombies")));
}

void MatchPlay::zombie_attack(const Json& data) {
  const auto zombie_name = text_of(data, "zombie");
  const auto victim_name = text_of(data, "player");
  const auto health = number_of(data, "health");
  if (!zombie_name || !victim_name || !health) {
    warn_malformed("zombie_attack", data);
    return;
  }
  auto enemy = get_enemy(*zombie_name);
  if (auto zombie = std::dynamic_pointer_cast<entities::Zombie>(enemy)) {
    atk_ = zombie->play_character_sound("atk", 1, 16);
  }
  auto victim = get_object(*victim_name);
  if (!victim) return;
  victim->hurt(tessal::utils::to_int32_saturating(*health));
  if (victim != host_.player() || !enemy) return;
  // A zombie on the player's own spot has no bearing: the arctangent of a
  // zero vector would read as 45 degrees. The facing stays as it was.
  if (enemy->position.x == victim->position.x && enemy->position.z == victim->position.z) return;
  // The facing setter: wrapped into [0, 360), reported to the server at once
  // (the next shot is aimed along it) and the listener turned with it.
  const double bearing =
      utils::get2dangle(victim->position.x, victim->position.z, enemy->position.x, enemy->position.z, 0.0);
  victim->theta = tessal::utils::floor_mod(bearing, 360.0);
  victim->_sync_facing(true);
  victim->update_listener();
}

void MatchPlay::player_sound(const Json& data) {
  const auto name = text_of(data, "player");
  const auto line = text_of(data, "sound");
  if (!name || !line) {
    warn_malformed("play_player_sound", data);
    return;
  }
  auto player = get_object(*name);
  if (!player) return;
  if (player->is_alive) {
    player->play_character_sound(*line);
  } else if (said_while_down(*line)) {
    player->play_character_sound(*line, true);
  }
}

void MatchPlay::low_ammo() {
  host_.post([life = lifeline(), this] {
    if (life.expired()) return;
    if (auto player = host_.player()) send(Json{{"action", "maps.ammo_low"}, {"name", player->name}});
  });
}

void MatchPlay::out_of_ammo() {
  host_.post([life = lifeline(), this] {
    if (life.expired()) return;
    if (auto player = host_.player()) send(Json{{"action", "maps.ammo_out"}, {"name", player->name}});
  });
}

}  // namespace game_client::game_components::maps::play
