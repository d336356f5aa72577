// The match map: one running match, on the engine's Map2D.
//
// It carries what a match needs beside its geometry: the participants, the
// round counter, the mystery box, the power switch, the timed power-ups, the
// zombie factory and wave spawner, the windows and unlocked areas, and the
// bookkeeping of the enemy loop, the zombie position snapshots and the
// optional performance report. Every match gets fresh copies of the initial
// tables; nothing is shared between matches.
//
// Threads: the network loop (client actions), the match's enemy loop, the
// round timer and delayed effects all reach a match. Each of them holds the
// match's mutex (recursive, since topic listeners re-enter) for everything it
// does to the match. Lock order: a match's mutex may be taken before the
// server-wide registry's, never the reverse.
//
// The lobby and the configured battle maps derive from it and keep every
// field; the operations of the match are added by the match's own code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "game_server/map_id.hpp"
#include "game_server/participant.hpp"
#include "tessal/maps/map2d.hpp"
#include "tessal_core/src/support/clock.hpp"

namespace game_server::game_components {

class ZombieFactory;
class ZombieSpawner;

using tessal::maps::Position;

// What a map is built with besides its size; tests give their own bus and
// clock, and may leave the native geometry out.
struct MapServices {
  tessal::utils::TopicBus* bus = nullptr;  // null: the process-wide bus
  tessal_core::Clock* clock = nullptr;     // null: the system clock
  bool with_native_map = true;
};

class Map : public tessal::maps::Map2D {
 public:
  // Tolerance of the walkable-footprint test, in map units.
  static constexpr double AREA_EDGE_TOLERANCE = 1.0;
  static constexpr double kDefaultWidth = 300.0;
  static constexpr double kDefaultHeight = 200.0;
  // The base's occupancy grid and spatial index cell sizes.
  static constexpr double kCellSize = 1.0;
  static constexpr double kSpatialCellSize = 15.0;

  // Reads the setting "performance_debug" once.
  explicit Map(double width = kDefaultWidth, double height = kDefaultHeight, MapServices services = {});
  ~Map() override;

  // ---- The match mutex ------------------------------------------------------
  std::recursive_mutex& mutex() const { return mutex_; }
  std::unique_lock<std::recursive_mutex> lock() const { return std::unique_lock(mutex_); }

  // ---- Operations the server core calls (under the match mutex) -------------
  // Takes the participant out of `players`, removes its player record from
  // the map when it has one here, and publishes "server.remove_player" with
  // data {"action": "remove_player", "player": nickname, "id": id}. A
  // participant that is not in the match is ignored: false, nothing changes.
  bool remove_player(const Participant& participant);
  // Whether the participant is in `players`.
  bool has_player(const Participant& participant) const;
  // Human participants (not bots) in `players`.
  std::size_t human_count() const;
  // Counts one sent packet for the performance report (when it is on and the
  // packet reached someone).
  void record_network_packet(const std::string& action, std::size_t recipients);
  // The round check of the 15 s timer and the enemy loop: the match's own
  // code fills them in; the plain map does nothing.
  virtual void check_objects() {}
  virtual void execution_for_enemies() {}
  // A door request at ground point (x, z) by `player`: the match's door code
  // checks the door and the price; the plain map has no doors to open.
  virtual void open_door(double x, double y, Participant& player) {
    (void)x;
    (void)y;
    (void)player;
  }

  // ---- Doors, windows and the AI set-up --------------------------------------
  // A buyable door (a GameDoor carrying `area`, the area opening it unlocks)
  // at grid cell (x, y): position (x, 0, y) in cells, five cells wide,
  // rotated 90 degrees when vertical; tagged "game_door" and appended to
  // `door_entities`. The arguments are not checked beyond what Map2D checks.
  std::shared_ptr<tessal::maps::Door2D> add_door_at_cell(int x, int y, const std::string& area, bool is_vertical);
  // A window entity "window_<x>_<y>" at (x, 0, y) tagged "window", with its
  // health and area, appended to `windows`; its occupancy cell is emptied
  // (a window on a wall line is a cell zombies stand in). Never throws: a
  // failure is logged and whatever was done stays.
  void add_window(int x, int y, std::int64_t health, const std::string& area);
  // The window standing exactly at (x, y), or null.
  tessal::maps::EntityPtr get_window(int x, int y) const;
  // The match's zombie factory and wave spawner for the difficulty; filled
  // in by the match's own AI code (the plain map sets up nothing).
  virtual void initialize_ai_system(const std::string& difficulty) { (void)difficulty; }

  // ---- Fields, in construction order ------------------------------------------
  std::vector<tessal::maps::EntityPtr> windows;
  std::vector<std::string> enabled_areas{"lobby"};
  std::vector<std::shared_ptr<tessal::maps::Door>> door_entities;
  std::vector<ParticipantPtr> players;
  std::int64_t round = 0;
  bool zombies_allowed = true;
  bool create_round = true;
  // `running` (from the engine's game object) is false until the match starts.
  bool box_blocked = false;
  MapId id = std::int64_t{0};
  double time_between_rounds = 0;
  Position box_location{0.0, 0.0, 0.0};
  std::vector<std::string> box_weapons{"ak47", "cz75", "m16"};
  std::map<std::string, std::string> last_box_weapon_by_player;
  std::int64_t used_box = 0;
  double time_of_box_use = 0;
  std::map<std::int64_t, Position> box_locations{{1, {0.0, 0.0, 0.0}},   {2, {50.0, 0.0, 0.0}},
                                                 {3, {150.0, 0.0, 0.0}}, {4, {200.0, 0.0, 0.0}},
                                                 {5, {100.0, 0.0, 0.0}}, {6, {300.0, 0.0, 0.0}}};
  std::map<std::string, std::int64_t> weapon_ammo{{"cz75", 120}, {"ak47", 120}, {"m16", 120}};
  std::vector<std::string> player_names{"Halvorsen", "Brodie", "Yevgen", "Kenji"};
  std::int64_t powerup_drop_start_round = 5;
  double powerup_drop_chance = 0.08;
  bool instakill = false;
  bool firesale = false;
  bool dowblepoints = false;  // spelled as the match code reads it
  bool power_on = false;
  std::optional<Position> power_switch_position;
  std::string type = "map";
  std::shared_ptr<ZombieFactory> zombie_factory;
  std::shared_ptr<ZombieSpawner> zombie_spawner;
  double _next_ai_heartbeat = 0.0;
  bool _performance_debug = false;
  double _performance_next_report = 0.0;
  std::int64_t _performance_ticks = 0;
  double _performance_tick_total = 0.0;
  double _performance_tick_max = 0.0;
  double _performance_spawner_total = 0.0;
  double _performance_ai_total = 0.0;
  double _performance_bot_total = 0.0;
  std::map<std::string, std::int64_t> _performance_packets;
  std::int64_t _performance_last_movements = 0;
  std::map<std::string, Position> _pending_zombie_movements;
  double _next_zombie_movement_snapshot = 0.0;
  // Set by the server core when it begins the match's start sequence.
  bool starting = false;

 protected:
  tessal_core::Clock& clock() const { return clock_; }
  tessal::utils::TopicBus& topic_bus() const { return bus(); }

 private:
  tessal_core::Clock& clock_;
  mutable std::recursive_mutex mutex_;
};

}  // namespace game_server::game_components
