// A headless match on Velvet Reel with the real loop and the real clock, the
// way a running server drives it: one human in the foyer, the first wave
// spawning at the windows and chasing him. For about 10.5 s it checks the
// snapshot rhythm and sizes, the AI heartbeat, the per-second performance
// report, and that the loop stops and its thread is joined when the last
// human leaves.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "game_server/config.hpp"
#include "game_server/game_components/zombie_factory.hpp"
#include "game_server/game_components/zombie_spawner.hpp"
#include "game_server/maps/vrl.hpp"
#include "support/log_capture.hpp"
#include "support/match_fixture.hpp"
#include "tessal/utils/threading_utils.hpp"
#include "tessal/utils/wire.hpp"

namespace game_server {
namespace {

using tessal::utils::Json;

// Long enough for a second heartbeat (10 s after the first tick).
constexpr double kRunSeconds = 10.5;

TEST(MatchHeadless, VelvetReelOnTheRealLoopAndClock) {
  testing::LogCapture log;
  config::install_for_tests(Json{{"performance_debug", true}});
  tessal::utils::TopicBus bus;
  tessal::utils::ThreadRegistry threads;
  auto& clock = tessal_core::system_clock();
  game_components::MapServices services;
  services.bus = &bus;
  services.threads = &threads;
  auto map = std::make_shared<maps::VelvetReel>("normal", services);
  config::install_for_tests(Json{{"performance_debug", false}});
  map->id = std::int64_t{2};

  std::mutex mutex;
  std::vector<double> snapshot_times;
  std::vector<std::size_t> packet_sizes;
  // What the server core does with the notices: queue zombie moves.
  tessal::utils::Subscription relay(bus, "server.moved_object", [&](const tessal::utils::Kwargs& kw) {
    if (auto obj = kw.get_object<tessal::maps::Entity>("obj")) map->queue_zombie_movement(obj->name, obj->position);
  });
  tessal::utils::Subscription snapshots(bus, "server.zombie_movement_snapshots", [&](const tessal::utils::Kwargs& kw) {
    std::lock_guard lock(mutex);
    // The flush's own clock reading (it has just set the next due time).
    snapshot_times.push_back(map->_next_zombie_movement_snapshot -
                             game_components::ZOMBIE_MOVEMENT_SNAPSHOT_INTERVAL);
    for (const auto& packet : kw.get_json("packets")) packet_sizes.push_back(tessal::utils::wire::dump(packet).size());
  });

  auto human = testing::join(*map, "ana", {10.0, 0.0, 10.0});
  {
    auto lock = map->lock();
    ASSERT_TRUE(map->zombie_spawner);
    ASSERT_FALSE(map->zombie_spawner->spawn_points.empty());
    map->zombie_spawner->start_wave(3);
  }
  const double started = clock.monotonic();
  game_components::Map::start_enemy_loop(map);
  clock.sleep_for(kRunSeconds);
  {
    auto lock = map->lock();
    map->remove_player(*human);
  }
  const double until = clock.monotonic() + 5.0;
  while (map->enemy_loop_running() && clock.monotonic() < until) clock.sleep_for(0.01);
  EXPECT_FALSE(map->enemy_loop_running());
  EXPECT_FALSE(map->running);
  threads.shutdown();

  std::lock_guard lock(mutex);
  ASSERT_GE(snapshot_times.size(), 10u) << "zombies spawned and moved";
  for (std::size_t i = 1; i < snapshot_times.size(); ++i) {
    EXPECT_GE(snapshot_times[i] - snapshot_times[i - 1], 0.5 - 1e-9);
  }
  for (auto size : packet_sizes) EXPECT_LE(size, game_components::ZOMBIE_MOVEMENT_SNAPSHOT_BYTES);
  EXPECT_EQ(log->count("AI heartbeat map=2"), 2u);
  const auto reports = log->count("PERF_SERVER map=2 round=0 players=1");
  EXPECT_GE(reports, static_cast<std::size_t>(kRunSeconds) - 1);
  EXPECT_LE(reports, static_cast<std::size_t>(kRunSeconds) + 2);
  EXPECT_TRUE(log->contains("Game stopped - no players"));
  EXPECT_EQ(map->tick_errors(), 0);
  config::install_for_tests(std::nullopt);
  (void)started;
}

}  // namespace
}  // namespace game_server
