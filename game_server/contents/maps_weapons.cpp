// Facing, firearm fire and reload, the swing notice and melee strikes.
//
// The client never says whom it hit or for how much: fire picks its targets
// from the server's own positions and the last reported facing; a strike's
// named zombies are each checked for reach (and cone) and counted once. Both
// hit only zombies in the attacker's line of sight (walls and closed doors
// block it).
// Damage is drawn here, points follow the drawn damage. A dead zombie is no
// target and pays nothing. Times are the server's monotonic clock; a weapon
// never fired has no time at all (the first shot is never early).
#include <algorithm>
#include <cmath>
#include <set>

#include "game_server/contents/action_fields.hpp"
#include "game_server/contents/maps.hpp"
#include "game_server/contents/maps_support.hpp"
#include "game_server/game_components/economy.hpp"
#include "game_server/game_components/weapons.hpp"
#include "tessal/utils/pycompat.hpp"

namespace game_server::contents::maps {
namespace {

using game_components::ensure_weapon_state;
using game_components::HurtResult;
using game_components::is_firearm;
using game_components::Player;
using game_components::profile_int;
using game_components::profile_real;
using game_components::weapon_info;
using game_components::weapons_time;
using game_components::Zombie;

// A zombie this close in the shooter's front half is hit whatever the cone.
constexpr double PERSONAL_SPACE_HIT_DISTANCE = 1.5;
// Added to a melee weapon's range: the two sides' positions are a step apart.
constexpr double kMeleeReachTolerance = 2.0;
// Defaults for a profile that lacks a member.
constexpr double kDefaultCone = 10.0;
constexpr std::int64_t kDefaultRange = 10;
constexpr double kDefaultReloadSeconds = 1.5;
constexpr std::int64_t kDefaultMinDamage = 10;
constexpr std::int64_t kDefaultMaxDamage = 20;
// Most names one strike may list: more than any melee weapon can reach.
constexpr std::size_t kMaxStrikeNames = 64;

bool owns(const Player& player, const std::string& weapon) {
  return std::find(player.weapons.begin(), player.weapons.end(), weapon) != player.weapons.end();
}

// Takes x before z, so 0 degrees points along +z and 90 along +x, the convention the facing angle
// is compared in. The modulo lifts negative angles: dx -1, dz 0 gives -90, which becomes 270.
double bearing_degrees(double dx, double dz) {
  return tessal::utils::floor_mod(std::atan2(dx, dz) * 180.0 / M_PI, 360.0);
}

// Takes a snapshot of shared pointers, so a zombie stays valid while a handler works through the
// result even if the map drops it. A missing tag list gives an empty result, and entries that are
// not Zombie objects are left out.
std::vector<std::shared_ptr<Zombie>> living_zombies(game_components::Map& map) {
  std::vector<std::shared_ptr<Zombie>> out;
  const auto list = map.get_entities_by_tag("zombie");
  if (!list) return out;
  for (const auto& entity : *list) {
    auto zombie = std::dynamic_pointer_cast<Zombie>(entity);
    if (zombie && zombie->is_alive) out.push_back(std::move(zombie));
  }
  return out;
}

// Instakill returns the zombie's present health, so the damage, and with it the points, equals
// what was left. Otherwise the bounds are put in order before the draw: a profile with min_damage
// 30 and max_damage 20 is drawn between 20 and 30.
std::int64_t roll_damage(game_components::Map& map, const Zombie& zombie, const Json& profile) {
  if (map.instakill) return zombie.health;
  std::int64_t lo = profile_int(profile, "min_damage", kDefaultMinDamage);
  std::int64_t hi = profile_int(profile, "max_damage", kDefaultMaxDamage);
  if (hi < lo) std::swap(lo, hi);
  return map.rng().randint(lo, hi);
}

// Hurts one target and pays the shooter; true when the hit landed.
bool strike(MatchScope& scope, Zombie& zombie, const std::string& weapon, const Json& profile,
            std::int64_t kill_bonus) {
  // Damage is drawn and was_alive noted before hurt changes the zombie: instakill needs the health
  // from before the hit, and the bonus is due just when this hit turns a living zombie dead. Pay
  // follows the drawn damage, not the health removed, so a roll of 18 on a zombie with 5 health
  // earns 18, or 36 with dowblepoints; the kill bonus is passed on undoubled.
  const std::int64_t damage = roll_damage(*scope.map, zombie, profile);
  const bool was_alive = zombie.is_alive;
  const HurtResult result = zombie.hurt(static_cast<int>(std::clamp<std::int64_t>(damage, 0, INT32_MAX)),
                                        *scope.player, weapon);
  if (result == HurtResult::refused) return false;
  game_components::economy::earn(*scope.player, scope.map->dowblepoints ? damage * 2 : damage);
  if (was_alive && !zombie.is_alive) game_components::economy::earn(*scope.player, kill_bonus);
  return true;
}

// Collects the living zombies in range and in sight, keeps those close in front or inside the
// cone, and returns the nearest ones up to the profile's limit. The limit is max_targets, or
// max_shots where that is missing, or 1 where both are.
std::vector<std::shared_ptr<Zombie>> targets_in_fire_cone(MatchScope& scope, const Json& profile) {
  const double cone = profile_real(profile, "fire_cone_degrees", kDefaultCone);
  const std::int64_t most = profile_int(profile, "max_targets", profile_int(profile, "max_shots", 1));
  const double range = static_cast<double>(profile_int(profile, "range", kDefaultRange));
  const Player& player = *scope.player;
  const double facing = player.facing_theta();
  const double f = facing * M_PI / 180.0;
  std::vector<std::pair<double, std::shared_ptr<Zombie>>> candidates;
  for (auto& zombie : living_zombies(*scope.map)) {
    const double distance = fields::distance3(player.position, zombie->position);
    if (distance > range) continue;
    // Bullets stop at walls and closed doors.
    if (!in_line_of_sight(*scope.map, player.position, zombie->position)) continue;
    const double dx = zombie->position.x - player.position.x;
    const double dz = zombie->position.z - player.position.z;
    // This is the dot product of the offset and the facing direction (sin f, cos f), matching
    // bearing_degrees. Zero or more means the front half; a zombie on the very same spot gives 0
    // and so counts as in front.
    const bool in_front = dx * std::sin(f) + dz * std::cos(f) >= 0.0;
    if (distance <= PERSONAL_SPACE_HIT_DISTANCE && in_front) {
      candidates.emplace_back(distance, zombie);
      continue;
    }
    // The cone value is the angle allowed on each side of the facing, and the modulo makes the
    // test work across north. With cone 10 and facing 355, a bearing of 3 gives 8 and is in, while
    // a bearing of 340 gives 345, below 350, and is out.
    const double relative = tessal::utils::floor_mod(bearing_degrees(dx, dz) - facing, 360.0);
    if (relative <= cone || relative >= 360.0 - cone) candidates.emplace_back(distance, zombie);
  }
  // Sorting by distance before the cut below makes nearer zombies take the shots first. The stable
  // sort leaves zombies at equal distance in the map's own order.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::shared_ptr<Zombie>> out;
  for (auto& [distance, zombie] : candidates) {
    // Tested before each addition, so a limit of zero or less yields no targets.
    if (static_cast<std::int64_t>(out.size()) >= most) break;
    out.push_back(std::move(zombie));
  }
  return out;
}

void send_weapon_state(Channel& channel, Player& player, const std::string& weapon, bool reloading = false) {
  const auto* state = ensure_weapon_state(player, weapon);
  if (!state) return;
  Json m = bare("weapon_state");
  m["weapon"] = weapon;
  m["magazine"] = state->magazine;
  m["reserve"] = state->reserve;
  m["reloading"] = reloading;
  channel.send_data(0, m, true);
}

// An owned firearm named by "weapon", or nothing.
std::optional<std::string> owned_firearm(const Json& data, const Player& player) {
  auto weapon = fields::text(data, "weapon");
  if (!weapon || !is_firearm(*weapon) || !owns(player, *weapon)) return std::nullopt;
  return weapon;
}

// A weapon with no entry gives minus infinity, not zero. The time since its last shot is then
// infinite, so no interval holds it back, and the present time is never below its reload end.
double time_or_zero(const std::map<std::string, double>& times, const std::string& weapon) {
  const auto it = times.find(weapon);
  return it == times.end() ? -INFINITY : it->second;
}

// Tells the match that `channel` fired `weapon`. Rebuilt from checked
// fields: nothing else the client sent is relayed.
void relay_shot(Channel& channel, const MatchScope& scope, const std::string& weapon) {
  Json notice = bare("shoot");
  notice["player"] = channel.display_name();
  notice["weapon"] = weapon;
  channel.game_server().send_to_map(notice, scope.map->id, 1, false);
}

}  // namespace

// Asks for a record but not for a standing player, so a downed player can still turn. The angle
// may be any finite number, since the cone test reduces differences modulo 360.
void set_facing(Channel& channel, const Json& data) {
  auto scope = enter(channel);
  if (!scope) return;
  const auto theta = fields::finite(data, "theta");
  if (!theta) return;
  scope->player->set_facing_theta(*theta);
}

// Resolves one trigger pull in full: it checks timing and ammunition, spends the rounds, strikes
// the chosen targets and then reports. Rounds and the firing time are spent before targets are
// sought, so a miss costs as much as a hit.
void fire_weapon(Channel& channel, const Json& data) {
  auto scope = enter(channel, Need::standing);
  if (!scope) return;
  Player& player = *scope->player;
  const auto weapon = owned_firearm(data, player);
  if (!weapon) return;
  const Json& profile = weapon_info()[*weapon];
  auto* state = ensure_weapon_state(player, *weapon);
  const double t = now(channel);
  const bool reloading = t < time_or_zero(player.weapon_reloading_until, *weapon);
  // The comparison includes equality: with an interval of 0.5 and a last shot at 10.0, a request
  // at exactly 10.5 is still early. Times are kept per weapon, so firing one weapon does not delay
  // another.
  const bool early = t - time_or_zero(player.weapon_last_fired, *weapon) <= profile_real(profile, "fire_interval", 0.0);
  if (reloading || early || state->magazine <= 0) {
    // A refused shot still answers with the server's counts, so a client that already took rounds
    // off its own display can correct itself.
    send_weapon_state(channel, player, *weapon);
    return;
  }
  // A last, partly filled burst is allowed: with max_shots 5 and 3 rounds left, 3 are fired and
  // the magazine ends at 0, never below.
  const std::int64_t shots = std::min(profile_int(profile, "max_shots", 1), state->magazine);
  state->magazine -= shots;
  player.weapon_last_fired[*weapon] = t;
  player.shots_fired += shots;
  const auto targets = targets_in_fire_cone(*scope, profile);
  bool hit = false;
  // strike stands on the left of the "or" so that it runs for each target. The other way round,
  // the first landed hit would stop the remaining targets from being hurt.
  for (const auto& zombie : targets)
    hit = strike(*scope, *zombie, *weapon, profile, game_components::economy::GUN_KILL_BONUS) || hit;
  if (hit) {
    player.shots_hit += 1;
    send_scores(channel);
  }
  send_weapon_state(channel, player, *weapon);
  player_noise(*scope, player.position, "gunshot", 1.0, 0.5);
  relay_shot(channel, *scope, *weapon);
}

// Moves the rounds at once and blocks firing by time instead: fire_weapon refuses the weapon until
// weapon_reloading_until has passed. No timer finishes the reload, so nothing has to be cancelled
// if the player goes down or leaves.
void reload_weapon(Channel& channel, const Json& data) {
  auto scope = enter(channel, Need::standing);
  if (!scope) return;
  Player& player = *scope->player;
  const auto weapon = owned_firearm(data, player);
  if (!weapon) return;
  const Json& profile = weapon_info()[*weapon];
  auto* state = ensure_weapon_state(player, *weapon);
  const std::int64_t capacity = profile_int(profile, "magazine", 0);
  // With no reserve or a full magazine the counts go back unchanged and no reload time is set, so
  // a needless request does not block firing.
  if (state->reserve <= 0 || state->magazine >= capacity) {
    send_weapon_state(channel, player, *weapon);
    return;
  }
  // Takes the smaller of what is left and what fits. With capacity 30, magazine 12 and reserve 10,
  // all 10 move, leaving 22 and 0; with reserve 50, 18 move, leaving 30 and 32.
  const std::int64_t rounds = std::min(state->reserve, capacity - state->magazine);
  state->magazine += rounds;
  state->reserve -= rounds;
  player.weapon_reloading_until[*weapon] = now(channel) + profile_real(profile, "reload_seconds", kDefaultReloadSeconds);
  send_weapon_state(channel, player, *weapon, true);
}

// Only announces a shot or swing: it counts it, makes the noise and tells the match, but touches
// no ammunition and hurts nobody. Damage comes from fire_weapon and attack_zombie.
void shoot(Channel& channel, const Json& data) {
  auto scope = enter(channel, Need::standing);
  if (!scope) return;
  const auto weapon = fields::word(data, "weapon");
  if (!weapon) return;
  const auto& intervals = weapons_time();
  const auto interval = intervals.find(*weapon);
  if (interval == intervals.end()) return;
  const double t = now(channel);
  // One time on the channel serves all weapons here, compared against the interval of the weapon
  // now named. It is updated after the ownership test, so naming a weapon the player lacks does
  // not start a wait.
  if (channel.shoot_time && t - *channel.shoot_time <= interval->second) return;
  Player& player = *scope->player;
  if (!owns(player, *weapon)) return;
  channel.shoot_time = t;
  player.shots_fired += 1;
  const bool melee = *weapon == "knife" || *weapon == "sword";
  player_noise(*scope, player.position, melee ? "melee" : "gunshot", melee ? 0.8 : 1.0, 0.5);
  relay_shot(channel, *scope, *weapon);
}

// Handles strikes with weapons that have an interval but are not firearms; firearms must go
// through fire_weapon, which spends ammunition. The named zombies are filtered into targets first,
// and only then is damage dealt.
void attack_zombie(Channel& channel, const Json& data) {
  auto scope = enter(channel, Need::standing);
  if (!scope) return;
  const auto weapon = fields::word(data, "weapon");
  if (!weapon) return;
  const auto& intervals = weapons_time();
  const auto interval = intervals.find(*weapon);
  if (interval == intervals.end() || is_firearm(*weapon)) return;
  const double t = now(channel);
  if (channel.attack_time && t - *channel.attack_time <= interval->second) return;
  // Set before the remaining checks, so a strike that is then dropped for its weapon or a
  // malformed field still uses up the interval.
  channel.attack_time = t;
  Player& player = *scope->player;
  // The interval and the profile come from separate tables, so the profile's presence is checked
  // before it is looked up.
  if (!owns(player, *weapon) || !weapon_info().contains(*weapon)) return;
  const Json& profile = weapon_info()[*weapon];

  std::int64_t requested_shots = 1;
  if (const Json* s = fields::member(data, "shots"); s && !s->is_null()) {
    if (!s->is_number_integer()) return;
    requested_shots = s->get<std::int64_t>();
  }
  // The claimed count can only lower the limit, never raise it above max_shots. It matters only
  // when the profile has no max_targets: a claim of 4 with max_shots 2 then allows 2 targets.
  const std::int64_t shots = std::min(requested_shots, profile_int(profile, "max_shots", 1));
  const Json* names = fields::member(data, "zombies");
  if (names && !names->is_null() && !names->is_array()) return;
  std::optional<double> theta;
  if (const Json* th = fields::member(data, "theta"); th && !th->is_null()) {
    theta = fields::finite(data, "theta");
    if (!theta) return;
  }
  const auto profile_cone = profile.find("fire_cone_degrees");
  // A profile without a cone strikes whatever it names, in every direction.
  const bool has_cone = profile_cone != profile.end() && profile_cone->is_number();
  const double cone = has_cone ? profile_cone->get<double>() : 0.0;
  const double reach = static_cast<double>(profile_int(profile, "range", kDefaultRange)) + kMeleeReachTolerance;

  std::vector<std::shared_ptr<Zombie>> targets;
  if (names && names->is_array()) {
    const auto zombies = living_zombies(*scope->map);
    std::set<const Zombie*> taken;  // each zombie counts once, however often named
    std::size_t seen = 0;
    for (const auto& name : *names) {
      // Counted before the type test, so entries that are not text use up the allowance too, and
      // the work per message stays bounded.
      if (++seen > kMaxStrikeNames) break;
      if (!name.is_string()) continue;
      const auto& text = name.get_ref<const std::string&>();
      const auto it = std::find_if(zombies.begin(), zombies.end(), [&](const auto& z) { return z->name == text; });
      if (it == zombies.end() || taken.contains(it->get())) continue;
      const Zombie& zombie = **it;
      if (fields::distance3(player.position, zombie.position) > reach) continue;
      if (!in_line_of_sight(*scope->map, player.position, zombie.position)) continue;
      if (has_cone && theta) {
        const double dx = zombie.position.x - player.position.x;
        const double dz = zombie.position.z - player.position.z;
        // Same wrap-around test as for gunfire, but with the angle sent in this message. With cone
        // 45 and theta 350, a bearing of 20 gives 30 and is kept; a bearing of 60 gives 70, which
        // lies between 45 and 315, and is skipped.
        const double diff = tessal::utils::floor_mod(bearing_degrees(dx, dz) - *theta, 360.0);
        if (diff > cone && diff < 360.0 - cone) continue;
      }
      taken.insert(it->get());
      targets.push_back(*it);
    }
  }
  const std::int64_t most = profile_int(profile, "max_targets", shots);
  // Cuts from the end, so the zombies named first are kept, unlike gunfire, which prefers the
  // nearest. A negative limit is treated as zero before the conversion to an unsigned size, which
  // would otherwise become huge.
  if (static_cast<std::int64_t>(targets.size()) > std::max<std::int64_t>(most, 0))
    targets.resize(static_cast<std::size_t>(std::max<std::int64_t>(most, 0)));
  const bool melee = *weapon == "knife" || *weapon == "sword";
  if (!melee && !targets.empty()) player.shots_hit += 1;
  const std::int64_t bonus =
      melee ? game_components::economy::MELEE_KILL_BONUS : game_components::economy::GUN_KILL_BONUS;
  for (const auto& zombie : targets) {
    // Scores go out after each landed hit, so a strike on three zombies can send three score
    // messages.
    if (strike(*scope, *zombie, *weapon, profile, bonus)) send_scores(channel);
  }
}

}  // namespace game_server::contents::maps
