// The end of a match: the game-over test, the down path and the end of the
// match's own activity.
//
// A match is lost when no human is up, being revived or holding the
// self-revive perk; companion bots never keep it alive. The test may run
// several times for one match (a down, a revive window's end, a bot downed
// by a zombie); the server's game-over listener scores only the first.
#include <spdlog/spdlog.h>

#include "game_server/game_components/map.hpp"
#include "game_server/game_components/players.hpp"
#include "tessal/utils/topics.hpp"
#include "tessal_core/src/support/log.hpp"

namespace game_server::game_components {
namespace {

const std::shared_ptr<spdlog::logger>& map_match_end_log() {
  static const auto logger = tessal_core::log::get("game_components.map");
  return logger;
}

bool is_companion(const Participant& p) { return p.is_bot || (p.player && p.player->is_bot); }

}  // namespace

void Map::check_game_over() {
  auto guard = lock();
  for (const auto& p : players) {
    if (is_companion(*p)) continue;
    const auto& record = p->player;
    if (record && (record->is_alive || record->is_reviving || record->perk_revive)) return;
  }
  map_match_end_log()->debug("Game over in map {}: no player is left standing", map_id_text(id));
  Json data = Json::object();
  data["action"] = "gameover";
  data["id"] = map_id_json(id);
  tessal::utils::Kwargs kw;
  kw.set("data", data);
  topic_bus().publish("server.gameover", kw);
}

bool Map::down_player(Participant& participant) {
  auto guard = lock();
  const auto record = participant.player;
  if (!record || !record->is_alive) return false;
  record->die();
  check_game_over();
  return true;
}

bool Map::has_humans() const { return human_count() > 0; }

void Map::end_activity() {
  auto guard = lock();
  // The loop sees this at its next tick and ends; with it end the spawner's
  // waves and the bots' agents, which only the loop drives. Nobody joins
  // the loop here: the caller may hold this match's mutex, which the loop
  // needs to finish its tick.
  running = false;
  zombies_allowed = false;
  ended = true;
  // Nothing may run on a bot after its match: its revive window and other
  // timers go now.
  for (const auto& participant : players) {
    if (participant && participant->is_bot && participant->player) participant->player->cancel_timers();
  }
}

}  // namespace game_server::game_components
