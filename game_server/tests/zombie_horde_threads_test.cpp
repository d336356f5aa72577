// Players' shots kill horde members from the network thread while the enemy
// loop ticks four hordes, their tactics managers and the agents; both hold
// the match's mutex. No horde update, tactic or slot ever sees a dead member.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "game_server/game_components/players.hpp"
#include "game_server/tests/support/horde_world.hpp"

namespace game_server::testing {
namespace {

// Two threads contend for one map mutex, the loop holding it for a whole tick and the network
// thread for a single shot, so kills land between ticks and never inside one. The loop only counts
// dead members it meets; the main thread judges the count after both joins.
TEST(ZombieHordeThreads, ShotsKillMembersWhileTheLoopTicksFourHordes) {
  HordeWorld hw;
  auto shooter = hw.world.add_player("alice", {60, 0, 60});
  auto other = hw.world.add_player("bob", {70, 0, 62});
  std::vector<std::shared_ptr<gc::ZombieHorde>> hordes;
  std::vector<std::shared_ptr<gc::TacticsManager>> managers;
  std::vector<std::shared_ptr<gc::Zombie>> records;
  for (int h = 0; h < 4; ++h) {
    gc::HordeSettings settings;
    settings.max_size = 6;
    hordes.push_back(hw.horde(settings));
    managers.push_back(gc::create_tactics_manager());
    std::vector<Position> points;
    // Horde 1's member 2 stands at (52, 0, 42): each horde is a diagonal row, 10 further east than
    // the last.
    for (int i = 0; i < 6; ++i) points.push_back({40.0 + h * 10.0 + i, 0, 40.0 + i});
    for (const auto& agent : hw.members(*hordes.back(), points)) {
      records.push_back(std::dynamic_pointer_cast<gc::Zombie>(agent->entity()));
    }
  }

  std::atomic<bool> done{false};
  std::atomic<int> dead_seen{0};
  std::thread loop([&] {
    for (int tick = 0; tick < 900 && !done; ++tick) {
      auto lock = hw.world.map.lock();
      for (std::size_t h = 0; h < hordes.size(); ++h) {
        hordes[h]->update(ZombieWorld::kStep);
        // Checked right after the update, which must already have dropped whoever was shot since
        // the previous tick, and before the tactics manager gets the horde.
        for (gc::ZombieAI* member : hordes[h]->zombies) {
          if (gc::zombie_is_dead(*member->entity())) ++dead_seen;
        }
        for (gc::ZombieAI* member : hordes[h]->currently_attacking) {
          if (gc::zombie_is_dead(*member->entity())) ++dead_seen;
        }
        managers[h]->update(*hordes[h], ZombieWorld::kStep);
      }
      hw.world.tick();
    }
  });
  std::thread network([&] {
    for (int shot = 0; shot < 2000; ++shot) {
      auto lock = hw.world.map.lock();
      // Round robin over 24 records: each takes at least 83 shots, 581 damage in all.
      auto& record = records[static_cast<std::size_t>(shot) % records.size()];
      record->hurt(7, shot % 2 == 0 ? *shooter : *other, "m1911");
    }
  });
  network.join();
  // Ends the loop early if it still has ticks left of its 900.
  done = true;
  loop.join();

  EXPECT_EQ(dead_seen.load(), 0);
  auto lock = hw.world.map.lock();
  for (const auto& horde : hordes) {
    // The last shots may have landed after the loop's final tick, so one more update clears those
    // dead first.
    horde->update(ZombieWorld::kStep);
    for (gc::ZombieAI* member : horde->zombies) EXPECT_FALSE(gc::zombie_is_dead(*member->entity()));
  }
}

}  // namespace
}  // namespace game_server::testing
