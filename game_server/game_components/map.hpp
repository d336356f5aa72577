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

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "game_server/map_id.hpp"
#include "game_server/participant.hpp"
#include "game_server/utilities/delayed_calls.hpp"
#include "tessal/maps/map2d.hpp"
#include "tessal/utils/pycompat.hpp"
#include "tessal_core/src/support/clock.hpp"
#include "tessal_core/src/support/rng.hpp"

namespace tessal::utils {
class ThreadHandle;
class ThreadRegistry;
}  // namespace tessal::utils

namespace game_server::game_components {

class Player;
class Zombie;
class ZombieFactory;
class ZombieSpawner;

using tessal::maps::Position;
using tessal::utils::Json;

// Largest "move_zombies" packet, in bytes of the wire text (limit included).
inline constexpr std::size_t ZOMBIE_MOVEMENT_SNAPSHOT_BYTES = 1100;
// Seconds of the monotonic clock between two zombie position snapshots.
inline constexpr double ZOMBIE_MOVEMENT_SNAPSHOT_INTERVAL = 0.5;

// A noise zombies can hear, until `expires_at` (monotonic seconds).
struct SoundStimulus {
  Position position;
  std::string sound_type;
  double intensity = 1.0;
  double expires_at = 0.0;
  std::shared_ptr<tessal::maps::Entity> source;
  friend bool operator==(const SoundStimulus&, const SoundStimulus&) = default;
};

// An area of the walkable footprint: its id and corners on the ground plane.
struct WalkableArea {
  std::string id;
  double min_x = 0.0;
  double min_z = 0.0;
  double max_x = 0.0;
  double max_z = 0.0;
};

// What a map is built with besides its size; tests give their own bus,
// clock, generator and timer service, and may leave the native geometry out.
struct MapServices {
  tessal::utils::TopicBus* bus = nullptr;  // null: the process-wide bus
  tessal_core::Clock* clock = nullptr;     // null: the system clock
  bool with_native_map = true;
  tessal_core::Rng* rng = nullptr;                       // null: the process's generator
  utilities::DelayedCalls* delayed_calls = nullptr;      // null: the process's service
  tessal::utils::ThreadRegistry* threads = nullptr;      // owner of the loop thread; null: the process's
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
  // The round check of the 15 s timer (map_rounds.cpp): the empty-match
  // reset, then a new round when no zombie is left and one may be made.
  virtual void check_objects();

  // ---- The enemy loop ------------------------------------------------------------
  // One tick of 1/60 s of zombie and bot time.
  static constexpr double kTickSeconds = 1.0 / 60.0;
  // Seconds of the monotonic clock between two AI heartbeat lines.
  static constexpr double kHeartbeatInterval = 10.0;
  // A blocked box unblocks this many wall-clock seconds after its last use.
  static constexpr double kBoxUnblockDelay = 60.0;
  // At most one line per this many seconds about failing ticks.
  static constexpr double kTickErrorLogInterval = 10.0;
  // Runs ticks until `running` is false at the top of one or the match has
  // no human left; sleeps 1/60 s on the injected clock between ticks without
  // holding the match's mutex.
  virtual void execution_for_enemies();
  // One tick under the match's mutex; false when the loop must end. An
  // exception escaping the tick's work is caught and logged (rate-limited,
  // with a count) and the next tick runs.
  bool run_tick();
  // Sets `running` and starts the loop on its own thread, which keeps `self`
  // alive while it runs; the thread belongs to the map's thread registry.
  // Does nothing when the loop already runs.
  static void start_enemy_loop(const std::shared_ptr<Map>& self);
  // Clears `running` and waits for the loop to end (unless called on the loop
  // thread itself, which then ends at its next tick).
  void stop_enemy_loop();
  bool enemy_loop_running() const;
  // Ticks run since the map was built (any thread).
  std::int64_t ticks_run() const { return ticks_run_; }
  // Ticks that failed since the last error line, and in all.
  std::int64_t tick_errors() const { return tick_errors_total_; }

  // ---- Zombie position snapshots --------------------------------------------------
  void queue_zombie_movement(const std::string& name, const Position& position);
  void discard_zombie_movement(const std::string& name);
  // Publishes "server.zombie_movement_snapshots" (_id, packets) when due.
  void flush_zombie_movement_snapshots();
  // Splits movement records ({"name", "position"}) into "move_zombies"
  // packets of at most ZOMBIE_MOVEMENT_SNAPSHOT_BYTES of wire text, in order;
  // a record too big alone is dropped with a warning.
  static std::vector<Json> _zombie_movement_packets(const std::vector<Json>& movements);

  // ---- Performance report ----------------------------------------------------------
  // `tick_started` is a reading of the map's monotonic clock.
  void _record_performance_tick(double tick_started, double spawner_seconds, double ai_seconds,
                                double bot_seconds);

