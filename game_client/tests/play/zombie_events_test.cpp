// Hits, kills, body falls, bites, voice lines and the ammunition warnings.
#include <gtest/gtest.h>

#include "game_client/tests/play/support/play_fixture.hpp"

namespace game_client::testing {
namespace {

// Calls the zombie and ammunition handlers directly and checks the sounds, rumbles, health, facing
// and messages that follow. Positions are chosen so that the expected place or bearing can be read
// from them. Random draws that matter are pushed beforehand, and delayed effects need run_for or a
// drained queue before they show.
class ZombieEventsTest : public PlayTest {};

TEST_F(ZombieEventsTest, HitSoundsByWeaponAndTheShootersRumble) {
  add_local("ana", {0.0, 0.0, 0.0});
  auto z = add_zombie("z1", {3.0, 0.0, 4.0});
  // rumbles is a running total: 1 after ana's knife, still 1 after bo's sword, 2 after ana's m16.
  // Only hits by the local player shake the controller.
  struct Case {
    const char* weapon;
    const char* player;
    const char* sound;
    std::size_t rumbles;
  } cases[] = {{"knife", "ana", "knife_hit1", 1}, {"sword", "bo", "sword_hit1", 1}, {"m16", "ana", "bulletImpact", 2}};
  for (const auto& c : cases) {
    play->zombie_damaged(Json{{"zombie", "z1"}, {"value", 40}, {"weapon", c.weapon}, {"player", c.player}});
    EXPECT_EQ(played().back().name, c.sound);
    EXPECT_DOUBLE_EQ(played().back().x, 3.0);
    EXPECT_EQ(host->rumbles.size(), c.rumbles);
  }
  // The reported value is the health left, not the damage: three reports of 40 leave 40.
  EXPECT_EQ(z->health, 40);
  EXPECT_EQ(host->rumbles[0], std::make_tuple(0.65, 0.8, 0.07));
}

TEST_F(ZombieEventsTest, AKillRemovesTheZombieAtOnceAndTheBodyFallsWithinItsWindow) {
  struct Case {
    double distance;
    bool falls;
  } cases[] = {{20.0, true}, {20.01, false}};
  for (const auto& c : cases) {
    reset();
    add_local("ana", {0.0, 0.0, 0.0});
    // The zombie is 5 units up to show that height is left out of the distance. With it, the first
    // row would measure about 20.6 and miss the limit of 20, which itself still counts as near.
    add_zombie("z1", {0.0, 5.0, c.distance});
    // The handler draws these in the order they are pushed, so swapping them would change the
    // delay.
    rng.push(0.5);  // the fall's delay: 0.5 s
    rng.push(0.0);  // the kill sound's variant
    play->zombie_killed(Json{{"zombie", "z1"}, {"weapon", "sword"}});
    EXPECT_EQ(play->get_enemy("z1"), nullptr);
    EXPECT_EQ(played().back().name, "headshot1") << "a sword kill is a headshot";
    const auto before = played().size();
    // The two runs stand either side of the 0.5 s delay: nothing new at 0.49, the fall by 0.52.
    run_for(0.49);
    EXPECT_EQ(played().size(), before);
    run_for(0.03);
    const auto names = played_names();
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.rfind("fall_", 0) == 0; }),
              c.falls ? 1 : 0)
        << c.distance;
  }
  // A damage report after the kill finds nothing.
  play->zombie_damaged(Json{{"zombie", "z1"}, {"value", 1}, {"weapon", "m16"}});
  EXPECT_TRUE(host->rumbles.empty());
}

TEST_F(ZombieEventsTest, ABiteTurnsTheLocalVictimThroughTheFacingSetter) {
  auto p = add_local("ana", {0.0, 0.0, 0.0});
  add_zombie("z1", {-3.0, 0.0, 0.0});
  // The victim's name is matched without regard to case.
  play->zombie_attack(Json{{"zombie", "z1"}, {"player", "ANA"}, {"health", 0}});
  EXPECT_FALSE(p->is_alive) << "a fatal bite still turns the player";
  // Seen from ana, the zombie lies straight along negative x, which is given as 270 and not as
  // -90.
  EXPECT_DOUBLE_EQ(p->theta, 270.0);
  const auto facing = sent_of("maps.set_facing");
  ASSERT_EQ(facing.size(), 1u) << "the server hears the new facing";
  // A bite by a zombie this client no longer knows: health only, no turn.
  p->theta = 10.0;
  play->zombie_attack(Json{{"zombie", "gone"}, {"player", "ana"}, {"health", 30}});
  EXPECT_EQ(p->health, 30);
  EXPECT_DOUBLE_EQ(p->theta, 10.0);
  // Malformed reports change nothing.
  play->zombie_attack(Json{{"zombie", "z1"}, {"player", "ana"}, {"health", "12"}});
  EXPECT_EQ(p->health, 30);
}

TEST_F(ZombieEventsTest, ABiteFromThePlayersOwnSpotLeavesTheFacingAsItWas) {
  auto p = add_local("ana", {2.0, 0.0, 5.0});
  add_zombie("z1", {2.0, 1.0, 5.0});  // above or below counts as the same spot on the ground
  // A facing other than 0, so that a turn to the 0 that atan2(0, 0) gives would be noticed.
  p->theta = 180.0;
  play->zombie_attack(Json{{"zombie", "z1"}, {"player", "ana"}, {"health", 70}});
  EXPECT_EQ(p->health, 70);
  EXPECT_DOUBLE_EQ(p->theta, 180.0) << "no bearing from a zero vector";
  EXPECT_TRUE(sent_of("maps.set_facing").empty());
}

TEST_F(ZombieEventsTest, AmmunitionWarningsAreSentFromTheMainThread) {
  add_local("ana", {0.0, 0.0, 0.0});
  play->low_ammo();
  play->low_ammo();
  play->out_of_ammo();
  EXPECT_TRUE(map->sent.empty());
  // Draining runs the posted sends in order without moving the clock; the two low warnings are not
  // merged.
  host->queue.drain();
  EXPECT_EQ(actions(), (std::vector<std::string>{"maps.ammo_low", "maps.ammo_low", "maps.ammo_out"}));
  EXPECT_EQ(map->sent[0]["name"], "ana");
}

}  // namespace
}  // namespace game_client::testing
