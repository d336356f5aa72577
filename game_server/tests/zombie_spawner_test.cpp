// The wave spawner on test time: wave tables, the cap, the wave lifecycle,
// kill counting, spawn points, camping and relocation, and the faults a
// long match would otherwise hit (no way in, overflowing waves, lost
// zombies that make the relocation search every tick).
#include "game_server/game_components/zombie_spawner.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "game_server/game_components/route_planner.hpp"
#include "game_server/game_components/zombie_ai.hpp"
#include "game_server/game_components/zombie_ai_match.hpp"
#include "game_server/game_components/zombie_factory.hpp"
#include "support/log_capture.hpp"
#include "support/match_fixture.hpp"

namespace game_server {
namespace zombie_spawner_test {
namespace {

namespace gc = game_components;
using gc::GameMode;
using gc::SpawnPoint;
using gc::WaveData;
using gc::ZombieSpawner;
using tessal::maps::Position;
using testing::MatchWorld;
using testing::TestMap;
using testing::TopicRecorder;

// One tick in seconds. Tests turn time into ticks at 60 to the second, so 60 * 25 ticks stand for
// 25 s.
constexpr double kTick = ZombieSpawner::kTick;
// The ceiling that zombie counts, health and damage must stop at when growth leaves the 64-bit
// range.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// A 120 x 40 open match (no walls, no area table, the native route grid)
// with its own spawner.
struct Spawner {
  // A null rng keeps the world's own generator. A given one is held by pointer, so the caller must
  // declare it before the Spawner for it to live longer.
  explicit Spawner(const std::string& mode = "normal", tessal_core::Rng* rng = nullptr) {
    auto services = world.services(/*native=*/true);
    // This has to happen before the map is built, because the map receives the services in its
    // constructor.
    if (rng != nullptr) services.rng = rng;
    map = std::make_shared<TestMap>(120.0, 40.0, services);
    // The id shows up in the warnings ("map 7") and in the "_id" of spawn announcements, which
    // tests compare literally.
    map->id = std::int64_t{7};
    spawner = gc::create_zombie_spawner(*map, mode);
    // The map and the spawner share one factory, so zombies made through either are counted by
    // both.
    map->zombie_factory = spawner->factory;
    map->zombie_spawner = spawner;
  }
  gc::ZombieFactory& factory() { return *spawner->factory; }
  // Moves time first, then updates, so each update sees the clock one tick further on. The map
  // itself is not ticked here, which keeps the tests about the spawner alone.
  void ticks(int n) {
    for (int i = 0; i < n; ++i) {
      world.clock.advance(kTick);
      spawner->update();
    }
  }
  // A tracked zombie far from everything, with the real agent.
  std::shared_ptr<gc::Zombie> zombie_at(double x, double z) { return factory().create_zombie({x, 0.0, z}); }

