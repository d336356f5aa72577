// The mystery box: its use chain, the weapon placed and removed, its moves.
#include <gtest/gtest.h>

#include "game_client/game_components/entities/interactive/item.hpp"
#include "game_client/tests/play/support/play_fixture.hpp"

namespace game_client::testing {
namespace {

class BoxTest : public PlayTest {
 protected:
  // Plays the box chain through: each sound ends after a frame.
  void finish_all(const std::vector<std::string>& names) {
    // Names must be given in the order the chain plays them. Each finish has a frame on both
    // sides, and the extra frame at the end lets the chain's last step run before the caller
    // checks its result.
    for (const auto& name : names) {
      frame();
      finish(name);
      frame();
    }
    frame();
  }
};

// The box stands at x 12, z 30 and the weapon is looked up at x 12, z 40: ten further along z, not
// on the box itself.
TEST_F(BoxTest, TheUserHearsTheSpinThenThePoofAndFindsTheWeaponAlongZ) {
  add_local("ana", {0.0, 0.0, 0.0});
  play->box_location(Json{{"position", {12.0, 0.0, 30.0}}, {"sound", false}});
  EXPECT_TRUE(played().empty()) << "a joining player's box moves silently";
  play->weapon_from_box(Json{{"weapon", "corvane"}, {"value", 40}});
  finish_all({"box_open", "box_music", "box_close"});
  EXPECT_TRUE(play->get_pickup_at(12.0, 40.0) == nullptr) << "placed only after the poof";
  finish_all({"box_poof"});
  auto weapon = std::dynamic_pointer_cast<gc::entities::interactive::Item>(play->get_pickup_at(12.0, 40.0));
  ASSERT_TRUE(weapon);
  EXPECT_TRUE(weapon->from_box);
  EXPECT_EQ(weapon->number, 40);
  EXPECT_EQ(play->chat_categories[0].messages.back(), "You have a corvane at 12.0, 40.0");
  // Only the first four names are compared, so sounds played after the weapon is placed do not
  // matter.
  const auto names = played_names();
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 4),
            (std::vector<std::string>{"box_open", "box_music", "box_close", "box_poof"}));
}

TEST_F(BoxTest, OthersOnlyHearTheSpinAndAFiresaleSkipsIt) {
  auto p = add_local("ana", {3.0, 0.0, 7.0});
  // Without a "sound" field the move is audible; the other tests pass false to keep it out of
  // their played names.
  play->box_location(Json{{"position", {12.0, 0.0, 30.0}}});
  EXPECT_EQ(played_names(), std::vector<std::string>{"box_disappear"});
  // An empty object carries no weapon, so the chain ends after box_close with no poof.
  play->weapon_from_box(Json::object());
  finish_all({"box_open", "box_music", "box_close"});
  const auto heard = played_names();
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "box_poof"), 0);
  // With the sale on, box_poof is the first sound to finish, and the weapon lands at the player's
  // x 3, z 7 instead of near the box at 12, 30.
  play->firesale = true;
  play->weapon_from_box(Json{{"weapon", "m16"}, {"value", 30}});
  finish_all({"box_poof"});
  EXPECT_TRUE(play->get_pickup_at(3.0, 7.0)) << "a fire sale's weapon lies at the player";
}

TEST_F(BoxTest, TheRemovalTakesItsOwnPickupNotANewerOneOnThatSpot) {
  add_local("ana", {0.0, 0.0, 0.0});
  play->box_location(Json{{"position", {0.0, 0.0, 0.0}}, {"sound", false}});
  play->firesale = true;  // no spin: the poof is the only wait
  play->weapon_from_box(Json{{"weapon", "m16"}, {"value", 30}});
  finish_all({"box_poof"});
  // Holding this pointer keeps the first weapon's object alive, so the second cannot be given the
  // same address and pass for it.
  auto first = play->get_pickup_at(0.0, 0.0);
  ASSERT_TRUE(first);
  run_for(3.0);
  // The first is taken; a second weapon lands on the same spot.
  host->despawn(*first);
  play->weapon_from_box(Json{{"weapon", "ak47"}, {"value", 30}});
  finish_all({"box_poof"});
  auto second = play->get_pickup_at(0.0, 0.0);
  ASSERT_TRUE(second);
  // 3.0 + 4.6 = 7.6 s since the first weapon was placed, so its removal has come due, while the
  // second has lain there for only about 4.6 s.
  run_for(4.6);  // past the first weapon's 7.5 s
  EXPECT_EQ(play->get_pickup_at(0.0, 0.0), second);
  // 4.6 + 3.2 = 7.8 s for the second, so now its own removal has run.
  run_for(3.2);  // past the second's
  EXPECT_EQ(play->get_pickup_at(0.0, 0.0), nullptr);
}

TEST_F(BoxTest, ALeavingBoxSaysGoodbyeAndTheDownedSayNothing) {
  auto p = add_local("ana", {0.0, 0.0, 0.0});
  p->is_alive = false;
  play->box_location(Json{{"position", {5.0, 0.0, 5.0}}, {"sound", false}});
  play->block_box();
  EXPECT_EQ(host->box_entity->position, gc::entities::interactive::kBoxOffMap);
  // rfind from position 0 matches only at the start, so any name beginning with "box_bye" passes.
  EXPECT_EQ(played_names().at(0).rfind("box_bye", 0), 0u);
  finish_all({"box_spin"});
  // Two sounds in all, the goodbye included: a line spoken by the downed player would be a third.
  EXPECT_EQ(played_names().size(), 2u);
}

}  // namespace
}  // namespace game_client::testing
