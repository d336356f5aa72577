// RoutePlanner: the one place where a match's zombie side searches routes.
//
// A wave of zombies that all lose their route in the same tick (a door
// opens, a player jumps a wall, a burst of spawns) would otherwise run dozens
// of grid searches inside one 60 Hz tick. The planner gives every tick a time
// budget for fresh searches:
//
// - a request that one open leg answers (below), or whose route the map's
//   cache already holds, is answered at once and costs nothing;
// - a fresh search runs while this tick has spent less than the budget on
//   searches (a search that has started always finishes, so a tick spends at
//   most the budget plus one search);
// - once the budget is spent, a request waits in a queue in arrival order,
//   one entry per requester (asking again while waiting only updates the
//   entry's end points); the waiting requests are served oldest first at the
//   start of the following ticks, and the requester picks its route up the
//   next time it asks;
// - a yes/no question (can I reach and hit that player, is that player
//   reachable) never waits: when it needs a fresh search and the budget is
//   spent, the answer is "no" for this tick.
//
// What a search costs is measured by a SearchCostMeter: the real monotonic
// clock in the server, a fixed cost per search in the simulator, so that its
// traces depend only on the seed. A new tick begins when the enemy loop calls
// begin_tick, or, when nobody does, when the match clock has moved on by at
// least half a tick period since the current tick began.
//
// Positions against a wall: a wall marks the grid cells it crosses blocked,
// so a player or zombie standing at a valid position pressed against a wall
// may stand in a blocked cell, where the grid search finds nothing. A route
// from or to such a point runs straight to the nearest free cell in clear
// line of it (within kBypassRadius) and is searched from there.
//
// Routes are pulled taut: the grid search's route runs from cell corner to
// cell corner, eight ways, so in open ground it zigzags, starts at the
// corner of the start's own cell (which may lie behind the walker) and ends
// on the goal's cell corner, not the goal. A walker following it lost a
// tenth of its speed or more and swerved back to the lattice at every
// replanning. So a route goes straight from start to end where that leg is
// open (no search at all), and otherwise each of its legs runs from where
// the last one ended to the farthest point of the grid route an open leg
// reaches. A leg is open when it passes only free cells of the grid (through
// a cell corner only when both cells beside it are free, as the grid's own
// diagonal steps) and no wall comes within a body's radius of it.
//
// Memory stays bounded for a whole match: the map's path cache keeps at most
// its capacity, and the queue and the finished-but-not-collected routes hold
// at most one entry per requester; a requester that goes away calls forget.
//
// Not thread-safe: every call runs under the match's mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "tessal/maps/map2d.hpp"
#include "tessal_core/src/support/clock.hpp"

namespace game_server::game_components {

using Route = std::vector<tessal::maps::Position>;

// Measures what one route search costs, in seconds.
class SearchCostMeter {
 public:
  virtual ~SearchCostMeter() = default;
  // Runs `search` and returns the seconds it is counted as.
  virtual double measure(const std::function<void()>& search) = 0;
};

// The server's meter: the monotonic time the search took.
class ClockCostMeter final : public SearchCostMeter {
 public:
  explicit ClockCostMeter(tessal_core::Clock& clock) : clock_(clock) {}
  double measure(const std::function<void()>& search) override;

 private:
  tessal_core::Clock& clock_;
};

// The simulator's meter: every search costs the same, so a run's trace does
// not depend on how fast the machine is.
class FixedCostMeter final : public SearchCostMeter {
 public:
  explicit FixedCostMeter(double seconds_per_search) : seconds_(seconds_per_search) {}
  double measure(const std::function<void()>& search) override;

 private:
  double seconds_;
};

class RoutePlanner {
 public:
  // Time a tick may spend on fresh searches: an eighth of the 16.7 ms tick,
  // leaving the rest for movement, perception and the network loop.
  static constexpr double kTickBudgetSeconds = 0.002;
  // The enemy loop's step.
  static constexpr double kTickPeriod = 1.0 / 60.0;
  // Without begin_tick, a tick is taken to have ended once the match clock
  // has moved on by this much (less than a period, so a tick that runs late
  // still counts as one).
  static constexpr double kImplicitTickGap = kTickPeriod / 2.0;
  // How far from a point in a wall-marked cell the free cell of its bypass
  // may lie: a body pressed against a wall is within a cell and a half of
  // the free side.
  static constexpr double kBypassRadius = 1.5;
  // A leg is open only when no wall comes this near its line: a zombie's
  // body (the map's standing radius), so its steps along the leg are
  // accepted.
  static constexpr double kLegClearance = 0.2;

