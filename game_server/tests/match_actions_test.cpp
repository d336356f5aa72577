// Match handlers on a real Velvet Reel match: steps, fire, strikes,
// purchases, the box, downs, and malformed fields. The server runs on the
// fake clock with a seeded generator; the clients are real loopback clients.
#include <gtest/gtest.h>

#include <limits>

#include "game_server/game_components/economy.hpp"
#include "game_server/game_components/weapons.hpp"
#include "support/action_fixture.hpp"

namespace game_server::testing {
namespace {

// Plays the match handlers with two signed-in players on one running match. SetUp puts ann at (10,
// 0, 10) and bob at (12, 0, 10), and the distances in the tests are worked out from those spots
// unless a test moves a player first. A test sends a request through act, then reads the server's
// own player record or map, and for broadcasts the messages a client has collected. Time passes
// through clock.advance, so the order and size of the advances decide which requests count as too
// early.
class MatchActions : public ActionFixture {
 protected:
  void SetUp() override {
    ann = sign_in("ann");
    bob = sign_in("bob");
    map = running_match({&ann, &bob});
    // A fatal failure in SetUp makes gtest skip the test body, which is why the tests can use map
    // and ann.record() without checking them again.
    ASSERT_TRUE(map);
    ASSERT_TRUE(map->running);
    ASSERT_TRUE(ann.record() && ann.record()->match() == map.get());
    place(map, ann, {10.0, 0.0, 10.0});
    place(map, bob, {12.0, 0.0, 10.0});
  }
  Seat ann, bob;
  MapPtr map;
};

TEST_F(MatchActions, StepsAreMeasuredFromTheServersPosition) {
  struct Case {
    const char* what;
    double advance;  // seconds since the previous proposal
    Json position;
    bool accepted;
  };
  // The rows form one sequence: each starts from the position and time the earlier ones left, so
  // reordering them changes their meaning. After 11.25 is accepted, 0.1 s and 0.4 s make 0.5 s;
  // 14.35 is 3.1 away and refused, 14.15 is 2.9 away and accepted. That acceptance comes with no
  // further advance, so a refused proposal must not restart the wait.
  const std::vector<Case> cases{
      {"first step over 1.25", 0.0, Json::array({11.3, 0.0, 10.0}), false},
      {"first step of 1.25", 0.0, Json::array({11.25, 0.0, 10.0}), true},
      {"too soon after an accepted step", 0.1, Json::array({11.3, 0.0, 10.0}), false},
      {"0.5 s after: 3.0 allowed, 3.1 refused", 0.4, Json::array({14.35, 0.0, 10.0}), false},
      {"0.5 s after: 2.9 of 3.0", 0.0, Json::array({14.15, 0.0, 10.0}), true},
      {"a claimed height is flattened", 0.3, Json::array({14.5, 7.0, 10.0}), true},
      {"3 s later at most 5.5", 3.0, Json::array({14.5, 0.0, 15.6}), false},
      {"two coordinates", 0.0, Json::array({14.5, 0.0}), false},
      {"non-finite", 0.0, Json::array({14.5, 0.0, std::numeric_limits<double>::infinity()}), false},
      {"exactly 5.5 after a long pause", 0.0, Json::array({14.5, 0.0, 15.5}), true},
  };
  for (const auto& c : cases) {
    clock.advance(c.advance);
    const Position before = ann.record()->position;
    act(ann, "maps.move_object", Json{{"position", c.position}});
    const Position after = ann.record()->position;
    // The coordinates of c.position are read only for accepted rows, because a refused row may
    // hold just two of them.
    if (c.accepted) {
      EXPECT_EQ(after.x, c.position[0].get<double>()) << c.what;
      EXPECT_EQ(after.y, 0.0) << c.what;
      EXPECT_EQ(after.z, c.position[2].get<double>()) << c.what;
    } else {
      EXPECT_EQ(after, before) << c.what;
    }
  }
  // Every member hears the accepted steps on channel 2, with y 0.0.
  ASSERT_TRUE(h.drive_until([&] { return bob.client->of("move_object").size() >= 4; }));
  // Four echoes are awaited because four rows of the table are accepted. The flag looks for the
  // step sent with height 7.0, which has to reach bob as [14.5, 0.0, 10.0].
  bool flattened = false;
  for (const auto& echo : bob.client->of("move_object")) {
    EXPECT_EQ(echo["position"][1], 0.0);
    EXPECT_EQ(echo["function"], "step");
    EXPECT_EQ(echo["name"], "ann");
    flattened = flattened || echo["position"] == Json::array({14.5, 0.0, 10.0});
  }
  EXPECT_TRUE(flattened);
}

TEST_F(MatchActions, FacingIsWrappedAndBadValuesIgnored) {
  // Angles wrap into one turn: 450 - 360 = 90 and -90 + 360 = 270. 359.5 comes last among the
  // valid values, so each ignored value after it must leave exactly 359.5 behind.
  const std::vector<std::pair<Json, double>> cases{
      {450, 90.0}, {-90, 270.0}, {359.5, 359.5}, {"90", 359.5}, {nullptr, 359.5}, {true, 359.5}};
  for (const auto& [theta, expected] : cases) {
    act(ann, "maps.set_facing", Json{{"theta", theta}});
    EXPECT_EQ(ann.record()->facing_theta(), expected) << theta.dump();
  }
  act(ann, "maps.set_facing", Json::object());
  EXPECT_EQ(ann.record()->facing_theta(), 359.5);
}

TEST_F(MatchActions, FireIsPacedLoadedAndEarnsOnlyWhatTheServerSees) {
  auto& me = *ann.record();
  me.points = 0;
  // Facing 0 looks along +z, where both zombies are placed.
  act(ann, "maps.set_facing", Json{{"theta", 0}});
  auto z = zombie(map, "zombie_a", {10.0, 0.0, 18.0}, 20);  // 8 ahead: the m1911's range
  // Stands 11.01 ahead in the same line of fire, so only the range can spare it.
  auto far = zombie(map, "zombie_b", {10.0, 0.0, 18.01 + 3.0}, 20);
  act(ann, "maps.fire_weapon", Json{{"weapon", "m1911"}});
  EXPECT_EQ(me.weapon_states.at("m1911").magazine, 7);
  EXPECT_FALSE(z->is_alive);
  EXPECT_TRUE(far->is_alive);
  EXPECT_GE(me.points, 30 + game_components::economy::GUN_KILL_BONUS);
  EXPECT_EQ(me.killed_zombies, 1);
  // Kept to show at the end that none of the later requests earned anything, although zombie_b is
  // still alive.
  const auto points = me.points;

  // Within the interval, during a reload, with an empty magazine: answered
  // with the unchanged state, nothing spent.
  clock.advance(0.3);
  act(ann, "maps.fire_weapon", Json{{"weapon", "m1911"}});
  EXPECT_EQ(me.weapon_states.at("m1911").magazine, 7);
  clock.advance(0.01);
  act(ann, "maps.reload_weapon", Json{{"weapon", "m1911"}});
  // The reload moves only the missing round: magazine 7 becomes 8 and the reserve gives up one.
  // The new count is stored at once, while firing stays blocked until the reload time has passed.
  EXPECT_EQ(me.weapon_states.at("m1911"), (game_components::AmmoState{8, 79}));
  clock.advance(1.3);
  act(ann, "maps.fire_weapon", Json{{"weapon", "m1911"}});
  EXPECT_EQ(me.weapon_states.at("m1911").magazine, 8);
  // The shot 1.3 s after the reload was refused and this one, at 1.5 s, goes through, so the end
  // of the reload is pinned between the two.
  clock.advance(0.2);
  act(ann, "maps.fire_weapon", Json{{"weapon", "m1911"}});
  EXPECT_EQ(me.weapon_states.at("m1911").magazine, 7);
  me.weapon_states.at("m1911").magazine = 0;
  // A full second rules out the firing interval as the reason for the refusal, leaving only the
  // empty magazine.
  clock.advance(1.0);
  act(ann, "maps.fire_weapon", Json{{"weapon", "m1911"}});
  EXPECT_EQ(me.weapon_states.at("m1911").magazine, 0);
  // Weapons not owned, melee, unknown, wrong kinds: nothing at all.
  for (const Json& w : {Json("m16"), Json("knife"), Json("ray"), Json(5), Json(nullptr)}) {
    act(ann, "maps.fire_weapon", Json{{"weapon", w}});
    act(ann, "maps.reload_weapon", Json{{"weapon", w}});
  }
  EXPECT_FALSE(me.weapon_states.contains("m16"));
  EXPECT_EQ(me.points, points);

  settle(ann);
  const auto states = ann.client->of("weapon_state");
  // One answer for each m1911 request, refused or not: shot, early shot, reload, shot during the
  // reload, shot, empty shot. The indexes below follow that order, and the requests with unusable
  // weapons must add no answer.
  ASSERT_EQ(states.size(), 6u);
  EXPECT_EQ(states[2]["reloading"], true);
  EXPECT_EQ(states[1]["magazine"], 7);
  EXPECT_EQ(states[5]["magazine"], 0);
  const auto shots = ann.client->of("shoot");
  for (const auto& s : shots) EXPECT_EQ(s, (Json{{"action", "shoot"}, {"player", "ann"}, {"weapon", "m1911"}}));
}

TEST_F(MatchActions, AStrikeCountsEachZombieOnceAndNeverADeadOne) {
  auto& me = *ann.record();
  me.weapons.push_back("sword");
  me.points = 0;
  auto z = zombie(map, "zombie_s", {10.0, 0.0, 14.0}, 500);
  auto dead = zombie(map, "zombie_d", {10.0, 0.0, 12.0}, 60);
  dead->is_alive = false;
  auto beyond = zombie(map, "zombie_f", {10.0, 0.0, 18.5}, 60);  // sword reach 6 + 2
  // Lets messages already under way arrive first, so that they are not counted as the strike's own
  // scores.
  settle(ann);
  const auto scores_before = ann.client->of("scores").size();
  act(ann, "maps.attack_zombie",
      Json{{"weapon", "sword"}, {"zombies", {"zombie_s", "zombie_s", "zombie_s", "zombie_d", "zombie_f"}}});
  EXPECT_GE(500 - z->health, 70);
  // One sword hit takes 70 to 90. Three would take at least 210, so the upper bound shows that the
  // repeated name counted once.
  EXPECT_LE(500 - z->health, 90);
  // No kill is involved, as the zombie had 500 health, so the points equal the damage and the dead
  // zombie adds nothing.
  EXPECT_EQ(me.points, 500 - z->health);
  EXPECT_EQ(beyond->health, 60);
  EXPECT_EQ(count(ann, "scores"), scores_before + 1);
  // The same strike again inside the sword's interval does nothing.
  const int health = z->health;
  clock.advance(0.89);
  act(ann, "maps.attack_zombie", Json{{"weapon", "sword"}, {"zombies", {"zombie_s"}}});
  EXPECT_EQ(z->health, health);
  // A firearm is never a melee weapon; a bad list or theta is ignored.
  clock.advance(1.0);
  act(ann, "maps.attack_zombie", Json{{"weapon", "m1911"}, {"zombies", {"zombie_s"}}});
  // Each bad request gets its own second of waiting, so that the sword's interval cannot be what
  // stops it.
  clock.advance(1.0);
  act(ann, "maps.attack_zombie", Json{{"weapon", "sword"}, {"zombies", "zombie_s"}});
  clock.advance(1.0);
  act(ann, "maps.attack_zombie", Json{{"weapon", "sword"}, {"zombies", {"zombie_s"}}, {"theta", "north"}});
  EXPECT_EQ(z->health, health);
}

TEST_F(MatchActions, WallWeaponsAndPerksAreSoldAtTheirPlaceOnly) {
  auto& me = *ann.record();
  me.points = 499;
  place(map, ann, {4.0, 0.0, 20.0});  // 2 units from the m14 on the wall
  act(ann, "maps.weapon_from_wall", Json{{"weapon", "m14"}});
  EXPECT_EQ(me.points, 499);
  // Pays for exactly two purchases at 500: the weapon, then its ammunition.
  me.points = 1000;
  act(ann, "maps.weapon_from_wall", Json{{"weapon", "m14"}});
  EXPECT_EQ(me.points, 500);
  // Buying an owned weapon fills only the reserve: {3, 1} becomes {3, 80}, with the magazine left
  // at 3.
  me.weapon_states.at("m14") = {3, 1};
  act(ann, "maps.weapon_from_wall", Json{{"weapon", "m14"}});
  EXPECT_EQ(me.points, 0);
  EXPECT_EQ(me.weapon_states.at("m14"), (game_components::AmmoState{3, 80}));
  me.points = 5000;
  for (const Json& w : {Json("ak47"), Json("m16"), Json("sword"), Json(""), Json(3)})
    act(ann, "maps.weapon_from_wall", Json{{"weapon", w}});
  place(map, ann, {5.01, 0.0, 20.0});  // 3.01 away
  act(ann, "maps.weapon_from_wall", Json{{"weapon", "m14"}});
  EXPECT_EQ(me.points, 5000);

  // Perks: the power first, then only at the machine of that perk.
  place(map, ann, {15.0, 0.0, 5.0});  // 2 from Second Wind
  act(ann, "maps.perk", Json{{"type", "q"}, {"position", {15, 0, 3}}});
  EXPECT_EQ(count(ann, "power_required"), 1u);
  map->power_on = true;
  act(ann, "maps.perk", Json{{"type", "j"}, {"position", {15, 0, 3}}});  // Ironbrew stands elsewhere
  act(ann, "maps.perk", Json{{"type", "q"}, {"position", nullptr}});
  act(ann, "maps.perk", Json{{"type", "x"}, {"position", {15, 0, 3}}});
  EXPECT_EQ(me.points, 5000);
  // The position must be well formed, but the distance is judged from ann's place on the server.
  // (0, 0, 0) is nowhere near the machine and the sale still goes through, 5000 - 3000 = 2000,
  // whereas null was refused above.
  act(ann, "maps.perk", Json{{"type", "q"}, {"position", {0, 0, 0}}});  // form only
  EXPECT_EQ(me.points, 2000);
  EXPECT_TRUE(me.perk_revive);
  act(ann, "maps.perk", Json{{"type", "q"}, {"position", {15, 0, 3}}});
  EXPECT_EQ(me.points, 2000);  // short: "nomoney", nothing taken
  EXPECT_EQ(count(ann, "perk"), 1u);
}

TEST_F(MatchActions, PowerNeedsTheSwitchAndGoesToEveryoneOnce) {
  place(map, ann, {55.0, 0.0, 12.0});  // 3.0 from the switch at (55, 15)
  // Ann is within reach here but names a spot that is not the switch. The next attempt names the
  // switch from 3.01 away. Both conditions have to hold before the power comes on.
  act(ann, "maps.activate", Json{{"position", {55, 0, 16}}});
  EXPECT_FALSE(map->power_on);
  place(map, ann, {55.0, 0.0, 11.99});
  act(ann, "maps.activate", Json{{"position", {55, 0, 15}}});
  EXPECT_FALSE(map->power_on);
  place(map, ann, {55.0, 0.0, 12.0});
  act(ann, "maps.activate", Json{{"position", {55, 0, 15}}});
  EXPECT_TRUE(map->power_on);
  act(ann, "maps.activate", Json{{"position", {55, 0, 15}}});
  // Counted at bob, who did not press the switch; the second activation must not announce the
  // power again.
  EXPECT_EQ(count(bob, "power_on"), 1u);
}

TEST_F(MatchActions, OnlyTheOfferedBoxWeaponCanBeTaken) {
  auto& me = *ann.record();
  const Position box = map->box_location;
  place(map, ann, {box.x + 2.0, 0.0, box.z});
  me.points = 949;
  act(ann, "maps.use_box");
  EXPECT_EQ(me.points, 949);
  // Nothing has been spun yet, so naming a weapon beside the box must give nothing.
  for (const auto* w : {"m16", "ak47", "cz75"})
    act(ann, "maps.take_object", Json{{"position", {box.x, 0, box.z}}, {"boxed", true}, {"weapon", w}});
  EXPECT_EQ(me.weapons, (std::vector<std::string>{"knife", "m1911"}));
  // Enough for two spins at 950. The 950 left after the first would pay for another, so the
  // refusal below comes from the busy box and not from a lack of points.
  me.points = 1900;
  act(ann, "maps.use_box");
  EXPECT_EQ(me.points, 950);
  act(ann, "maps.use_box");  // busy for 15 s
  EXPECT_EQ(me.points, 950);
  // Stops the test before the empty optional would be dereferenced on the next line.
  ASSERT_TRUE(map->offered_box_weapon("ann"));
  const std::string offered = *map->offered_box_weapon("ann");
  // Another player cannot take it; the taker gets it full, once.
  place(map, bob, {box.x + 1.0, 0.0, box.z});
  act(bob, "maps.take_object", Json{{"position", {box.x, 0, box.z}}, {"boxed", true}, {"weapon", offered}});
  EXPECT_EQ(bob.record()->weapons.size(), 2u);
  act(ann, "maps.take_object", Json{{"position", {box.x, 0, box.z}}, {"boxed", true}, {"weapon", offered}});
  ASSERT_EQ(me.weapons.size(), 3u);
  EXPECT_EQ(me.weapons.back(), offered);
  EXPECT_EQ(me.weapon_states.at(offered).reserve, 120);
  // A lowered reserve makes a second take visible: if the offer were still open, the reserve would
  // return to 120.
  me.weapon_states.at(offered).reserve = 1;
  act(ann, "maps.take_object", Json{{"position", {box.x, 0, box.z}}, {"boxed", true}, {"weapon", offered}});
  EXPECT_EQ(me.weapon_states.at(offered).reserve, 1);
  settle(ann);
  const auto given = ann.client->of("give_ammo");
  ASSERT_EQ(given.size(), 1u);
  EXPECT_EQ(given[0]["value"], 120);
}

TEST_F(MatchActions, RevivesNeverReviveTheReviver) {
  auto& me = *ann.record();
  auto& other = *bob.record();
  act(bob, "maps.die");
  EXPECT_FALSE(other.is_alive);
  act(bob, "maps.revive");  // no Second Wind: stays down
  EXPECT_FALSE(other.is_alive);
  // About 10.2 from bob at (12, 10); the later attempt is made from 2 away.
  place(map, ann, {10.0, 0.0, 20.0});
  act(ann, "maps.revive");  // out of reach
  EXPECT_FALSE(other.is_alive);
  place(map, ann, {10.0, 0.0, 10.0});
  act(ann, "maps.revive");
  EXPECT_TRUE(other.is_alive);
  // Only the successful revive counts, not the one tried from out of reach.
  EXPECT_EQ(me.revived_others, 1);
}

// Every handler and field with absent, null and wrong kinds: nothing thrown,
// nothing changed, the match state as before.
TEST_F(MatchActions, MalformedFieldsAreIgnored) {
  const std::vector<Json> bad{Json(nullptr), Json(true), Json(1), Json(1.5), Json("x"),
                              Json::array(), Json::object(), Json(std::string(100000, 'a')),
                              Json(std::numeric_limits<double>::quiet_NaN())};
  // Each field is tried alone with each bad value, the handler's other fields being absent. A
  // handler missing from this table is not exercised here.
  const std::vector<std::pair<const char*, std::vector<const char*>>> handlers{
      {"maps.move_object", {"position"}},       {"maps.set_facing", {"theta"}},
      {"maps.fire_weapon", {"weapon"}},         {"maps.reload_weapon", {"weapon"}},
      {"maps.shoot", {"weapon"}},               {"maps.attack_zombie", {"weapon", "zombies", "theta", "shots"}},
      {"maps.take_object", {"position", "boxed", "weapon"}},
      {"maps.activate", {"position"}},          {"maps.weapon_from_wall", {"weapon"}},
      {"maps.perk", {"type", "position"}},      {"maps.dialog", {"msg"}},
      {"maps.get_player_status", {"name"}},     {"maps.ask_for_zombie", {"name"}},
      {"maps.zombie_attack", {"zombie", "player"}}, {"maps.zombie_sprint", {"zombie"}},
  };
  auto& me = *ann.record();
  // Plenty of points, and the power on, so that a purchase wrongly let through by a bad value
  // would show as a change instead of failing for want of either.
  me.points = 100000;
  map->power_on = true;
  const auto position = me.position;
  // A copy, since a reference would follow the changes it is meant to detect.
  const auto states = me.weapon_states;
  for (const auto& [action, keys] : handlers) {
    clock.advance(2.0);
    EXPECT_NO_THROW(act(ann, action, Json::object())) << action << " without fields";
    for (const char* key : keys) {
      for (const auto& value : bad) {
        // Two seconds before each request keep the pacing of shots and strikes from hiding how the
        // field itself is handled.
        clock.advance(2.0);
        EXPECT_NO_THROW(act(ann, action, Json{{key, value}})) << action << " " << key << " " << value.dump();
      }
    }
  }
  EXPECT_EQ(me.points, 100000);
  EXPECT_EQ(me.position, position);
  EXPECT_EQ(me.weapon_states, states);
  EXPECT_EQ(me.weapons.size(), 2u);
  EXPECT_TRUE(ann.channel->map_id() == map->id);
}

TEST_F(MatchActions, VoiceLineIdsAreCheckedBeforeTheyReachAnyone) {
  for (const auto* id : {"../secret", "Hello", "", "a b"}) act(ann, "maps.dialog", Json{{"msg", id}});
  act(ann, "maps.dialog", Json{{"msg", std::string(65, 'a')}});
  // One check covers all the refused ids, because nothing in between clears the stored line.
  EXPECT_EQ(ann.record()->dialog, "");
  // A valid id with an underscore and a digit shows that the handler does store lines, so the
  // refusals above are due to the ids.
  act(ann, "maps.dialog", Json{{"msg", "thanks_2"}});
  EXPECT_EQ(ann.record()->dialog, "thanks_2");
}

}  // namespace
}  // namespace game_server::testing