  // ---- Sound stimuli ------------------------------------------------------------------
  // Registers a noise for `duration` seconds. Nothing is stored for a
  // non-finite position, an intensity or duration that is not a finite
  // number above 0.
  void emit_sound(const Position& position, const std::string& sound_type, double intensity = 1.0,
                  double duration = 1.0, std::shared_ptr<tessal::maps::Entity> source = nullptr);
  // The same from a JSON position, which must be exactly three numbers.
  void emit_sound(const Json& position, const std::string& sound_type, double intensity = 1.0,
                  double duration = 1.0, std::shared_ptr<tessal::maps::Entity> source = nullptr);
  // Prunes, then copies the queue (oldest first).
  std::vector<SoundStimulus> get_sound_stimuli();
  // Drops expired stimuli from the head only (stops at the first live one).
  void _prune_sound_stimuli(double now);

  // ---- Walkable positions -------------------------------------------------------------
  // The engine's test, then (with an area table) inside some area widened by
  // AREA_EDGE_TOLERANCE. Non-finite positions are refused.
  bool is_valid_position(const Position& position) override;
  // As above, and inside an unlocked area (widened alike).
  virtual bool is_valid_player_position(const Position& position);

  // ---- Windows and single zombies ---------------------------------------------------
  // Sets the health of the window at (x, y), if any.
  void damage_window(int x, int y, std::int64_t health);
  // A window of an unlocked area, chosen uniformly; null (with the error
  // lines) when there is none.
  tessal::maps::EntityPtr get_random_window();
  // One zombie "zombie<n>" without an agent at a random window of an
  // unlocked area, announced with "server.new-object". False, adding
  // nothing, when no such window exists.
  bool add_zombie(double vel = 0.8, int health = 60);
  // The character names every match starts with, spelled as the clients
  // expect them.
  static const std::vector<std::string>& initial_player_names();
  // Puts every character back into `player_names` (the round reset calls it).
  void refill_player_names();
  // The match's zombie counter: 1, 2, 3, ... (names never repeat in a match).
  std::int64_t next_zombie_number();

  // ---- Rounds (map_rounds.cpp) ----------------------------------------------------
  // Pause after a cleared wave before the next round may start: strictly
  // more than this many wall-clock seconds.
  static constexpr double kRoundPause = 15.0;
  // A wounded living player regains one point at most this often (wall clock).
  static constexpr double kRegenerationInterval = 2.0;
  // Starts the next wave when the spawner is idle and the pause is over.
  virtual void check_round();
  // The spawner's end-of-wave notice; only the current round's counts.
  virtual void _on_spawner_wave_complete(std::int64_t wave_number);
  // Stamps the pause and publishes the kill statistics.
  void finish_round();
  // An empty match that had rounds goes back to its state before round 1.
  void reset_round();
  // Brings back every downed player not already being revived.
  void revive_all();
  // Health regeneration, once per loop tick.
  virtual void life_counter(const std::vector<ParticipantPtr>& pls);
  // {"action": "map_connected", "players": nicknames in join order}.
  Json get_connected_players() const;

  // ---- Match end (map_match_end.cpp) ------------------------------------------------
  // Publishes "server.gameover" when no human is up, being revived or
  // holding the self-revive perk. Handlers call this (after a down).
  virtual void check_game_over();
  // The down path: downs the participant's record when it is up, then runs
  // the game-over test. False when there was nothing to down. Handlers call
  // this ("maps.die"); the zombie-hit relay calls it at 0 health.
  bool down_player(Participant& participant);
  // Whether a human (not a bot) is in `players`.
  bool has_humans() const;
  // Ends the match's own activity: loop, spawner waves, bots' agents.
  // Called when no human is left or the match is over.
  void end_activity();

  // ---- Mystery box (map_box.cpp) -----------------------------------------------------
  // Uses that block the box until it moves (fire sale aside).
  static constexpr std::int64_t kBoxUsesBeforeBlock = 3;
  // Wall-clock seconds between two accepted uses (not during a fire sale):
  // a use less than this long after the previous one is refused.
  static constexpr double kBoxUsePause = 15.0;
  // A spin of the box by the player named `user` (its nickname). True when
  // accepted: a weapon was drawn, recorded as offered to `user` and
  // published ("server.offer_weapon"). The caller charges only on true.
  // Handlers call this.
  virtual bool use_box(const std::string& user);
  // Takes the weapon the box offered `user` when it is `weapon`; true once,
  // then the offer is consumed. Handlers call this (the pick-up).
  bool take_box_weapon(const std::string& user, const std::string& weapon);
  // The weapon currently offered to `user`, if any.
  std::optional<std::string> offered_box_weapon(const std::string& user) const;
  // The box leaves after its uses ("server.block_box").
  void block_box();
  // The blocked box reappears elsewhere ("server.move_box").
  virtual void unblock_box();

