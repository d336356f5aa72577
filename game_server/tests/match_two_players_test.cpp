// Two players on a real Velvet Reel match (the server on the fake clock, real
// loopback clients): what one may do is judged from his own record and the
// match's own geometry. Walls and closed doors stop steps, shots and strikes;
// a downed player acts in nothing but his revival; a revive arms the record
// with the weapon it names; whoever leaves, the match can still end.
//
// The map: the foyer (x 0-20) is open; the wall x = 20 parts it from Screen
// One, with door D1 closing the gap z 7.5-12.5.
#include <gtest/gtest.h>

#include <cmath>

#include "game_server/game_components/economy.hpp"
#include "game_server/game_components/map_objects.hpp"
#include "game_server/game_components/weapons.hpp"
#include "support/action_fixture.hpp"
#include "tessal/utils/pycompat.hpp"

namespace game_server::testing {
namespace match_two_players_test {
namespace {

// Long enough between two steps that the speed check allows any step here.
constexpr double kPauseBetweenSteps = 0.5;

class TwoPlayers : public ActionFixture {
 protected:
  void SetUp() override {
    ann = sign_in("ann");
    bob = sign_in("bob");
    map = running_match({&ann, &bob});
    ASSERT_TRUE(map);
    place(map, ann, {10.0, 0.0, 10.0});
    place(map, bob, {12.0, 0.0, 10.0});
  }
  // Ann's step to (x, z); true when the server took it.
  bool step(double x, double z) {
    clock.advance(kPauseBetweenSteps);
    act(ann, "maps.move_object", Json{{"position", {x, 0.0, z}}});
    const auto& at = ann.record()->position;
    return at.x == x && at.z == z;
  }
  std::shared_ptr<tessal::maps::Door2D> door_at(double x, double z) {
    for (const auto& entity : map->door_entities) {
      auto door = std::dynamic_pointer_cast<tessal::maps::Door2D>(entity);
      if (door && door->position.x == x && door->position.z == z) return door;
    }
    return nullptr;
  }
  Seat ann, bob;
  MapPtr map;
};

TEST_F(TwoPlayers, StepsStopAtWallsAndClosedDoorsAndPassOpenOnes) {
  struct Case {
    const char* what;
    Position from;  // reached by an accepted step of one unit
    Position to;    // 1.5 units on
    bool accepted;
  };
  const std::vector<Case> cases{
      {"through the wall beside D1", {19.5, 0.0, 15.0}, {21.0, 0.0, 15.0}, false},
      {"through the closed door D1", {19.5, 0.0, 10.0}, {21.0, 0.0, 10.0}, false},
      {"along the wall, in the foyer", {19.5, 0.0, 15.0}, {19.5, 0.0, 16.5}, true},
  };
  for (const auto& c : cases) {
    place(map, ann, {c.from.x - 1.0, 0.0, c.from.z});
    ASSERT_TRUE(step(c.from.x, c.from.z)) << c.what;
    EXPECT_EQ(step(c.to.x, c.to.z), c.accepted) << c.what;
  }
  // Once D1 is open its doorway is walked through.
  auto d1 = door_at(20.0, 10.0);
  ASSERT_TRUE(d1);
  {
    auto lock = map->lock();
    d1->open();
  }
  place(map, ann, {18.5, 0.0, 10.0});
  ASSERT_TRUE(step(19.5, 10.0));
  EXPECT_TRUE(step(21.0, 10.0)) << "through the open door D1";
}

TEST_F(TwoPlayers, ShotsAndStrikesHitOnlyZombiesInSight) {
  auto& me = *ann.record();
  me.weapons.push_back("ak47");
  game_components::ensure_weapon_state(me, "ak47");
  place(map, ann, {19.0, 0.0, 15.0});
  struct Case {
    const char* what;
    const char* action;
    Json data;
    Position zombie;
    bool hit;
  };
  const std::vector<Case> cases{
      {"a shot through the wall", "maps.fire_weapon", {{"weapon", "ak47"}}, {23.0, 0.0, 15.0}, false},
      {"a strike through the wall", "maps.attack_zombie", {{"weapon", "knife"}}, {21.0, 0.0, 15.0}, false},
      {"a shot through the closed door", "maps.fire_weapon", {{"weapon", "ak47"}}, {23.0, 0.0, 10.0}, false},
      {"a shot in the open", "maps.fire_weapon", {{"weapon", "ak47"}}, {15.0, 0.0, 15.0}, true},
      {"a strike in the open", "maps.attack_zombie", {{"weapon", "knife"}}, {17.0, 0.0, 15.0}, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "zombie_sight_" + std::to_string(++n);
    auto z = zombie(map, name, c.zombie, 1000);
    const double dx = c.zombie.x - me.position.x;
    const double dz = c.zombie.z - me.position.z;
    const double theta = tessal::utils::floor_mod(std::atan2(dx, dz) * 180.0 / M_PI, 360.0);
    act(ann, "maps.set_facing", Json{{"theta", theta}});
    Json data = c.data;
    data["zombies"] = Json::array({name});
    data["theta"] = theta;
    clock.advance(1.0);
    act(ann, c.action, data);
    EXPECT_EQ(z->health < 1000, c.hit) << c.what;
    auto lock = map->lock();
    map->remove_entity(*z);
  }
}

TEST_F(TwoPlayers, AWaitingMembersDoorNeverChargesHisLobbyRecord) {
  Seat cid = sign_in("cid");
  Seat dee = sign_in("dee");
  contents::maps::create_map(*cid.channel, Json::object());
  const auto id = cid.channel->map_id();
  ASSERT_TRUE(id);
  contents::safezone::connect_to_map(*dee.channel, Json{{"id", Json(std::get<std::int64_t>(*id))}});
  for (const Seat* s : {&cid, &dee}) {
    // Still the lobby's record, standing (as the lobby may have it) by
    // where D1 will be.
    auto record = s->record();
    ASSERT_TRUE(record);
    ASSERT_NE(record->match(), h.server->find_map(*id).get());
    record->points = 5000;
    record->position = {19.0, 0.0, 10.0};
    s->channel->cmd_open_door(Json{{"position", {20.0, 0.0, 10.0}}});
    EXPECT_EQ(record->points, 5000) << s->channel->display_name();
  }
}

TEST_F(TwoPlayers, ADownedPlayerNeitherStepsFiresBuysNorPicksUp) {
  auto& me = *ann.record();
  me.points = 10000;
  place(map, ann, {2.0, 0.0, 19.0});  // by the foyer's m14
  act(ann, "maps.die");
  ASSERT_FALSE(me.is_alive);
  EXPECT_FALSE(step(2.0, 20.0)) << "step";
  act(ann, "maps.set_facing", Json{{"theta", 0}});
  auto z = zombie(map, "zombie_down", {2.0, 0.0, 23.0}, 1000);
  clock.advance(1.0);
  act(ann, "maps.fire_weapon", Json{{"weapon", "m1911"}});
  EXPECT_EQ(me.weapon_states.at("m1911").magazine, 8) << "shot";
  EXPECT_EQ(z->health, 1000) << "shot";
  act(ann, "maps.attack_zombie", Json{{"weapon", "knife"}, {"zombies", {"zombie_down"}}});
  EXPECT_EQ(z->health, 1000) << "strike";
  act(ann, "maps.weapon_from_wall", Json{{"weapon", "m14"}});
  EXPECT_EQ(me.points, 10000) << "purchase";
  EXPECT_EQ(me.weapons, (std::vector<std::string>{"knife", "m1911"})) << "purchase";
}

TEST_F(TwoPlayers, TheBoxWeaponIsTakenOnlyNearTheBox) {
  auto& me = *ann.record();
  const Position box = map->box_location;
  place(map, ann, {box.x + 1.0, 0.0, box.z});
  me.points = 950;
  act(ann, "maps.use_box");
  const auto offered = map->offered_box_weapon("ann");
  ASSERT_TRUE(offered);
  // 15 units from the box, claiming the weapon at its own feet: refused.
  const Position far{box.x + 9.0, 0.0, box.z + 12.0};
  place(map, ann, far);
  act(ann, "maps.take_object", Json{{"position", {far.x, 0, far.z}}, {"boxed", true}, {"weapon", *offered}});
  EXPECT_EQ(me.weapons.size(), 2u);
  // Where the client lays it, 10 units north of the box: taken.
  const Position laid{box.x, 0.0, box.z + 10.0};
  place(map, ann, laid);
  act(ann, "maps.take_object", Json{{"position", {laid.x, 0, laid.z}}, {"boxed", true}, {"weapon", *offered}});
  EXPECT_EQ(me.weapons.back(), *offered);
}

TEST_F(TwoPlayers, ASustainedWalkIsHeldToTheSpeed) {
  place(map, ann, {10.0, 0.0, 1.0});
  ASSERT_TRUE(step(10.0, 2.0));
  int accepted = 0;
  double z = 2.0;
  for (int i = 0; i < 24; ++i) {
    z += 1.5;
    clock.advance(0.22);
    act(ann, "maps.move_object", Json{{"position", {10.0, 0.0, z}}});
    if (ann.record()->position.z == z) ++accepted;
  }
  // 1.5 units every 0.22 s is 6.8 units a second.
  EXPECT_LT(accepted, 24);
  EXPECT_LT(ann.record()->position.z, z);
}

TEST_F(TwoPlayers, AFloodOfSprintReportsReachesATeammateAsAFewSounds) {
  zombie(map, "zombie_sprinter", {5.0, 0.0, 5.0});
  for (int i = 0; i < 300; ++i) {
    clock.advance(1.0 / 300.0);
    act(ann, "maps.zombie_sprint", Json{{"zombie", "zombie_sprinter"}});
  }
  settle(bob);
  EXPECT_LE(bob.client->of("play_zombie_sound").size(), 2u);
  EXPECT_GE(bob.client->of("play_zombie_sound").size(), 1u);
}

TEST_F(TwoPlayers, ARevivedPlayerHoldsAndFiresTheWeaponTheReviveNames) {
  auto& down = *bob.record();
  act(bob, "maps.die");
  ASSERT_FALSE(down.is_alive);
  place(map, ann, {12.0, 0.0, 11.0});
  act(ann, "maps.revive");
  ASSERT_TRUE(down.is_alive);
  settle(bob);
  const auto revives = bob.client->of("revive");
  ASSERT_EQ(revives.size(), 1u);
  const std::string weapon = revives[0]["weapon"];
  EXPECT_EQ(down.weapons, (std::vector<std::string>{"knife", weapon}));
  const Json& profile = game_components::weapon_info()[weapon];
  const game_components::AmmoState full{game_components::profile_int(profile, "magazine", -1),
                                        game_components::profile_int(profile, "reserve", -1)};
  ASSERT_TRUE(down.weapon_states.contains(weapon));
  EXPECT_EQ(down.weapon_states.at(weapon), full);
  const auto states = bob.client->of("weapon_state");
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back()["weapon"], weapon);
  EXPECT_EQ(states.back()["magazine"], full.magazine);
  EXPECT_EQ(states.back()["reserve"], full.reserve);

  clock.advance(1.0);
  act(bob, "maps.fire_weapon", Json{{"weapon", weapon}});
  EXPECT_LT(down.weapon_states.at(weapon).magazine, full.magazine) << "the shot was taken";
  settle(ann);
  const auto shots = ann.client->of("shoot");
  ASSERT_FALSE(shots.empty());
  EXPECT_EQ(shots.back(), (Json{{"action", "shoot"}, {"player", "bob"}, {"weapon", weapon}}));
}

// A downed player whose teammate goes hears the game over at once, however
// the teammate goes.
TEST_F(TwoPlayers, EveryDepartureFromARunningMatchRunsTheGameOverTest) {
  for (const char* how : {"leave", "close"}) {
    SCOPED_TRACE(how);
    Seat cid = sign_in(std::string("cid_") + how);
    Seat dee = sign_in(std::string("dee_") + how);
    auto match = running_match({&cid, &dee});
    ASSERT_TRUE(match);
    act(cid, "maps.die");
    ASSERT_FALSE(cid.record()->is_alive);
    EXPECT_EQ(count(cid, "gameover"), 0u);
    if (std::string(how) == "leave") {
      act(dee, "safezone.leave_game");
    } else {
      dee.channel->close();
    }
    ASSERT_TRUE(h.drive_until([&] { return !cid.client->of("gameover").empty(); })) << "no gameover";
  }
}

}  // namespace
}  // namespace match_two_players_test
}  // namespace game_server::testing
