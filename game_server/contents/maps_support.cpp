/*
 * Gives the match handlers their way in: enter finds the sender's match, locks it and checks the
 * sender's record, and the returned scope keeps that lock until the handler ends. The remaining
 * functions build small messages or forward to the map and the server's clock.
 */
#include "game_server/contents/maps_support.hpp"

#include "game_server/game_components/line_of_fire.hpp"
#include "game_server/map_id.hpp"

namespace game_server::contents::maps {

using tessal::utils::Json;

bool MatchScope::lobby() const { return map && map->id == MapId{kLobbyId}; }

std::optional<MatchScope> enter(Channel& channel, Need need) {
  if (!channel.nickname()) return std::nullopt;
  const auto id = channel.map_id();
  if (!id) return std::nullopt;
  auto map = channel.game_server().get_map(*id);
  if (!map) return std::nullopt;
  // The lock is taken before the record is looked at, so its match and is_alive cannot change
  // between check and use by code holding the same lock. On a failed check the scope's destruction
  // unlocks the map.
  MatchScope scope{map, map->lock(), nullptr};
  if (need != Need::map_only) {
    auto record = channel.player;
    if (!record || record->match() != map.get()) return std::nullopt;
    if (need == Need::standing && !record->is_alive) return std::nullopt;
    scope.player = std::move(record);
  }
  return scope;
}

Json bare(const char* action) {
  Json m = Json::object();
  m["action"] = action;
  return m;
}

void send_scores(Participant& participant) {
  const auto record = participant.player;
  if (!record) return;
  Json m = bare("scores");
  m["points"] = record->points;
  m["zombies"] = record->killed_zombies;
  participant.send_data(0, m, true);
}

void player_noise(MatchScope& scope, const tessal::maps::Position& at, const char* type, double intensity,
                  double duration) {
  scope.map->emit_sound(at, type, intensity, duration, scope.player);
}

bool in_line_of_sight(game_components::Map& map, const tessal::maps::Position& from,
                      const tessal::maps::Position& to) {
  return game_components::in_line_of_fire(map, from, to);
}

double now(const Channel& channel) { return channel.game_server().game_clock().monotonic(); }

}  // namespace game_server::contents::maps
