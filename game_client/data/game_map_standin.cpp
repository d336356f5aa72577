/*
 * Runs a map scene's basic cycle: init() lets the subclass subscribe and start, and then update()
 * and handle_events() serve the focused widget, or poll the interact action when there is none.
 * Repeating timers are one-shot entries on the frame scheduler, found by id in timers_, and each
 * run books the next. Server records set the player's position when their name matches the
 * session's. A callback may destroy the map while its own method is still running, so such methods
 * take a lifetime() handle first and check it before they touch a member again.
 */
#include "game_client/data/game_map_standin.hpp"

#include <cmath>

#include "game_client/client.hpp"
#include "game_client/vadavoru.hpp"

namespace game_client::data {

namespace {

// [x, y, z] of three finite numbers, else nothing.
std::optional<spatial::Position3D> position_of(const Json* value) {
  // Null is accepted so that callers can pass a missing key straight in. The length must be exact:
  // [1, 2] and [1, 2, 3, 4] both give nothing.
  if (value == nullptr || !value->is_array() || value->size() != 3) return std::nullopt;
  for (const auto& v : *value) {
    if (!v.is_number() || !std::isfinite(v.get<double>())) return std::nullopt;
  }
  return spatial::Position3D{(*value)[0].get<double>(), (*value)[1].get<double>(), (*value)[2].get<double>()};
}

// The returned pointer aims into kwargs and is good only as long as they are.
const Json* data_of(const Kwargs& kwargs) {
  const auto* data = kwargs.find("data");
  if (data == nullptr || !data->is_json() || !data->json().is_object()) return nullptr;
  return &data->json();
}

// False when there is no session or it has no player name, so such records move nobody.
bool is_own_name(const Json& record) {
  const auto it = record.find("name");
  if (it == record.end() || !it->is_string()) return false;
  const auto session = client::current();
  return session && session->player_name && *session->player_name == it->get<std::string>();
}

}  // namespace

GameMap::GameMap(MapServices services, int min_x, int min_y, int max_x, int max_y)
    : min_x(min_x), min_y(min_y), max_x(max_x), max_y(max_y), services_(services) {}

GameMap::~GameMap() {
  // Queued entries capture this map, so they come off the scheduler before it goes. An injected
  // scheduler must therefore outlive the map.
  for (const auto& [id, timer] : timers_) scheduler().cancel(timer.entry);
}

void GameMap::init() {
  subscribe_events();
  start_scene();
  // Set after start_scene(), so a type or focus the subclass chose there is overwritten.
  type = "map";
  object_with_focus_.reset();
}

tessal_core::Clock& GameMap::clock() const {
  return services_.clock != nullptr ? *services_.clock : vadavoru::clock();
}

tessal_core::Rng& GameMap::rng() const { return services_.rng != nullptr ? *services_.rng : tessal_core::default_rng(); }

tessal::core::FrameScheduler& GameMap::scheduler() const {
  return services_.scheduler != nullptr ? *services_.scheduler : vadavoru::gamecontroller().scheduler();
}

void GameMap::update() {
  if (object_with_focus_) {
    // A widget that stopped by itself loses the focus here, and the frame ends, so the press that
    // closed it is not also read as an interact.
    if (!object_with_focus_->running) {
      clear_menu();
      return;
    }
    object_with_focus_->update();
    return;
  }
  if (type == "map") return;
  if (auto* manager = vadavoru::input_manager(); manager != nullptr &&
                                                 manager->player_input().was_pressed(input::Action::INTERACT)) {
    interact();
  }
}

void GameMap::handle_events(const tessal::core::EventBatch& events) {
  if (!object_with_focus_) return;
  // The widget's callbacks may replace it, or leave this map altogether.
  const auto widget = object_with_focus_;
  const auto alive = lifetime();
  widget->handle_events(events);
  if (alive.expired()) return;
  // Only the widget that got the events is dropped; one that a callback has just put in its place
  // keeps the focus.
  if (object_with_focus_ == widget && !widget->running) clear_menu();
}

void GameMap::set_focus(std::shared_ptr<tessal::core::GameObject> widget) { object_with_focus_ = std::move(widget); }

void GameMap::clear_menu() {
  object_with_focus_.reset();
  escape_time = now();
}

GameMap::TimerId GameMap::add_repeating_timer(double interval, std::function<void()> task) {
  const TimerId id = next_timer_++;
  // The record must be stored before schedule() runs, which looks it up by id and fills in the
  // entry.
  timers_[id] = Timer{interval, std::move(task), 0};
  schedule(id);
  return id;
}

void GameMap::schedule(TimerId id) {
  auto& timer = timers_.at(id);
  const auto alive = lifetime();
  timer.entry = scheduler().call_later(timer.interval, [this, alive, id] {
    if (alive.expired()) return;
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    schedule(id);  // the next call first: a task that cancels its timer wins
    // Copied, because a task that cancels its own timer erases the record that holds the function
    // being run.
    auto task = it->second.task;
    task();
  });
}

void GameMap::cancel_timer(TimerId id) {
  const auto it = timers_.find(id);
  if (it == timers_.end()) return;
  scheduler().cancel(it->second.entry);
  timers_.erase(it);
}

void GameMap::create_object(const Kwargs& kwargs) {
  const Json* record = data_of(kwargs);
  // A record without "object" yields null here, which differs from "player" and is skipped.
  if (record == nullptr || record->value("object", Json()) != "player" || !is_own_name(*record)) return;
  if (auto at = position_of(record->contains("position") ? &(*record)["position"] : nullptr)) player_position = at;
}

void GameMap::move_object(const Kwargs& kwargs) {
  const Json* record = data_of(kwargs);
  if (record == nullptr || !is_own_name(*record)) return;
  // A missing or malformed position leaves the last known one in place.
  if (auto at = position_of(record->contains("position") ? &(*record)["position"] : nullptr)) player_position = at;
}

}  // namespace game_client::data
