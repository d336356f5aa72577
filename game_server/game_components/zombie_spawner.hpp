// The wave spawner of a match: wave tables per game mode, spawn points at
// the windows of unlocked areas, the cap on living zombies, kill counting,
// spawn choices against camping players and relocation of lost zombies.
//
// Each mode has a short authored table of opening waves; every later wave is
// generated from the one before it, so rounds never run out. Counts, horde
// sizes, health and damage grow in saturating 64-bit arithmetic: a match
// that reaches wave 400 (or a modifier that overflows to infinity) never
// hits undefined behaviour, it only stops growing.
//
// One tick (update, 60 per second from the enemy loop): count the spawn
// points' cooldowns down, try one relocation, then the running wave: its
// pause after a cleared wave, its completion, and at most one spawn while the
// living zombies stay under the cap.
//
// Spawn positions and relocation destinations need a route to a player; the
// route is asked the way the zombie agents plan theirs (through the route
// planner's search, whose wall bypass lets a player pressed against a wall
// still be reached).
//
// Kills count once per zombie: the key is the zombie record's serial, never
// an address (a freed record's address can come back for a new zombie).
//
// Time: spawn and pause timers advance by the fixed 1/60 s step; camping,
// relocation cooldowns and warning limits read the match's monotonic clock.
// Randomness is the match's generator.
//
// Threads: the enemy loop, the round timer (wave starts, round resets), the
// network loop (kills from shots, doors adding spawn points) all reach the
// spawner. Every public operation takes the match's (recursive) mutex.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "game_server/game_components/players.hpp"
#include "tessal/core/game.hpp"
#include "tessal/maps/types.hpp"
#include "tessal/utils/pycompat.hpp"

namespace game_server::game_components {

class Map;
class ZombieFactory;

// The spawner's internal difficulty (the legacy four-level input).
enum class DifficultyLevel : int { EASY = 1, NORMAL = 2, HARD = 3, NIGHTMARE = 4 };

// The public game mode of a match.
enum class GameMode { EASY, NORMAL, HARD };

// "easy", "normal" or "hard".
std::string game_mode_name(GameMode mode);
// The game mode of the match's spawner; none before its AI is set up.
std::optional<GameMode> match_game_mode(const Map& map);

// One wave's definition and progress.
struct WaveData {
  WaveData(std::int64_t wave_number, std::int64_t zombie_count, std::int64_t horde_count = 1,
           double spawn_interval = 2.0, double zombie_health_modifier = 1.0, double zombie_damage_modifier = 1.0,
           double zombie_speed_modifier = 1.0);

  bool is_complete() const { return zombies_killed >= zombie_count; }

  std::int64_t wave_number;
  std::int64_t zombie_count;
  std::int64_t horde_count;
  double spawn_interval;
  bool is_active = false;
  std::int64_t zombies_spawned = 0;
  std::int64_t zombies_killed = 0;
  std::int64_t hordes_created = 0;
  double zombie_health_modifier;
  double zombie_damage_modifier;
  double zombie_speed_modifier;
  // Unscaled values; later waves grow from these, never from the scaled ones.
  std::int64_t base_zombie_count;
  double base_spawn_interval;
};

// (minimum x, minimum z, maximum x, maximum z).
using SpawnBounds = std::array<double, 4>;

// A place zombies enter from: a window's position with a cooldown, a cap on
// its living zombies and the rectangle of its area.
class SpawnPoint {
 public:
  // Candidate positions drawn around the centre before the centre itself.
  static constexpr int kPositionAttempts = 24;

  explicit SpawnPoint(tessal::maps::Position position, double radius = 5.0, double cooldown = 5.0,
                      int max_active = 10, std::optional<SpawnBounds> allowed_bounds = std::nullopt);

  // Cooldown over and fewer than max_active zombies counted.
  bool can_spawn() const;
  // A usable position near the point (drawn with the map's generator), or
  // none. `targets` empty: no route test.
  std::optional<tessal::maps::Position> get_spawn_position(Map& map,
                                                           const std::vector<tessal::maps::Position>& targets) const;
  // Walkable, inside the bounds (inclusive), and with a route to at least
  // one target (when there are targets).
  bool _is_usable_position(Map& map, const tessal::maps::Position& position,
                           const std::vector<tessal::maps::Position>& targets) const;
  // Counts the cooldown down by `dt` (while above 0) and drops zombies that
  // are inactive or whose agent's health is 0 or less.
  void update(double dt);
  void register_zombie(const std::shared_ptr<Zombie>& zombie);
  std::size_t get_active_count() const { return active_zombies.size(); }

  tessal::maps::Position position;
  double radius;
  double cooldown;
  double current_cooldown = 0.0;
  int max_active;
  std::optional<SpawnBounds> allowed_bounds;
  std::vector<std::shared_ptr<Zombie>> active_zombies;
};

// What one wave's aggression gives its zombies and hordes.
struct WaveAggression {
  double perception_radius;
  double pursuit_commit_distance;
  double formation_tolerance;
  double extra_attackers;
  bool operator==(const WaveAggression&) const = default;
};

class ZombieSpawner : public tessal::core::GameObject {
 public:
  static constexpr std::int64_t BASE_ACTIVE_ZOMBIE_LIMIT = 12;
  static constexpr std::int64_t ACTIVE_ZOMBIES_PER_ADDITIONAL_PLAYER = 4;
  static constexpr std::int64_t MAX_ACTIVE_ZOMBIES = 24;
  static constexpr double RELOCATION_DISTANCE = 40.0;
  static constexpr double RELOCATION_MIN_DESTINATION_DISTANCE = 12.0;
  static constexpr double RELOCATION_MAX_DESTINATION_DISTANCE = 40.0;
  static constexpr double RELOCATION_COOLDOWN_NORMAL = 25.0;
  static constexpr double RELOCATION_COOLDOWN_HARD = 12.0;
  // The fixed step one update stands for.
  static constexpr double kTick = 1.0 / 60.0;
  // A player this far (ground plane) from where it settled gets a new anchor.
  static constexpr double kCampRadius = 5.0;
  static constexpr double kCampSecondsNormal = 35.0;
  static constexpr double kCampSecondsHard = 20.0;
  static constexpr double kFlankChanceNormal = 0.45;
  static constexpr double kFlankChanceHard = 0.85;
  // A relocation destination search that found nothing is not repeated for
  // this long: the search costs route searches, and a map where no window
  // reaches the players would otherwise search every tick.
  static constexpr double kRelocationRetrySeconds = 1.0;
  // At most one warning per this many seconds about a wave that cannot spawn.
  static constexpr double kStallWarningSeconds = 10.0;

