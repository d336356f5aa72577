/*
 * Checks what items do when picked up and used, with most of the effort on the weapon's attack
 * cone. Picking up moves an item from the map into a player's inventory, and using it through the
 * player consumes it only if the use succeeds and the item is consumable. A weapon finds its
 * targets through the shooter's map by the "damageable" tag, so the cone tests have to add both
 * shooter and targets to a map first. Sounds are captured by overriding the sound hook.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "tessal/maps/entities.hpp"

namespace tessal::maps {
namespace entities_items_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

using Tags = std::set<std::string>;

// Inherits the constructors of the item type, so a test builds it with the same arguments and then
// reads which sounds were asked for.
template <class Base>
class Audible : public Base {
 public:
  using Base::Base;
  std::vector<std::string> sounds;

 protected:
  void play_sound(const std::optional<Sound>& sound) override { sounds.push_back(sound.value_or("<none>")); }
};

// The tag is what makes the entity a candidate for weapons; without it a target would not be
// found, however close.
std::shared_ptr<LivingEntity> target_at(Position at, const std::string& name = "target") {
  return std::make_shared<LivingEntity>(name, at, Tags{"damageable"});
}

TEST(Item, ConstructionAddsTheItemTags) {
  Item item("i", {}, Tags{"shiny"});
  EXPECT_FALSE(item.consumable);
  EXPECT_EQ(item.pickup_sound, std::nullopt);
  EXPECT_EQ(item.use_sound, std::nullopt);
  EXPECT_THAT(item.tags, UnorderedElementsAre("shiny", "pickable", "interactable"));
  // The type overrules the constructor argument: a health item is consumable although false is
  // passed, and a key is not although true is passed.
  EXPECT_TRUE(HealthItem("h", {}, {}, true, nullptr, false).consumable);
  EXPECT_FALSE(KeyItem("k", {}, {}, true, nullptr, true).consumable);
  EXPECT_EQ(HealthItem().health_amount, 25);
}

TEST(Item, PickedUpThroughInteraction) {
  Map m;
  auto p = std::make_shared<Player>();
  auto item = std::make_shared<Audible<Item>>("coin", Position{}, Tags{}, true, nullptr, false, "clink");
  m.add_entity(p);
  m.add_entity(item);
  Entity stranger;
  EXPECT_FALSE(item->on_interact(stranger));
  EXPECT_TRUE(item->on_interact(*p));
  // The item moves instead of being copied: it is in the inventory and its map pointer is cleared.
  EXPECT_THAT(p->inventory, ElementsAre(item));
  EXPECT_EQ(item->map, nullptr);
  EXPECT_THAT(item->sounds, ElementsAre("clink"));

  auto other = std::make_shared<Audible<Item>>("gem", Position{}, Tags{}, true, nullptr, false, "clink");
  m.add_entity(other);
  // A dead player cannot pick anything up, and the refused attempt plays no sound.
  p->die();
  EXPECT_FALSE(other->on_interact(*p));
  EXPECT_TRUE(other->sounds.empty());
}

TEST(Item, AnItemThatIsNotSharedCannotGoIntoAnInventory) {
  Map m;
  auto p = std::make_shared<Player>();
  m.add_entity(p);
  // The inventory holds shared pointers, and an item on the stack has none to give. The error has
  // to come before the inventory is touched.
  Item loose;
  EXPECT_THROW(loose.on_interact(*p), std::logic_error);
  EXPECT_THAT(p->inventory, IsEmpty());
}

TEST(Item, BaseUseAlwaysSucceedsSoNonConsumablesStay) {
  Player p;
  auto key = std::make_shared<KeyItem>("key");
  p.inventory.push_back(key);
  EXPECT_TRUE(p.use_item("key"));
  EXPECT_THAT(p.inventory, ElementsAre(key));
}

TEST(Weapon, DefaultsAndEquality) {
  Weapon w;
  EXPECT_EQ(w.damage, 10);
  EXPECT_EQ(w.range, 2.0);
  EXPECT_EQ(w.max_ammo, 100);
  EXPECT_EQ(w.current_ammo, 100);
  EXPECT_EQ(w.ammo_percentage(), 100.0);
  Weapon spent;
  // Remaining ammunition is not part of equality, so a nearly empty weapon equals a full one.
  spent.current_ammo = 3;
  EXPECT_TRUE(w == spent);
}

TEST(Weapon, UseSpendsAmmunitionOnlyForPlayers) {
  Weapon w;
  w.current_ammo = 1;
  Entity stranger;
  EXPECT_FALSE(w.on_use(stranger));
  EXPECT_EQ(w.current_ammo, 1);
  Player lone;  // no map: the round is spent, nothing is hit
  EXPECT_FALSE(w.on_use(lone));
  EXPECT_EQ(w.current_ammo, 0);
  // With no rounds left the use is refused and the count stays at 0 instead of going negative.
  EXPECT_FALSE(w.on_use(lone));
  EXPECT_EQ(w.current_ammo, 0);
}

TEST(Weapon, ConeAndRangeBoundaries) {
  struct Case {
    double rotation;
    Position at;
    bool hit;
  };
  // Rotation 0 looks along +z. Angle and range are both measured in the x-z plane: the target at
  // {0, 7, 1} is about 7.07 away in space but only 1 on the plane, so it is hit. A target directly
  // above has no direction on that plane and is missed.
  const Case cases[] = {
      {0, {0, 0, 2.0}, true},     // exactly at range
      {0, {0, 0, 2.01}, false},   // just beyond
      {0, {0.2, 0, 1.0}, true},   // about 11.3 degrees off
      {0, {0.5, 0, 1.0}, false},  // about 26.6 degrees off
      {0, {0, 7, 1.0}, true},     // height is ignored
      {0, {0, 0, -1.0}, false},   // behind
      {0, {0, 5, 0}, false},      // at the player's own x and z
      {345, {0, 0, 1.0}, false},  // exactly 15 degrees off: the edge is open
      {350, {0, 0, 1.0}, true},   // 10 degrees off
      {-10, {0, 0, 1.0}, true},   // an unnormalised rotation still measures 10 degrees
  };
  for (const auto& c : cases) {
    // Each case gets a fresh map, player and target, so damage from one row cannot leak into the
    // next.
    Map m;
    auto p = std::make_shared<Player>();
    p->rotation = c.rotation;
    auto t = target_at(c.at);
    m.add_entity(p);
    m.add_entity(t);
    Weapon w;
    EXPECT_EQ(w.on_use(*p), c.hit) << "rotation " << c.rotation << " target (" << c.at.x << ", " << c.at.y
                                   << ", " << c.at.z << ")";
    EXPECT_EQ(t->health, c.hit ? 90 : 100);
  }
}

TEST(Weapon, EveryTargetInTheConeIsHitOnceInTheMapsOrder) {
  Map m;
  auto p = std::make_shared<Player>();
  p->add_tag("damageable");  // the shooter never hits itself
  auto a = target_at({0, 0, 1.5}, "a");
  auto b = target_at({0, 0, 1.0}, "b");
  auto prop = std::make_shared<Entity>("prop", Position{0, 0, 0.5}, Tags{"damageable"});
  auto dead = target_at({0, 0, 0.7}, "dead");
  dead->die();
  // Wrapped in EntityPtr because the braced list needs a single element type. The order given here
  // is the order expected back, with a before b although b is nearer.
  for (const EntityPtr& e : {EntityPtr(p), EntityPtr(a), EntityPtr(prop), EntityPtr(b), EntityPtr(dead)}) {
    m.add_entity(e);
  }
  Weapon w;
  const EntityList found =
      w.find_targets_in_attack_cone(*p, *m.get_entities_by_tag("damageable"), p->get_forward_vector());
  // The search leaves out only the shooter. The prop and the dead target are still found, and it
  // is the damage step that passes them over.
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0], a);
  EXPECT_EQ(found[1], prop);
  EXPECT_EQ(found[2], b);
  EXPECT_TRUE(w.on_use(*p));
  EXPECT_EQ(a->health, 90);
  EXPECT_EQ(b->health, 90);
  // die() leaves health at 100, so an unchanged value shows that the dead take no damage.
  EXPECT_EQ(dead->health, 100);
  EXPECT_EQ(p->health, 100);
}

// The result tells whether something was found in the cone, not whether anything lost health.
TEST(Weapon, AConeHoldingOnlyThingsThatTakeNoDamageStillCountsAsAHit) {
  Map m;
  auto p = std::make_shared<Player>();
  m.add_entity(p);
  m.add_entity(std::make_shared<Entity>("prop", Position{0, 0, 1}, Tags{"damageable"}));
  Weapon w;
  EXPECT_TRUE(w.on_use(*p));
}

TEST(Weapon, NegativeDamageIsRejectedBeforeAnythingIsSpent) {
  Map m;
  auto p = std::make_shared<Player>();
  m.add_entity(p);
  Weapon w;
  w.damage = -5;
  EXPECT_THROW(w.on_use(*p), std::invalid_argument);
  EXPECT_EQ(w.current_ammo, 100);
}

TEST(Weapon, Reload) {
  struct Case {
    int current, amount, added, after;
  };
  // The amount added is limited by the free space: at 95 of 100, asking for 10 adds 5. The sound
  // depends on the weapon not being full, so asking for 0 at 50 still clicks, while a full weapon
  // stays silent.
  for (auto c : {Case{100, 10, 0, 100}, Case{95, 10, 5, 100}, Case{50, 20, 20, 70}, Case{50, 0, 0, 50}}) {
    Audible<Weapon> w;
    w.reload_sound = "click";
    w.current_ammo = c.current;
    EXPECT_EQ(w.reload(c.amount), c.added);
    EXPECT_EQ(w.current_ammo, c.after);
    EXPECT_EQ(w.sounds.size(), c.current < 100 ? 1u : 0u);
  }
  Weapon w;
  w.current_ammo = 50;
  try {
    w.reload(-5);
    FAIL() << "no error";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Ammo amount cannot be negative");
  }
  EXPECT_EQ(w.current_ammo, 50);
}

TEST(Weapon, AmmoPercentage) {
  Weapon w;
  // A capacity of zero must give 0 percent instead of dividing by zero.
  w.max_ammo = 0;
  EXPECT_EQ(w.ammo_percentage(), 0.0);
  w.max_ammo = 200;
  w.current_ammo = 50;
  EXPECT_EQ(w.ammo_percentage(), 25.0);
}

TEST(HealthItem, HealsLivingUsersAndIsConsumedEvenAtFullHealth) {
  Player p;
  auto potion = std::make_shared<HealthItem>("potion");
  p.inventory.push_back(potion);
  // Healing at full health still reports success, and that is what lets the potion be consumed.
  EXPECT_TRUE(p.use_item("potion"));
  EXPECT_THAT(p.inventory, IsEmpty());
  p.health = 50;
  HealthItem big("big", {}, {}, true, nullptr, false, std::nullopt, std::nullopt, 30);
  EXPECT_TRUE(big.on_use(p));
  EXPECT_EQ(p.health, 80);
  Entity rock;
  EXPECT_FALSE(big.on_use(rock));
}

}  // namespace
}  // namespace entities_items_test
}  // namespace tessal::maps