  // ---- Power-ups (map_powerups.cpp) -----------------------------------------------
  static constexpr double kPowerupSeconds = 45.0;
  // Chooses and gives one power-up; answers its kind. The zombie-kill relay
  // calls this once per carrying zombie.
  std::string determine_powerup();
  // Gives the named power-up ("max_ammo", "instakill", "firesale",
  // "doublepoints") as a drop would; false for another name.
  bool give_powerup(const std::string& kind);
  void refill_players_ammo();
  // Sets the named flag ("instakill", "firesale", "dowblepoints") for
  // `enabled_time` seconds; false when it was already on.
  bool activate_timed_powerup(const std::string& powerup_variable, double enabled_time);

  // ---- Revives, banter, hit damage (map_revives.cpp) -------------------------------
  static constexpr double kReviveReach = 4.2;
  static constexpr double kBanterReach = 20.0;
  static constexpr std::int64_t kZombieDamage = 20;
  // Revives the downed teammate nearest to `reviver` within kReviveReach
  // (never the reviver; a downed reviver revives nobody). Answers the
  // revived record or null. Handlers call this ("maps.revive").
  Player* revive_player(Player& reviver);
  // The first participant whose record plays the character `name`.
  ParticipantPtr get_char(const std::string& name) const;
  void check_interactives(const std::string& action, Player& player);
  std::int64_t get_damage() const { return kZombieDamage; }
  static double get_min_distance(double x1, double y1, double x2, double y2);

  // ---- Services ------------------------------------------------------------------------
  tessal_core::Clock& clock() const { return clock_; }
  tessal_core::Rng& rng() const { return rng_; }
  tessal::utils::TopicBus& topic_bus() const { return bus(); }
  // The match's delayed effects; each runs under the match's mutex and all
  // are dropped when the map goes.
  utilities::DelayedCallGroup& delayed_calls() { return delayed_calls_; }
  // ---- Doors (map_doors_windows.cpp) ------------------------------------------------
  // A door request is for the buyable door within this distance of the
  // requested point (clients send the door's own position).
  static constexpr double kDoorPickReach = 1.0;
  // The buyer's own (server-side) position must be within this ground
  // distance of the door, the box's reach.
  static constexpr double kDoorBuyReach = 5.0;
  // A door request at ground point (x, y = world z) by `player`: sells the
  // buyable door there when the buyer stands near it and can pay. Handlers
  // (the "open_door" action) call this.
  virtual void open_door(double x, double y, Participant& player);
  // The nearest buyable door within 10.0 of the cell, or null.
  std::shared_ptr<tessal::maps::Door2D> search_door(double position_x, double position_y);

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
  // Creates the zombie factory and the wave spawner for the difficulty (a
  // game mode name) once, connects the end-of-wave notice and adds the
  // spawn points. A second call only warns.
  virtual void initialize_ai_system(const std::string& difficulty = "normal");
  // A spawn point for every window of an unlocked area not yet having one.
  void _setup_spawn_points();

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
  std::vector<std::string> player_names = initial_player_names();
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
  // Action -> deliveries, in first-counted order.
  std::vector<std::pair<std::string, std::int64_t>> _performance_packets;
  std::int64_t _performance_last_movements = 0;
  // Zombie name -> latest position, in first-queued order.
  std::vector<std::pair<std::string, Position>> _pending_zombie_movements;
  double _next_zombie_movement_snapshot = 0.0;
  std::deque<SoundStimulus> sound_stimuli;
  // Set by the server core when it begins the match's start sequence.
  bool starting = false;
  // A private match's password (empty for a public match): kept here,
  // compared whole on join, never logged or sent.
  std::string password;
  bool password_matches(const std::string& candidate) const { return !password.empty() && candidate == password; }
  // Weapons the box offered, per player name, not yet taken.
  std::map<std::string, std::string> box_offers;
  // Set once the match has been scored (game over) or ended.
  bool ended = false;

 protected:
  // Gives the map its walkable footprint (configured maps, at construction).
  void set_area_table(std::vector<WalkableArea> areas) { walkable_areas_ = std::move(areas); }
  bool inside_area(const WalkableArea& area, const Position& position) const;
  // The tick's work (steps after the empty-match test).
  virtual void tick_body(double tick_started);
  void ai_heartbeat();
  void sweep_dead_zombies();

 private:
  tessal_core::Clock& clock_;
  tessal_core::Rng& rng_;
  tessal::utils::ThreadRegistry& threads_;
  mutable std::recursive_mutex mutex_;
  // Declared after the mutex: destroyed first, while the mutex still exists.
  utilities::DelayedCallGroup delayed_calls_;
  std::optional<std::vector<WalkableArea>> walkable_areas_;
  std::int64_t zombie_counter_ = 0;
  std::int64_t tick_errors_total_ = 0;
  std::int64_t tick_errors_unreported_ = 0;
  std::optional<double> tick_error_logged_at_;
  std::unordered_map<std::string, std::size_t> pending_index_;  // name -> place in _pending_zombie_movements
  std::shared_ptr<tessal::utils::ThreadHandle> loop_thread_;
  std::atomic<bool> stop_requested_{false};
  std::atomic<std::int64_t> ticks_run_{0};
  std::atomic<std::thread::id> loop_thread_id_{};
};

}  // namespace game_server::game_components