  // `difficulty` is read as _coerce_game_mode reads it. `factory` null: a
  // new factory for the map.
  ZombieSpawner(Map& game_map, GameMode mode, std::shared_ptr<ZombieFactory> factory = nullptr);
  ZombieSpawner(Map& game_map, const std::string& difficulty, std::shared_ptr<ZombieFactory> factory = nullptr);
  ZombieSpawner(Map& game_map, DifficultyLevel difficulty, std::shared_ptr<ZombieFactory> factory = nullptr);

  // ---- Game modes and wave tables -------------------------------------------------
  static GameMode _coerce_game_mode(GameMode mode) { return mode; }
  static GameMode _coerce_game_mode(DifficultyLevel level);
  // The name in any case; any other text warns "Unknown game mode %r; using
  // normal" and gives NORMAL.
  static GameMode _coerce_game_mode(const std::string& text);
  // A text as above; any other value warns with its printed form.
  static GameMode _coerce_game_mode(const tessal::utils::Json& value);
  // False, changing nothing, while a wave runs; else the mode's authored
  // table replaces every wave and current_wave is 0.
  bool set_game_mode(GameMode mode);
  void _init_default_waves();
  void _init_easy_waves();
  void _init_normal_waves();
  void _init_hard_waves();
  // Appends generated waves until the table holds `wave_number` waves.
  void _extend_waves_to(std::int64_t wave_number);

  // ---- Waves ----------------------------------------------------------------------
  // 12 with one living player (or none), 4 more per further player, at most 24.
  std::int64_t active_zombie_limit() const;
  // The factory's zombies that are active, alive and on this map.
  std::int64_t active_zombie_count() const;
  // False below 1, and (with the error "Cannot start wave %s in map %s: no
  // spawn points") while the match has no spawn point; otherwise the wave
  // starts, scaled to the living players.
  bool start_wave(std::int64_t wave_number);
  // One tick of 1/60 s.
  void update() override;
  // Counts the zombie once (by its serial) for the running wave.
  void notify_zombie_killed(const Zombie& zombie);
  // The match's reset after its last player left: no wave, no kills counted.
  void reset_round();
  void _complete_wave(WaveData& wave);
  static WaveAggression _aggression_for_wave(std::int64_t wave_number);
  // The running wave's record, or null.
  WaveData* running_wave();

  // ---- Spawn points, players, spawning -----------------------------------------
  void add_spawn_point(const tessal::maps::Position& position, double radius = 5.0, double cooldown = 5.0,
                       int max_active = 10, std::optional<SpawnBounds> allowed_bounds = std::nullopt);
  void update_player_positions(std::vector<tessal::maps::Position> positions);
  static double _planar_distance(const tessal::maps::Position& first, const tessal::maps::Position& second);
  // Anchors of the players who camp now (never in easy mode).
  std::vector<tessal::maps::Position> _camping_positions() const;
  // `available` must not be empty.
  SpawnPoint& _choose_spawn_point(const std::vector<SpawnPoint*>& available);

  // Why a spawn attempt placed nothing.
  enum class SpawnOutcome { spawned, no_point_ready, no_position };
  SpawnOutcome _spawn_zombie(WaveData& wave);

  // ---- Relocation --------------------------------------------------------------
  bool _relocation_enabled_for_wave() const;
  void _relocate_distant_zombie();
  void _relocate_for_camping() { _relocate_distant_zombie(); }

  // ---- Fields ------------------------------------------------------------------
  Map& map;
  std::shared_ptr<ZombieFactory> factory;
  // Deques: a point or wave appended during a walk leaves references valid.
  std::deque<SpawnPoint> spawn_points;
  std::deque<WaveData> waves;
  std::int64_t current_wave = 0;
  GameMode game_mode;
  DifficultyLevel difficulty;
  std::vector<tessal::maps::Position> player_positions;
  std::vector<tessal::maps::Position> _camp_anchors;
  std::vector<double> _camp_since;
  double _last_camp_relocation = 0.0;
  double spawn_timer = 0.0;
  double wave_cooldown = 10.0;
  double current_wave_cooldown = 0.0;
  std::set<std::uint64_t> _counted_kills;
  std::function<void(std::int64_t)> on_wave_complete;

  // Destination searches the relocation made (each one after a distant
  // zombie was found); read by tests and the simulator.
  std::int64_t relocation_searches = 0;

 private:
  void warn_stall(const WaveData& wave, SpawnOutcome outcome);

  double relocation_retry_at_ = 0.0;
  std::optional<double> stall_warned_at_;
};

std::shared_ptr<ZombieSpawner> create_zombie_spawner(Map& game_map, const std::string& difficulty = "normal",
                                                     std::shared_ptr<ZombieFactory> factory = nullptr);

}  // namespace game_server::game_components
