// The zombie factory of a match: the one place that makes its zombies and
// hordes, and advances them every enemy-loop tick.
//
// A zombie is a record (Zombie) with the full zombie AI attached, on the
// match's clock, generator and bus, sharing the factory's one route planner
// (one route budget per match). Names come from the match's zombie counter
// ("zombie_<n>"), so two zombies of a match never share a name.
//
// Creation is all or nothing: when a step after the record reached the map
// fails, the record leaves the map and the lists again before the failure
// goes on to the caller (an untracked zombie left on the map would block the
// round check forever).
//
// The tick isolates failures: a horde, a tactics manager or a zombie whose
// step throws (its update, reading it, putting it back on the map) is
// skipped for this tick while every other one runs. Each culprit is logged
// in full the first time, then at most once per 10 s with the count of
// failures since.
//
// Threads: every operation runs under the match's mutex (the enemy loop,
// handlers); the public ones take it themselves.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "game_server/game_components/players.hpp"
#include "game_server/game_components/zombie_agent.hpp"
#include "game_server/game_components/zombie_horde.hpp"
#include "game_server/game_components/zombie_tuning.hpp"
#include "tessal/maps/types.hpp"
#include "tessal_core/src/support/rng.hpp"

namespace game_server::game_components {

class Map;
class RoutePlanner;
class TacticsManager;

// A formation or mode given as nothing (the default), a value, or a name
// (any case; an unknown name gives the default).
using FormationChoice = std::variant<std::monostate, HordeFormation, std::string>;
using ModeChoice = std::variant<std::monostate, HordeMode, std::string>;

struct HordeOptions {
  std::int64_t size = 0;
  tessal::maps::Position center_position{};
  double spread_radius = 5.0;
  std::int64_t max_attacking_zombies = 1;
  double pursuit_commit_distance = 10.0;
  double formation_tolerance = 5.0;
  FormationChoice formation{};
  ModeChoice mode{};
  bool attack_coordination = true;
  // Base values of the members (each varies them).
  ZombieTuning zombie_params{};
  bool populate = true;
};

class ZombieFactory {
 public:
  // Attempts at a random valid position before spawn_zombie_at_random_position gives up.
  static constexpr int kRandomPositionAttempts = 20;
  // One line per failing culprit at most this often.
  static constexpr double kFailureLogSeconds = 10.0;

  explicit ZombieFactory(Map& game_map);
  virtual ~ZombieFactory() = default;
  ZombieFactory(const ZombieFactory&) = delete;
  ZombieFactory& operator=(const ZombieFactory&) = delete;

  // Whether one new zombie carries a power-up: never before `start_round`
  // (and then nothing is drawn), else a draw below `drop_chance`.
  static bool rolls_powerup_drop(std::int64_t round_number, std::int64_t start_round, double drop_chance,
                                 tessal_core::Rng& rng);

  // A zombie at `position` with its agent (tuned as given; the defaults are
  // the agent's own), maybe carrying a power-up, on the map (unless
  // `add_to_map` is false), tracked in both lists and handed to `horde` when
  // given. Throws (leaving nothing behind) when a step fails;
  // std::invalid_argument for NaN, infinite or negative tuning values.
  virtual std::shared_ptr<Zombie> create_zombie(const tessal::maps::Position& position,
                                                const ZombieTuning& tuning = {},
                                                const std::shared_ptr<ZombieHorde>& horde = nullptr,
                                                bool add_to_map = true);
  // A horde with its tactics manager; populated at once unless told not to.
  std::shared_ptr<ZombieHorde> create_horde(const HordeOptions& options);
  // A zombie at the first of 20 random valid positions (x from the first
  // range, z from the second); std::invalid_argument "Could not find a valid
  // position to spawn zombie" when none is valid.
  std::shared_ptr<Zombie> spawn_zombie_at_random_position(double min_x, double max_x, double min_y, double max_y,
                                                          const std::shared_ptr<ZombieHorde>& horde = nullptr,
                                                          const ZombieTuning& tuning = {});

  // Starts an enemy-loop tick for the route planner (its budget is per tick).
  virtual void begin_tick();
  // Hordes, their tactics, then every zombie's agent, each isolated.
  virtual void update(double dt);
  // Zombie records within `radius` of `center` (all three coordinates,
  // boundary included), tracked or not, in the map's order.
  std::vector<std::shared_ptr<Zombie>> get_zombies_in_area(const tessal::maps::Position& center, double radius);
  // Takes every tracked zombie off the map and empties the four containers.
  void clear_all_zombies();
  // Kills a tracked zombie through its agent (its death runs as any other);
  // the enemy loop's sweep then takes it off the map and counts the kill.
  virtual void kill_zombie(Zombie& zombie);

  // The planner every agent of this factory shares (made on first use).
  std::shared_ptr<RoutePlanner> route_planner();

  Map& map;
  std::vector<std::shared_ptr<Zombie>> zombie_entities;
  std::vector<std::shared_ptr<ZombieAgent>> zombie_ais;
  std::vector<std::shared_ptr<ZombieHorde>> hordes;
  std::map<std::string, std::shared_ptr<TacticsManager>> tactics_managers;

 private:
  struct FailureRecord {
    double logged_at = 0.0;
    std::int64_t unreported = 0;
  };
  // Logs `what` of `culprit` in full the first time, then once per 10 s
  // with the count of failures since the last line.
  void report_failure(const std::string& culprit, const std::string& message, const std::string& what);

  std::shared_ptr<RoutePlanner> route_planner_;
  // Horde ids of this match: a counter, never a draw, never repeated.
  HordeIdCounter horde_ids_;
  std::map<std::string, FailureRecord> failures_;
};

std::shared_ptr<ZombieFactory> create_zombie_factory(Map& game_map);

}  // namespace game_server::game_components
