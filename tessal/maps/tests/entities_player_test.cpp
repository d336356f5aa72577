/*
 * Checks how a Player moves, turns, collects and uses items, and interacts with entities on its
 * map. Movement asks the map whether the target point is valid before the position changes, so
 * OpenMap supplies a scripted answer and records the questions. ScriptedItem and Knob likewise
 * return a fixed result and count their calls, which shows who was asked and who was passed over.
 * Moving and picking up need a map, joined through add_entity(), and a dead player is refused
 * every action tried here.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

#include "tessal/maps/entities.hpp"

namespace tessal::maps {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Accepts positions through a function; everything else is the abstract map.
class OpenMap : public Map {
 public:
  std::function<bool(const Position&)> accept = [](const Position&) { return true; };
  std::vector<Position> asked;
  bool is_valid_position(const Position& p) override {
    // Recorded before the answer, so refused points are listed too.
    asked.push_back(p);
    return accept(p);
  }
};

// An item whose use result is scripted and counted.
class ScriptedItem : public Item {
 public:
  ScriptedItem(std::string name, bool consumable, bool result)
      : Item(std::move(name), {}, {}, true, nullptr, consumable), result_(result) {}
  int uses = 0;
  bool on_use(Entity&) override {
    ++uses;
    return result_;
  }

 private:
  bool result_;
};

// An interactable entity that answers with a fixed result and counts the asks.
class Knob : public Entity {
 public:
  // The tag marks the knob as open to interaction; the plain entity in the interact test lacks it.
  Knob(std::string name, Position at, bool answer)
      : Entity(std::move(name), at, {"interactable"}), answer_(answer) {}
  int asked = 0;
  bool on_interact(Entity&) override {
    ++asked;
    return answer_;
  }

 private:
  bool answer_;
};

TEST(Player, Defaults) {
  Player p;
  EXPECT_EQ(p.rotation, 0.0);
  EXPECT_EQ(p.speed, 5.0);
  EXPECT_EQ(p.sprint_speed, 8.0);
  EXPECT_TRUE(p.has_tag("player"));
  EXPECT_THAT(p.inventory, IsEmpty());
  EXPECT_EQ(p.velocity, (Vector3D{0, 0, 0}));
  EXPECT_FALSE(p.is_sprinting);
  EXPECT_EQ(p.max_health, 100);
}

TEST(Player, AddedToAMapItBecomesThePlayer) {
  Map m;
  auto p = std::make_shared<Player>();
  m.add_entity(p);
  EXPECT_EQ(m.player(), p);
}

TEST(Player, MovesWalkingAndSprinting) {
  OpenMap m;
  auto p = std::make_shared<Player>();
  m.add_entity(p);
  // The step is direction * speed * dt: 1 * 5.0 * 0.5 = 2.5 walking, and 1 * 8.0 * 0.5 = 4.0
  // sprinting.
  EXPECT_TRUE(p->move({1, 0, 0}, 0.5));
  EXPECT_EQ(p->position, (Position{2.5, 0, 0}));
  p->position = {};
  p->is_sprinting = true;
  EXPECT_TRUE(p->move({1, 0, 0}, 0.5));
  EXPECT_EQ(p->position, (Position{4.0, 0, 0}));
  // Not normalised, and all three axes move.
  p->position = {};
  p->is_sprinting = false;
  EXPECT_TRUE(p->move({2, 1, 0}, 0.5));
  EXPECT_EQ(p->position, (Position{5.0, 2.5, 0}));
  // dt 0 still asks the map about the current point.
  m.asked.clear();
  EXPECT_TRUE(p->move({1, 0, 0}, 0.0));
  EXPECT_THAT(m.asked, ElementsAre(Position{5.0, 2.5, 0}));
}

TEST(Player, RefusedMovesChangeNothing) {
  OpenMap m;
  m.accept = [](const Position&) { return false; };
  auto p = std::make_shared<Player>("p", Position{1, 1, 1});
  m.add_entity(p);
  EXPECT_FALSE(p->move({1, 0, 0}, 1.0));
  EXPECT_EQ(p->position, (Position{1, 1, 1}));
  // This player was never added to a map, so there is nothing to ask and the move is refused.
  Player lone("lone", {1, 1, 1});
  EXPECT_FALSE(lone.move({1, 0, 0}, 1.0));
  EXPECT_EQ(lone.position, (Position{1, 1, 1}));
  // The map accepts again, so the next refusal can come from death alone.
  m.accept = [](const Position&) { return true; };
  p->die();
  EXPECT_FALSE(p->move({1, 0, 0}, 1.0));
  // The abstract map's error passes through.
  Map abstract;
  auto q = std::make_shared<Player>();
  abstract.add_entity(q);
  EXPECT_THROW(q->move({1, 0, 0}, 1.0), NotImplementedError);
}

TEST(Player, RotationWrapsIntoAFullTurn) {
  struct Case {
    double from, by, want;
  };
  // Sums outside [0, 360) wrap both ways: 0 - 90 = -90 gives 270, 350 + 20 = 370 gives 10, and 10
  // + 720 = 730 drops two full turns.
  for (auto c : {Case{0, -90, 270}, Case{350, 20, 10}, Case{10, 720, 10}}) {
    Player p;
    p.rotation = c.from;
    p.rotate(c.by);
    EXPECT_EQ(p.rotation, c.want) << c.from << " + " << c.by;
  }
}

TEST(Player, FacingAndThePointInFront) {
  Player p;
  p.rotation = 90;
  // Forward is (sin, 0, cos) of the rotation. The cosine of 90 degrees in doubles is not quite
  // zero, and the expected z keeps that residue because the comparison is exact.
  EXPECT_EQ(p.get_forward_vector(), (Vector3D{1.0, 0.0, 6.123233995736766e-17}));
  p.rotation = 0;
  p.position = {1, 2, 3};
  // Rotation 0 faces +z and the default distance is 1.5, so z goes from 3 to 4.5.
  EXPECT_EQ(p.get_position_in_front(), (Position{1, 2, 4.5}));
  EXPECT_EQ(p.get_position_in_front(2.0), (Position{1, 2, 5}));
  p.rotation = 180;
  EXPECT_NEAR(p.get_forward_vector().z, -1.0, 1e-15);
}

TEST(Player, PickupNeedsAPickableItemAMapAndLife) {
  Map m;
  auto p = std::make_shared<Player>();
  auto item = std::make_shared<Item>("key");
  EXPECT_FALSE(p->pickup(item));  // no map
  m.add_entity(p);
  m.add_entity(item);
  auto plain = std::make_shared<Item>("plain");
  plain->remove_tag("pickable");
  EXPECT_FALSE(p->pickup(plain));
  EXPECT_THAT(p->inventory, IsEmpty());
  EXPECT_TRUE(p->pickup(item));
  EXPECT_THAT(p->inventory, ElementsAre(item));
  // A pickup moves the item from the map to the inventory: its map pointer is cleared and the
  // player is the one entity left.
  EXPECT_EQ(item->map, nullptr);
  EXPECT_EQ(m.entities().size(), 1u);
  EXPECT_TRUE(item->has_tag("pickable"));
  EXPECT_TRUE(p->has_item("key"));
  // A null item is a caller error and throws, unlike the ordinary refusals, which return false.
  EXPECT_THROW(p->pickup(nullptr), std::invalid_argument);
  p->die();
  EXPECT_FALSE(p->pickup(std::make_shared<Item>()));
}

TEST(Player, UseItemTakesTheFirstMatchAndDropsConsumablesOnSuccess) {
  Player p;
  auto first = std::make_shared<ScriptedItem>("potion", true, true);
  auto second = std::make_shared<ScriptedItem>("potion", true, true);
  auto failing = std::make_shared<ScriptedItem>("dud", true, false);
  auto tool = std::make_shared<ScriptedItem>("tool", false, true);
  p.inventory = {first, second, failing, tool};
  EXPECT_EQ(p.get_item("potion"), first);
  // Both potions match by name; the earlier one is used and removed, the other is not touched.
  EXPECT_TRUE(p.use_item("potion"));
  EXPECT_EQ(first->uses, 1);
  EXPECT_EQ(second->uses, 0);
  EXPECT_THAT(p.inventory, ElementsAre(second, failing, tool));
  // Two reasons to stay in the inventory: the dud is consumable but its use failed, the tool
  // worked but is not consumable.
  EXPECT_FALSE(p.use_item("dud"));
  EXPECT_TRUE(p.use_item("tool"));
  EXPECT_THAT(p.inventory, ElementsAre(second, failing, tool));
  EXPECT_FALSE(p.use_item("nothing"));
  EXPECT_EQ(p.get_item("nothing"), nullptr);
  EXPECT_TRUE(p.use_item("potion"));
  EXPECT_FALSE(p.has_item("potion"));
  p.die();
  EXPECT_FALSE(p.use_item("tool"));
  EXPECT_EQ(p.get_item("tool"), tool);  // still answers when dead
}

TEST(Player, InteractAsksInRangeInteractablesInOrderUntilOneAccepts) {
  Map m;
  auto p = std::make_shared<Player>();  // at the origin facing +z: looks at (0, 0, 1.5)
  // Range is measured from the looked-at point (0, 0, 1.5): this knob is 1.1 away and out of
  // reach, while "declines" and "accepts" are both 0.5 away.
  auto far = std::make_shared<Knob>("far", Position{0, 0, 2.6}, true);
  auto declines = std::make_shared<Knob>("declines", Position{0, 0, 1.0}, false);
  auto accepts = std::make_shared<Knob>("accepts", Position{0, 0, 2.0}, true);
  auto after = std::make_shared<Knob>("after", Position{0, 0, 1.5}, true);
  auto plain = std::make_shared<Entity>("plain", Position{0, 0, 1.5});
  // The order of adding decides who is asked first, not the distance: "after" sits exactly on the
  // looked-at point, yet it comes last and is not reached.
  for (const EntityPtr& e : {EntityPtr(p), EntityPtr(far), EntityPtr(plain), EntityPtr(declines),
                             EntityPtr(accepts), EntityPtr(after)}) {
    m.add_entity(e);
  }
  EXPECT_TRUE(p->interact());
  EXPECT_EQ(far->asked, 0);
  EXPECT_EQ(declines->asked, 1);
  EXPECT_EQ(accepts->asked, 1);
  EXPECT_EQ(after->asked, 0);

  m.remove_entity(*accepts);
  m.remove_entity(*after);
  EXPECT_FALSE(p->interact());
  p->die();
  EXPECT_FALSE(p->interact());
  // One ask from each of the two calls made while alive; the dead player's call adds none.
  EXPECT_EQ(declines->asked, 2);
}

TEST(Player, EqualityIgnoresInventoryAndMotionState) {
  Player a;
  Player b;
  b.inventory.push_back(std::make_shared<Item>());
  b.is_sprinting = true;
  EXPECT_TRUE(a == b);
  b.speed = 6.0;
  EXPECT_FALSE(a == b);
}

}  // namespace
}  // namespace tessal::maps
