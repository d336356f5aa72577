// What every match handler shares: finding the sender's match and record
// under the match's mutex, the score message and small senders.
//
// A handler enters its match once, at its start, and keeps the lock until it
// returns, so each check and the change that follows it (points then the
// deduction, power off then on, box free then spun) happen as one step
// against the enemy loop, the match's timers and other handlers.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "game_server/channel.hpp"
#include "game_server/game_components/map.hpp"
#include "game_server/game_components/players.hpp"
#include "game_server/server.hpp"

namespace game_server::contents::maps {

struct MatchScope {
  MapPtr map;
  std::unique_lock<std::recursive_mutex> lock;
  std::shared_ptr<game_components::Player> player;  // null when not asked for
  bool lobby() const;
};

enum class Need { record, map_only };

// The sender's map, locked. With Need::record the sender's player record must
// exist and belong to that map (a member of a waiting match still holds its
// lobby record, which no match handler may touch). A channel that has not
// signed in gets nothing. Nothing when any of it fails.
std::optional<MatchScope> enter(Channel& channel, Need need = Need::record);

// A message holding only its action.
tessal::utils::Json bare(const char* action);
// {"action": "scores", "points", "zombies"} to the participant.
void send_scores(Participant& participant);
// The noise a player makes, heard by the match's zombies.
void player_noise(MatchScope& scope, const tessal::maps::Position& at, const char* type, double intensity,
                  double duration);

// Seconds on the server's monotonic clock.
double now(const Channel& channel);

}  // namespace game_server::contents::maps
