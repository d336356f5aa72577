// Attacks published from a worker while the main thread runs frames: the
// listener only copies and posts; every hit test and send happens on the
// main thread, which alone moves and removes zombies.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "game_client/game_components/entities/weapons/create_weapon.hpp"
#include "game_client/tests/play/support/play_fixture.hpp"
#include "tessal/utils/topics.hpp"

namespace game_client::testing {
namespace {

class PlayThreadsTest : public PlayTest {};

TEST_F(PlayThreadsTest, AttacksPublishedFromAWorkerDuringFrames) {
  tessal::utils::TopicBus bus;
  auto p = add_local("ana", {0.0, 0.0, 0.0});
  for (int i = 0; i < 8; ++i) add_zombie("z" + std::to_string(i), {0.0, 0.0, 1.0 + i});
  tessal::utils::Subscription attack(bus, "player_attack", [this](const tessal::utils::Kwargs& k) { play->player_attack(k); });
  tessal::utils::Subscription low(bus, "low_ammo", [this](const tessal::utils::Kwargs&) { play->low_ammo(); });
  auto knife = gc::entities::weapons::create_weapon("manualWeapon");
  constexpr int kAttacks = 200;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < kAttacks; ++i) {
      tessal::utils::Kwargs k;
      k.set("weapon", std::static_pointer_cast<tessal::utils::Object>(knife));
      k.set("damage", Json(25));
      k.set("manual", Json(true));
      k.set("shots", Json(1));
      bus.publish("player_attack", k);
      bus.publish("low_ammo", {});
    }
    done = true;
  });
  int moved = 0;
  while (!done) {
    // The main thread moves zombies while the worker publishes.
    for (const auto& z : *map->get_entities_by_tag("enemy")) {
      map->update_entity_position(z, {0.0, 0.0, 1.0 + (moved++ % 5)});
    }
    frame();
  }
  worker.join();
  frame();
  EXPECT_EQ(sent_of("maps.shoot").size(), static_cast<std::size_t>(kAttacks));
  EXPECT_EQ(sent_of("maps.attack_zombie").size(), static_cast<std::size_t>(kAttacks));
  EXPECT_EQ(sent_of("maps.ammo_low").size(), static_cast<std::size_t>(kAttacks));
  (void)p;
}

}  // namespace
}  // namespace game_client::testing
