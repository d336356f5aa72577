// Steps and pick-ups.
//
// A step is measured from the server's last accepted position: its height is
// forced to the ground (0.0) before any check, it must land on unlocked
// walkable ground, the straight way to it must cross no wall and no closed
// door (the widened edge of an area is reached only through an open door),
// and it must be no farther than the player could have walked since the last
// accepted step. The jitter allowance is granted once per second of steps,
// not once per step: over any second the accepted steps add up to at most a
// second's walk plus one allowance, whatever their spacing. A refused step is dropped silently (no answer to
// the client) and changes no clock; one refused as too soon after the last is
// a debug line, since a player's own steps arrive with the network's jitter
// and a sprint's leave little room for it. The lines about refused steps go
// through the sender's log budget, since a client can send such steps at
// will. A box weapon is taken only when
// the box offered that weapon to this player (the offer is consumed); the
// answer's figures are the server's.
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>

#include "game_server/contents/action_fields.hpp"
#include "game_server/contents/maps.hpp"
#include "game_server/contents/maps_support.hpp"
#include "game_server/game_components/weapons.hpp"
#include "game_server/spatial.hpp"
#include "tessal_core/src/support/log.hpp"

namespace game_server::contents::maps {
namespace {

constexpr double MOVEMENT_MIN_INTERVAL = 0.189;
constexpr double MAX_PLAYER_MOVEMENT_SPEED = 5.0;
constexpr double MAX_MOVEMENT_ELAPSED = 1.0;
constexpr double MOVEMENT_JITTER_ALLOWANCE = 0.5;
constexpr double INITIAL_MOVE_ALLOWANCE = 1.25;
// Farthest a player may stand from what it picks up.
constexpr double kPickUpReach = 3.0;
// The window over which accepted steps are summed for the speed check.
constexpr double kStepWindowSeconds = 1.0;
// A client lays the box's weapon this far from the box; the box's weapon is
// taken only within that and the pick-up reach of the box.
constexpr double kBoxWeaponOffset = 10.0;
constexpr double kBoxWeaponReach = kBoxWeaponOffset + kPickUpReach;

using game_components::ensure_weapon_state;
using game_components::is_firearm;
using game_components::profile_int;
using game_components::weapon_info;
using spatial::position_json;

const std::shared_ptr<spdlog::logger>& maps_movement_log() {
  static const auto logger = tessal_core::log::get("contents.maps");
  return logger;
}

}  // namespace

void move_object(Channel& channel, const Json& data) {
  auto scope = enter(channel, Need::standing);
  if (!scope) return;
  auto& player = *scope->player;
  const double t = now(channel);
  const std::optional<double> last = channel.movement_time;
  const double elapsed = last ? t - *last : 0.0;
  if (last && elapsed < MOVEMENT_MIN_INTERVAL) {
    channel.log_fault(maps_movement_log(), spdlog::level::debug, [&] {
      return fmt::format("Step of {} refused: {:.3f} s after the last accepted one", channel.display_name(),
                         elapsed);
    });
    return;
  }
  auto proposed = fields::position(data, "position");
  if (!proposed) return;
  // Players walk on the ground: a claimed height is never believed.
  proposed->y = 0.0;
  const tessal::maps::Position old = player.position;
  if (!scope->map->is_valid_player_position(*proposed)) return;
  if (!scope->map->has_direct_path(old, *proposed)) {
    channel.log_fault(maps_movement_log(), spdlog::level::debug, [&] {
      return fmt::format("Step of {} refused: a wall or a closed door is in the way", channel.display_name());
    });
    return;
  }
  const double allowed = last ? MAX_PLAYER_MOVEMENT_SPEED * std::min(elapsed, MAX_MOVEMENT_ELAPSED) +
                                    MOVEMENT_JITTER_ALLOWANCE
                              : INITIAL_MOVE_ALLOWANCE;
  const double length = fields::distance3(old, *proposed);
  if (length > allowed) return;
  auto& recent = player.recent_steps;
  while (!recent.empty() && recent.front().first <= t - kStepWindowSeconds) recent.pop_front();
  double walked = length;
  for (const auto& step : recent) walked += step.second;
  if (last && walked > MAX_PLAYER_MOVEMENT_SPEED * kStepWindowSeconds + MOVEMENT_JITTER_ALLOWANCE) {
    channel.log_fault(maps_movement_log(), spdlog::level::debug, [&] {
      return fmt::format("Step of {} refused: {:.2f} units within a second", channel.display_name(), walked);
    });
    return;
  }
  recent.emplace_back(t, length);
  channel.movement_time = t;
  if (player.map) {
    scope->map->update_entity_position(scope->player, *proposed);
  } else {
    player.position = *proposed;
  }
  player_noise(*scope, *proposed, "footstep", 1.0, 0.5);
  Json echo = bare("move_object");
  echo["name"] = channel.display_name();
  echo["position"] = position_json(*proposed);
  echo["old_position"] = position_json(old);
  echo["function"] = "step";
  if (scope->lobby()) {
    channel.send_data(2, echo, false);
  } else {
    channel.game_server().send_to_map(echo, scope->map->id, 2, false);
  }
}

void take_object(Channel& channel, const Json& data) {
  auto scope = enter(channel, Need::standing);
  if (!scope || scope->lobby()) return;
  auto& player = *scope->player;
  const auto at = fields::position(data, "position");
  if (!at) return;
  if (fields::distance3(player.position, *at) > kPickUpReach) return;
  const Json* boxed = fields::member(data, "boxed");
  // No ground objects are kept by a match: only the box's offer can be taken.
  if (!boxed || !tessal::utils::truthy(*boxed)) return;
  const auto weapon = fields::text(data, "weapon");
  if (!weapon || !is_firearm(*weapon)) return;
  if (spatial::ground_distance(player.position, scope->map->box_location) > kBoxWeaponReach) return;
  const auto& offered = scope->map->box_weapons;
  if (std::find(offered.begin(), offered.end(), *weapon) == offered.end()) return;
  if (!scope->map->take_box_weapon(channel.display_name(), *weapon)) return;
  if (std::find(player.weapons.begin(), player.weapons.end(), *weapon) == player.weapons.end())
    player.weapons.push_back(*weapon);
  auto* state = ensure_weapon_state(player, *weapon);
  const Json& profile = weapon_info()[*weapon];
  state->magazine = profile_int(profile, "magazine", 0);
  state->reserve = profile_int(profile, "reserve", 0);
  Json answer = bare("give_ammo");
  answer["weapon"] = *weapon;
  answer["value"] = state->reserve;
  answer["player"] = channel.display_name();
  answer["position"] = position_json(*at);
  answer["magazine"] = state->magazine;
  answer["reserve"] = state->reserve;
  channel.send_data(0, answer, true);
}

}  // namespace game_server::contents::maps
