/*
 * Builds and tears down a match, keeps its list of participants and counts its packets.
 * Construction settles which bus, clock, generator, thread registry and timer service the match
 * uses, and the later steps go through those choices. The member functions that touch the list or
 * the counters take the match's recursive mutex themselves, so a caller already holding it may
 * call them. Removal does the most: it updates the list and the entities, tells the bus, and may
 * then end the game.
 */
#include "game_server/game_components/map.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>

#include "game_server/config.hpp"
#include "game_server/game_components/players.hpp"
#include "game_server/game_components/zombie_factory.hpp"
#include "game_server/game_components/zombie_spawner.hpp"
#include "tessal/utils/threading_utils.hpp"
#include "tessal_core/src/support/log.hpp"

namespace game_server::game_components {
namespace {

const std::shared_ptr<spdlog::logger>& map_log() {
  static const auto logger = tessal_core::log::get("game_components.map");
  return logger;
}

// These helpers turn a null service into the process-wide one, so the map can hold plain
// references.
tessal::utils::TopicBus& bus_of(const MapServices& s) { return s.bus ? *s.bus : tessal::utils::topics(); }
tessal_core::Clock& clock_of(const MapServices& s) {
  return s.clock ? *s.clock : tessal_core::system_clock();
}
tessal_core::Rng& rng_of(const MapServices& s) { return s.rng ? *s.rng : tessal_core::default_rng(); }
utilities::DelayedCalls& delayed_calls_of(const MapServices& s) {
  return s.delayed_calls ? *s.delayed_calls : utilities::delayed_calls();
}
tessal::utils::ThreadRegistry& threads_of(const MapServices& s) {
  return s.threads ? *s.threads : tessal::utils::thread_registry();
}

}  // namespace

Map::Map(double width, double height, MapServices services)
    : tessal::maps::Map2D("Zombie Survival Map", width, height, kCellSize, /*use_grid=*/true,
                          kSpatialCellSize, services.with_native_map, bus_of(services)),
      clock_(clock_of(services)),
      rng_(rng_of(services)),
      threads_(threads_of(services)),
      delayed_calls_(delayed_calls_of(services), mutex_) {
  running = false;
  _performance_debug = config::get_flag("performance_debug");
  // One reading serves both deadlines: the first performance report falls due a second from now,
  // the first zombie snapshot at once.
  const double now = clock_.monotonic();
  _performance_next_report = now + 1.0;
  _next_zombie_movement_snapshot = now;
}

Map::~Map() {
  // The loop is stopped while the members its ticks use still exist; the delayed effects are
  // dropped after it, so a last tick cannot leave one behind.
  stop_enemy_loop();
  delayed_calls_.cancel_all();
}

const std::vector<std::string>& Map::initial_player_names() {
  static const std::vector<std::string> names{"Halvorsen", "Brodie", "Yevgen", "Kenji"};
  return names;
}

void Map::refill_player_names() {
  auto lock_guard = lock();
  player_names = initial_player_names();
}

std::int64_t Map::next_zombie_number() {
  auto lock_guard = lock();
  // Incremented before it is returned, so the first zombie gets 1.
  return ++zombie_counter_;
}

bool Map::has_player(const Participant& participant) const {
  auto lock_guard = lock();
  return std::any_of(players.begin(), players.end(), [&](const auto& p) { return p.get() == &participant; });
}

std::size_t Map::human_count() const {
  auto lock_guard = lock();
  return static_cast<std::size_t>(
      std::count_if(players.begin(), players.end(), [](const auto& p) { return p && !p->is_bot; }));
}

bool Map::remove_player(const Participant& participant) {
  auto lock_guard = lock();
  // Participants are matched by address, so two with the same nickname are never confused.
  const auto it =
      std::find_if(players.begin(), players.end(), [&](const auto& p) { return p.get() == &participant; });
  if (it == players.end()) return false;
  const ParticipantPtr removed = *it;  // keeps the participant alive through the publish
  // Erased before the publish and the game-over test, so neither counts the one who left.
  players.erase(it);
  // A record that belongs to another map is left alone; only one placed on this map is removed
  // from its entities.
  if (auto record = removed->player; record && record->map == this) remove_entity(*record);
  tessal::utils::Json data = tessal::utils::Json::object();
  data["action"] = "remove_player";
  const auto nickname = removed->nickname();
  // A participant without a nickname is announced with a JSON null, so the "player" key is present
  // either way.
  data["player"] = nickname ? tessal::utils::Json(*nickname) : tessal::utils::Json();
  data["id"] = map_id_json(id);
  map_log()->debug("Removed player {} from map {}", removed->display_name(), map_id_text(id));
  topic_bus().publish("server.remove_player", tessal::utils::Kwargs{{"data", data}});
  // Whoever leaves a running match (leave, disconnect, eviction, a failed
  // handler's clean-up) may have been the last one standing: the others,
  // all down, must hear the game over now, not wait for a bite that never
  // comes. An emptied match ends by its own path; so does one whose records
  // are not all made yet (the start's delayed part): a player without a
  // record here is not down.
  const bool all_placed = std::all_of(players.begin(), players.end(), [this](const auto& p) {
    // Bots pass without a record, so one still being set up does not hold back the game-over test.
    return p->is_bot || (p->player && p->player->match() == this);
  });
  if (type == "map" && running && !ended && has_humans() && all_placed) check_game_over();
  return true;
}

void Map::record_network_packet(const std::string& action, std::size_t recipients) {
  // Tested before locking, so sends cost no wait on the mutex while the report is off.
  if (!_performance_debug || recipients == 0) return;
  auto lock_guard = lock();
  for (auto& [name, count] : _performance_packets) {
    if (name == action) {
      // Counts deliveries, not sends: one action sent twice to 3 recipients adds 6.
      count += static_cast<std::int64_t>(recipients);
      return;
    }
  }
  _performance_packets.emplace_back(action, static_cast<std::int64_t>(recipients));
}

}  // namespace game_server::game_components