  struct Stats {
    std::uint64_t searches = 0;            // fresh searches run
    std::uint64_t cache_hits = 0;          // requests answered without a search: one open leg, or the cache
    std::uint64_t deferred = 0;            // requests that had to wait
    std::uint64_t refused_questions = 0;   // yes/no questions answered "no" for lack of budget
    std::uint64_t ticks = 0;
    std::size_t queue_size = 0;
    std::size_t max_queue_size = 0;
    std::size_t uncollected = 0;           // finished routes not picked up yet
    double tick_spent = 0.0;               // seconds spent on searches in the current tick
    double max_tick_spent = 0.0;           // the most any tick spent
  };

  // `clock` is the match clock (tick boundaries); `meter` null: the clock's
  // monotonic time. The map must outlive the planner.
  RoutePlanner(tessal::maps::Map2D& map, tessal_core::Clock& clock, std::shared_ptr<SearchCostMeter> meter = nullptr,
               double budget_seconds = kTickBudgetSeconds);
  RoutePlanner(const RoutePlanner&) = delete;
  RoutePlanner& operator=(const RoutePlanner&) = delete;

  // The planner of `map`, created on first use with the given clock and
  // shared by every agent on that map while any of them holds it.
  static std::shared_ptr<RoutePlanner> for_map(tessal::maps::Map2D& map, tessal_core::Clock& clock);

  // Starts a tick: resets the tick's spending, then serves waiting requests
  // oldest first while the budget lasts.
  void begin_tick();

  // A route for `requester` (any stable address, normally its agent):
  // the route (empty: there is none), or nullopt while the request waits for
  // budget; the requester keeps what it had and asks again later.
  std::optional<Route> request(const void* requester, const tessal::maps::Position& start,
                               const tessal::maps::Position& end);
  // A yes/no question's route: the route (empty: none), or nullopt when it
  // would need a fresh search and this tick's budget is spent.
  std::optional<Route> ask(const tessal::maps::Position& start, const tessal::maps::Position& end);
  // Drops whatever the requester has waiting or ready.
  void forget(const void* requester);
  bool is_waiting(const void* requester) const;

  Stats stats() const;
  double budget_seconds() const { return budget_; }
  tessal::maps::Map2D& map() const { return map_; }

  // The search itself, without budget: through the bypass points of ends in
  // wall-marked cells, then one open leg, or the map's cached search pulled
  // taut. Empty when no route.
  static Route search(tessal::maps::Map2D& map, const tessal::maps::Position& start,
                      const tessal::maps::Position& end);
  // Whether a walker may go straight from `from` to `to` (see the top of
  // this file).
  static bool is_open_leg(const tessal::maps::Map2D& map, const tessal::maps::Position& from,
                          const tessal::maps::Position& to);
  // Where a route from or to `point` starts searching: the point itself when
  // its cell is free; else the centre of the nearest free cell within
  // kBypassRadius in clear line of it; nullopt when there is none.
  static std::optional<tessal::maps::Position> search_point(tessal::maps::Map2D& map,
                                                             const tessal::maps::Position& point);
  // Whether a route between the two points needs no fresh grid search: one
  // open leg joins them, or the map's cache holds their search.
  static bool is_cached(tessal::maps::Map2D& map, const tessal::maps::Position& start,
                        const tessal::maps::Position& end);

 private:
  struct Waiting {
    const void* requester;
    tessal::maps::Position start;
    tessal::maps::Position end;
  };

  void maybe_begin_tick();
  bool budget_left() const { return spent_ < budget_; }
  Route run_search(const tessal::maps::Position& start, const tessal::maps::Position& end);

  tessal::maps::Map2D& map_;
  tessal_core::Clock& clock_;
  std::shared_ptr<SearchCostMeter> meter_;
  double budget_;
  std::optional<double> tick_started_;
  double spent_ = 0.0;
  std::deque<Waiting> queue_;
  std::unordered_map<const void*, Route> ready_;
  Stats stats_;
};

}  // namespace game_server::game_components
