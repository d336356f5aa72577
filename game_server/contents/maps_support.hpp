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

// record: the sender's record in this match; standing: the same, and up (a
// downed player moves, fires, strikes, buys and picks up nothing: he waits
// for his revival); map_only: the match alone.
enum class Need { record, standing, map_only };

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

// Nothing but open ground between the two places on the match's own
// geometry (game_components::in_line_of_fire, the rule a companion bot's
// attack is judged by too).
bool in_line_of_sight(game_components::Map& map, const tessal::maps::Position& from,
                      const tessal::maps::Position& to);

// Seconds on the server's monotonic clock.
double now(const Channel& channel);

}  // namespace game_server::contents::maps
