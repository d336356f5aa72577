// Attacks, the hit test, auto-aim and other players' shots.
#include <gtest/gtest.h>

#include "game_client/game_components/entities/weapons/create_weapon.hpp"
#include "game_client/game_components/entities/weapons/shooting.hpp"
#include "game_client/tests/play/support/play_fixture.hpp"
#include "tessal/utils/topics.hpp"

namespace game_client::testing {
namespace {

using gc::entities::weapons::create_weapon;

// Checks how an attack becomes server messages, rumble and sound, and which zombies it hits.
// player_attack takes a bundle of keyword arguments and only posts the work, so nothing is sent
// until host->queue.drain() runs it; attack called directly acts at once. The targets come from
// check_attack_collisions, which the geometry tests also call alone. Table tests call reset() or
// remove the zombie between rows, so that no row is decided by what an earlier one left behind.
tessal::utils::Kwargs attack_args(const std::shared_ptr<gc::entities::weapons::HeldWeapon>& weapon, int damage,
                                  bool manual, int shots) {
  tessal::utils::Kwargs k;
  k.set("weapon", std::static_pointer_cast<tessal::utils::Object>(weapon));
  k.set("damage", Json(damage));
  k.set("manual", Json(manual));
  k.set("shots", Json(shots));
  return k;
}

class CombatTest : public PlayTest {};

TEST_F(CombatTest, AFirearmAsksTheServerToFireAndRumblesOnceTheQueueRuns) {
  add_local("ana", {10.0, 0.0, 10.0});
  add_zombie("z1", {10.0, 0.0, 13.0});
  auto gun = create_weapon("m1911");
  // The gun asks for 0.001 but the rumble comes out at 0.04, so a very short time is raised to
  // something that can be felt.
  gun->time_to_vibrate = 0.001;
  play->player_attack(attack_args(gun, 30, false, 1));
  EXPECT_TRUE(map->sent.empty()) << "the attack waits for the main thread";
  host->queue.drain();
  // The zombie three units ahead is not reported as hit: a firearm sends only its request to fire.
  ASSERT_EQ(actions(), std::vector<std::string>{"maps.fire_weapon"});
  EXPECT_EQ(map->sent[0]["weapon"], "m1911");
  ASSERT_EQ(host->rumbles.size(), 1u);
  EXPECT_DOUBLE_EQ(std::get<2>(host->rumbles[0]), 0.04);
}

TEST_F(CombatTest, KnifeReachIsMaxDistancePlusTwo) {
  // The limit itself counts: with a maximum distance of 4, a zombie at 6.0 is hit and one at 6.1
  // is missed.
  struct Case {
    double distance;
    bool hit;
  } cases[] = {{6.0, true}, {6.1, false}};
  for (const auto& c : cases) {
    reset();
    auto p = add_local("ana", {0.0, 0.0, 0.0});
    p->theta = 0.0;
    add_zombie("z", {0.0, 0.0, c.distance});
    auto knife = create_weapon("manualWeapon");
    play->attack(knife, 25, true, 1);
    EXPECT_EQ(sent_of("maps.attack_zombie").size(), c.hit ? 1u : 0u) << c.distance;
    // The swing is reported whether or not it hits, so the row that misses expects this message
    // too.
    EXPECT_EQ(sent_of("maps.shoot").size(), 1u);
    ASSERT_EQ(host->rumbles.size(), 1u);
    EXPECT_EQ(host->rumbles[0], std::make_tuple(0.35, 0.55, 0.08)) << "a knife names no rumble";
  }
}

TEST_F(CombatTest, TheMeleeConeHoldsItsEdgesAndClampsItsWidth) {
  // The cone is the angle allowed to each side of the facing, so 45 takes in bearings 45 and 315
  // but not 46 or 314. A negative width acts as 0 and hits only dead ahead; 200 reaches a zombie
  // directly behind.
  struct Case {
    double bearing;
    double cone;
    bool hit;
  } cases[] = {{45, 45, true},  {46, 45, false}, {315, 45, true}, {314, 45, false},
               {180, 200, true}, {0, -5, true},  {1, -5, false}};
  for (const auto& c : cases) {
    reset();
    add_local("ana", {0.0, 0.0, 0.0});
    const double rad = c.bearing * M_PI / 180.0;
    // Bearing 0 points along z and 90 along x, hence sine for x and cosine for z. At distance 3
    // each zombie is well within reach, so the angle alone decides.
    add_zombie("z", {3.0 * std::sin(rad), 0.0, 3.0 * std::cos(rad)});
    const auto hits = play->check_attack_collisions(4.0, 1, true, c.cone);
    EXPECT_EQ(hits.has_value(), c.hit) << c.bearing << " cone " << c.cone;
  }
}

TEST_F(CombatTest, MaxTargetsNamesTheNearestFirst) {
  add_local("ana", {0.0, 0.0, 0.0});
  // The zombies are added out of order, so returning them in the order of insertion would fail.
  add_zombie("far", {0.0, 0.0, 3.0});
  add_zombie("near", {0.0, 0.0, 1.0});
  add_zombie("mid", {0.0, 0.0, 2.0});
  // value_or turns "no hit" into an empty list, so a miss shows up as a failed comparison and not
  // as an exception.
  EXPECT_EQ(play->check_attack_collisions(4.0, 1, true).value_or(std::vector<std::string>{}), std::vector<std::string>{"near"});
  EXPECT_EQ(play->check_attack_collisions(4.0, 2, true).value_or(std::vector<std::string>{}), (std::vector<std::string>{"near", "mid"}));
  EXPECT_EQ(play->check_attack_collisions(4.0, 0, true).value_or(std::vector<std::string>{}), std::vector<std::string>{"near"}) << "below 1 still hits one";
  play->attack(create_weapon("manualWeapon"), 25, true, 1);
  const auto msg = sent_of("maps.attack_zombie").at(0);
  std::vector<std::string> keys;
  for (const auto& [k, v] : msg.items()) keys.push_back(k);
  // The order of the keys is checked as well as their names, so attack must keep filling the
  // message in this order.
  EXPECT_EQ(keys, (std::vector<std::string>{"action", "zombies", "damage", "player", "weapon", "points", "shots",
                                            "theta"}));
  EXPECT_EQ(msg["zombies"], Json::array({"near"}));
}

TEST_F(CombatTest, TheFirearmLineAndTheLockFallback) {
  add_local("ana", {0.0, 0.0, 0.0});
  // The first two rows bracket the sideways limit between 2.9 and 3.1, the last two the range
  // between 11.5 and 12.5, for a weapon distance of 10.
  struct Case {
    double x, z;
    bool hit;
  } cases[] = {{2.9, 5.0, true}, {3.1, 5.0, false}, {0.0, 11.5, true}, {0.0, 12.5, false}};
  for (const auto& c : cases) {
    auto z = add_zombie("z", {c.x, 0.0, c.z});
    EXPECT_EQ(play->check_attack_collisions(10.0).has_value(), c.hit) << c.x << "," << c.z;
    map->remove_entity(*z);
  }
  // Off the line but locked by auto-aim and within 25 degrees.
  auto p = host->local;
  // At x 3.2 the zombie is just outside the line, but its distance of about 9.6 is in range and
  // its bearing of about 20 degrees is under 25.
  add_zombie("locked", {3.2, 0.0, 9.0});
  EXPECT_FALSE(play->check_attack_collisions(10.0).has_value());
  // The turn is towards bearing 0, where the player already faces, so the lock is the only thing
  // that changes between the two checks.
  p->start_auto_aim_turn(0.0, std::string("locked"));
  EXPECT_EQ(play->check_attack_collisions(10.0).value_or(std::vector<std::string>{}), std::vector<std::string>{"locked"});
}

TEST_F(CombatTest, AutoAimTable) {
  // Bearings are measured from the player's whole cell to the zombie's exact place. In the first
  // row (3.9, 5.2) becomes (3, 5), the offset to (3.5, 9.0) is 0.5 and 4, and the bearing is about
  // 7. With no offset at all, as in the second row, the result is 45. Without a weapon the range
  // ends between 9.5 and 10.5, and of two zombies equally far away the first one added is chosen.
  struct Case {
    tessal::maps::Position player;
    std::vector<tessal::maps::Position> zombies;
    bool armed;
    std::optional<double> bearing;
  } cases[] = {
      {{3.9, 0.0, 5.2}, {{3.5, 0.0, 9.0}}, true, 7.0},
      {{3.9, 0.0, 5.2}, {{3.0, 0.0, 5.0}}, true, 45.0},
      {{0.0, 0.0, 0.0}, {{0.0, 0.0, 9.5}}, false, 0.0},
      {{0.0, 0.0, 0.0}, {{0.0, 0.0, 10.5}}, false, std::nullopt},
      {{0.0, 0.0, 0.0}, {}, true, std::nullopt},
      {{0.0, 0.0, 0.0}, {{0.0, 0.0, -3.0}, {3.0, 0.0, 0.0}}, true, 180.0},
  };
  for (const auto& c : cases) {
    reset();
    auto p = add_local("ana", c.player);
    if (!c.armed) p->weapons.clear();
    int n = 0;
    for (const auto& z : c.zombies) add_zombie("z" + std::to_string(n++), z);
    play->auto_aiming();
    EXPECT_EQ(p->_auto_aim_target_theta, c.bearing);
  }
}

TEST_F(CombatTest, OtherPlayersShotsAreHeardAtThemWithTheirVariants) {
  add_local("ana", {0.0, 0.0, 0.0});
  add_other("Bo", {5.0, 0.0, 6.0});
  // A draw of 0.0 picks the first variant and 0.99 the last, which fixes both ends of each range.
  // The player joined as "Bo" and the message says "bo", so the lookup ignores case.
  struct Case {
    const char* weapon;
    double draw;  // the generator's next value; none for the knife, which draws nothing
    const char* sound;
  } cases[] = {{"knife", -1.0, "turnaround"},   {"sword", 0.0, "sword_turnaround1"},
               {"sword", 0.99, "sword_turnaround4"}, {"m16", 0.0, "m16_shot1"},
               {"m16", 0.99, "m16_shot5"},      {"corvane", 0.99, "corvane_shot3"},
               {"m1911", 0.0, "m1911_shot0"}};
  for (const auto& c : cases) {
    if (c.draw >= 0.0) rng.push(c.draw);
    play->shoot_player(Json{{"player", "bo"}, {"weapon", c.weapon}});
    const auto last = played().back();
    EXPECT_EQ(last.name, c.sound);
    EXPECT_TRUE(last.is_3d);
    EXPECT_DOUBLE_EQ(last.x, 5.0);
  }
  // The number of sounds is compared because a repeated shot would leave the last name unchanged.
  const auto before = played().size();
  play->shoot_player(Json{{"player", "ana"}, {"weapon", "m16"}});
  play->shoot_player(Json{{"weapon", "m16"}});
  EXPECT_EQ(played().size(), before) << "the local shot and a shot without a shooter are not played here";
}

TEST_F(CombatTest, ZombieRelaysSendOnlyForTheLocalVictim) {
  add_local("ana", {0.0, 0.0, 0.0});
  play->zombie_is_attacking("z1", "bo");
  play->zombie_is_attacking("z1", "ana");
  // A sprint names no victim and is passed on without that check.
  play->zombie_sprint("z2");
  EXPECT_EQ(actions(), (std::vector<std::string>{"maps.zombie_attack", "maps.zombie_sprint"}));
}

}  // namespace
}  // namespace game_client::testing
