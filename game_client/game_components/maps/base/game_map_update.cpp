// One frame of a match map: the player's input, the entities, the death
// countdown, areas and pick-ups, the radar toward the nearest zombie, the
// surround report, and the map's own performance sample.
#include <cmath>
#include <limits>

#include "game_client/configuration/configuration.hpp"
#include "game_client/game_components/entities/interactive/item.hpp"
#include "game_client/game_components/entities/zombie.hpp"
#include "game_client/game_components/maps/base/game_map.hpp"
#include "game_client/game_components/utils.hpp"
#include "game_client/vadavoru.hpp"
#include "tessal_core/src/support/log.hpp"

#include <spdlog/spdlog.h>

namespace game_client::game_components::maps {

const std::shared_ptr<spdlog::logger>& GameMap::log() {
  // The static is initialised once, on the first call, and later calls return the same logger by
  // reference.
  static const auto logger = tessal_core::log::get("game_components.maps.base");
  return logger;
}

namespace {

// The result points into the input manager, which keeps ownership; it is null when there is no
// manager, so update() tests it before each use.
const input::PlayerInput* manager_input() {
  auto* input = vadavoru::input_manager();
  return input != nullptr ? &input->player_input() : nullptr;
}

bool performance_debug() {
  if (!configuration::has_app()) return false;
  return configuration::app()["settings"].get_bool("performance_debug", false);
}

// The pointer is only tested for null; the name printed is the caller's label, not the object's
// real type.
std::string type_name(const void* object, const char* fallback) { return object ? fallback : "None"; }

}  // namespace

void GameMap::update() {
  // While the game-over transition runs it takes the whole frame: no input is read and no entity
  // is updated.
  if (_gameover_transition_pending) {
    _advance_gameover_transition();
    return;
  }
  const double started = monotonic_seconds();
  Map2D::update();
  _clear_finished_focus();

  const input::PlayerInput* input = input_source ? input_source() : manager_input();
  if (log()->should_log(spdlog::level::debug) && input != nullptr && !input->held().empty()) {
    const double t = wall_seconds();
    // The empty optional lets the first held key log at once; after that, one line per interval at
    // most.
    if (!_last_input_log_time || t - *_last_input_log_time > kInputLogIntervalSeconds) {
      _last_input_log_time = t;
      log()->debug("Input debug: player_exists={}, object_with_focus={}, input_lock={}, active_game_object={}",
                   local() ? "True" : "False", type_name(object_with_focus_.get(), "Widget"),
                   input_lock ? "True" : "False", name);
    }
  }

  const auto me = local();
  if (me) {
    me->update_listener();
    // Input goes to one place only: a focused widget takes the frame and the player's input is not
    // processed. input_lock holds back the player, not the widget.
    if (!object_with_focus_) {
      if (!input_lock && input != nullptr) me->input_processor(*input);
    } else {
      // The copy shares ownership, so the widget outlives its own update() even if that call drops
      // the focus.
      const auto widget = object_with_focus_;
      widget->update();
    }
  }
  // Everything below measures from the local player, so without one on the map the frame ends
  // here, and other players and zombies are not updated by the loops below. The released widgets
  // must be cleared on this path too.
  if (!me || !contains(*me)) {
    released_widgets_.clear();
    return;
  }

  // Death countdown, once per time down.
  if (!me->is_alive && !executed_death_counter && wall_seconds() - death_time > kDeathCountdownSeconds) {
    execute_die();
    // The player stays down past the limit, so without this flag execute_die() would run again on
    // every frame.
    executed_death_counter = true;
  }
  check_areas(*me);

  // Pick-ups under the player's exact ground place.
  {
    const auto pickups = get_entities_by_tag("pickup");
    for (const auto& entity : *pickups) {
      // Exact equality on both axes: a player at x 10.5 does not touch an item at x 10. Height is
      // ignored.
      if (entity->position.x != me->position.x || entity->position.z != me->position.z) continue;
      if (auto* item = dynamic_cast<entities::interactive::Item*>(entity.get())) item->encountered();
    }
  }

  for (const auto& other : get_players()) {
    // The local player's areas were already checked above.
    if (other.get() == me.get()) continue;
    if (auto* record = dynamic_cast<entities::Player*>(other.get())) check_areas(*record);
    other->update();
  }

  int zombie_count = 0;
  double closest_enemy_dist = 9999.0;
  double closest_enemy_angle = 0.0;
  bool radar_target_found = false;
  const auto enemies = get_entities_by_tag("enemy");
  for (const auto& zombie : *enemies) {
    // Updated before it is measured, so the distance reflects the zombie's place in this frame.
    zombie->update();
    const double dist = utils::get_min_distance(me->position.x, me->position.z, zombie->position.x, zombie->position.z);
    if (dist <= kRadarRange) {
      const double angle = utils::get2dangle(std::trunc(me->position.x), std::trunc(me->position.z), zombie->position.x,
                                             zombie->position.z, me->theta);
      // Strictly smaller, so of two zombies equally near the first in the list keeps the blip.
      if (dist < closest_enemy_dist) {
        closest_enemy_dist = dist;
        closest_enemy_angle = angle;
        radar_target_found = true;
      }
    }
    if (dist <= kSurroundRange) ++zombie_count;
  }
  // A blip restarted every frame would be cut into 16 ms clicks: a new one
  // starts only when the last has ended, toward this frame's nearest zombie.
  const bool blip_playing = me->radar_beep_ && me->radar_beep_->is_playing();
  if (radar_target_found && !blip_playing) me->update_radar(closest_enemy_angle, closest_enemy_dist);
  // Sent on every frame in which at least two zombies are within kSurroundRange, whether or not a
  // blip is playing.
  if (zombie_count >= 2) is_surrounded();

  _record_update_performance(started, static_cast<int>(enemies->size()));
  released_widgets_.clear();
}

// Takes the frame's start from update(), so the sample covers the map's whole frame up to this
// call. Frames that return early are not counted.
void GameMap::_record_update_performance(double started, int zombies) {
  if (!performance_debug()) return;
  const double elapsed = monotonic_seconds() - started;
  ++_performance_updates;
  _performance_update_total += elapsed;
  _performance_update_max = std::max(_performance_update_max, elapsed);
  if (elapsed > kSlowFrameSeconds) ++_performance_slow_frames;
  const double now = monotonic_seconds();
  if (now < _performance_next_report) return;
  // The total is in seconds: 300 updates adding up to 1.5 s report an average of 5.00 ms.
  const int updates = std::max(1, _performance_updates);
  log()->warn("PERF_CLIENT_MAP round={} zombies={} update_avg_ms={:.2f} update_max_ms={:.2f} slow_frames={} "
              "zombie_voices={}",
              current_round, zombies, _performance_update_total * 1000.0 / updates, _performance_update_max * 1000.0,
              _performance_slow_frames, sound_manager->active_channel_group_count("zombie_voices"));
  _performance_next_report = now + kPerformanceReportSeconds;
  // Clearing the figures makes each report cover only the time since the previous one.
  _performance_update_total = 0.0;
  _performance_update_max = 0.0;
  _performance_updates = 0;
  _performance_slow_frames = 0;
}

// The parameter y is the ground's second axis and is stored as z; the height is kept. The location
// check uses whole units, so 12.9 is tested as 12, but the exact value is stored and sent. With no
// player or a refused location it returns false and sends nothing.
bool GameMap::move_player(double x, double y) {
  const auto me = local();
  if (!me) return false;
  if (!check_location(static_cast<int>(std::trunc(x)), static_cast<int>(std::trunc(y)))) return false;
  const double height = me->position.y;
  // The player moves at once, without waiting for an answer from the server.
  move_entity(me, Position3D{x, height, y});
  send_action(Json{{"action", "maps.move"}, {"position", Json::array({x, height, y})}});
  return true;
}

}  // namespace game_client::game_components::maps
