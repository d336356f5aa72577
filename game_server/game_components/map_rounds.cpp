// Rounds of a match: the 15 s round check, the end of a wave, the reset of
// an empty match, health regeneration and the roster message.
//
// A round is one wave of the spawner. The round check (the server's 15 s
// timer) starts the next wave when no zombie entity is left and the pause
// after the last cleared wave is over; the spawner reports a cleared wave
// from the loop. Pause and regeneration are measured on the wall clock.
#include <spdlog/spdlog.h>

#include "game_server/game_components/map.hpp"
#include "game_server/game_components/players.hpp"
#include "game_server/game_components/zombie_spawner.hpp"
#include "tessal/utils/topics.hpp"
#include "tessal_core/src/support/log.hpp"

namespace game_server::game_components {
namespace {

const std::shared_ptr<spdlog::logger>& map_rounds_log() {
  static const auto logger = tessal_core::log::get("game_components.map");
  return logger;
}

}  // namespace

void Map::check_objects() {
  auto guard = lock();
  reset_round();
  const auto zombies = get_entities_by_tag("zombie");
  if ((!zombies || zombies->empty()) && create_round) check_round();
}

void Map::check_round() {
  auto guard = lock();
  if (!zombie_spawner || zombie_spawner->current_wave != 0) return;
  if (round != 0 && clock().wall() - time_between_rounds <= kRoundPause) return;
  const std::int64_t next_round = round + 1;
  if (!zombie_spawner->start_wave(next_round)) {
    map_rounds_log()->error("Unable to start zombie wave {}", next_round);
    return;
  }
  round = next_round;
  create_round = false;
  if (round == 1) {
    for (const auto& p : players)
      if (p->player) p->player->dialog_("level_start", true);
  } else {
    revive_all();
  }
  topic_bus().publish("server.start-new-round",
                      tessal::utils::Kwargs{{"_round", round}, {"_id", map_id_json(id)}});
}

void Map::_on_spawner_wave_complete(std::int64_t wave_number) {
  auto guard = lock();
  if (wave_number == round) finish_round();
}

void Map::finish_round() {
  auto guard = lock();
  time_between_rounds = clock().wall();
  std::string stats;
  for (const auto& p : players) {
    if (!p->player) continue;
    stats += "\n" + p->player->name + ": " + std::to_string(p->player->killed_zombies);
  }
  topic_bus().publish("server.finish-round", tessal::utils::Kwargs{{"stats", stats}, {"_id", map_id_json(id)}});
  create_round = true;
}

void Map::revive_all() {
  auto guard = lock();
  for (const auto& p : std::vector<ParticipantPtr>(players)) {
    const auto record = p->player;
    if (record && !record->is_alive && !record->is_reviving) record->revive(true);
  }
}

void Map::reset_round() {
  auto guard = lock();
  if (!players.empty() || round == 0) return;
  // The characters go back as the clients spell them (construction's
  // spelling), so a later join gets a name the clients know.
  refill_player_names();
  round = 0;
  const auto zombies = get_entities_by_tag("zombie");
  if (zombies) {
    for (const auto& zombie : tessal::maps::EntityList(*zombies)) remove_entity(*zombie);
  }
  box_location = Position{0.0, 0.0, 0.0};
  used_box = 0;
  last_box_weapon_by_player.clear();
  box_offers.clear();
  time_of_box_use = 0;
  time_between_rounds = 0;
  create_round = true;
  box_blocked = false;
  if (zombie_spawner) {
    zombie_spawner->current_wave = 0;
    zombie_spawner->_counted_kills.clear();
  }
}

void Map::life_counter(const std::vector<ParticipantPtr>& pls) {
  auto guard = lock();
  const double now = clock().wall();
  for (const auto& p : pls) {
    const auto record = p->player;
    if (!record || record->health >= record->max_health || !record->is_alive) continue;
    if (record->lifetime == 0 || now - record->lifetime >= kRegenerationInterval) {
      record->lifetime = now;
      record->health += 1;
    }
  }
}

Json Map::get_connected_players() const {
  auto guard = lock();
  Json names = Json::array();
  for (const auto& p : players) {
    const auto nickname = p->nickname();
    names.push_back(nickname ? Json(*nickname) : Json());
  }
  Json m = Json::object();
  m["action"] = "map_connected";
  m["players"] = std::move(names);
  return m;
}

}  // namespace game_server::game_components
