// Nothing of the play runs once it is gone: every kind of delayed entry and
// posted attack, pending when the play (or its whole map) goes, stays silent.
#include <gtest/gtest.h>

#include "game_client/game_components/entities/weapons/create_weapon.hpp"
#include "game_client/tests/play/support/play_fixture.hpp"
#include "game_client/vadavoru.hpp"

namespace game_client::testing {
namespace {

class LifetimeTest : public PlayTest {
 protected:
  // Starts one of each delayed entry.
  void start_everything() {
    add_local("ana", {0.0, 0.0, 0.0});
    add_zombie("z1", {1.0, 0.0, 1.0});
    play->zombie_killed(Json{{"zombie", "z1"}, {"weapon", "m16"}});  // body fall
    play->box_location(Json{{"position", {0.0, 0.0, 0.0}}, {"sound", false}});
    play->weapon_from_box(Json{{"weapon", "m16"}, {"value", 30}});   // box chain
    play->block_box();                                              // departure
    play->powerup(Json{{"type", "instakill"}});                      // voice and end
    play->powerup(Json{{"type", "doublepoints"}});
    play->powerup(Json{{"type", "firesale"}});
    play->start_scene();                                            // intro
    play->_on_exit();                                               // exit pause
    tessal::utils::Kwargs k;
    k.set("weapon", std::static_pointer_cast<tessal::utils::Object>(gc::entities::weapons::create_weapon("manualWeapon")));
    k.set("manual", Json(true));
    play->player_attack(k);  // posted
    play->low_ammo();
    engine->clear_calls();
    map->sent.clear();
    host->events.clear();
  }
};

TEST_F(LifetimeTest, APlayGoneBeforeItsMapsTimersLeavesEveryEntrySilent) {
  start_everything();
  ASSERT_GT(map->scheduler.pending(), 0u);
  play.reset();
  for (int i = 0; i < 60 * 50; ++i) {
    frame();
    finish("box_open");
    finish("box_music");
    finish("box_close");
    finish("box_poof");
    finish("box_spin");
  }
  EXPECT_TRUE(map->sent.empty());
  EXPECT_TRUE(host->events.empty());
  for (const auto& line : engine->calls()) {
    // The box's own spin belongs to the box, a world object of the map that still lives.
    if (line.find("box_music") != std::string::npos || line.find("box_close") != std::string::npos) continue;
    EXPECT_TRUE(line.rfind("play", 0) != 0) << line;
  }
}

TEST_F(LifetimeTest, AMapGoneWithItsEntriesPendingRunsNone) {
  start_everything();
  play.reset();
  map.reset();  // its timers cancel every entry with it
  for (int i = 0; i < 60 * 50; ++i) {
    clock.advance(1.0 / 60.0);
    host->queue.drain();
    vadavoru::gamecontroller().scheduler().run_due();
  }
  for (const auto& line : engine->calls()) {
    EXPECT_TRUE(line.rfind("play", 0) != 0) << line;
  }
  map = std::make_unique<WorldMapStandIn>(clock);  // for TearDown's order
}

}  // namespace
}  // namespace game_client::testing
