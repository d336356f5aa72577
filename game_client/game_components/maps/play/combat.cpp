// The local player's attacks and the aim: "player_attack" turned into the
// server's actions (a firearm asks the server to fire; a melee swing names
// the zombies its cone reaches), the hit test, the auto-aim lock, the
// fire-ready cue, auto-aim, other players' shots, the zombie relays and the
// intro.
//
// "player_attack" may be published on a weapon's worker: the listener copies
// its arguments and posts the attack to the main thread, where the enemy list
// and positions are only ever changed, so the hit test reads a whole frame.
#include <algorithm>
#include <cmath>

#include "game_client/game_components/entities/weapons/manual.hpp"
#include "game_client/game_components/entities/weapons/shooting.hpp"
#include "game_client/game_components/maps/play/match_play.hpp"
#include "game_client/game_components/maps/play/play_support.hpp"
#include "game_client/game_components/utils.hpp"

namespace game_client::game_components::maps::play {

using namespace support;
using entities::weapons::HeldWeapon;

namespace {

// Turns attacks into server actions and works out which enemies lie in reach and in front of the
// player. An attack arrives through player_attack, is posted to attack, and there either becomes a
// fire request or goes through check_attack_collisions, whose names are sent on. The aiming
// methods use the same enemy list, the active weapon's reach and the player's heading, and leave
// their result on the player as a ready target or a turn. The remaining methods play other
// players' shots, relay zombie events and run the two-part intro, whose second sound follows after
// this pause.
constexpr double kIntroPauseSeconds = 0.75;

// Takes a bearing from 0 to 360 relative to the heading, with 0 straight ahead, and the width to
// each side. With 30, a bearing of 10 passes and so does 350, since it is at least 330, while 90
// fails. The second test covers the side where bearings wrap round; at 180 the whole circle
// passes.
bool in_cone(double bearing, double half_width) { return bearing <= half_width || bearing >= 360.0 - half_width; }

// Enemies by ascending ground distance; ties keep the registry order.
std::vector<std::pair<double, tessal::maps::EntityPtr>> by_distance(const tessal::maps::EntityList& enemies,
                                                                    const tessal::maps::Position& from) {
  std::vector<std::pair<double, tessal::maps::EntityPtr>> sorted;
  sorted.reserve(enemies.size());
  for (const auto& enemy : enemies) sorted.emplace_back(ground_distance(from, enemy->position), enemy);
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return sorted;
}

}  // namespace

// The lifeline is tested inside the task, since the play may be gone by the time a queued task
// runs. On the map's own thread the host runs the task at once, so attack may have finished before
// this returns. An attack without a weapon object is dropped.
void MatchPlay::player_attack(const Kwargs& kwargs) {
  auto weapon = kwargs.get_object<HeldWeapon>("weapon");
  if (!weapon) return;
  const std::int64_t damage = kwargs.get_int("damage");
  const bool manual = kwargs.get_bool("manual");
  const std::int64_t shots = kwargs.get_int("shots", 1);
  host_.post([life = lifeline(), this, weapon, damage, manual, shots] {
    if (life.expired()) return;
    attack(weapon, damage, manual, shots);
  });
}

void MatchPlay::attack(const std::shared_ptr<HeldWeapon>& weapon, std::int64_t damage, bool manual,
                       std::int64_t shots) {
  auto player = host_.player();
  if (!weapon || !player) return;
  // A negative motor or time value on the weapon means "not set" and takes the default. Zero is a
  // real value and is kept, though the duration is still raised to kMinRumbleSeconds.
  const double low = weapon->lmotor >= 0.0 ? weapon->lmotor : kDefaultRumble[0];
  const double high = weapon->rmotor >= 0.0 ? weapon->rmotor : kDefaultRumble[1];
  const double duration = std::max(weapon->time_to_vibrate >= 0.0 ? weapon->time_to_vibrate : kDefaultRumble[2],
                                   kMinRumbleSeconds);
  host_.rumble(low, high, duration);
  // A firearm shot ends here: no hit test is made, and damage and shots are not used. Everything
  // below is for manual attacks.
  if (!manual) {
    send(Json{{"action", "maps.fire_weapon"}, {"weapon", weapon->name}});
    return;
  }
  send(Json{{"action", "maps.shoot"}, {"player", player->name}, {"weapon", weapon->name}});
  std::int64_t targets = 1;
  double cone = kDefaultMeleeCone;
  std::int64_t points = 0;
  // The two casts are independent. A manual attack with a Weapon takes its target limit and cone
  // from it, a ManualWeapon supplies the points, and a weapon of neither type keeps one target,
  // the default cone and 0 points.
  if (auto firearm = std::dynamic_pointer_cast<entities::weapons::Weapon>(weapon)) {
    targets = firearm->max_targets;
    cone = firearm->fire_cone_degrees;
  }
  if (auto melee = std::dynamic_pointer_cast<entities::weapons::ManualWeapon>(weapon)) points = melee->points;
  const auto hits = check_attack_collisions(weapon->max_distance, targets, true, cone);

  // Aim diagnostics: the nearest enemy within reach, as the player would hear it.
  const auto enemies = host_.registry().get_entities_by_tag("enemy");
  const char* status = hits ? "HIT!" : "MISS!";
  tessal::maps::EntityPtr nearest;
  double nearest_distance = 0.0;
  for (const auto& [d, enemy] : by_distance(*enemies, player->position)) {
    // This reach has no kMeleeReachMargin, unlike the hit test, so an enemy struck inside the
    // margin is not reported here as nearest. The list is sorted, so the first match is the
    // nearest and the loop can stop.
    if (d <= weapon->max_distance) {
      nearest = enemy;
      nearest_distance = d;
      break;
    }
  }
  if (nearest) {
    double rel = utils::get2dangle(trunc_int(player->position.x), trunc_int(player->position.z),
                                   nearest->position.x, nearest->position.z, player->theta);
    // Turns 0 to 360 into a signed angle for the log: 350 becomes -10, and 180 stays 180.
    if (rel > 180.0) rel -= 360.0;
    log()->debug("DEBUG AIM: {} | Player Theta (Abs): {:.1f}\u00ba, Nearest Zombie (Rel to Theta): {:.1f}\u00ba, "
                 "Distance: {:.1f}",
                 status, player->theta, rel, nearest_distance);
  } else {
    log()->debug("DEBUG AIM: {} | No enemies in range for targeting feedback.", status);
  }

  // A miss sends no "maps.attack_zombie", but the "maps.shoot" above has already gone out, so the
  // swing itself is reported either way.
  if (!hits) return;
  send(Json{{"action", "maps.attack_zombie"},
            {"zombies", *hits},
            {"damage", damage},
            {"player", player->name},
            {"weapon", weapon->name},
            {"points", points},
            {"shots", shots},
            {"theta", player->theta}});
}

// Returns names from nearest to farthest, or nullopt when nothing is hit or there is no player; a
// returned list is never empty, so callers need only test the optional. manual_weapon selects the
// cone test, and otherwise check_zombie_hit decides and cone_degrees has no effect.
std::optional<std::vector<std::string>> MatchPlay::check_attack_collisions(double max_distance,
                                                                           std::int64_t targets,
                                                                           bool manual_weapon,
                                                                           double cone_degrees) {
  auto player = host_.player();
  if (!player) return std::nullopt;
  const auto enemies = host_.registry().get_entities_by_tag("enemy");
  std::vector<std::string> hits;
  // Keeps the width within what in_cone can use. A negative width would admit nothing at all,
  // while 0 still admits an enemy exactly ahead; 180 already covers the full circle.
  const double cone = std::clamp(cone_degrees, 0.0, 180.0);
  for (const auto& [d, enemy] : by_distance(*enemies, player->position)) {
    if (d > max_distance + kMeleeReachMargin) continue;
    bool hit = false;
    if (manual_weapon) {
      hit = in_cone(utils::get2dangle(player->position.x, player->position.z, enemy->position.x, enemy->position.z,
                                      player->theta),
                    cone);
    } else {
      hit = utils::check_zombie_hit(player->position.x, player->position.z, player->theta,
                                    tessal::utils::to_int_saturating(max_distance), enemy->position.x,
                                    enemy->position.z);
    }
    if (!hit) continue;
    hits.push_back(enemy->name);
    // Since enemies come nearest first, stopping at the limit keeps the closest ones. With targets
    // 2 and three enemies in the cone, the farthest is left out.
    if (static_cast<std::int64_t>(hits.size()) >= targets) break;
  }
  // When the direct test finds nobody, a shot may still count for the locked enemy. Manual swings
  // do not get this second chance.
  if (hits.empty() && !manual_weapon) {
    if (auto locked = _locked_target_in_fire_cone(max_distance)) hits.push_back(locked->name);
  }
  if (hits.empty()) return std::nullopt;
  return hits;
}

// Being locked is not enough: the enemy must also be within max_distance, with no margin added,
// and inside AUTO_AIM_FIRE_CONE at the current heading. A lock therefore gives no hit once the
// player has turned away. The first match in registry order is returned.
tessal::maps::EntityPtr MatchPlay::_locked_target_in_fire_cone(double max_distance) {
  auto player = host_.player();
  if (!player) return nullptr;
  const auto enemies = host_.registry().get_entities_by_tag("enemy");
  for (const auto& enemy : *enemies) {
    if (!player->has_combat_target_lock(enemy->name)) continue;
    if (ground_distance(player->position, enemy->position) > max_distance) continue;
    const double bearing = utils::get2dangle(player->position.x, player->position.z, enemy->position.x,
                                             enemy->position.z, player->theta);
    if (in_cone(bearing, entities::Player::AUTO_AIM_FIRE_CONE)) return enemy;
  }
  return nullptr;
}

std::shared_ptr<HeldWeapon> MatchPlay::_active_weapon() {
  auto player = host_.player();
  if (!player || player->weapons.empty()) return nullptr;
  // The sign is tested before the cast, as a negative index turned into size_t would become a huge
  // number. An index past the end gives nullptr as well, so callers test one result for "nothing
  // in hand".
  if (player->active_weapon < 0 || static_cast<std::size_t>(player->active_weapon) >= player->weapons.size()) {
    return nullptr;
  }
  return player->weapons[static_cast<std::size_t>(player->active_weapon)];
}

// With a player present, every path sets either a name or nullopt. That clears the earlier target
// when the weapon is gone, the enemy has left the reach or the player has turned away.
void MatchPlay::play_combat_ready_cue() {
  auto player = host_.player();
  if (!player) return;
  const auto weapon = _active_weapon();
  if (!weapon) {
    player->set_combat_ready_target(std::nullopt);
    return;
  }
  const auto enemies = host_.registry().get_entities_by_tag("enemy");
  for (const auto& [d, enemy] : by_distance(*enemies, player->position)) {
    // Skips rather than stops, and so does a failed cone test: a near enemy behind the player must
    // not hide a farther one in front. The first to pass both tests is the nearest valid target.
    if (d > weapon->max_distance) continue;
    const double bearing = utils::get2dangle(player->position.x, player->position.z, enemy->position.x,
                                             enemy->position.z, player->theta);
    if (in_cone(bearing, entities::Player::AUTO_AIM_FIRE_CONE)) {
      player->set_combat_ready_target(enemy->name);
      return;
    }
  }
  player->set_combat_ready_target(std::nullopt);
}

// Looks in all directions, unlike the cue above, since its purpose is to turn the player. Without
// a weapon the search uses kUnarmedAimRange. The strict comparison keeps the first of two equally
// near enemies.
void MatchPlay::auto_aiming() {
  auto player = host_.player();
  if (!player) return;
  const auto enemies = host_.registry().get_entities_by_tag("enemy");
  if (enemies->empty()) return;
  const auto weapon = _active_weapon();
  const double range = weapon ? weapon->max_distance : kUnarmedAimRange;
  tessal::maps::EntityPtr best;
  double best_distance = std::numeric_limits<double>::infinity();
  for (const auto& enemy : *enemies) {
    const double d = utils::get_distance(enemy->position.x, enemy->position.z, player->position.x,
                                         player->position.z);
    if (d <= range && d < best_distance) {
      best = enemy;
      best_distance = d;
    }
  }
  if (!best) return;
  // The heading passed is 0.0, so the result is an absolute bearing to turn to, not an offset from
  // where the player faces now. The player's position is truncated, so 4.9 counts as 4, while the
  // enemy's is used as it is.
  const double bearing = utils::get2dangle(trunc_int(player->position.x), trunc_int(player->position.z),
                                           best->position.x, best->position.z, 0.0);
  player->start_auto_aim_turn(bearing, best->name);
}

void MatchPlay::shoot_player(const Json& data) {
  const auto name = text_of(data, "player");
  const auto weapon = text_of(data, "weapon");
  if (!name || !weapon) return;
  auto shooter = get_object(*name);
  // The local player's own shot is skipped here, as is a shooter this map does not know, which has
  // no position to play from.
  if (!shooter || shooter == host_.player()) return;
  tessal::audio::Play3dOptions options;
  const tessal::audio::Position3D at{shooter->position.x, shooter->position.y, shooter->position.z};
  auto& rng = entities::world_rng();
  if (*weapon == "knife") {
    shot_ = host_.sounds().play3d("turnaround", at, options, std::string("players"));
    return;
  }
  if (*weapon == "sword") {
    shot_ = host_.sounds().play3d("sword_turnaround" + std::to_string(rng.randint(1, 4)), at, options,
                                  std::string("weapons"));
    return;
  }
  std::int64_t low = 0, high = 4;
  // The comma joins both assignments under the one condition. For "m16" the sound name is
  // "m16_shot" plus a number drawn with bounds 1 and 5; weapons not named here use 0 and 4. The
  // bounds must match the sounds that exist for each weapon.
  if (*weapon == "m16") low = 1, high = 5;
  if (*weapon == "corvane") low = 1, high = 3;
  shot_ = host_.sounds().play3d(*weapon + "_shot" + std::to_string(rng.randint(low, high)), at, options,
                                std::string("weapons"));
}

void MatchPlay::zombie_is_attacking(const std::string& zombie, const std::string& player) {
  auto local = host_.player();
  // Only the client whose player is the victim reports the attack; the others return here, so one
  // attack is not reported once per client.
  if (!local || local->name != player) return;
  send(Json{{"action", "maps.zombie_attack"}, {"zombie", zombie}, {"player", player}});
}

void MatchPlay::zombie_sprint(const std::string& zombie) {
  send(Json{{"action", "maps.zombie_sprint"}, {"zombie", zombie}});
}

void MatchPlay::start_scene() {
  intro_ = host_.sounds().play("teleporter_beam", 1.0, std::string("environment"));
  call_later(kIntroPauseSeconds, [this] {
    intro_ = host_.sounds().play("teleporter_cooldown", 1.0, std::string("environment"));
  });
}

}  // namespace game_client::game_components::maps::play
