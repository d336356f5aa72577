// The wave spawner of a match: spawn points at the windows, waves of zombies.
//
// This is the stand-in the match map runs on until the wave-spawner code
// replaces its insides: a wave of n has kBaseWaveZombies + n *
// kZombiesPerWave zombies (scaled by the game mode), spawned one at a time
// at the spawn points (each with its own cooldown and cap) while fewer than
// kMaxActiveZombies are up, and is complete when all of them are dead. The
// surface (spawn points, start_wave, update, notify_zombie_killed,
// on_wave_complete, current_wave, _counted_kills) is the one the match
// relies on.
//
// Threads: used only under the match's mutex.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "game_server/game_components/players.hpp"
#include "tessal/maps/types.hpp"

namespace game_server::game_components {

class Map;
class ZombieFactory;

enum class GameMode { EASY, NORMAL, HARD };

// "easy", "normal" or "hard" (any case); "nightmare" counts as hard; any other
// name gives normal with the warning "Unknown game mode %r; using normal".
GameMode parse_game_mode(const std::string& difficulty);
std::string game_mode_name(GameMode mode);

// (minimum x, minimum z, maximum x, maximum z).
using SpawnBounds = std::array<double, 4>;

struct SpawnPoint {
  tessal::maps::Position position;
  double radius = 5.0;
  double cooldown = 5.0;
  int max_active = 10;
  std::optional<SpawnBounds> allowed_bounds;
  double current_cooldown = 0.0;
  std::vector<std::weak_ptr<Zombie>> active;

  // The map accepts the position and it lies inside the bounds (when any).
  bool _is_usable_position(Map& map, const tessal::maps::Position& position) const;
};

class ZombieSpawner {
 public:
  static constexpr int kBaseWaveZombies = 4;
  static constexpr int kZombiesPerWave = 2;
  // Zombies up at once, all spawn points together.
  static constexpr int kMaxActiveZombies = 24;
  // Seconds one update advances the spawner by.
  static constexpr double kTick = 1.0 / 60.0;
  // Pause after a completed wave before the next may spawn (seconds).
  static constexpr double kWaveCooldown = 10.0;

  ZombieSpawner(Map& game_map, GameMode mode, std::shared_ptr<ZombieFactory> factory);
  virtual ~ZombieSpawner() = default;
  ZombieSpawner(const ZombieSpawner&) = delete;
  ZombieSpawner& operator=(const ZombieSpawner&) = delete;

  virtual void update_player_positions(std::vector<tessal::maps::Position> positions);
  // One tick of 1/60 s: cooldowns, spawning within the caps, and the wave's
  // completion (marks it done, calls on_wave_complete(n), then current_wave 0).
  virtual void update();
  // Counts the zombie once towards the running wave's kills.
  virtual void notify_zombie_killed(const Zombie& zombie);
  // False (nothing changes) below 1; otherwise the wave starts afresh.
  virtual bool start_wave(std::int64_t wave_number);
  virtual void add_spawn_point(const tessal::maps::Position& position, double radius, double cooldown,
                               int max_active, std::optional<SpawnBounds> allowed_bounds);

  GameMode game_mode() const { return mode_; }
  // Zombies of the running wave: in all, spawned so far, killed so far.
  int wave_zombie_count() const { return wave_total_; }
  int wave_spawned() const { return wave_spawned_; }
  int wave_killed() const { return wave_killed_; }

  std::vector<SpawnPoint> spawn_points;
  std::function<void(std::int64_t)> on_wave_complete;
  std::int64_t current_wave = 0;
  // Names of the zombies whose death counted (names are unique in a match).
  std::set<std::string> _counted_kills;

 protected:
  int wave_size(std::int64_t wave_number) const;
  bool spawn_one();

  Map& map_;
  GameMode mode_;
  std::shared_ptr<ZombieFactory> factory_;
  std::vector<tessal::maps::Position> player_positions_;
  bool wave_active_ = false;
  int wave_total_ = 0;
  int wave_spawned_ = 0;
  int wave_killed_ = 0;
  double wave_cooldown_ = 0.0;
  std::size_t next_point_ = 0;
};

std::shared_ptr<ZombieSpawner> create_zombie_spawner(Map& game_map, const std::string& difficulty,
                                                     std::shared_ptr<ZombieFactory> factory);

}  // namespace game_server::game_components
