// The zombie factory: names that never repeat, creation that leaves nothing
// behind when it fails, hordes with their tactics managers, and a tick that
// keeps the match's other zombies moving while one of them throws.
#include "game_server/game_components/zombie_factory.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "game_server/game_components/zombie_ai.hpp"
#include "game_server/game_components/zombie_ai_match.hpp"
#include "support/log_capture.hpp"
#include "support/match_fixture.hpp"

namespace game_server {
namespace {

namespace gc = game_components;
using tessal::maps::Position;
using testing::MatchWorld;
using testing::TestMap;

// A match whose map refuses to take zombies after placing them, when told to.
class FailingMap final : public TestMap {
 public:
  using TestMap::TestMap;
  // The base insert runs before the throw, so the zombie is already on the map when the exception
  // leaves. A creation that merely passed the exception on would leave it there. Entities of other
  // types go in normally even while `fail` is set.
  void add_entity(const tessal::maps::EntityPtr& entity) override {
    Map::add_entity(entity);
    if (fail && std::dynamic_pointer_cast<gc::Zombie>(entity)) throw std::runtime_error("spatial index full");
  }
  bool fail = false;
};

// An agent that counts its ticks, or throws on every one.
class ScriptedAgent final : public gc::ZombieAgent {
 public:
  ScriptedAgent(const std::shared_ptr<gc::Zombie>& zombie, bool throws) : ZombieAgent(zombie), throws_(throws) {}
  // The count goes up before the throw, so a failing update still counts as a tick and a test can
  // tell an agent that threw from one that was never called.
  void update(double) override {
    ++ticks;
    if (throws_) throw std::runtime_error("bad state");
  }
  std::string state_name() const override { return "SCRIPTED"; }
  int ticks = 0;

