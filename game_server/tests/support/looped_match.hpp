// The stage of the thread tests that work on a match from other threads while
// its real enemy loop ticks: a 60 by 40 match map on a thread registry of its
// own, its walkable areas (the first enabled), windows every 10 units along a
// row, hard zombies and four players p0..p3 on the row z = 20; and the end
// every such test shares: the last human leaves, the loop ends the match by
// itself, and nothing of it failed.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game_server/game_components/map_objects.hpp"
#include "match_fixture.hpp"
#include "tessal/utils/threading_utils.hpp"

namespace game_server::testing {

struct MatchStage {
  std::int64_t id = 0;
  std::vector<game_components::WalkableArea> areas;
  // Windows at x = 5, 15, ..., 55 on this row; those east of `second_area_x`
  // open into the second area.
  int window_row = 1;
  double second_area_x = 60.0;
  // Player i stands at (first_player_x + i * player_spacing, 20).
  double first_player_x = 10.0;
  double player_spacing = 10.0;
};

class LoopedMatch {
 public:
  // How long the loop may take to end the match once its last human left.
  static constexpr double kLoopEndWait = 10.0;

  explicit LoopedMatch(const MatchStage& stage) {
    auto services = world.services();
    services.threads = &threads;
    map = std::make_shared<TestMap>(60.0, 40.0, services);
    map->id = stage.id;
    map->set_area_table(stage.areas);
    map->enabled_areas = {stage.areas.front().id};
    for (int x = 5; x <= 55; x += 10) {
      const auto& area = x < stage.second_area_x ? stage.areas.front() : stage.areas.at(1);
      map->add_window(x, stage.window_row, 60, area.id);
    }
    map->initialize_ai_system("hard");
    for (int i = 0; i < 4; ++i) {
      people.push_back(
          join(*map, "p" + std::to_string(i), {stage.first_player_x + i * stage.player_spacing, 0.0, 20.0}));
    }
  }

  // `last_checks` under the match's lock, then the last human leaves: the
  // loop ends the match by itself, everything stops, and no tick failed.
  void end_with_the_last_human_leaving(const std::function<void()>& last_checks) {
    {
      auto lock = map->lock();
      last_checks();
      map->players.clear();
    }
    const double until = tessal_core::system_clock().monotonic() + kLoopEndWait;
    while (map->enemy_loop_running() && tessal_core::system_clock().monotonic() < until)
      std::this_thread::yield();
    EXPECT_FALSE(map->enemy_loop_running());
    EXPECT_FALSE(map->running);
    map->stop_enemy_loop();
    world.timers.stop();
    threads.shutdown();
    EXPECT_EQ(map->tick_errors(), 0);
  }

  MatchWorld world;
  tessal::utils::ThreadRegistry threads;
  std::shared_ptr<TestMap> map;
  std::vector<std::shared_ptr<TestParticipant>> people;
};

}  // namespace game_server::testing