  // Members are destroyed in reverse order: the spawner and the map go first, while the log and
  // the world they were built on still exist.
  MatchWorld world;
  testing::LogCapture log;
  std::shared_ptr<TestMap> map;
  std::shared_ptr<ZombieSpawner> spawner;
};

// ---- Modes and wave tables ---------------------------------------------------------

TEST(WaveTables, ModesAreReadFromNamesLevelsAndOtherValues) {
  // The capture must exist before the table below, since the conversions run, and log, while that
  // array is being initialised.
  testing::LogCapture log;
  struct Case {
    GameMode got;
    GameMode want;
    const char* warning;  // nullptr: none
  };
  // Case is ignored but spaces are not trimmed. The level NIGHTMARE maps to HARD, while the text
  // "nightmare" is no mode name and falls back to normal, as does a JSON number.
  const Case cases[] = {
      {ZombieSpawner::_coerce_game_mode(std::string("HARD")), GameMode::HARD, nullptr},
      {ZombieSpawner::_coerce_game_mode(std::string("Hard")), GameMode::HARD, nullptr},
      {ZombieSpawner::_coerce_game_mode(std::string(" hard")), GameMode::NORMAL,
       "Unknown game mode ' hard'; using normal"},
      {ZombieSpawner::_coerce_game_mode(std::string("nightmare")), GameMode::NORMAL,
       "Unknown game mode 'nightmare'; using normal"},
      {ZombieSpawner::_coerce_game_mode(gc::DifficultyLevel::NIGHTMARE), GameMode::HARD, nullptr},
      {ZombieSpawner::_coerce_game_mode(tessal::utils::Json(2)), GameMode::NORMAL,
       "Unknown game mode 2; using normal"},
      {ZombieSpawner::_coerce_game_mode(tessal::utils::Json("easy")), GameMode::EASY, nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.got, c.want);
    if (c.warning) {
      EXPECT_EQ(log->count(c.warning), 1u) << c.warning;
    }
  }
  // Three in total, matching the three cases with a warning, proves that the accepted values
  // logged nothing.
  EXPECT_EQ(log->count("Unknown game mode"), 3u);
}

TEST(WaveTables, AuthoredAndGeneratedWaves) {
  struct Row {
    const char* mode;
    std::int64_t wave;
    std::int64_t zombies;
    std::int64_t hordes;
    double interval;
    double health;
    double damage;
    double speed;
  };
  // Each generated wave derives from the one before it: interval x 0.92, health x 1.12, damage x
  // 1.08, speed x 1.03, one more horde up to 6. Normal wave 6 from wave 5: 1.104 x 0.92 = 1.01568
  // s, 1.344 x 1.12 = 1.50528 health, and 30 x 1.18 = 35.4 gives 35 zombies.
  const Row rows[] = {
      {"easy", 3, 15, 2, 2.0, 0.9, 0.9, 0.9},
      {"easy", 4, 20, 3, 1.84, 1.008, 0.972, 0.927},
      {"normal", 5, 30, 4, 1.104, 1.344, 1.296, 1.236},
      {"normal", 6, 35, 5, 1.01568, 1.50528, 1.39968, 1.27308},
      {"normal", 7, 41, 6, 0.934426, 1.68591, 1.51165, 1.31127},
      {"normal", 8, 48, 6, 0.859672, 1.88822, 1.63259, 1.35},
      {"hard", 5, 40, 4, 0.7, 1.4, 1.5, 1.5},
      {"hard", 6, 47, 5, 0.644, 1.568, 1.62, 1.35},  // speed capped below authored 1.5
  };
  for (const auto& r : rows) {
    Spawner s(r.mode);
    s.spawner->_extend_waves_to(r.wave);
    // Wave n sits at index n - 1. Using at() makes a table that did not grow far enough throw
    // instead of reading past its end.
    const WaveData& w = s.spawner->waves.at(static_cast<std::size_t>(r.wave - 1));
    SCOPED_TRACE(std::string(r.mode) + " wave " + std::to_string(r.wave));
    EXPECT_EQ(w.wave_number, r.wave);
    EXPECT_EQ(w.zombie_count, r.zombies);
    EXPECT_EQ(w.horde_count, r.hordes);
    // The expected values are written with about six digits, so the comparison allows for that
    // rounding.
    EXPECT_NEAR(w.spawn_interval, r.interval, 1e-5);
    EXPECT_NEAR(w.zombie_health_modifier, r.health, 1e-5);
    EXPECT_NEAR(w.zombie_damage_modifier, r.damage, 1e-5);
    EXPECT_NEAR(w.zombie_speed_modifier, r.speed, 1e-5);
  }
  // A covered wave number changes nothing; the authored tables' lengths.
  for (const auto& [mode, size] : {std::pair{"easy", 3u}, {"normal", 4u}, {"hard", 5u}}) {
    Spawner s(mode);
    EXPECT_EQ(s.spawner->waves.size(), size);
    s.spawner->_extend_waves_to(2);
    EXPECT_EQ(s.spawner->waves.size(), size);
  }
}

TEST(WaveTables, CountsGrowByFiveOrEighteenPercentAndEverythingElseHitsItsBound) {
  // The next count is the larger of base + 5 and base x 1.18 cut to a whole number. For 33 both
  // give 38 (38.94 is cut); for 34 the sum is 39 but 40.12 gives 40, so the percentage takes over
  // there.
  for (const auto& [base, next] : {std::pair<std::int64_t, std::int64_t>{33, 38}, {34, 40}}) {
    Spawner s;
    // Replacing the whole table with one wave makes wave 2 a generated one, derived from the
    // chosen base.
    s.spawner->waves = {WaveData(1, base)};
    s.spawner->_extend_waves_to(2);
    EXPECT_EQ(s.spawner->waves[1].zombie_count, next) << base;
  }
  struct Bound {
    const char* mode;
    std::size_t interval_floor_wave;
    std::size_t speed_cap_wave;
  };
  // The waves where a bound is first met follow from the last authored wave. Hard starts at 0.7 s
  // in wave 5, and 0.7 x 0.92^9 is the first product below 0.35, hence wave 14. Normal speed is
  // 1.236 in wave 5 and would be about 1.3506 in wave 8, so it stops at 1.35 there.
  for (const Bound& b : {Bound{"hard", 14, 6}, Bound{"normal", 19, 8}, Bound{"easy", 24, 17}}) {
    Spawner s(b.mode);
    s.spawner->_extend_waves_to(40);
    const auto& w = s.spawner->waves;
    SCOPED_TRACE(b.mode);
    EXPECT_EQ(w[5].horde_count, b.mode == std::string("easy") ? 5 : 5);
    EXPECT_EQ(w[6].horde_count, 6);
    EXPECT_EQ(w[39].horde_count, 6);
    // Exact equality holds because the bound itself is stored once the product passes it; the wave
    // before must still be above it.
    EXPECT_EQ(w[b.interval_floor_wave - 1].spawn_interval, 0.35);
    EXPECT_GT(w[b.interval_floor_wave - 2].spawn_interval, 0.35);
    EXPECT_EQ(w[b.speed_cap_wave - 1].zombie_speed_modifier, 1.35);
    // Hard is left out because its authored wave 5 already has speed 1.5, above the cap that
    // applies to generated waves.
    if (b.mode != std::string("hard")) {
      EXPECT_LT(w[b.speed_cap_wave - 2].zombie_speed_modifier, 1.35);
    }
    EXPECT_EQ(w[39].zombie_speed_modifier, 1.35);
  }
}

TEST(WaveTables, ModeChangesOnlyBetweenWaves) {
  Spawner s("normal");
  s.spawner->add_spawn_point({10.0, 0.0, 10.0});
  ASSERT_TRUE(s.spawner->start_wave(3));
  // While a wave is active the request is refused and leaves both the mode and the wave number as
  // they were.
  EXPECT_FALSE(s.spawner->set_game_mode(GameMode::EASY));
  EXPECT_EQ(s.spawner->game_mode, GameMode::NORMAL);
  EXPECT_EQ(s.spawner->current_wave, 3);
  // Ends the wave directly, without spawning or killing its zombies, so that the next mode change
  // comes between waves.
  s.spawner->_complete_wave(s.spawner->waves[2]);
  EXPECT_TRUE(s.spawner->set_game_mode(GameMode::EASY));
  EXPECT_EQ(s.spawner->difficulty, gc::DifficultyLevel::EASY);
  EXPECT_EQ(s.spawner->current_wave, 0);
  // The mode change swapped in the easy table, whose authored length is 3.
  EXPECT_EQ(s.spawner->waves.size(), 3u);
}

// ---- The cap and wave starts -----------------------------------------------------

TEST(Waves, CapAndScalingFollowTheLivingPlayers) {
  struct Case {
    std::size_t players;
    std::int64_t cap;
    std::int64_t count;  // normal wave 4, base 25
    double interval;     // normal wave 1, base 2.0
  };
  // The cap is 12 plus 4 for each player after the first, up to 24. Counts scale by 1 + 0.5 per
  // extra player and are cut to whole numbers: two players make 25 x 1.5 = 37.5, so 37. The
  // interval is divided by the square root of that factor. No players count as one.
  const Case cases[] = {
      {0, 12, 25, 2.0}, {1, 12, 25, 2.0}, {2, 16, 37, 2.0 / std::sqrt(1.5)},
      {3, 20, 50, 2.0 / std::sqrt(2.0)}, {4, 24, 62, 2.0 / std::sqrt(2.5)}, {5, 24, 75, 2.0 / std::sqrt(3.0)},
  };
  for (const auto& c : cases) {
    Spawner s;
    s.spawner->add_spawn_point({10.0, 0.0, 10.0});
    // The positions may all be equal, as only the number of living players matters here.
    s.spawner->update_player_positions(std::vector<Position>(c.players, Position{5.0, 0.0, 5.0}));
    EXPECT_EQ(s.spawner->active_zombie_limit(), c.cap) << c.players;
    ASSERT_TRUE(s.spawner->start_wave(4));
    EXPECT_EQ(s.spawner->waves[3].zombie_count, c.count) << c.players;
    // The base stays unscaled, so a wave started again is scaled from 25 and not from an already
    // scaled count.
    EXPECT_EQ(s.spawner->waves[3].base_zombie_count, 25);
    // A wave can be started while another is active; here wave 1 replaces wave 4.
    ASSERT_TRUE(s.spawner->start_wave(1));
    EXPECT_DOUBLE_EQ(s.spawner->waves[0].spawn_interval, c.interval) << c.players;
  }
  // A fast base interval with five players stops at 0.2.
  Spawner s;
  s.spawner->add_spawn_point({10.0, 0.0, 10.0});
  s.spawner->update_player_positions(std::vector<Position>(5, Position{5.0, 0.0, 5.0}));
  // The scaled interval would be 0.3 / sqrt(3), about 0.173 s, which is under the floor of 0.2.
  s.spawner->waves[0].base_spawn_interval = 0.3;
  ASSERT_TRUE(s.spawner->start_wave(1));
  EXPECT_EQ(s.spawner->waves[0].spawn_interval, 0.2);
  // Below 1 is refused; past the table it grows.
  EXPECT_FALSE(s.spawner->start_wave(0));
  // The refused start left the running wave in place.
  EXPECT_EQ(s.spawner->current_wave, 1);
  EXPECT_TRUE(s.spawner->start_wave(7));
  EXPECT_GE(s.spawner->waves.size(), 7u);
}

TEST(Waves, ZombiesOverTheCapWaitAndTheTimerStandsStill) {
  Spawner s;
  // The arguments after the position are radius, cooldown and the point's own limit. No cooldown
  // and room for 100 leave the match's cap of 12 as the one thing that can hold spawning back.
  s.spawner->add_spawn_point({10.0, 0.0, 10.0}, 5.0, 0.0, 100);
  s.spawner->waves[0].base_zombie_count = 30;
  ASSERT_TRUE(s.spawner->start_wave(1));
  s.ticks(1);  // the first tick of a new spawner's first wave spawns
  EXPECT_EQ(s.spawner->waves[0].zombies_spawned, 1);
  // A minute is ample: at one zombie every 2 s the remaining 11 need about 22 s, so the count of
  // 12 below is the cap at work and not a lack of time.
  s.ticks(60 * 60);
  EXPECT_EQ(s.spawner->waves[0].zombies_spawned, 12);
  EXPECT_EQ(s.spawner->active_zombie_count(), 12);
  const double timer = s.spawner->spawn_timer;
  s.ticks(10);
  // The timer must not run down while the cap is reached, otherwise the time a freed place has to
  // wait would depend on how long the cap held.
  EXPECT_EQ(s.spawner->spawn_timer, timer);
  // One dies: spawning resumes from the time left.
  auto victim = s.factory().zombie_entities.front();
  // Dying alone lowers the active count; no kill has to be reported to the spawner for the place
  // to become free.
  victim->die();
  s.ticks(1);
  EXPECT_LT(s.spawner->spawn_timer, timer);
}

TEST(Waves, ZombiesOffHoldsSpawningUntilTheyAreOnAgain) {
  Spawner s;
  s.spawner->add_spawn_point({10.0, 0.0, 10.0}, 5.0, 0.0, 100);
  s.spawner->waves[0].base_zombie_count = 30;
  ASSERT_TRUE(s.spawner->start_wave(1));
  s.ticks(1);
  ASSERT_EQ(s.spawner->waves[0].zombies_spawned, 1);
  // The switch is flipped in the middle of a wave, which stays active: spawning is held, and the
  // wave is neither ended nor restarted.
  s.map->zombies_allowed = false;
  const double timer = s.spawner->spawn_timer;
  s.ticks(60 * 30);
  EXPECT_EQ(s.spawner->waves[0].zombies_spawned, 1);
  // The clock moved on by 30 s, yet the spawn timer did not, so no backlog of due spawns builds up
  // while zombies are off.
  EXPECT_EQ(s.spawner->spawn_timer, timer);
  s.map->zombies_allowed = true;
  s.ticks(60 * 30);
  EXPECT_GT(s.spawner->waves[0].zombies_spawned, 1);
}

// ---- Kills and completion ----------------------------------------------------------

TEST(Waves, AKillCountsOnceAndAClearedWaveWaitsSixHundredTicks) {
  Spawner s;
  s.spawner->add_spawn_point({10.0, 0.0, 10.0}, 5.0, 0.0, 100);
  s.spawner->update_player_positions({{5.0, 0.0, 5.0}});
  std::vector<std::int64_t> completed;
  s.spawner->on_wave_complete = [&](std::int64_t wave) {
    // The callback runs before the wave number is cleared, so a listener can still read which wave
    // has just ended; after the update it is 0.
    EXPECT_EQ(s.spawner->current_wave, wave);
    completed.push_back(wave);
  };
  s.spawner->waves[0].base_zombie_count = 2;
  ASSERT_TRUE(s.spawner->start_wave(1));
  s.ticks(1);
  auto first = s.factory().zombie_entities.at(0);
  s.spawner->notify_zombie_killed(*first);
  // One death can be reported along two paths, so the spawner has to recognise a zombie it has
  // already counted. Counting twice would complete this wave of two with one zombie still alive.
  s.spawner->notify_zombie_killed(*first);  // the shot's relay and the sweep
  EXPECT_EQ(s.spawner->waves[0].zombies_killed, 1);
  // 200 ticks are about 3.3 s, longer than the 2 s interval, so the second zombie has arrived.
  s.ticks(200);
  ASSERT_EQ(s.factory().zombie_entities.size(), 2u);
  s.spawner->notify_zombie_killed(*s.factory().zombie_entities.at(1));
  EXPECT_EQ(s.spawner->waves[0].zombies_killed, 2);
  // Reporting the last kill does not complete the wave by itself; the next update finds it
  // cleared.
  s.ticks(1);
  EXPECT_EQ(completed, std::vector<std::int64_t>{1});
  EXPECT_EQ(s.spawner->current_wave, 0);
  EXPECT_FALSE(s.spawner->waves[0].is_active);
  // Between waves a kill counts for no wave.
  auto stray = s.zombie_at(50.0, 20.0);
  s.spawner->notify_zombie_killed(*stray);
  EXPECT_EQ(s.spawner->waves[0].zombies_killed, 2);

  // With the timer already at zero, the pause is all that can delay the first spawn of wave 2.
  s.spawner->spawn_timer = 0.0;  // ready to spawn the moment the pause ends
  // The start is accepted during the pause and makes the wave current; it is the spawning that
  // waits.
  ASSERT_TRUE(s.spawner->start_wave(2));
  s.ticks(600);
  EXPECT_EQ(s.spawner->waves[1].zombies_spawned, 0);
  s.ticks(2);
  EXPECT_EQ(s.spawner->waves[1].zombies_spawned, 1);
}

// ---- Spawn points -----------------------------------------------------------------

TEST(SpawnPoints, CooldownCapAndPruning) {
  Spawner s;
  SpawnPoint point({10.0, 0.0, 10.0}, 5.0, 5.0, 10);
  auto zombie = s.zombie_at(10.0, 10.0);
  // Registering adds the zombie to the point's count, and the cooldown then stands at its full 5
  // s.
  point.register_zombie(zombie);
  EXPECT_EQ(point.get_active_count(), 1u);
  int updates = 0;
  while (point.current_cooldown > 0) {
    point.update(kTick);
    ++updates;
  }
  EXPECT_EQ(updates, 301);  // 300 steps leave a tiny remainder
  const double after = point.current_cooldown;
  point.update(kTick);
  // Once the cooldown has run out, further updates leave it alone, so it does not drift ever
  // further below zero.
  EXPECT_EQ(point.current_cooldown, after);

  struct Case {
    double cooldown;
    std::size_t counted;
    bool can;
  };
  // Ready means a cooldown at or below zero and fewer zombies than the default limit of 10. The
  // slightly negative value matters because counting down in ticks can step past zero.
  for (const Case& c : {Case{0.0, 9, true}, Case{0.0, 10, false}, Case{0.01, 0, false}, Case{-0.001, 9, true}}) {
    SpawnPoint p({10.0, 0.0, 10.0});
    p.current_cooldown = c.cooldown;
    // The same zombie repeated is enough, since can_spawn looks at the length of the list and not
    // at who is in it.
    p.active_zombies.assign(c.counted, zombie);
    EXPECT_EQ(p.can_spawn(), c.can) << c.cooldown << " " << c.counted;
  }
  // Dead (agent health 0) and inactive zombies leave the count at the next update.
  auto inactive = s.zombie_at(11.0, 10.0);
  auto dead = s.zombie_at(12.0, 10.0);
  point.active_zombies = {zombie, inactive, dead};
  // The two ways of being gone are kept apart: one zombie is inactive as an entity with its agent
  // untouched, the other is still active but its agent has no health.
  inactive->active = false;
  dead->ai->health = 0;
  point.update(kTick);
  EXPECT_EQ(point.active_zombies, std::vector<std::shared_ptr<gc::Zombie>>{zombie});
}

TEST(SpawnPoints, PositionsAreWalkableInsideTheBoundsAndReachable) {
  Spawner s;
  // Radius 0: the centre, as a new value; on the bounds' edge is inside.
  SpawnPoint edge({20.0, 0.0, 10.0}, 0.0, 5.0, 10, gc::SpawnBounds{0.0, 10.0, 20.0, 30.0});
  // The bounds read as least x, least z, greatest x, greatest z. The point (20, 10) lies on the
  // greatest x and the least z, and both edges count as inside. With no players given there is no
  // route to ask for.
  EXPECT_EQ(edge.get_spawn_position(*s.map, {}), (Position{20.0, 0.0, 10.0}));
  SpawnPoint outside({20.5, 0.0, 10.0}, 0.0, 5.0, 10, gc::SpawnBounds{0.0, 10.0, 20.0, 30.0});
  // With radius 0 every draw is the same spot, half a unit past the greatest x, so the answer is
  // no position instead of one moved back into the bounds.
  EXPECT_EQ(outside.get_spawn_position(*s.map, {}), std::nullopt);
  SpawnPoint off_map({-5.0, 0.0, 10.0}, 0.0);
  EXPECT_EQ(off_map.get_spawn_position(*s.map, {}), std::nullopt);
  // Drawn positions stay within the radius and the bounds; each reachability
  // question goes through the match's route budget, as the zombies' own do.
  const auto planner = gc::RoutePlanner::for_map(*s.map, s.map->clock());
  // The bounds cut off part of the circle: its radius reaches down to 15 on both axes, while
  // positions below 18 must be turned down.
  SpawnPoint wide({20.0, 0.0, 20.0}, 5.0, 5.0, 10, gc::SpawnBounds{18.0, 18.0, 30.0, 30.0});
  for (int i = 0; i < 50; ++i) {
    const auto p = wide.get_spawn_position(*s.map, {{60.0, 0.0, 20.0}});
    ASSERT_TRUE(p);
    // The small allowance covers rounding in the distance for a point drawn right at the rim.
    EXPECT_LE(std::hypot(p->x - 20.0, p->z - 20.0), 5.0 + 1e-9);
    EXPECT_GE(p->x, 18.0);
    EXPECT_GE(p->z, 18.0);
  }
  const auto spent = planner->stats();
  // Each of the 50 positions needs at least one question. It may be answered by a search, from the
  // cache or by a refusal, so the three are added up.
  EXPECT_GE(spent.searches + spent.cache_hits + spent.refused_questions, 50u);
}

// ---- Faults: no way in, stalls, overflow -------------------------------------------

TEST(Waves, NoSpawnPointsRefusesTheWaveUntilADoorOpensWindows) {
  // Built by hand instead of with Spawner, because the area table and the window must be in place
  // before the AI system is set up.
  MatchWorld world;
  testing::LogCapture log;
  TestMap map(60.0, 40.0, world.services());
  map.id = std::int64_t{7};
  map.set_area_table({gc::WalkableArea{"foyer", 0.0, 0.0, 30.0, 40.0}, gc::WalkableArea{"hall", 30.0, 0.0, 60.0, 40.0}});
  // The map's one window, at x = 50, belongs to the hall. With just the foyer enabled it gives no
  // spawn point.
  map.enabled_areas = {"foyer"};
  map.add_window(50, 1, 60, "hall");
  map.initialize_ai_system("hard");
  EXPECT_FALSE(map.zombie_spawner->start_wave(1));
  EXPECT_TRUE(log->contains("Cannot start wave 1 in map 7: no spawn points"));
  // A refused start leaves no wave current, so the same wave can be asked for again once there is
  // a way in.
  EXPECT_EQ(map.zombie_spawner->current_wave, 0);
  map.enabled_areas.push_back("hall");  // the door's unlock re-runs the set-up
  // The set-up is run again on the existing spawner, which now finds the hall's window and accepts
  // the wave.
  map._setup_spawn_points();
  EXPECT_TRUE(map.zombie_spawner->start_wave(1));
  EXPECT_EQ(map.zombie_spawner->current_wave, 1);
}

TEST(Waves, AWaveThatCannotSpawnWarnsOncePerTenSeconds) {
  Spawner s("hard");
  s.spawner->add_spawn_point({-20.0, 0.0, 10.0}, 0.0, 0.0, 10);  // never walkable
  s.spawner->update_player_positions({{5.0, 0.0, 5.0}});
  ASSERT_TRUE(s.spawner->start_wave(1));
  // Spawning fails throughout these 25 s. Warnings come at the start and then about 10 and 20 s
  // later, which makes the three expected below.
  s.ticks(60 * 25);
  EXPECT_EQ(s.log->count("Wave 1 of map 7 owes 15 zombies and none is alive, but spawning fails: no spawn point "
                         "found a walkable position with a route to a player"),
            3u);
  EXPECT_EQ(s.spawner->waves[0].zombies_spawned, 0);
}

TEST(Waves, WavesOneToFourHundredSaturateInsteadOfOverflowing) {
  Spawner s("hard");
  s.spawner->add_spawn_point({10.0, 0.0, 10.0}, 0.0, 0.0, 1000);
  std::int64_t last_count = 0;
  std::int64_t last_health = 0;
  for (std::int64_t n = 1; n <= 400; ++n) {
    // Each start extends the table by the wave it needs, so every generated wave builds on the
    // previous one's values.
    ASSERT_TRUE(s.spawner->start_wave(n));
    // Looked up again in each round, after start_wave, because growing the table may move its
    // entries.
    WaveData& wave = s.spawner->waves[static_cast<std::size_t>(n - 1)];
    // Calling the spawn step directly passes over the timer and the cap, so each wave gives one
    // zombie at once.
    ASSERT_EQ(s.spawner->_spawn_zombie(wave), ZombieSpawner::SpawnOutcome::spawned);
    auto* ai = gc::zombie_ai_of(*s.factory().zombie_entities.back());
    ASSERT_NE(ai, nullptr);
    // Overflow would show up as a value smaller than the last one, which is why each wave is
    // compared with the one before.
    EXPECT_GE(wave.zombie_count, last_count);
    EXPECT_GE(ai->health, last_health);
    last_count = wave.zombie_count;
    last_health = ai->health;
  }
  // From 40 zombies in wave 5, growth of 18% a wave passes the 64-bit range some 242 waves later,
  // well before wave 400.
  EXPECT_EQ(last_count, kMax);
  EXPECT_EQ(last_health, kMax);
  // The entity keeps its health in a plain int, narrower than the agent's, so it has to stop at
  // its own limit.
  EXPECT_EQ(s.factory().zombie_entities.back()->health, std::numeric_limits<int>::max());
  // A modifier that overflowed to infinity still gives a bounded zombie.
  s.spawner->waves.back().zombie_health_modifier = std::numeric_limits<double>::infinity();
  s.spawner->waves.back().zombie_damage_modifier = std::numeric_limits<double>::infinity();
  // Waves 401 and 402 are generated from the changed wave 400 and so carry the infinite modifiers
  // on. Turning infinity into an integer without a bound would be undefined behaviour.
  s.spawner->_extend_waves_to(402);
  ASSERT_TRUE(s.spawner->start_wave(402));
  ASSERT_EQ(s.spawner->_spawn_zombie(s.spawner->waves[401]), ZombieSpawner::SpawnOutcome::spawned);
  EXPECT_EQ(gc::zombie_ai_of(*s.factory().zombie_entities.back())->attack_damage, kMax);
}

// ---- Spawning --------------------------------------------------------------------

TEST(Spawning, ASpawnFoundsOrJoinsAHordeAndIsAnnounced) {
  Spawner s("hard");
  // The recorder listens before the first spawn, since it must catch every announcement for the
  // count of four below.
  TopicRecorder topics(s.world.bus, {"server.new-object"});
  s.spawner->add_spawn_point({10.0, 0.0, 10.0}, 0.0, 0.0, 100);
  s.spawner->update_player_positions({{5.0, 0.0, 5.0}});
  ASSERT_TRUE(s.spawner->start_wave(4));  // hard wave 4: 35 zombies, 3 hordes, 1.3/1.5/1.4
  WaveData& wave = s.spawner->waves[3];
  // The wave wants three hordes: the first three zombies found one each, and the fourth joins an
  // existing horde.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(s.spawner->_spawn_zombie(wave), ZombieSpawner::SpawnOutcome::spawned);
  EXPECT_EQ(wave.hordes_created, 3);
  EXPECT_EQ(s.factory().hordes.size(), 3u);
  for (const auto& horde : s.factory().hordes) {
    EXPECT_EQ(horde->max_size, 12u);  // ceil(35 / 3)
    EXPECT_EQ(horde->max_attacking_zombies, 7u);  // 5 + 0 + 2
    EXPECT_EQ(horde->pursuit_commit_distance, 24.0);
    EXPECT_EQ(horde->formation_tolerance, 9.0);
    // Each horde has exactly one tactics manager, stored under the horde's id.
    EXPECT_EQ(s.factory().tactics_managers.count(horde->id), 1u);
  }
  auto zombie = s.factory().zombie_entities.front();
  auto* ai = gc::zombie_ai_of(*zombie);
  // The wave's modifiers act on the base values: 100 x 1.3 health, 10 x 1.5 damage, and 1.0 and
  // 2.0 x 1.4 for the two speeds.
  EXPECT_EQ(ai->health, 130);
  EXPECT_EQ(ai->attack_damage, 15);
  EXPECT_DOUBLE_EQ(ai->speed, 1.4);
  EXPECT_DOUBLE_EQ(ai->sprint_speed, 2.8);
  EXPECT_EQ(ai->attack_distance, 3.0);
  EXPECT_EQ(ai->perception_radius, 26.0);
  EXPECT_EQ(wave.zombies_spawned, 4);
  ASSERT_EQ(topics.count("server.new-object"), 4u);
  const auto kw = topics.of("server.new-object")[0];
  EXPECT_EQ(kw.get_object<gc::Zombie>("obj"), zombie);
  // Radius 0 makes the place predictable, so the announced location can be compared exactly.
  EXPECT_EQ(kw.get_json("location"), tessal::utils::Json::array({10.0, 0.0, 10.0}));
  EXPECT_EQ(kw.get_json("_id"), 7);
  // A failed attempt counts nothing and announces nothing.
  s.spawner->spawn_points[0].current_cooldown = 1.0;
  EXPECT_EQ(s.spawner->_spawn_zombie(wave), ZombieSpawner::SpawnOutcome::no_point_ready);
  EXPECT_EQ(wave.zombies_spawned, 4);
  EXPECT_EQ(topics.count("server.new-object"), 4u);
  // Truncation: easy wave 1 gives 48 health and 8 damage.
  Spawner easy("easy");
  easy.spawner->add_spawn_point({10.0, 0.0, 10.0}, 0.0, 0.0, 100);
  ASSERT_TRUE(easy.spawner->start_wave(1));
  ASSERT_EQ(easy.spawner->_spawn_zombie(easy.spawner->waves[0]), ZombieSpawner::SpawnOutcome::spawned);
  auto* easy_ai = gc::zombie_ai_of(*easy.factory().zombie_entities.front());
  EXPECT_EQ(easy_ai->health, 48);
  EXPECT_EQ(easy_ai->attack_damage, 8);
  EXPECT_EQ(easy.factory().hordes.front()->max_attacking_zombies, 3u);
}

// ---- Camping and the spawn choice ------------------------------------------------

TEST(Camping, AnchorsAndThresholds) {
  struct Case {
    const char* mode;
    double moved;    // distance from the anchor at the check
    double elapsed;  // seconds since the first report
    bool camping;
  };
  // A camper stays within 5 units of where the stay began, with exactly 5 counting as moved, for
  // at least 35 s in normal and 20 s in hard. Easy never reports one.
  const Case cases[] = {
      {"normal", 4.9, 35.0, true},  {"normal", 5.0, 35.0, false}, {"normal", 0.0, 34.9, false},
      {"hard", 0.0, 20.0, true},    {"hard", 0.0, 19.9, false},   {"easy", 0.0, 1000.0, false},
  };
  for (const Case& c : cases) {
    Spawner s(c.mode);
    s.spawner->update_player_positions({{10.0, 0.0, 10.0}});
    s.world.clock.advance(c.elapsed);
    s.spawner->update_player_positions({{10.0 + c.moved, 0.0, 10.0}});
    const auto campers = s.spawner->_camping_positions();
    EXPECT_EQ(!campers.empty(), c.camping) << c.mode << " " << c.moved << " " << c.elapsed;
    if (!campers.empty()) {
      // The result is the place where the stay began, not the latest report: a player who moved
      // 4.9 units is still given at x = 10.
      EXPECT_EQ(campers[0], (Position{10.0, 0.0, 10.0}));  // the anchor
    }
  }
  // A second living player restarts every stay.
  Spawner s("hard");
  s.spawner->update_player_positions({{10.0, 0.0, 10.0}});
  // 100 s is far past hard mode's 20 s, so the empty result below comes from the changed number of
  // players alone.
  s.world.clock.advance(100.0);
  s.spawner->update_player_positions({{10.0, 0.0, 10.0}, {30.0, 0.0, 10.0}});
  EXPECT_TRUE(s.spawner->_camping_positions().empty());
}

TEST(Camping, FlankDrawsAtTheBoundaryGoUniform) {
  struct Case {
    const char* mode;
    double draw;
    bool farthest;
  };
  // The draw must be strictly below the mode's chance, 0.45 in normal and 0.85 in hard, to pick
  // the farthest point; a draw equal to it goes to the uniform choice.
  for (const Case& c : {Case{"normal", 0.45, false}, Case{"normal", 0.4499, true}, Case{"hard", 0.85, false},
                        Case{"hard", 0.8499, true}}) {
    // The first number decides between flank and uniform, the second feeds the uniform pick.
    // Declared before the Spawner, which keeps a pointer to it.
    tessal_core::ScriptedRng rng({c.draw, 0.0});
    Spawner s(c.mode, &rng);
    // Two points share the greatest distance, so the test also settles the tie: the one added
    // first wins.
    for (double x : {10.0, 30.0, 30.0}) s.spawner->add_spawn_point({x, 0.0, 0.0});
    s.spawner->update_player_positions({{0.0, 0.0, 0.0}});
    // 40 s is past the camping threshold of both modes, and flanking depends on the player being
    // seen as a camper.
    s.world.clock.advance(40.0);
    s.spawner->update_player_positions({{0.0, 0.0, 0.0}});
    // Pointers into the spawner's own list, taken after the last point was added, so they stay
    // valid and can be compared by address.
    std::vector<SpawnPoint*> available;
    for (auto& p : s.spawner->spawn_points) available.push_back(&p);
    SpawnPoint& chosen = s.spawner->_choose_spawn_point(available);
    // Uniform with a draw of 0.0 takes the first; the farthest is the first at 30.
    EXPECT_EQ(&chosen, c.farthest ? &s.spawner->spawn_points[1] : &s.spawner->spawn_points[0])
        << c.mode << " " << c.draw;
  }
}

// ---- Relocation ------------------------------------------------------------------

struct Relocation : ::testing::Test {
  Spawner s{"hard"};
  // Declared after the spawner because it subscribes to that spawner's bus, and destroyed before
  // it.
  TopicRecorder moved{s.world.bus, {"server.moved_object"}};
  void SetUp() override {
    s.spawner->update_player_positions({{10.0, 0.0, 20.0}});
  }
  void start() { ASSERT_TRUE(s.spawner->start_wave(1)); }
};

TEST_F(Relocation, DestinationsBetweenTwelveAndFortyAndZombiesBeyondForty) {
  struct Case {
    double point_distance;
    double zombie_distance;
    bool relocated;
  };
  // A destination may be 12 to 40 units from the player, both ends included, while a zombie must
  // be farther than 40. Each limit is tried on both sides, with the other distance kept well
  // within its range.
  for (const Case& c : {Case{12.0, 60.0, true}, Case{40.0, 60.0, true}, Case{11.99, 60.0, false},
                        Case{40.01, 60.0, false}, Case{20.0, 40.0, false}, Case{20.0, 40.01, true}}) {
    Spawner t("hard");
    t.spawner->update_player_positions({{10.0, 0.0, 20.0}});
    t.spawner->add_spawn_point({10.0 + c.point_distance, 0.0, 20.0}, 0.0);
    ASSERT_TRUE(t.spawner->start_wave(1));
    auto zombie = t.zombie_at(10.0 + c.zombie_distance, 20.0);
    t.spawner->_relocate_distant_zombie();
    // Radius 0 puts a moved zombie exactly on the point, so comparing positions tells whether it
    // was relocated.
    const bool relocated = zombie->position == Position{10.0 + c.point_distance, 0.0, 20.0};
    EXPECT_EQ(relocated, c.relocated) << c.point_distance << " " << c.zombie_distance;
  }
}

TEST_F(Relocation, TheFarthestZombiePursuesFromTheWindowAndTheNextWaitsTheCooldown) {
  s.spawner->add_spawn_point({30.0, 0.0, 20.0}, 0.0);
  start();
  auto near = s.zombie_at(70.0, 20.0);
  auto far = s.zombie_at(80.0, 20.0);
  auto attacking = s.zombie_at(110.0, 20.0);
  // This zombie is the farthest of all, 100 units from the player, but one in the middle of an
  // attack is passed over, so the one at 70 units is taken.
  attacking->ai->is_attacking = true;
  // The zombie is already registered at the destination. The check below expects it there once, so
  // relocating must not enter it a second time.
  s.spawner->spawn_points[0].active_zombies = {far};
  s.spawner->_relocate_distant_zombie();
  EXPECT_EQ(far->position, (Position{30.0, 0.0, 20.0}));
  EXPECT_EQ(near->position, (Position{70.0, 0.0, 20.0}));
  auto* ai = gc::zombie_ai_of(*far);
  // A moved zombie is sent straight after the player: it pursues, its goal is the player's
  // position, and its stuck time starts again at zero.
  EXPECT_EQ(ai->zombie_state(), gc::ZombieState::PURSUING);
  EXPECT_EQ(ai->investigation_position, (Position{10.0, 0.0, 20.0}));
  EXPECT_EQ(ai->_stuck_time, 0.0);
  EXPECT_EQ(s.spawner->spawn_points[0].active_zombies, std::vector<std::shared_ptr<gc::Zombie>>{far});
  ASSERT_EQ(moved.count("server.moved_object"), 1u);
  EXPECT_EQ(moved.of("server.moved_object")[0].get_object<gc::Zombie>("obj"), far);
  EXPECT_TRUE(s.log->contains("Relocated distant zombie " + far->name +
                              " to window at (30.0, 0.0, 20.0) near player at (10.0, 0.0, 20.0) (hard)"));
  EXPECT_EQ(attacking->position, (Position{110.0, 0.0, 20.0}));
}

TEST_F(Relocation, TheNextRelocationWaitsTwelveSecondsInHardMode) {
  for (const auto& [gap, relocated] : {std::pair{11.99, false}, {12.0, true}}) {
    Spawner t("hard");
    t.spawner->update_player_positions({{10.0, 0.0, 20.0}});
    t.spawner->add_spawn_point({30.0, 0.0, 20.0}, 0.0);
    ASSERT_TRUE(t.spawner->start_wave(1));
    auto first = t.zombie_at(80.0, 20.0);
    auto second = t.zombie_at(70.0, 20.0);
    // Takes the zombie 70 units away first. It then stands 20 units from the player and is no
    // longer distant, which leaves the second as the sole candidate.
    t.spawner->_relocate_distant_zombie();
    ASSERT_EQ(first->position, (Position{30.0, 0.0, 20.0}));
    t.world.clock.advance(gap);
    t.spawner->_relocate_distant_zombie();
    EXPECT_EQ(second->position == (Position{30.0, 0.0, 20.0}), relocated) << gap;
  }
}

TEST_F(Relocation, PolicyByModeAndWave) {
  struct Case {
    const char* mode;
    std::int64_t wave;
    bool enabled;
  };
  // Easy does not relocate even in wave 5, normal begins with wave 3, and hard with wave 1.
  for (const Case& c : {Case{"easy", 5, false}, Case{"normal", 2, false}, Case{"normal", 3, true},
                        Case{"hard", 1, true}, Case{"hard", 0, false}}) {
    Spawner t(c.mode);
    t.spawner->add_spawn_point({30.0, 0.0, 20.0}, 0.0);
    // Wave 0 stands for no wave running. It cannot be started, so that case leaves the spawner
    // idle.
    if (c.wave > 0) {
      ASSERT_TRUE(t.spawner->start_wave(c.wave));
    }
    EXPECT_EQ(t.spawner->_relocation_enabled_for_wave(), c.enabled) << c.mode << " " << c.wave;
  }
}

TEST_F(Relocation, SearchesOnlyForADistantZombieAndAtMostOncePerSecondWhenNothingIsFound) {
  // A destination but no distant zombie: no search at all.
  s.spawner->add_spawn_point({30.0, 0.0, 20.0}, 0.0);
  start();
  // 30 units from the player, so not distant. This must be settled before any search for a
  // destination, which is the costly part.
  s.zombie_at(40.0, 20.0);
  for (int i = 0; i < 120; ++i) {
    s.world.clock.advance(kTick);
    s.spawner->_relocate_distant_zombie();
  }
  EXPECT_EQ(s.spawner->relocation_searches, 0);
  // A distant zombie but no destination: one search per second.
  Spawner t("hard");
  t.spawner->update_player_positions({{10.0, 0.0, 20.0}});
  t.spawner->add_spawn_point({12.0, 0.0, 20.0}, 0.0);  // too near to be a destination
  ASSERT_TRUE(t.spawner->start_wave(1));
  auto lost = t.zombie_at(90.0, 20.0);
  for (int i = 0; i < 120; ++i) {
    // The call comes before the clock moves, so the 120 calls cover times from 0 to just under 2
    // s: one search at the start and one about a second later.
    t.spawner->_relocate_distant_zombie();
    t.world.clock.advance(kTick);
  }
  EXPECT_EQ(t.spawner->relocation_searches, 2);
  // A search that finds nothing leaves the zombie where it was.
  EXPECT_EQ(lost->position, (Position{90.0, 0.0, 20.0}));
}

}  // namespace
}  // namespace zombie_spawner_test
}  // namespace game_server