 private:
  bool throws_;
};

// Member order matters: the map is built from the world's services and the factory from the map,
// so each must be declared after what it uses. Destruction runs in reverse, factory first.
struct Factory : ::testing::Test {
  MatchWorld world;
  testing::LogCapture log;
  FailingMap map{60.0, 40.0, world.services()};
  gc::ZombieFactory factory{map};
  // The id shows up as "map=3" in the log lines the tests look for.
  void SetUp() override { map.id = std::int64_t{3}; }
};

TEST_F(Factory, TenThousandNamesNeverRepeat) {
  std::set<std::string> names;
  // A set drops duplicates, so its size equals the number of creations only if no name came twice.
  // The two lookups below pin the ends of the numbering.
  for (int i = 0; i < 10000; ++i) names.insert(factory.create_zombie({10.0, 0.0, 10.0}, {}, nullptr, false)->name);
  EXPECT_EQ(names.size(), 10000u);
  EXPECT_EQ(names.count("zombie_1"), 1u);
  EXPECT_EQ(names.count("zombie_10000"), 1u);
}

TEST_F(Factory, ACreationThatFailsLeavesNothingBehind) {
  // With `populate` off the horde starts without members despite its size of 5, so whatever is
  // found in it later came from the `create_zombie` calls below.
  auto horde = factory.create_horde({.size = 5, .center_position = {10.0, 0.0, 10.0}, .populate = false});
  map.fail = true;
  EXPECT_THROW(factory.create_zombie({10.0, 0.0, 10.0}, {}, horde), std::runtime_error);
  // A new zombie is recorded in four places: the map, the factory's entity list, its agent list
  // and the horde. Each is checked, since undoing only some of them would leave a half-made zombie
  // behind.
  EXPECT_TRUE(map.get_entities_by_tag("zombie")->empty());
  EXPECT_TRUE(factory.zombie_entities.empty());
  EXPECT_TRUE(factory.zombie_ais.empty());
  EXPECT_TRUE(horde->zombies.empty());
  // Bad tuning is refused before the map sees anything.
  map.fail = false;
  gc::ZombieTuning bad;
  // NaN compares false with every number, so a check such as "speed < 0" would let it through. The
  // expected `invalid_argument` is not a `runtime_error`, so it can't be mistaken for the map's
  // own failure.
  bad.speed = std::nan("");
  EXPECT_THROW(factory.create_zombie({10.0, 0.0, 10.0}, bad), std::invalid_argument);
  EXPECT_TRUE(map.get_entities_by_tag("zombie")->empty());
  EXPECT_TRUE(factory.zombie_ais.empty());
  // A good one: tracked, on the map, in its horde, announced in the log.
  auto zombie = factory.create_zombie({10.0, 0.0, 10.0}, {}, horde);
  EXPECT_EQ(zombie->map, &map);
  // Exactly one, after two failed attempts and one good one; the horde that saw a failed join
  // still accepts a member.
  EXPECT_EQ(factory.zombie_entities.size(), 1u);
  EXPECT_EQ(horde->zombies.size(), 1u);
  EXPECT_TRUE(log->contains("Spawned zombie " + zombie->name + " attached to map=3 active=True alive=True"));
  ASSERT_NE(gc::zombie_ai_of(*zombie), nullptr);
  EXPECT_EQ(zombie->time_speed, 1.0);
}

// One tuning record from the spawner to the agent: a zombie the factory
// makes without tuning is tuned as an agent made without any, and every value
// given reaches the agent. The factory used to keep a record of its own with
// another reach (1.5 against the agent's 3.0), copied field by field.
TEST_F(Factory, TheTuningGivenOrNotIsTheAgentsWhole) {
  // All eight values differ from one another, so two fields crossed on the way to the agent would
  // show.
  const gc::ZombieTuning odd{4.5, 17.0, 0.7, 1.9, 8.0, 150, 12, 2.5};
  // Built without the factory, this agent supplies the expected defaults, so the test follows them
  // if they change. It must outlive the cases, which hold a plain pointer to it.
  const auto plain = gc::create_zombie_ai(gc::make_zombie_record("plain", {5.0, 0.0, 5.0}, 100, &map));
  struct Case {
    const char* name;
    std::optional<gc::ZombieTuning> given;
    const gc::ZombieAI* like;  // null: the given tuning itself
  };
  const Case cases[] = {{"no tuning", std::nullopt, plain.get()}, {"every value set", odd, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The second call leaves the tuning argument out altogether, since passing a default record
    // would not exercise the factory's own default.
    const auto zombie = c.given ? factory.create_zombie({10.0, 0.0, 10.0}, *c.given)
                                : factory.create_zombie({10.0, 0.0, 10.0});
    const gc::ZombieAI* ai = gc::zombie_ai_of(*zombie);
    ASSERT_NE(ai, nullptr);
    // The conditional yields a temporary, which the const reference keeps alive to the end of the
    // loop body.
    const auto& t = c.given ? *c.given : gc::ZombieTuning{};
    // `want` and `got` list the fields in the same order, and a failure reports only the index:
    // value 2 is `speed`. A new tuning field needs an entry in both.
    const double want[] = {c.like ? c.like->attack_distance : t.attack_distance,
                           c.like ? c.like->perception_radius : t.perception_radius,
                           c.like ? c.like->speed : t.speed,
                           c.like ? c.like->sprint_speed : t.sprint_speed,
                           c.like ? c.like->sprint_threshold : t.sprint_threshold,
                           static_cast<double>(c.like ? c.like->max_health : t.health),
                           static_cast<double>(c.like ? c.like->attack_damage : t.attack_damage),
                           c.like ? c.like->attack_cooldown : t.attack_cooldown};
    const double got[] = {ai->attack_distance,
                          ai->perception_radius,
                          ai->speed,
                          ai->sprint_speed,
                          ai->sprint_threshold,
                          static_cast<double>(ai->max_health),
                          static_cast<double>(ai->attack_damage),
                          ai->attack_cooldown};
    for (std::size_t i = 0; i < std::size(want); ++i) EXPECT_EQ(got[i], want[i]) << "value " << i;
  }
}

TEST_F(Factory, HordesResolveNamesAndPopulateAroundTheirCentre) {
  struct Case {
    gc::FormationChoice formation;
    gc::ModeChoice mode;
    gc::HordeFormation want_formation;
    gc::HordeMode want_mode;
  };
  // A choice may be a name, an enum value or nothing. "Hunting" resolves despite its capital, the
  // unknown "diamond" and "sideways" fall back to CLUSTER and WANDERING just as unset choices do,
  // and enum values pass through unchanged.
  const Case cases[] = {
      {std::string("wedge"), std::string("Hunting"), gc::HordeFormation::WEDGE, gc::HordeMode::HUNTING},
      {std::string("diamond"), std::string("sideways"), gc::HordeFormation::CLUSTER, gc::HordeMode::WANDERING},
      {{}, {}, gc::HordeFormation::CLUSTER, gc::HordeMode::WANDERING},
      {gc::HordeFormation::LINE, gc::HordeMode::AMBUSHING, gc::HordeFormation::LINE, gc::HordeMode::AMBUSHING},
  };
  for (const auto& c : cases) {
    // Size 0 makes a horde and its tactics manager but no zombies, which keeps the factory's list
    // empty for the crowd below.
    auto horde = factory.create_horde(
        {.size = 0, .center_position = {10.0, 0.0, 10.0}, .formation = c.formation, .mode = c.mode});
    EXPECT_EQ(horde->formation, c.want_formation);
    EXPECT_EQ(horde->mode, c.want_mode);
    EXPECT_EQ(factory.tactics_managers.count(horde->id), 1u);
  }
  EXPECT_EQ(factory.hordes.size(), 4u);
  EXPECT_TRUE(factory.zombie_entities.empty());

  auto crowd = factory.create_horde({.size = 6, .center_position = {30.0, 0.0, 20.0}, .spread_radius = 4.0});
  ASSERT_EQ(crowd->zombies.size(), 6u);
  // The earlier hordes were empty, so the factory's list holds only this crowd. Health and damage
  // may differ between members within these inclusive bounds, but reach must be exactly 3.0; the
  // 1e-9 absorbs rounding in the distance.
  for (const auto& zombie : factory.zombie_entities) {
    auto* ai = gc::zombie_ai_of(*zombie);
    EXPECT_LE(std::hypot(zombie->position.x - 30.0, zombie->position.z - 20.0), 4.0 + 1e-9);
    EXPECT_GE(ai->health, 80);
    EXPECT_LE(ai->health, 120);
    EXPECT_GE(ai->attack_damage, 9);
    EXPECT_LE(ai->attack_damage, 11);
    EXPECT_EQ(ai->attack_distance, 3.0);
  }
  auto still = factory.create_horde({.size = 3, .center_position = {40.0, 0.0, 20.0}, .spread_radius = 0.0});
  // This walks the horde's own list because the factory's now includes the crowd as well. A zero
  // spread must put members on the centre exactly, hence no tolerance.
  for (auto* member : still->zombies) EXPECT_EQ(member->entity()->position, (Position{40.0, 0.0, 20.0}));
}

TEST_F(Factory, PowerUpRollsFromTheStartRoundOnly) {
  // Returns one fixed value and counts the draws, so a test can see both the outcome and whether
  // the generator was touched at all.
  struct CountingRng final : tessal_core::Rng {
    double value;
    int draws = 0;
    explicit CountingRng(double v) : value(v) {}
    double random() override {
      ++draws;
      return value;
    }
  };
  CountingRng low(0.0799);
  // Round 4 is before the start round 5, so the answer is no without a draw, although 0.0799 would
  // have won. Round 5 itself already rolls.
  EXPECT_FALSE(gc::ZombieFactory::rolls_powerup_drop(4, 5, 0.08, low));
  EXPECT_EQ(low.draws, 0);
  EXPECT_TRUE(gc::ZombieFactory::rolls_powerup_drop(5, 5, 0.08, low));
  CountingRng edge(0.08);
  // The draw must be strictly below the chance: 0.0799 wins against 0.08, but 0.08 does not. That
  // is also why a chance of 0 can't win.
  EXPECT_FALSE(gc::ZombieFactory::rolls_powerup_drop(5, 5, 0.08, edge));
  EXPECT_FALSE(gc::ZombieFactory::rolls_powerup_drop(9, 5, 0.0, low));
  EXPECT_TRUE(gc::ZombieFactory::rolls_powerup_drop(9, 5, 1.0, edge));
}

TEST_F(Factory, AZombieThrowingEveryTickIsLoggedSparinglyWhileTheOthersMove) {
  auto bad_zombie = factory.create_zombie({10.0, 0.0, 10.0});
  auto good_zombie = factory.create_zombie({20.0, 0.0, 10.0});
  auto bad = std::make_shared<ScriptedAgent>(bad_zombie, true);
  auto good = std::make_shared<ScriptedAgent>(good_zombie, false);
  // Replaces the agents the factory made. The throwing one comes first, so if its exception ended
  // the loop, the good one would never be ticked.
  factory.zombie_ais = {bad, good};
  // 1500 ticks, or 25 simulated seconds: long enough for the reports at 10 s and 20 s and short of
  // a third at 30 s.
  const int ticks = 60 * 25;
  for (int i = 0; i < ticks; ++i) {
    world.clock.advance(1.0 / 60.0);
    factory.update(1.0 / 60.0);
  }
  EXPECT_EQ(bad->ticks, ticks);
  EXPECT_EQ(good->ticks, ticks);
  const std::string line = "Zombie " + bad_zombie->name + " AI update failed; continuing other AI";
  // The first failure is logged at once with the error straight after the text, while later
  // reports put a parenthesis there, so the two counts can't overlap. In all, 1500 failures give
  // three lines.
  EXPECT_EQ(log->count(line + ": bad state"), 1u);
  EXPECT_EQ(log->count(line + " ("), 2u);  // at 10 s and 20 s, with the count since
  EXPECT_TRUE(log->contains("failures since the last report): bad state"));

  // A live zombie that lost its map is put back and ticked in the same tick;
  // an inactive one is passed over whole.
  map.remove_entity(*good_zombie);
  bad_zombie->active = false;
  factory.update(1.0 / 60.0);
  EXPECT_EQ(good_zombie->map, &map);
  // The good agent goes from 1500 ticks to 1501, and the inactive one stays at 1500.
  EXPECT_EQ(good->ticks, ticks + 1);
  EXPECT_EQ(bad->ticks, ticks);
  EXPECT_TRUE(log->contains("Reattaching live zombie " + good_zombie->name + " to map=3"));
}

TEST_F(Factory, KillingAZombieLeavesItForTheSweep) {
  auto zombie = factory.create_zombie({10.0, 0.0, 10.0});
  factory.kill_zombie(*zombie);
  EXPECT_FALSE(zombie->is_alive);
  EXPECT_FALSE(zombie->active);
  EXPECT_EQ(factory.zombie_ais.front()->health, 0);
  // Radius 0 still finds a zombie standing exactly on the point, so the bound is inclusive.
  // Finding it also shows that a kill only marks the zombie, and that the area query does not skip
  // dead ones.
  EXPECT_EQ(factory.get_zombies_in_area({10.0, 0.0, 10.0}, 0.0).size(), 1u);
  factory.clear_all_zombies();
  EXPECT_TRUE(map.get_entities_by_tag("zombie")->empty());
  EXPECT_TRUE(factory.zombie_ais.empty());
}

}  // namespace
}  // namespace game_server
