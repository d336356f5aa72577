// The match's enemy loop: 60 ticks a second of zombie and bot time.
//
// Each tick runs under the match's mutex and sleeps 1/60 s on the injected
// clock without it, so handlers, timers and delayed calls get the match
// between ticks. Every tick advances the zombies and bots by exactly 1/60 s;
// no tick is skipped or doubled to catch up. The loop ends when `running` is
// false at the top of a tick, or when no human is left (bots never keep a
// match alive). A tick that throws is logged (at most one line per 10 s,
// with the count of failed ticks) and the next tick runs: one bad tick must
// not leave the match running without zombies.
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <string>
#include <vector>

#include "game_server/game_components/map.hpp"
#include "game_server/game_components/players.hpp"
#include "game_server/game_components/zombie_agent.hpp"
#include "game_server/game_components/zombie_factory.hpp"
#include "game_server/game_components/zombie_spawner.hpp"
#include "tessal/utils/pycompat.hpp"
#include "tessal/utils/threading_utils.hpp"
#include "tessal_core/src/support/log.hpp"

namespace game_server::game_components {
namespace {

const std::shared_ptr<spdlog::logger>& map_loop_log() {
  static const auto logger = tessal_core::log::get("game_components.map");
  return logger;
}

const char* py_bool(bool value) { return value ? "True" : "False"; }

// {'NAME': count, ...} as the log lines print a dictionary.
template <class Pairs>
std::string py_dict(const Pairs& pairs) {
  std::string out = "{";
  bool first = true;
  for (const auto& [name, count] : pairs) {
    if (!first) out += ", ";
    first = false;
    out += "'" + name + "': " + std::to_string(count);
  }
  return out + "}";
}

// Gives null both for an entity on no map and for one whose map is not a match map, so callers
// must test the result before using it.
Map* match_of(const tessal::maps::Entity& entity) { return dynamic_cast<Map*>(entity.map); }

}  // namespace

bool Map::enemy_loop_running() const {
  auto lock_guard = lock();
  return loop_thread_ && loop_thread_->is_alive();
}

// Does nothing while an earlier loop thread is still alive, so a match never has two loops. After
// a loop has ended, a new call clears the stop request and spawns a fresh thread.
void Map::start_enemy_loop(const std::shared_ptr<Map>& self) {
  if (!self) return;
  auto lock_guard = self->lock();
  if (self->loop_thread_ && self->loop_thread_->is_alive()) return;
  self->running = true;
  self->stop_requested_ = false;
  // The thread body holds the match strongly, so the match outlives its running loop. The stop
  // callback holds it only weakly and does nothing once the match is gone.
  std::weak_ptr<Map> weak = self;
  self->loop_thread_ = self->threads_.spawn(
      "enemy loop of map " + map_id_text(self->id),
      [self] {
        // Exceptions from a tick's body are already handled in run_tick; this catches what is
        // thrown around it, such as by the sleep, and that ends the loop.
        try {
          self->execution_for_enemies();
        } catch (const std::exception& e) {
          map_loop_log()->error("Enemy loop of map {} ended: {}", map_id_text(self->id), e.what());
        }
      },
      [weak] {
        if (auto map = weak.lock()) map->stop_requested_ = true;
      },
      /*daemon=*/true);
}

// Call this without holding the match's mutex: the join waits for a loop that needs that mutex to
// finish its tick. For the same reason the handle is copied under the lock and joined after its
// release.
void Map::stop_enemy_loop() {
  std::shared_ptr<tessal::utils::ThreadHandle> handle;
  {
    auto lock_guard = lock();
    running = false;
    handle = loop_thread_;
  }
  stop_requested_ = true;
  // On the loop's own thread the join is skipped, since a thread cannot wait for itself; the loop
  // then ends at its next run_tick.
  if (handle && std::this_thread::get_id() != loop_thread_id_.load()) handle->join();
}

void Map::execution_for_enemies() {
  // Recorded before the first tick so that stop_enemy_loop can recognise a call coming from inside
  // a tick.
  loop_thread_id_ = std::this_thread::get_id();
  while (run_tick()) clock_.sleep_for(kTickSeconds);
}

// Returns false only when the loop should end. A failed tick still returns true, so the loop
// sleeps and tries again.
bool Map::run_tick() {
  auto lock_guard = lock();
  if (!running || stop_requested_) return false;
  const double tick_started = clock_.monotonic();
  if (human_count() == 0) {
    running = false;
    map_loop_log()->debug("Game stopped - no players");
    return false;
  }
  // Counts failed ticks too, but not the call that ends the loop.
  ++ticks_run_;
  try {
    tick_body(tick_started);
  } catch (const std::exception& e) {
    ++tick_errors_total_;
    ++tick_errors_unreported_;
    const double now = clock_.monotonic();
    // The first failure is logged at once. With a 10 s interval, failures at 0 s, 4 s and 10 s
    // give two lines: the first reports 1 failed tick, the second reports 2.
    if (!tick_error_logged_at_ || now - *tick_error_logged_at_ >= kTickErrorLogInterval) {
      map_loop_log()->error("Enemy loop tick failed in map {}: {} ({} failed ticks since the last report)",
                            map_id_text(id), e.what(), tick_errors_unreported_);
      tick_error_logged_at_ = now;
      tick_errors_unreported_ = 0;
    }
  }
  return true;
}

// The order matters: player positions reach the spawner before it updates, dead zombies are swept
// before movements are flushed, and the timings are recorded last. An exception that escapes a
// step skips all the steps after it for this tick.
void Map::tick_body(double tick_started) {
  // The route budget is per tick: the planner's tick starts with the loop's.
  if (zombie_factory) zombie_factory->begin_tick();
  if (box_blocked && clock_.wall() - time_of_box_use >= kBoxUnblockDelay) unblock_box();

  double spawner_seconds = 0.0;
  double ai_seconds = 0.0;
  double bot_seconds = 0.0;
  if (zombie_factory && zombie_spawner) {
    std::vector<Position> positions;
    for (const auto& channel : players) {
      // Living bots are included, since they sit in the same list as the humans.
      if (channel && channel->player && channel->player->is_alive) positions.push_back(channel->player->position);
    }
    zombie_spawner->update_player_positions(std::move(positions));
    double started = clock_.monotonic();
    zombie_spawner->update();
    spawner_seconds = clock_.monotonic() - started;
    started = clock_.monotonic();
    zombie_factory->update(kTickSeconds);
    ai_seconds = clock_.monotonic() - started;
    const double now = clock_.monotonic();
    // Runs before the sweep, so zombies that died in this tick can still be counted as tracked.
    if (now >= _next_ai_heartbeat) {
      ai_heartbeat();
      _next_ai_heartbeat = now + kHeartbeatInterval;
    }
    sweep_dead_zombies();
  }

  const double bots_started = clock_.monotonic();
  const auto channels = players;  // a bot's update may change the list
  for (const auto& channel : channels) {
    if (!channel) continue;
    const auto record = channel->player;
    if (!record || !record->is_bot || !record->is_alive || !record->ai) continue;
    // Caught per bot, so one failing bot stops neither the other bots nor the rest of the tick,
    // and it does not count as a failed tick.
    try {
      record->ai->update(kTickSeconds);
    } catch (const std::exception& e) {
      map_loop_log()->error("Error in bot AI update for {}: {}", record->name, e.what());
    }
  }
  bot_seconds = clock_.monotonic() - bots_started;

  life_counter(players);
  // Called every tick, but it returns early until its own snapshot interval is over.
  flush_zombie_movement_snapshots();
  _record_performance_tick(tick_started, spawner_seconds, ai_seconds, bot_seconds);
}

void Map::ai_heartbeat() {
  const auto& ais = zombie_factory->zombie_ais;
  // A vector of pairs rather than a map keeps the states in the order they are first met.
  std::vector<std::pair<std::string, std::int64_t>> states;
  std::int64_t active = 0;
  std::int64_t movements = 0;
  std::int64_t targeted = 0;
  std::int64_t in_range = 0;
  std::int64_t ready = 0;
  std::optional<double> nearest;
  for (const auto& ai : ais) {
    const auto entity = ai ? ai->entity() : nullptr;
    if (!entity || !entity->active || entity->map != this) continue;
    ++active;
    const std::string state = ai->state_name();
    auto it = std::find_if(states.begin(), states.end(), [&](const auto& p) { return p.first == state; });
    if (it == states.end()) {
      states.emplace_back(state, 1);
    } else {
      ++it->second;
    }
    // Adds up the running counters of the agents; nothing here resets them, so the line shows
    // totals and not a rate.
    movements += ai->movement_notifications;
    const auto target = ai->target.lock();
    if (!target) continue;
    // Only a living entity that has died is ruled out; a target of another kind still counts.
    if (const auto* living = dynamic_cast<const tessal::maps::LivingEntity*>(target.get());
        living && !living->is_alive) {
      continue;
    }
    ++targeted;
    const double distance = calculate_distance(entity->position, target->position);
    if (!nearest || distance < *nearest) nearest = distance;
    // Two zombies with attack distance 2, at 1.5 and 4 from their targets, give targets=2,
    // nearest-target=1.5 and in-attack-range=1. Attack-ready counts only zombies already in range,
    // so it never exceeds that number.
    if (distance <= ai->attack_distance) {
      ++in_range;
      if (ai->current_cooldown <= 0 && !ai->is_attacking) ++ready;
    }
  }
  map_loop_log()->warn(
      "AI heartbeat map={} wave={} tracked={} active={} states={} targets={} nearest-target={} "
      "in-attack-range={} attack-ready={} movement-events={}",
      map_id_text(id), round, ais.size(), active, py_dict(states), targeted,
      nearest ? tessal::utils::float_repr(*nearest) : std::string("None"), in_range, ready, movements);
}

// Drops every agent whose entity is gone, dead or inactive. An agent without an entity leaves
// silently: there is nothing to log, to take off the map or to report to the spawner.
void Map::sweep_dead_zombies() {
  const auto ais = zombie_factory->zombie_ais;  // a copy: the lists change below
  for (const auto& ai : ais) {
    if (!ai) continue;
    const auto entity = ai->entity();
    if (entity && entity->is_alive && entity->active) continue;
    if (entity) {
      // Read before remove_entity, so the log line names the map the zombie was on when it was
      // found.
      const Map* owner = match_of(*entity);
      map_loop_log()->warn("Removing zombie {} from AI: alive={} active={} health={} ai-health={} map={}",
                           entity->name, py_bool(entity->is_alive), py_bool(entity->active), entity->health,
                           ai->health, owner ? map_id_text(owner->id) : std::string("None"));
      // An entity that now belongs to another map, or to none, is left where it is; the spawner is
      // still told about it.
      if (entity->map == this) remove_entity(*entity);
      if (zombie_spawner) zombie_spawner->notify_zombie_killed(*entity);
    }
    if (auto horde = ai->horde.lock()) horde->remove_zombie(*ai);
    auto& entities = zombie_factory->zombie_entities;
    if (entity) entities.erase(std::remove(entities.begin(), entities.end(), entity), entities.end());
    auto& agents = zombie_factory->zombie_ais;
    agents.erase(std::remove(agents.begin(), agents.end(), ai), agents.end());
    // Without this, a position queued earlier in the tick would still go out in the next snapshot
    // for a zombie that has been removed.
    if (entity) discard_zombie_movement(entity->name);
  }
}

void Map::_record_performance_tick(double tick_started, double spawner_seconds, double ai_seconds,
                                   double bot_seconds) {
  if (!_performance_debug) return;
  auto lock_guard = lock();
  // Covers the whole tick body up to here, including the heartbeat, the sweep and the flush, so it
  // can exceed the sum of the three parts.
  const double duration = clock_.monotonic() - tick_started;
  ++_performance_ticks;
  _performance_tick_total += duration;
  _performance_tick_max = std::max(_performance_tick_max, duration);
  _performance_spawner_total += spawner_seconds;
  _performance_ai_total += ai_seconds;
  _performance_bot_total += bot_seconds;
  const double now = clock_.monotonic();
  // Ticks accumulate until the report is due, then all sums start again from zero. For example, 60
  // ticks totalling 0.12 s are reported as 0.12 * 1000 / 60 = 2.00 ms on average.
  if (now < _performance_next_report) return;
  std::int64_t zombies = 0;
  std::int64_t movements = 0;
  if (zombie_factory) {
    zombies = static_cast<std::int64_t>(zombie_factory->zombie_ais.size());
    for (const auto& ai : zombie_factory->zombie_ais) {
      if (ai) movements += ai->movement_notifications;
    }
  }
  const double n = static_cast<double>(std::max<std::int64_t>(1, _performance_ticks));
  map_loop_log()->warn(
      "PERF_SERVER map={} round={} players={} zombies={} tick_avg_ms={:.2f} tick_max_ms={:.2f} "
      "spawner_avg_ms={:.2f} ai_avg_ms={:.2f} bot_avg_ms={:.2f} moves_out_s={} packets_out_s={}",
      map_id_text(id), round, players.size(), zombies, _performance_tick_total * 1000 / n,
      _performance_tick_max * 1000, _performance_spawner_total * 1000 / n, _performance_ai_total * 1000 / n,
      _performance_bot_total * 1000 / n, movements - _performance_last_movements,
      py_dict(_performance_packets));
  _performance_next_report = now + 1.0;
  _performance_ticks = 0;
  _performance_tick_total = 0.0;
  _performance_tick_max = 0.0;
  _performance_spawner_total = 0.0;
  _performance_ai_total = 0.0;
  _performance_bot_total = 0.0;
  _performance_packets.clear();
  _performance_last_movements = movements;
}

}  // namespace game_server::game_components
