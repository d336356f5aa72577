// The play handlers reached through the real GameMap: its topics, its frame
// and its lifetime (the map's own test bed, a real map on a fake clock).
#include <gtest/gtest.h>

#include <thread>

#include "game_client/game_components/entities/weapons/create_weapon.hpp"
#include "game_client/game_components/maps/base/game_map_play_state.hpp"
#include "game_client/tests/map/support/map_fixture.hpp"
#include "tessal/core/output.hpp"
#include "tessal/core/output_backends.hpp"

namespace game_client::testing {
namespace {

// The handlers speak: the test keeps its speech to itself, never reaching the
// machine's speech service (which may not answer).
class SilentSpeech final : public tessal::core::output::SpeechOutput {
 public:
  void output(const std::string&, bool) override {}
};

class PlayWiringTest : public MapTest {
 protected:
  void SetUp() override {
    tessal::core::output::set_factory(
        []() -> std::unique_ptr<tessal::core::output::SpeechOutput> { return std::make_unique<SilentSpeech>(); });
    MapTest::SetUp();
    const std::uint8_t byte = 0;
    for (const char* name : {"headshot1", "headshot2", "fall_1", "fall_2", "fall_3", "en_ann_instakill",
                             "instakill_loop", "instakill_stop", "deathloop", "round_start"}) {
      manager->load_sound_from_memory(name, std::span(&byte, 1));
    }
  }
  Kwargs data(Json value) {
    Kwargs k;
    k.set("data", std::move(value));
    return k;
  }
};

TEST_F(PlayWiringTest, AKillThroughTheTopicRemovesTheZombieAndItsBodyFalls) {
  create_local(10.0, 10.0);
  add_zombie("z1", 10.0, 14.0);
  ASSERT_TRUE(game_map->get_enemy("z1"));
  publish("zombie_killed", data(Json{{"zombie", "z1"}, {"weapon", "m16"}}));
  EXPECT_FALSE(game_map->get_enemy("z1"));
  for (int i = 0; i < 50; ++i) frame();
  const auto names = started_names();
  EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.rfind("fall_", 0) == 0; }), 1);
}

TEST_F(PlayWiringTest, APowerupsEndNeverReachesTheNextScene) {
  create_local();
  publish("powerup", data(Json{{"type", "instakill"}}));
  EXPECT_TRUE(game_map->instakill);
  EXPECT_TRUE(game_map->instakill_sound) << "the map's teardown sees the loop";
  game_map.reset();  // the scene switched away
  for (int i = 0; i < 60 * 50; ++i) {
    clock.advance(1.0 / 60.0);
    scheduler.run_due();
    queue.drain();
  }
  const auto names = started_names();
  EXPECT_EQ(std::count(names.begin(), names.end(), "instakill_stop"), 0);
  EXPECT_FALSE(is_playing("instakill_loop"));
}

TEST_F(PlayWiringTest, AnAttackPublishedOnAWorkerRunsOnTheMapsThread) {
  create_local();
  add_zombie("z1", 10.0, 11.0);
  Kwargs k;
  k.set("weapon", std::static_pointer_cast<tessal::utils::Object>(
                      game_components::entities::weapons::create_weapon("manualWeapon")));
  k.set("damage", Json(25));
  k.set("manual", Json(true));
  k.set("shots", Json(1));
  std::thread worker([&] { publish("player_attack", k); });
  worker.join();
  EXPECT_TRUE(sent_of("maps.shoot").empty());
  frame();
  EXPECT_EQ(sent_of("maps.shoot").size(), 1u);
  EXPECT_EQ(sent_of("maps.attack_zombie").size(), 1u);
}

TEST_F(PlayWiringTest, DeathThroughTheTopicArmsTheCoresCountdown) {
  auto p = create_local();
  p->perk_revive = true;
  Kwargs k;
  k.set("player", Json("ana"));
  publish("die", k);
  EXPECT_EQ(sent_of("maps.die").size(), 1u);
  EXPECT_GT(game_map->death_time, 0.0) << "the core's countdown reads the map's field";
  publish("start-new-round", data(Json{{"round", 4}}));
  EXPECT_EQ(game_map->current_round, 4);
}

// A joiner's session receives the host's record before its own: the local
// player is still the record named as the session, and everything the keys
// and the server's messages do follows that one.
TEST_F(PlayWiringTest, TheOwnRecordIsTheLocalPlayerWhateverArrivesFirst) {
  game_map->create_object_data(
      Json{{"type", "player"}, {"name", "bo"}, {"character", "Brodie"}, {"position", {5.0, 0.0, 5.0}}});
  auto me = create_local(10.0, 10.0);
  auto host = game_map->get_object("bo");
  ASSERT_TRUE(me);
  ASSERT_TRUE(host);
  EXPECT_EQ(me->name, "ana");
  EXPECT_TRUE(me->is_local());
  EXPECT_FALSE(host->is_local());
  EXPECT_EQ(game_map->local_player(), me.get());

  // The walk key moves the own record and asks the server for that step.
  ASSERT_TRUE(game_map->move_player(11.0, 10.0));
  EXPECT_EQ(me->position.x, 11.0);
  EXPECT_EQ(host->position.x, 5.0);
  ASSERT_EQ(sent_of("maps.move").size(), 1u);

  // A bite that downs the host downs the host's record only, and its death
  // (which the record announces on the process's bus, handed on here) is
  // not reported as this player's.
  add_zombie("z1", 5.0, 6.0);
  publish("zombie_attack", data(Json{{"zombie", "z1"}, {"player", "bo"}, {"health", 0}}));
  EXPECT_FALSE(host->is_alive);
  EXPECT_TRUE(me->is_alive);
  Kwargs host_died;
  host_died.set("player", Json("bo"));
  publish("die", host_died);
  EXPECT_TRUE(sent_of("maps.die").empty());
  Kwargs own_death;
  own_death.set("player", Json("ana"));
  publish("die", own_death);
  ASSERT_EQ(sent_of("maps.die").size(), 1u);
  EXPECT_EQ(sent_of("maps.die")[0]["player"], "ana");
}

TEST_F(PlayWiringTest, ALostConnectionLeavesForTheMainMenu) {
  create_local();
  std::vector<std::string> scenes;
  tessal::utils::Subscription switch_listener(bus, "change-game-object", [&](const Kwargs& k) {
    scenes.push_back(k.get_string("game_object_name"));
  });
  publish("disconnected");
  EXPECT_EQ(scenes, std::vector<std::string>{"MainMenu"});
}

}  // namespace
}  // namespace game_client::testing
