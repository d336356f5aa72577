// The interact key, pick-ups, doors, power and perks.
#include <gtest/gtest.h>

#include "game_client/game_components/entities/interactive/door.hpp"
#include "game_client/game_components/entities/interactive/item.hpp"
#include "game_client/game_components/entities/interactive/perk_tonic.hpp"
#include "game_client/game_components/entities/interactive/power_switch.hpp"
#include "game_client/tests/play/support/play_fixture.hpp"

namespace game_client::testing {
namespace {

using gc::entities::interactive::Door;
using gc::entities::interactive::PerkTonic;

// Places doors, perk machines, pick-ups and power switches around the player and checks what the
// interact key asks of the server and what the server's replies then change. The two directions
// are separate: interact, open_door and take_object only send requests, while door_opened, perk,
// receibe_object and power_on change the world. Most cases turn on exact distances or times, so
// the coordinates are chosen right at a limit. The helpers tag an object as interactable before
// spawning it, and tests that need no key press leave the tag out.
class InteractionTest : public PlayTest {
 protected:
  std::shared_ptr<Door> add_door(double x, double z) {
    auto door = std::make_shared<Door>(tessal::maps::Position{x, 0.0, z});
    door->add_tag("interactable");
    map->spawn(door);
    return door;
  }
  std::shared_ptr<PerkTonic> add_machine(double x, double z, const std::string& type) {
    // Each machine gets the same sounds and name whatever its type, so tests tell machines apart
    // by type and place.
    auto machine = std::make_shared<PerkTonic>(tessal::maps::Position{x, 0.0, z}, "mus_ironbrew_jingle",
                                               "mus_ironbrew_sting", type, "Ironbrew");
    machine->add_tag("interactable");
    map->spawn(machine);
    return machine;
  }
};

TEST_F(InteractionTest, GuardsAfterAMenuAndBetweenPresses) {
  add_local("ana", {13.0, 0.0, 31.0});
  add_door(12.0, 30.0);
  // This is the time the last menu closed. A press 0.2 s later is ignored and one after 0.4 s goes
  // through.
  host->escape = clock.wall();
  frame(0.2);
  play->interact();
  EXPECT_TRUE(sent_of("open_door").empty()) << "0.2 s after a menu closed";
  EXPECT_EQ(play->last_box, 0.0) << "and it starts no pause";
  frame(0.2);
  play->interact();
  EXPECT_EQ(sent_of("open_door").size(), 1u);
  // The times add up from the last accepted press: 1.5 s and 2.0 s are still too early and 2.1 s
  // is enough. Refused presses do not restart the pause, or the third would fail as well.
  struct Step {
    double after;
    std::size_t sent;
  } steps[] = {{1.5, 1}, {0.5, 1}, {0.1, 2}};
  for (const auto& s : steps) {
    frame(s.after);
    play->interact();
    EXPECT_EQ(sent_of("open_door").size(), s.sent) << s.after;
  }
}

TEST_F(InteractionTest, TheBoxWithinTwoAndTheFiresaleColumn) {
  // The box stands at (13, 7), so in the first two rows the gap along z is exactly 2 and still
  // counts, and x decides. In a sale the player must be in column 100: 100.4 is cut to 100, while
  // 101.0 is the next column.
  struct Case {
    tessal::maps::Position player;
    bool firesale;
    bool used;
  } cases[] = {{{11.9, 0.0, 5.0}, false, true},
               {{10.9, 0.0, 5.0}, false, false},
               {{100.4, 0.0, 7.0}, true, true},
               {{101.0, 0.0, 7.0}, true, false}};
  for (const auto& c : cases) {
    reset();
    add_local("ana", c.player);
    host->box_entity->position = {13.0, 0.0, 7.0};
    play->firesale = c.firesale;
    play->interact();
    EXPECT_EQ(sent_of("maps.use_box").size(), c.used ? 1u : 0u) << c.player.x;
  }
}

TEST_F(InteractionTest, OnePressAsksForTheDoorAndActivatesWhatIsInReach) {
  add_local("ana", {5.0, 0.0, 5.0});
  add_door(6.0, 6.0);
  add_machine(5.0, 5.0, "j");
  add_machine(5.5, 5.0, "q");  // not exactly under the player
  auto power = std::make_shared<gc::entities::interactive::PowerSwitch>(tessal::maps::Position{7.5, 0.0, 5.0});
  power->add_tag("interactable");
  map->spawn(power);
  // One press does not stop at the first thing it finds: it asks for the door, then the perk, then
  // the switch 2.5 units away. The single perk request shows that the machine half a unit off was
  // passed over.
  play->interact();
  EXPECT_EQ(actions(), (std::vector<std::string>{"open_door", "maps.perk", "maps.activate"}));
}

TEST_F(InteractionTest, DoorReachAndTheOpenedDoorway) {
  // The door is at x 12, so a gap of 2.99 is still in reach and a gap of 3 is not.
  struct Case {
    double x, z;
    bool asks;
  } cases[] = {{13.9, 31.5, true}, {14.99, 30.0, true}, {15.0, 30.0, false}};
  for (const auto& c : cases) {
    reset();
    add_local("ana", {c.x, 0.0, c.z});
    add_door(12.0, 30.0);
    play->open_door();
    EXPECT_EQ(sent_of("open_door").size(), c.asks ? 1u : 0u) << c.x;
  }
  // This is the door from the last row, whose request was refused. No "open_door" message has been
  // sent since that reset, so the check at the end sees only the press made there.
  auto door = std::dynamic_pointer_cast<Door>(map->get_entities_by_tag("door")->front());
  // A position needs three numbers; with two the reply is refused and the door stays shut.
  EXPECT_FALSE(play->door_opened(Json{{"position", {12.0, 0.0}}}));
  EXPECT_FALSE(door->is_open);
  EXPECT_TRUE(play->door_opened(Json{{"position", {12.0, 0.0, 30.0}}}));
  EXPECT_TRUE(door->is_open);
  EXPECT_TRUE(map->get_entities_by_tag("door")->empty());
  // The opening runs three cells to each side of the door along z, from 27 to 33, and is one cell
  // wide along x.
  EXPECT_TRUE(play->_is_open_door_cell(12, 27));
  EXPECT_TRUE(play->_is_open_door_cell(12, 33));
  EXPECT_FALSE(play->_is_open_door_cell(12, 34));
  EXPECT_FALSE(play->_is_open_door_cell(13, 30));
  host->local->position = {12.0, 0.0, 30.0};
  play->open_door();
  EXPECT_TRUE(sent_of("open_door").empty()) << "an open door is not asked for again";
}

TEST_F(InteractionTest, PerkRepliesReachPerkMachinesOnly) {
  auto p = add_local("ana", {0.0, 0.0, 0.0});
  auto door = add_door(3.0, 3.0);
  auto machine = add_machine(8.0, 8.0, "j");
  play->perk(Json{{"type", "wood"}, {"player", "ana"}});
  EXPECT_FALSE(door->is_open) << "a door's type is no perk";
  EXPECT_TRUE(machine->in_use);
  // The reply's "J" matches the machine's "j", so types are compared without regard to case.
  play->perk(Json{{"type", "J"}, {"player", "ana"}});
  EXPECT_TRUE(p->perk_ironbrew);
  EXPECT_EQ(p->running_energy, 10);
  const auto names = played_names();
  EXPECT_EQ(std::count(names.begin(), names.end(), "mus_ironbrew_sting"), 1) << "the machine's sequence ran once";
  // A reply for an unknown player must not give the perk to the local one.
  play->perk(Json{{"type", "q"}, {"player", "nobody"}});
  EXPECT_FALSE(p->perk_revive);
}

TEST_F(InteractionTest, PickupsTakenAndTheServersAnswer) {
  add_local("ana", {10.7, 0.0, 5.2});
  auto item = std::make_shared<gc::entities::interactive::Item>("Ammo", std::string("m16"), 30,
                                                                tessal::maps::Position{4.0, 0.0, 6.0});
  host->add_object(item);
  tessal::utils::Kwargs k;
  k.set("obj", std::static_pointer_cast<tessal::utils::Object>(item));
  play->take_object(k);
  ASSERT_EQ(sent_of("maps.take_object").size(), 1u);
  // The request carries the item's own place, not the player's, since the place is what identifies
  // the item in the answers below.
  EXPECT_EQ(sent_of("maps.take_object")[0]["position"], Json::array({4.0, 0.0, 6.0}));
  play->receibe_object("ammo", Json{{"player", "ana"}, {"weapon", "m16"}, {"position", {4.0, 0.0, 6.0}}});
  EXPECT_EQ(host->snapshots.size(), 1u);
  // rfind with position 0 tests for a prefix, so any variant of the pick-up sound is accepted.
  EXPECT_EQ(played_names().back().rfind("pickup_ammo", 0), 0u);
  EXPECT_TRUE(play->get_pickup_at(4.0, 6.0)) << "the taker's own map keeps it, silent";
  // The same answer about another player does remove the item, because it is now gone for everyone
  // else.
  play->receibe_object("ammo", Json{{"player", "bo"}, {"weapon", "m16"}, {"position", {4.0, 0.0, 6.0}}});
  EXPECT_FALSE(play->get_pickup_at(4.0, 6.0));
  // get_distance: straight lines along the axes only.
  EXPECT_TRUE(play->get_distance(15, 5));
  EXPECT_FALSE(play->get_distance(15, 6));
  EXPECT_TRUE(play->get_distance(10, 15));
  EXPECT_FALSE(play->get_distance(10, 16));
}

TEST_F(InteractionTest, PowerOnActivatesTheFirstSwitchOnce) {
  add_local("ana", {0.0, 0.0, 0.0});
  auto machine = add_machine(8.0, 8.0, "j");
  // Two switches and two calls could give four sounds. Hearing one shows that the second switch is
  // left alone and that the second call finds the power already on.
  for (int i = 0; i < 2; ++i) {
    auto power = std::make_shared<gc::entities::interactive::PowerSwitch>(tessal::maps::Position{1.0, 0.0, 1.0});
    map->spawn(power);
  }
  play->power_on();
  play->power_on();
  const auto names = played_names();
  EXPECT_EQ(std::count(names.begin(), names.end(), "turn_on"), 1);
  EXPECT_TRUE(map->power_status);
}

}  // namespace
}  // namespace game_client::testing
