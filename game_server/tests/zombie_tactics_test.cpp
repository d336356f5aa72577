// The tactics manager (selection cadence and choice), the five targeting
// rules, the six tactics' scores and orders, the one-update life of a swarm's
// raise and of flank points, attacks seen through, and the generator's draw
// sites. The retreat is in zombie_retreat_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "game_server/tests/support/horde_world.hpp"

namespace game_server::testing {
namespace {

using gc::ZombieState;
using tessal::maps::EntityPtr;

// The step that every update below is given, one sixtieth of a second. The tick counts in the
// tests rest on it: 180 steps make three seconds, 60 * 600 make ten minutes.
constexpr double kDt = ZombieWorld::kStep;

// A tactic with a set score that counts its calls.
class FixedTactic final : public gc::Tactic {
 public:
  // In the initialiser list the name in brackets is the parameter, so label is moved out of the
  // argument into the field of the same name. Reading label in a constructor body would again mean
  // the emptied parameter.
  FixedTactic(gc::TacticPriority priority, double score, std::string label)
      : Tactic(priority), score(score), label(std::move(label)) {}
  // The call is counted before the failure is thrown, so evaluations includes failed attempts.
  double evaluate(gc::ZombieHorde&, const gc::HordeMembers&, const gc::HordePlayers&) override {
    ++evaluations;
    if (fail_evaluate) throw gc::HordeTacticError("fixed tactic failed");
    return score;
  }
  void apply(gc::ZombieHorde&, const gc::HordeMembers&, const gc::HordePlayers&, double) override { ++applications; }
  // The pointer refers to label's own storage, so it holds only while the tactic lives and its
  // label is not changed.
  const char* name() const override { return label.c_str(); }
  double score;
  std::string label;
  int evaluations = 0;
  int applications = 0;
  bool fail_evaluate = false;
};

using Scene = HordeScene;

// Builds a manager holding just the given tactics, in the order of scores, so index k in out is
// the k-th tactic. The manager owns them; out holds plain pointers that must not be used once the
// manager is gone.
std::unique_ptr<gc::TacticsManager> manager_with(std::vector<FixedTactic*>& out,
                                                 const std::vector<std::pair<gc::TacticPriority, double>>& scores) {
  auto manager = std::make_unique<gc::TacticsManager>();
  // The default tactics go first, as they would compete with the set scores and, being earlier in
  // the list, would win ties.
  manager->tactics.clear();
  int k = 0;
  for (const auto& [priority, score] : scores) {
    auto tactic = std::make_unique<FixedTactic>(priority, score, "t" + std::to_string(k++));
    // The plain pointer has to be taken before the move on the next line, which leaves tactic
    // null.
    out.push_back(tactic.get());
    manager->add_tactic(std::move(tactic));
  }
  return manager;
}

// ---- The manager ----------------------------------------------------------------------

TEST(TacticsManager, SelectsOnTheFirstTickThen181TicksApartAndAppliesEveryTick) {
  Scene scene(3);
  std::vector<FixedTactic*> t;
  auto manager = manager_with(t, {{gc::TacticPriority::LOW, 0.5}});
  manager->update(*scene.horde, kDt);
  EXPECT_EQ(t[0]->evaluations, 1);
  EXPECT_EQ(t[0]->applications, 1);
  // Exactly 3.0: a selection sets the countdown anew, and the step of the tick that selected is
  // not taken off it.
  EXPECT_EQ(manager->current_cooldown, 3.0);
  for (int i = 0; i < 180; ++i) manager->update(*scene.horde, kDt);
  EXPECT_EQ(t[0]->evaluations, 1);  // 180 steps of 1/60 leave the countdown just above zero
  manager->update(*scene.horde, kDt);
  EXPECT_EQ(t[0]->evaluations, 2);
  // One update before the loop, 180 in it and one after it make 182: the current tactic is applied
  // on ticks with and without a selection.
  EXPECT_EQ(t[0]->applications, 182);
}

TEST(TacticsManager, AnEmptyHordeFreezesTheCountdownAndAHordeWithoutPlayersRunsItDown) {
  Scene scene(2, {});
  std::vector<FixedTactic*> t;
  auto manager = manager_with(t, {{gc::TacticPriority::LOW, 0.5}});
  for (int i = 0; i < 600; ++i) manager->update(*scene.horde, kDt);  // ten seconds without players
  // 600 steps of 1/60 take the countdown from 0 to about -10; the bound of -9.9 leaves room for
  // rounding.
  EXPECT_LT(manager->current_cooldown, -9.9);
  EXPECT_EQ(t[0]->evaluations, 0);
  // Order matters here: the members perceive the player, the horde's update then takes that in,
  // and only after that can the manager find somebody to plan against.
  HordeWorld::perceive(scene.members, {scene.hw.world.add_player("late", {60, 0, 50})});
  scene.horde->update(kDt);
  manager->update(*scene.horde, kDt);
  EXPECT_EQ(t[0]->evaluations, 1);
  // The countdown restarts at 3.0 however far below zero it had run; the ten seconds of debt are
  // not carried over and cause no run of extra selections.
  EXPECT_EQ(manager->current_cooldown, 3.0);

  auto empty = scene.hw.horde();
  gc::TacticsManager idle;
  idle.update(*empty, kDt);
  // Without members the update does not even take the step off the countdown, so it stays exactly
  // 0.0 and the first update with members and players can select at once.
  EXPECT_EQ(idle.current_cooldown, 0.0);
  EXPECT_EQ(idle.current_tactic, nullptr);
}

TEST(TacticsManager, TheHighestWeightedScoreWinsAndTiesGoToTheEarlierTactic) {
  using P = gc::TacticPriority;
  // The winner is an index into scores, which is also the order in which the tactics are added.
  struct Case {
    const char* name;
    std::vector<std::pair<P, double>> scores;
    int winner;  // -1: none
  };
  // The weights that follow from the rows are LOW 1, MEDIUM 1.5, HIGH 2 and CRITICAL 3. So 0.34
  // critical gives 1.02 and beats 0.5 high at 1.0. A tactic must score strictly above the best so
  // far, which starts at -1: a tie stays with the earlier one, and a lone -1.0 selects nothing.
  const std::vector<Case> cases = {
      {"0.3 high (0.6) loses to 0.6 medium (0.9)", {{P::HIGH, 0.3}, {P::MEDIUM, 0.6}, {P::MEDIUM, 0.1}}, 1},
      {"equal weighted scores: the first", {{P::HIGH, 0.3}, {P::MEDIUM, 0.6}, {P::MEDIUM, 0.6}}, 1},
      {"all zero: the first", {{P::HIGH, 0.0}, {P::MEDIUM, 0.0}, {P::LOW, 0.0}}, 0},
      {"critical weighs 3", {{P::HIGH, 0.5}, {P::CRITICAL, 0.34}}, 1},
      {"an added tactic equal to a default never wins", {{P::LOW, 0.6}, {P::HIGH, 0.3}}, 0},
      {"nothing above -1", {{P::LOW, -1.0}}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene(3);
    std::vector<FixedTactic*> t;
    auto manager = manager_with(t, c.scores);
    manager->update(*scene.horde, kDt);
    // The test for a negative winner comes before the indexing, because -1 cast to size_t would be
    // a huge index.
    EXPECT_EQ(manager->current_tactic, c.winner < 0 ? nullptr : t[static_cast<std::size_t>(c.winner)]);
  }
}

TEST(TacticsManager, AFailingSelectionIsRetriedNextTickAndKeepsTheCurrentTactic) {
  Scene scene(3);
  std::vector<FixedTactic*> t;
  auto manager = manager_with(t, {{gc::TacticPriority::LOW, 0.5}, {gc::TacticPriority::LOW, 0.1}});
  manager->update(*scene.horde, kDt);
  ASSERT_EQ(manager->current_tactic, t[0]);
  // These 180 updates bring the countdown to just above zero, so the next update is the one that
  // selects.
  for (int i = 0; i < 180; ++i) manager->update(*scene.horde, kDt);
  // The score is raised together with the failure, so only the failure can keep t[0] current. It
  // strikes after t[0] has been evaluated, which shows that a half-finished selection changes
  // nothing.
  t[1]->fail_evaluate = true;
  t[1]->score = 0.9;
  EXPECT_THROW(manager->update(*scene.horde, kDt), gc::HordeTacticError);
  EXPECT_EQ(manager->current_tactic, t[0]);
  // The countdown is set to 3.0 only once a selection succeeds. Left at or below zero, it makes
  // the next update select again instead of waiting three seconds.
  EXPECT_LE(manager->current_cooldown, 0.0);
  t[1]->fail_evaluate = false;
  manager->update(*scene.horde, kDt);
  EXPECT_EQ(manager->current_tactic, t[1]);
}

// The order is a rule and not a detail: ties go to the earlier tactic, and tests below erase or
// pick default tactics by their position.
TEST(TacticsManager, TheDefaultsAreTheSixTacticsInOrder) {
  gc::TacticsManager manager;
  std::vector<std::string> names;
  for (const auto& tactic : manager.tactics) names.push_back(tactic->name());
  EXPECT_EQ(names, (std::vector<std::string>{"SurroundTargetTactic", "FlankingTactic", "SwarmTactic", "AmbushTactic",
                                             "RetreatAndRegroup", "InjuredZombiesTactic"}));
  EXPECT_EQ(manager.targeting_strategy, gc::TargetingStrategy::NEAREST);
}

// ---- Targeting --------------------------------------------------------------------------

TEST(Targeting, NearestPicksEachMembersOwnNearestLivePlayer) {
  // Member 0 at x 50 is 2.0 from the players at 48 and 52; member 1 moves to 56.
  Scene scene(2, {{48, 0, 50}, {52, 0, 50}, {53.5, 0, 50}});
  gc::TacticsManager manager;
  // Moved from x 51 to 56, member 1 has the player at 53.5 nearest (2.5 away), while member 0
  // keeps a different one. A single shared target would fail here.
  scene.hw.world.map.update_entity_position(scene.members[1]->entity(), {56, 0, 50});
  manager.target_nearest_player(*scene.horde, scene.live());
  EXPECT_EQ(scene.members[0]->target.get(), scene.players[0]);  // a tie at 2.0: the earlier player
  EXPECT_EQ(scene.members[1]->target.get(), scene.players[2]);
  // A member off the map keeps its target; with every player dead nobody changes.
  scene.hw.world.map.remove_entity(*scene.members[1]->entity());
  // The player that member 1 targets dies while two others live. Being off the map, the member has
  // no position to measure from, so it keeps even a dead target.
  std::dynamic_pointer_cast<tessal::maps::LivingEntity>(scene.players[2])->die();
  manager.target_nearest_player(*scene.horde, scene.live());
  EXPECT_EQ(scene.members[1]->target.get(), scene.players[2]);
  for (const auto& p : scene.players) std::dynamic_pointer_cast<tessal::maps::LivingEntity>(p)->die();
  // The primary is noted before the call with no live player, to show that this call leaves it as
  // it was.
  const EntityPtr before = scene.horde->primary();
  manager.target_nearest_player(*scene.horde, scene.live());
  EXPECT_EQ(scene.members[0]->target.get(), scene.players[0]);
  EXPECT_EQ(scene.horde->primary(), before);
}

TEST(Targeting, WeakestIsolatedFocusAndDivideChooseTheirPlayer) {
  struct Case {
    const char* name;
    gc::TargetingStrategy strategy;
    std::vector<Position> players;
    std::vector<int> health;    // per player
    std::vector<bool> alive;    // per player
    std::size_t members;
    std::vector<int> targets;   // per member: index of its player
    int primary;                // -1: untouched (stays as the horde chose it: player 0 here)
  };
  using S = gc::TargetingStrategy;
  // In the first isolated row the players lie 5, 20 and about 23.5 apart, so the third, 20 from
  // its nearest neighbour, is the most alone. Dividing deals the live players out in turn: five
  // members over three players give 0, 1, 2, 0, 1. In the focus row the other player is both
  // nearer and weaker, and the primary still stays.
  const std::vector<Case> cases = {
      {"weakest: the first with 25", S::WEAKEST, {{60, 0, 50}, {61, 0, 50}, {62, 0, 50}}, {40, 25, 25},
       {true, true, true}, 2, {1, 1}, 1},
      {"isolated: distances over three coordinates", S::ISOLATED, {{0, 0, 0}, {3, 0, 4}, {3, 12, 20}},
       {100, 100, 100}, {true, true, true}, 2, {2, 2}, 2},
      {"isolated: the only live one is infinitely alone", S::ISOLATED, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}},
       {100, 100, 100}, {false, true, false}, 2, {1, 1}, 1},
      {"isolated with one player: the fallback, primary untouched", S::ISOLATED, {{60, 0, 50}}, {100}, {true}, 2,
       {0, 0}, -1},
      {"divide: more players than members", S::DIVIDE_AND_CONQUER, {{60, 0, 50}, {61, 0, 50}, {62, 0, 50}},
       {100, 100, 100}, {true, true, true}, 2, {0, 1}, 0},
      {"divide: five members over three", S::DIVIDE_AND_CONQUER, {{60, 0, 50}, {61, 0, 50}, {62, 0, 50}},
       {100, 100, 100}, {true, true, true}, 5, {0, 1, 2, 0, 1}, 0},
      {"divide: one live among three", S::DIVIDE_AND_CONQUER, {{60, 0, 50}, {61, 0, 50}, {62, 0, 50}},
       {100, 100, 100}, {false, true, false}, 2, {1, 1}, 1},
      {"focus: a live primary stays though another is nearer", S::FOCUS_FIRE, {{60, 0, 50}, {51, 0, 50}},
       {100, 10}, {true, true}, 2, {0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene(c.members, c.players);
    for (std::size_t i = 0; i < c.players.size(); ++i) {
      auto living = std::dynamic_pointer_cast<tessal::maps::LivingEntity>(scene.players[i]);
      living->health = c.health[i];
    }
    // A known primary is set first, so that a row with primary -1 can prove that the strategy left
    // it alone.
    scene.horde->primary_target = scene.players[0];
    const gc::HordePlayers listed = scene.players;  // the dead stay listed until the next horde update
    for (std::size_t i = 0; i < c.players.size(); ++i) {
      if (!c.alive[i]) std::dynamic_pointer_cast<tessal::maps::LivingEntity>(scene.players[i])->die();
    }
    gc::TacticsManager manager;
    manager.targeting_strategy = c.strategy;
    // The list still contains the dead players, so each strategy has to skip them itself; the rows
    // with false in alive check that.
    manager.apply_targeting_strategy(*scene.horde, listed);
    for (std::size_t m = 0; m < c.members; ++m) {
      EXPECT_EQ(scene.members[m]->target.get(), scene.players[static_cast<std::size_t>(c.targets[m])]) << m;
    }
    EXPECT_EQ(scene.horde->primary(), scene.players[static_cast<std::size_t>(c.primary < 0 ? 0 : c.primary)]);
  }
}

TEST(Targeting, FocusFireDrawsANewPrimaryAmongTheLiveWhenItsOwnIsGone) {
  Scene scene(2, {{60, 0, 50}, {61, 0, 50}, {62, 0, 50}});
  auto gone = scene.hw.world.add_player("gone", {70, 0, 50});
  // This player is alive but missing from the list handed to the strategy, so being alive is not
  // enough to stay the primary.
  scene.horde->primary_target = gone;  // not among the players
  std::dynamic_pointer_cast<tessal::maps::LivingEntity>(scene.players[0])->die();
  gc::TacticsManager manager;
  manager.targeting_strategy = gc::TargetingStrategy::FOCUS_FIRE;
  // Two live players remain, so a draw of 0.75 gives index 0.75 * 2 = 1.5, cut to 1: players[2],
  // since players[0] is dead and does not count.
  scene.hw.rng.script({0.75});  // the second of the two live players
  const int before = scene.hw.rng.draws;
  manager.apply_targeting_strategy(*scene.horde, scene.players);
  // One draw serves the whole horde. A draw for each member would move the count by two and could
  // split the targets.
  EXPECT_EQ(scene.hw.rng.draws, before + 1);
  EXPECT_EQ(scene.horde->primary(), scene.players[2]);
  EXPECT_EQ(scene.members[1]->target.get(), scene.players[2]);
}

TEST(Targeting, IsolatedFailsClearlyWhenTheFirstMemberHasNoRecord) {
  HordeWorld hw;
  auto horde = hw.horde();
  auto zombie = hw.world.record("short_lived", {5, 0, 5});
  auto agent = gc::create_zombie_ai(zombie, {}, hw.world.services);
  ASSERT_TRUE(horde->add_zombie(*agent));
  // Dropping the last owner of the record leaves the agent in the horde with entity() null, the
  // state the assertion below confirms.
  zombie.reset();
  gc::ZombieAI* member = horde->zombies.front();
  ASSERT_EQ(member->entity(), nullptr);
  // Two players are needed: with one, the isolated strategy takes its fallback and would not reach
  // the search for the loneliest.
  auto a = hw.world.add_player("a", {1, 0, 1});
  auto b = hw.world.add_player("b", {9, 0, 9});
  gc::TacticsManager manager;
  manager.targeting_strategy = gc::TargetingStrategy::ISOLATED;
  // The message is caught and read, instead of only the type being checked, because it has to name
  // the horde that failed.
  try {
    manager.apply_targeting_strategy(*horde, {a, b});
    FAIL() << "no error";
  } catch (const gc::HordeTacticError& e) {
    EXPECT_NE(std::string(e.what()).find(horde->id), std::string::npos);
  }
  // The horde lists its members by plain pointer and agent is destroyed before horde, so the
  // member is taken out first and no pointer to a destroyed agent stays in the list.
  horde->remove_zombie(*agent);
}

// ---- Scores -------------------------------------------------------------------------------

TEST(Tactics, ScoresFollowTheHordesSituation) {
  struct Case {
    const char* name;
    // A function that makes the tactic, so each row starts with a fresh one: an ambush remembers
    // between calls whether it is running.
    std::function<std::unique_ptr<gc::Tactic>()> make;
    std::size_t zombies;
    std::vector<Position> players;
    bool first_off_map;
    double score;
  };
  auto surround = [] { return std::make_unique<gc::SurroundTargetTactic>(); };
  auto flanking = [] { return std::make_unique<gc::FlankingTactic>(); };
  auto swarm = [] { return std::make_unique<gc::SwarmTactic>(); };
  auto ambush = [] { return std::make_unique<gc::AmbushTactic>(); };
  const Position a{70, 0, 50}, b{71, 0, 50}, c{72, 0, 50}, d{73, 0, 50};
  // Members stand at x 50..54 (rows of five); the nearest member is at x 54 for five or more.
  const std::vector<Case> cases = {
      {"surround 3:1", surround, 3, {a}, false, 0.9},
      {"surround 5:2", surround, 5, {a, b}, false, 0.7},
      {"surround 4:3", surround, 4, {a, b, c}, false, 0.5},
      {"surround 3:4", surround, 3, {a, b, c, d}, false, 0.3},
      {"surround 2 zombies", surround, 2, {a}, false, 0.0},
      {"surround first off map", surround, 3, {a}, true, 0.0},
      {"flanking 4 on map", flanking, 4, {a}, false, 0.6},
      {"flanking 3", flanking, 3, {a}, false, 0.0},
      {"flanking 4, first off map", flanking, 4, {a}, true, 0.3},
      {"swarm at 15", swarm, 2, {{66, 0, 50}}, false, 0.9},
      {"swarm at 20", swarm, 2, {{71, 0, 50}}, false, 1.0 - 20.0 / 30.0},
      {"swarm at 30", swarm, 2, {{81, 0, 50}}, false, 0.0},
      {"swarm single zombie", swarm, 1, {{52, 0, 50}}, false, 0.0},
      {"swarm first off map", swarm, 2, {{52, 0, 50}}, true, 0.3},
      {"ambush idle at 25", ambush, 3, {{77, 0, 50}}, false, 0.6},
      {"ambush idle at 24.9", ambush, 3, {{76.9, 0, 50}}, false, 0.0},
      {"ambush idle, 2 zombies", ambush, 2, {{90, 0, 50}}, false, 0.0},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    Scene scene(cs.zombies, cs.players);
    // Only the map loses the entity; the member stays in the horde's list, so it still counts
    // towards the numbers of zombies.
    if (cs.first_off_map) scene.hw.world.map.remove_entity(*scene.members[0]->entity());
    auto tactic = cs.make();
    const auto formation = scene.horde->formation;
    EXPECT_NEAR(tactic->evaluate(*scene.horde, scene.horde->zombies, scene.players), cs.score, 1e-12);
    // The second call must give the same score: scoring only asks, so it may neither keep state
    // that shifts a later score nor, as checked next, change the horde's formation.
    EXPECT_NEAR(tactic->evaluate(*scene.horde, scene.horde->zombies, scene.players), cs.score, 1e-12);
    EXPECT_EQ(scene.horde->formation, formation);
  }
}

TEST(Tactics, SwarmAndAmbushFailClearlyOnAMemberOffTheMap) {
  Scene scene(3, {{60, 0, 50}});
  // The last member is removed and not the first: with the first off the map swarm returns 0.3, as
  // in the table above, while a later one without a position makes it fail.
  scene.hw.world.map.remove_entity(*scene.members[2]->entity());
  gc::SwarmTactic swarm;
  EXPECT_THROW(swarm.evaluate(*scene.horde, scene.horde->zombies, scene.players), gc::HordeTacticError);
  gc::AmbushTactic ambush;
  EXPECT_THROW(ambush.evaluate(*scene.horde, scene.horde->zombies, scene.players), gc::HordeTacticError);
}

// ---- Orders -----------------------------------------------------------------------------

TEST(Tactics, SurroundRingsAndSettlesAPrimaryTarget) {
  Scene scene(3, {{60, 0, 50}, {61, 0, 50}});
  std::dynamic_pointer_cast<tessal::maps::LivingEntity>(scene.players[0])->die();
  // Without a primary, surround has to choose one, and it must pass over players[0], which is
  // listed first but dead.
  scene.horde->primary_target = nullptr;
  gc::SurroundTargetTactic surround;
  surround.apply(*scene.horde, scene.horde->zombies, scene.players, kDt);
  EXPECT_EQ(scene.horde->formation, gc::HordeFormation::CIRCLE);
  EXPECT_EQ(scene.horde->dispersion_radius, 8.0);
  EXPECT_EQ(scene.horde->primary(), scene.players[1]);
  scene.horde->primary_target = scene.players[0];  // a set one is kept, dead or not
  surround.apply(*scene.horde, scene.horde->zombies, scene.players, kDt);
  EXPECT_EQ(scene.horde->primary(), scene.players[0]);
}

TEST(Tactics, FlankPointsSteerFollowersOnlyWhileFlankingIsApplied) {
  Scene scene(6, {{100, 0, 100}});
  auto manager = std::make_unique<gc::TacticsManager>();
  // Without surround (which a horde of six on one player prefers), flanking wins.
  manager->tactics.erase(manager->tactics.begin());
  // The count is taken before the update, so a difference of six covers both the selection and the
  // application of the tactic.
  const int before = scene.hw.rng.draws;
  scene.hw.rng.script({0.5, 0.5, 0.5, 0.5, 0.5, 0.5});  // no jitter
  manager->update(*scene.horde, kDt);
  ASSERT_STREQ(manager->current_tactic->name(), "FlankingTactic");
  EXPECT_EQ(scene.hw.rng.draws - before, 6);  // one per member
  // Six members in three groups of two, 12 units out at 0, 120 and 240 degrees.
  const double angles[] = {0, 0, 2.0943951023931953, 2.0943951023931953, 4.1887902047863905, 4.1887902047863905};
  for (std::size_t i = 0; i < 6; ++i) {
    const Position p = scene.horde->get_follow_position(*scene.members[i]);
    EXPECT_NEAR(p.x, 100 + 12 * std::cos(angles[i]), 1e-9) << i;
    EXPECT_NEAR(p.z, 100 + 12 * std::sin(angles[i]), 1e-9) << i;
  }
  // Another tactic current: the next update undoes the points before applying it.
  manager->current_tactic = manager->tactics[1].get();  // swarm
  manager->update(*scene.horde, kDt);
  EXPECT_FALSE(scene.horde->temp_target_position(*scene.members[0]));
}

// A tactic applied every tick lets an attack under way land: an attack's
// hit comes halfway through its half second, and swarm (every member that is
// not injured pursues) and the injured members' distraction (the weakest
// injured pursues) used to switch an attacking member back on the very next
// tick, so no hit ever came (four players in a group drew hordes of three to
// seven, every one swarming, and 24 zombies stood at the players for minutes
// without one bite).
TEST(Tactics, ATacticAppliedEveryTickLetsAnAttackUnderWayLand) {
  struct Case {
    const char* name;
    const char* tactic;
    std::size_t members;
    std::vector<std::int64_t> health;  // of 100, for the first members
    bool first_only;                   // count the first member's bites only (the one the tactic drives)
  };
  // In the second row the first member, with 20 health, is weaker than the one with 25, so it is
  // the one sent to distract.
  const std::vector<Case> cases = {
      {"swarm", "SwarmTactic", 4, {}, false},
      {"the injured's distraction", "InjuredZombiesTactic", 5, {20, 25}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Members at x 50..54, z 50; the players stand within reach of the first.
    Scene scene(c.members, {{51, 0, 51.5}, {52, 0, 51.5}});
    for (std::size_t i = 0; i < c.health.size(); ++i) scene.members[i]->health = c.health[i];
    gc::TacticsManager manager;
    // With one tactic left no other can win a selection during the run. The names are compared as
    // strings, because name() returns a plain character pointer and comparing those would compare
    // addresses.
    std::erase_if(manager.tactics, [&](const auto& t) { return std::string(t->name()) != c.tactic; });
    ASSERT_EQ(manager.tactics.size(), 1u);
    // The order of a match tick: the horde updates, the manager gives its orders, then the world
    // moves the agents. An order that broke off an attack would therefore act before the agent
    // could land its hit.
    for (int tick = 0; tick < 60 * 3; ++tick) {
      scene.horde->update(kDt);
      manager.update(*scene.horde, kDt);
      scene.hw.world.tick();
    }
    ASSERT_STREQ(manager.current_tactic->name(), c.tactic);
    const std::string first = scene.members[0]->entity()->name;
    std::size_t bites = 0;
    for (const auto& t : scene.hw.world.topics) {
      // Bites by the other members are left out where only the first is driven by the tactic; they
      // could otherwise hide that it never lands one.
      if (t.name == "server.zombie_attack" && (!c.first_only || t.kwargs.get_string("zombie") == first))
        ++bites;
    }
    // Two bites show that an attack can also start again after the first has landed.
    EXPECT_GE(bites, 2u);
  }
}

TEST(Tactics, SwarmKeepsSprintAtOnePointTwoForTenMinutesThenGivesItBack) {
  Scene scene(4, {{56, 0, 50}, {57, 0, 51}, {58, 0, 52}});
  gc::TacticsManager manager;
  // Surround and flanking are removed, as four members would qualify for both and flanking could
  // win over swarm.
  manager.tactics.erase(manager.tactics.begin(), manager.tactics.begin() + 2);  // swarm first
  ASSERT_STREQ(manager.tactics[0]->name(), "SwarmTactic");
  scene.members[3]->change_state(ZombieState::INJURED);
  for (int tick = 0; tick < 60 * 600; ++tick) {
    scene.horde->update(kDt);
    manager.update(*scene.horde, kDt);
    // 2.4 is the usual 2.0 times 1.2. The factor must apply to the original speed: applied to the
    // current one on each tick, it would give 2.88 on the second tick and go on growing.
    for (int m = 0; m < 3; ++m) ASSERT_DOUBLE_EQ(scene.members[static_cast<std::size_t>(m)]->sprint_speed, 2.4) << tick;
    ASSERT_DOUBLE_EQ(scene.members[3]->sprint_speed, 2.0);  // injured: left alone
  }
  EXPECT_STREQ(manager.current_tactic->name(), "SwarmTactic");
  EXPECT_EQ(scene.members[0]->zombie_state(), ZombieState::PURSUING);
  EXPECT_EQ(scene.horde->formation, gc::HordeFormation::CLUSTER);
  manager.current_tactic = manager.tactics[1].get();  // replaced
  // Selections fall on updates 1, 182, 363 and so on, 181 apart. This is update 36001, between two
  // of them, so the tactic assigned above is applied and swarm has to return the speeds.
  manager.update(*scene.horde, kDt);
  for (const auto& m : scene.members) EXPECT_DOUBLE_EQ(m->sprint_speed, 2.0);
}

TEST(Tactics, AmbushLaysOnePointPerMemberAndEndsWithinTenUnits) {
  Scene scene(1, {{80, 0, 50}});
  gc::AmbushTactic ambush;
  scene.hw.rng.script({0.5});
  // Applied directly: a single member would never get an idle ambush selected, since that needs
  // three, but one is enough to lay a point.
  ambush.apply(*scene.horde, scene.horde->zombies, scene.players, kDt);
  ASSERT_EQ(ambush.ambush_positions.size(), 1u);
  EXPECT_DOUBLE_EQ(ambush.ambush_positions[0].x, 90.0);  // 5 + 0.5 x 10 along +x
  // The horde as a whole heads for the first of the points.
  EXPECT_EQ(scene.horde->target_position, ambush.ambush_positions[0]);
  EXPECT_EQ(scene.horde->mode, gc::HordeMode::AMBUSHING);
  EXPECT_EQ(scene.horde->formation, gc::HordeFormation::SCATTERED);
  EXPECT_TRUE(ambush.is_ambushing);
  struct Step {
    double player_x;  // member at x 50
    double score;
    bool still_on;
  };
  // The steps share one tactic and depend on their order. At 60.5 the player is 10.5 from the
  // member and the running ambush keeps its 0.9, even with one member; at 60.0 the distance is
  // exactly 10, which ends it.
  for (const Step& s : std::vector<Step>{{60.5, 0.9, true}, {60.0, 0.0, false}}) {
    scene.hw.world.map.update_entity_position(scene.players[0], {s.player_x, 0, 50});
    // For a running ambush, evaluate does more than score: it also clears is_ambushing once a
    // player is close enough.
    EXPECT_DOUBLE_EQ(ambush.evaluate(*scene.horde, scene.horde->zombies, scene.players), s.score);
    EXPECT_EQ(ambush.is_ambushing, s.still_on);
  }
}

TEST(Tactics, InjuredMembersFleeOrTheWeakestDistract) {
  struct Case {
    std::size_t members;
    std::size_t injured;  // the first n members, health 20, 19, 18, ... (the last is the weakest)
    bool players;
    double score;
    std::size_t pursuing;  // the weakest n
  };
  // The score follows the injured share: half or more gives 0.9, three in ten 0.7, two in ten 0.5,
  // none 0. More than half, such as 7 of 12, sends all the injured fleeing, while exactly half
  // still leaves a distraction. Six injured send two to distract; a lone injured member sends
  // none.
  const std::vector<Case> cases = {
      {10, 5, true, 0.9, 1},   // exactly half: no general retreat, a distraction of one
      {10, 3, true, 0.7, 1},
      {10, 1, true, 0.5, 0},   // a single injured member flees
      {10, 1, false, 0.5, 0},
      {12, 5, true, 0.7, 1},
      {20, 6, true, 0.7, 2},
      {10, 2, true, 0.5, 1},
      {12, 7, true, 0.9, 0},   // most are injured and there is a leader: all flee
      {10, 0, true, 0.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members * 100 + c.injured);
    // Both branches name the vector type, because the conditional operator cannot find a common
    // type for bare braces.
    Scene scene(c.members, c.players ? std::vector<Position>{{70, 0, 50}} : std::vector<Position>{});
    for (std::size_t i = 0; i < c.injured; ++i) scene.members[i]->health = 20 - static_cast<std::int64_t>(i);
    gc::InjuredZombiesTactic injured;
    gc::HordePlayers players = scene.players;
    EXPECT_DOUBLE_EQ(injured.evaluate(*scene.horde, scene.horde->zombies, players), c.score);
    injured.apply(*scene.horde, scene.horde->zombies, players, kDt);
    std::size_t pursuing = 0;
    for (std::size_t i = 0; i < c.members; ++i) {
      const ZombieState state = scene.members[i]->zombie_state();
      if (i >= c.injured) {
        EXPECT_EQ(state, ZombieState::WANDERING) << i;  // the unhurt are not touched
      } else if (i + c.pursuing >= c.injured) {
        EXPECT_EQ(state, ZombieState::PURSUING) << i;
        ++pursuing;
      } else {
        EXPECT_EQ(state, ZombieState::INJURED) << i;
      }
    }
    EXPECT_EQ(pursuing, c.pursuing);
  }
}

// ---- Failures under a limiting driver -------------------------------------------------------

// A tactic whose apply fails every tick.
class BrokenTactic final : public gc::Tactic {
 public:
  // Weighted, its score is 3 * 1.0 = 3.0. It has to be strictly the highest, because it is added
  // after the defaults and would lose a tie to them.
  BrokenTactic() : Tactic(gc::TacticPriority::CRITICAL) {}
  double evaluate(gc::ZombieHorde&, const gc::HordeMembers&, const gc::HordePlayers&) override { return 1.0; }
  void apply(gc::ZombieHorde& horde, const gc::HordeMembers&, const gc::HordePlayers&, double) override {
    throw gc::HordeTacticError("Horde " + horde.id + ": broken on purpose");
  }
  const char* name() const override { return "BrokenTactic"; }
};

// The factory's tick as the match runs it: each horde, then its manager; a
// manager's failure is logged in full the first time, then at most once per
// 10 s per horde with the number of failures since the last line.
struct LimitingDriver {
  static constexpr int kLogEveryTicks = 10 * 60;
  struct Limit {
    // A flag of its own marks the first failure, so last needs no special value for "nothing
    // logged yet".
    bool logged = false;
    int last = 0;
    int failures = 0;
  };
  // The hordes and managers are matched by index. The tick number in now must grow by one per
  // call, since the limit is measured in ticks.
  void tick(std::vector<std::shared_ptr<gc::ZombieHorde>>& hordes,
            std::vector<std::unique_ptr<gc::TacticsManager>>& managers, int now) {
    for (std::size_t h = 0; h < hordes.size(); ++h) {
      hordes[h]->update(kDt);
      // Only the manager's update is guarded, and for each horde separately, so a failing manager
      // stops neither its own horde's update, already done, nor the hordes after it.
      try {
        managers[h]->update(*hordes[h], kDt);
      } catch (const std::exception& e) {
        // The lookup creates a fresh entry at a horde's first failure, which is why no horde has
        // to be registered.
        Limit& limit = limits[hordes[h]->id];
        // Counted before the decision to log, so the number in a line includes the failure that
        // triggered it.
        ++limit.failures;
        if (!limit.logged) {
          lines.push_back("Tactics for horde " + hordes[h]->id + " failed: " + e.what());
        } else if (now - limit.last >= kLogEveryTicks) {
          lines.push_back("Tactics for horde " + hordes[h]->id + " failed " + std::to_string(limit.failures) +
                          " times");
        } else {
          // A suppressed failure skips the reset below: last keeps the tick of the last written
          // line and failures goes on adding up.
          continue;
        }
        limit.logged = true;
        limit.last = now;
        limit.failures = 0;
      }
    }
  }
  std::map<std::string, Limit> limits;
  std::vector<std::string> lines;
};

TEST(TacticsManager, ATacticFailingEveryTickIsLoggedRateLimitedWhileTheOthersRunOn) {
  HordeWorld hw;
  auto player = hw.world.add_player("alice", {70, 0, 50});
  std::vector<std::shared_ptr<gc::ZombieHorde>> hordes;
  std::vector<std::unique_ptr<gc::TacticsManager>> managers;
  std::vector<FixedTactic*> healthy;
  for (int h = 0; h < 2; ++h) {
    hordes.push_back(hw.horde());
    // Both members of each horde know the same player, so each manager has a target and selects on
    // the first tick.
    HordeWorld::perceive(hw.members(*hordes.back(), {{50, 0, 50.0 + h * 5}, {51, 0, 50.0 + h * 5}}), {player});
  }
  managers.push_back(std::make_unique<gc::TacticsManager>());
  managers.back()->add_tactic(std::make_unique<BrokenTactic>());
  managers.push_back(manager_with(healthy, {{gc::TacticPriority::LOW, 0.5}}));
  LimitingDriver driver;
  for (int tick = 1; tick <= 25 * 60; ++tick) {
    driver.tick(hordes, managers, tick);
  }
  // The lines come at ticks 1, 601 and 1201; the next would come at 1801, after the 1500 ticks of
  // the run. From 2 to 601 there are 600 failures, and again from 602 to 1201.
  ASSERT_EQ(driver.lines.size(), 3u);
  EXPECT_EQ(driver.lines[0], "Tactics for horde " + hordes[0]->id + " failed: Horde " + hordes[0]->id +
                                 ": broken on purpose");
  EXPECT_EQ(driver.lines[1], "Tactics for horde " + hordes[0]->id + " failed 600 times");
  EXPECT_EQ(driver.lines[2], "Tactics for horde " + hordes[0]->id + " failed 600 times");
  EXPECT_EQ(healthy[0]->applications, 25 * 60);  // the other horde ran on every tick
  EXPECT_EQ(hordes[0]->mode, gc::HordeMode::HUNTING);  // its own update ran on
}

// ---- Draw sites ----------------------------------------------------------------------------

TEST(Tactics, EachDrawSiteDrawsItsCountInOrder) {
  struct Case {
    const char* name;
    std::function<void(Scene&)> act;
    int draws;
  };
  const std::vector<Case> cases = {
      {"cluster spot", [](Scene& s) { s.horde->formation = gc::HordeFormation::CLUSTER; s.horde->get_formation_position(*s.members[0]); }, 1},
      {"scattered spot", [](Scene& s) { s.horde->formation = gc::HordeFormation::SCATTERED; s.horde->get_formation_position(*s.members[0]); }, 2},
      {"circle spot", [](Scene& s) { s.horde->formation = gc::HordeFormation::CIRCLE; s.horde->get_formation_position(*s.members[0]); }, 0},
      {"injured draw, once per call below the threshold", [](Scene& s) { s.members[0]->health = 10; s.horde->mode = gc::HordeMode::WANDERING; s.hw.rng.script({0.9}); s.horde->apply_tactics(*s.members[0], kDt); }, 1},
      {"ambush set-up, one per point", [](Scene& s) { gc::AmbushTactic a; a.apply(*s.horde, s.horde->zombies, s.players, kDt); }, 4},
      {"flanking, one per member", [](Scene& s) { gc::FlankingTactic f; f.apply(*s.horde, s.horde->zombies, s.players, kDt); }, 4},
      {"surround, swarm, retreat, injured: none", [](Scene& s) {
         // All four run in turn on one scene. The counter only goes up, so a difference of zero
         // proves that none of them drew.
         gc::SurroundTargetTactic a; a.apply(*s.horde, s.horde->zombies, s.players, kDt);
         gc::SwarmTactic b; b.apply(*s.horde, s.horde->zombies, s.players, kDt);
         gc::RetreatAndRegroup c; c.apply(*s.horde, s.horde->zombies, s.players, kDt);
         gc::InjuredZombiesTactic d; d.apply(*s.horde, s.horde->zombies, s.players, kDt); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene(4, {{70, 0, 50}});
    // Read after the scene is built, so any draws made while setting it up stay out of the
    // difference.
    const int before = scene.hw.rng.draws;
    c.act(scene);
    EXPECT_EQ(scene.hw.rng.draws - before, c.draws);
  }
}

}  // namespace
}  // namespace game_server::testing
