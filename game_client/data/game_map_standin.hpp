// STAND-IN, in this one file, for the part of the client's match map
// (GameMap, being built in game_components/maps/base/) that the lobby scene
// stands on. It keeps the real map's names for what the lobby uses so that
// the swap is a change of base class: the two-phase construction (init()
// runs subscribe_events and start_scene after the subclass is complete), the
// focus (object_with_focus, set_focus, clear_menu and escape_time), the
// map's repeating timers on the controller's frame scheduler, the local
// player's position from the server's records, areas, and the base's topic
// handlers (here only what the lobby needs of them: the player's position;
// the others do nothing until the real map lands).
//
// Clocks: escape_time and every guard are seconds of the injected monotonic
// clock, so a wall-clock jump never opens or holds back a menu.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "game_client/game_components/spatial.hpp"
#include "tessal/core/game.hpp"
#include "tessal/core/main_thread.hpp"
#include "tessal/utils/kwargs.hpp"
#include "tessal/utils/pycompat.hpp"
#include "tessal_core/src/support/clock.hpp"
#include "tessal_core/src/support/rng.hpp"

namespace game_client::data {

namespace spatial = game_components::spatial;
using tessal::utils::Json;
using tessal::utils::Kwargs;

// What a map takes from outside; null members fall back to the process's own
// (the controller's clock and scheduler, the shared random source).
struct MapServices {
  tessal_core::Clock* clock = nullptr;
  tessal_core::Rng* rng = nullptr;
  tessal::core::FrameScheduler* scheduler = nullptr;
};

class GameMap : public tessal::core::GameObject {
 public:
  explicit GameMap(MapServices services = {}, int min_x = 0, int min_y = 0, int max_x = 300, int max_y = 200);
  ~GameMap() override;

  // Second phase, run by the factory once the most derived object exists:
  // the subclass's topics, then its scene start, then "map", no focus.
  void init();

  virtual void subscribe_events() {}
  virtual void start_scene() {}
  // Every way out of the map reaches it.
  virtual void clear() {}
  // The local player's interact action while nothing has the focus.
  virtual void interact() {}

  void update() override;
  void handle_events(const tessal::core::EventBatch& events) override;

  // Focus.
  void set_focus(std::shared_ptr<tessal::core::GameObject> widget);
  // Drops the focus and stamps escape_time.
  void clear_menu();
  const std::shared_ptr<tessal::core::GameObject>& object_with_focus() const { return object_with_focus_; }

  // Timers: `task` every `interval` seconds until cancelled (first call one
  // interval from now). Cancelled by cancel_timer and by destruction.
  using TimerId = std::uint64_t;
  TimerId add_repeating_timer(double interval, std::function<void()> task);
  void cancel_timer(TimerId id);

  void load_areas(const Json& areas) { this->areas = areas; }
  void activate_audio_map() {}

  // Base topic handlers.
  void create_object(const Kwargs& kwargs);
  void move_object(const Kwargs& kwargs);
  void ignore(const Kwargs&) {}

  double now() const { return clock().monotonic(); }
  tessal_core::Clock& clock() const;
  tessal_core::Rng& rng() const;
  tessal::core::FrameScheduler& scheduler() const;

  std::string name;
  std::string type = "map";
  int min_x, min_y, max_x, max_y;
  Json areas = Json::array();
  double escape_time = 0.0;
  // The local player's position, once the server placed the player.
  std::optional<spatial::Position3D> player_position;

 private:
  void schedule(TimerId id);

  MapServices services_;
  std::shared_ptr<tessal::core::GameObject> object_with_focus_;
  struct Timer {
    double interval;
    std::function<void()> task;
    tessal::core::FrameScheduler::TaskId entry;
  };
  std::map<TimerId, Timer> timers_;
  TimerId next_timer_ = 1;
};

}  // namespace game_client::data
