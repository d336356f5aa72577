/*
 * Drives LivingEntity through damage, healing and death, and checks what follows from its health:
 * status, percentage and equality. Damage stops at zero and then hands over to the virtual die(),
 * which clears is_alive and adds the "dead" tag, while get_status() and health_percentage() follow
 * the current fields. Several tests write health or max_health directly to reach states that
 * damage and healing alone would not give.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>

#include "tessal/maps/entities.hpp"

namespace tessal::maps {
namespace {

TEST(LivingEntity, Defaults) {
  LivingEntity e;
  EXPECT_EQ(e.health, 100);
  EXPECT_EQ(e.max_health, 100);
  EXPECT_TRUE(e.is_alive);
  EXPECT_EQ(e.get_status(), EntityStatus::ALIVE);
  EXPECT_EQ(e.health_percentage(), 100.0);
  EXPECT_EQ(LivingEntity("x", {}, {}, true, nullptr, 60).max_health, 60);
  static_assert(DamageableEntity<LivingEntity> && HealableEntity<LivingEntity>);
}

TEST(LivingEntity, DamageThenInjured) {
  LivingEntity e;
  e.take_damage(30);
  EXPECT_EQ(e.health, 70);
  EXPECT_EQ(e.get_status(), EntityStatus::ALIVE);
  e.take_damage(50);
  EXPECT_EQ(e.health, 20);
  EXPECT_EQ(e.get_status(), EntityStatus::INJURED);
}

TEST(LivingEntity, InjuredThresholdIsStrictlyBelowThirtyPercent) {
  struct Case {
    int max_health, health;
    EntityStatus want;
  };
  // 30 of 100 is exactly the limit and still ALIVE. 2 of 7 is about 28.6%, hence INJURED, but a
  // limit truncated to an integer (7 * 30 / 100 = 2) would call it ALIVE. 0 of 0 must not divide
  // by zero.
  for (auto c : {Case{100, 30, EntityStatus::ALIVE}, Case{100, 29, EntityStatus::INJURED},
                 Case{7, 2, EntityStatus::INJURED}, Case{7, 3, EntityStatus::ALIVE},
                 Case{0, 0, EntityStatus::ALIVE}}) {
    LivingEntity e("x", {}, {}, true, nullptr, c.max_health);
    e.health = c.health;
    EXPECT_EQ(e.get_status(), c.want) << c.health << " of " << c.max_health;
  }
}

TEST(LivingEntity, LethalDamageKillsOnce) {
  LivingEntity e;
  e.take_damage(150);
  EXPECT_EQ(e.health, 0);
  EXPECT_FALSE(e.is_alive);
  EXPECT_TRUE(e.has_tag("dead"));
  EXPECT_EQ(e.get_status(), EntityStatus::DEAD);
  EXPECT_EQ(e.health_percentage(), 0.0);
  // The dead are neither hurt nor healed.
  e.take_damage(10);
  e.heal(50);
  EXPECT_EQ(e.health, 0);
  // A second death must not add a second tag: "dead" stays the sole entry.
  e.die();
  EXPECT_EQ(e.tags.size(), 1u);
}

TEST(LivingEntity, HealingStopsAtMaxHealth) {
  LivingEntity e;
  e.health = 80;
  e.heal(50);
  EXPECT_EQ(e.health, 100);
}

TEST(LivingEntity, NegativeAmountsAreRejectedAndChangeNothing) {
  LivingEntity e;
  e.health = 20;
  try {
    e.take_damage(-20);
    FAIL() << "no error";
  } catch (const std::invalid_argument& err) {
    EXPECT_STREQ(err.what(), "Damage amount cannot be negative");
  }
  try {
    e.heal(-30);
    FAIL() << "no error";
  } catch (const std::invalid_argument& err) {
    EXPECT_STREQ(err.what(), "Heal amount cannot be negative");
  }
  // Unchecked, -20 damage would have raised health to 40.
  EXPECT_EQ(e.health, 20);
  EXPECT_TRUE(e.is_alive);
}

TEST(LivingEntity, ZeroHealthIsAliveUntilTheFirstHit) {
  LivingEntity e("x", {}, {}, true, nullptr, 0);
  EXPECT_TRUE(e.is_alive);
  EXPECT_EQ(e.get_status(), EntityStatus::ALIVE);
  EXPECT_EQ(e.health_percentage(), 0.0);
  // Zero damage still counts as a hit: the amount is accepted, health stays 0, and the death check
  // kills.
  e.take_damage(0);
  EXPECT_FALSE(e.is_alive);
}

TEST(LivingEntity, ExtremeValuesDoNotOverflow) {
  LivingEntity e;
  e.health = INT_MIN + 1;  // pushed down by game code
  // In int arithmetic INT_MIN + 1 - INT_MAX would overflow; the result has to be a plain 0.
  e.take_damage(INT_MAX);
  EXPECT_EQ(e.health, 0);
  LivingEntity f;
  f.max_health = INT_MAX;
  f.health = INT_MAX - 1;
  f.heal(INT_MAX);
  EXPECT_EQ(f.health, INT_MAX);
  f.health = 150;
  f.max_health = 100;
  EXPECT_EQ(f.health_percentage(), 150.0);  // not clamped
}

TEST(LivingEntity, EqualityCountsEveryRecordField) {
  LivingEntity a;
  LivingEntity b;
  EXPECT_TRUE(a == b);
  b.max_health = 99;
  EXPECT_FALSE(a == b);
  EXPECT_FALSE(a == Entity{});
}

TEST(LivingEntity, DerivedDieRunsFromTakeDamage) {
  struct Zombie : LivingEntity {
    int deaths = 0;
    void die() override { ++deaths; }
  } z;
  // 100 damage takes health to exactly 0, which is already lethal.
  z.take_damage(100);
  EXPECT_EQ(z.deaths, 1);
  EXPECT_TRUE(z.is_alive);  // the replacement decided not to call the base
}

}  // namespace
}  // namespace tessal::maps
