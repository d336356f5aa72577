// The tutorial's fixed steps and timing rules: the set-up of every step, the
// hint's wording, the training zombies' names and idle stagger, the rumble of
// each weapon, and the pursuit's timeline on a 60-frames-a-second loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "game_client/game_components/maps/tutorial/tutorial_steps.hpp"

namespace game_client::game_components::maps::tutorial {
namespace {

TEST(TutorialSteps, TableInOrderWithEachSetUp) {
  using Places = std::vector<ZombiePlace>;
  const struct {
    const char* id;
    HintKind hint;
    const char* control;
    double heading;
    bool pistol;
    Places zombies;
  } expected[] = {
      {"intro", HintKind::none, "", 0, false, {}},
      {"move", HintKind::axis, "forward", 0, false, {}},
      {"turn", HintKind::axis, "turn_right", 0, false, {}},
      {"direction", HintKind::action, "ANNOUNCE_DIRECTION", 0, false, {}},
      {"north", HintKind::action, "FACE_NORTH", 90, false, {}},
      {"sprint", HintKind::action, "SPRINT", 0, false, {}},
      {"weapon", HintKind::action, "WEAPON_2", 0, false, {}},
      {"front_target", HintKind::action, "ATTACK", 0, true, {{15, 21}}},
      {"side_target", HintKind::action, "AUTO_AIM", 0, true, {{21, 15}}},
      {"ammo", HintKind::action, "ANNOUNCE_AMMO", 0, true, {}},
      {"reload", HintKind::action, "RELOAD", 0, true, {}},
      {"melee", HintKind::action, "WEAPON_1", 0, true, {{15, 17}}},
      {"pursuit", HintKind::none, "", 0, true, {{15, 21}}},
      {"final", HintKind::action, "ATTACK", 0, true, {{15, 22}, {22, 15}, {8, 15}, {15, 8}}},
      {"done", HintKind::none, "", 0, false, {}},
  };
  ASSERT_EQ(std::size(expected), STEP_COUNT);
  for (std::size_t i = 0; i < STEP_COUNT; ++i) {
    const StepDefinition& step = step_definition(i);
    EXPECT_EQ(step.id, expected[i].id);
    EXPECT_EQ(STEPS[i], step.id);
    EXPECT_EQ(&step_definition(step.id), &step);
    EXPECT_EQ(step.hint, expected[i].hint) << step.id;
    EXPECT_EQ(step.hint_control, expected[i].control) << step.id;
    EXPECT_EQ(step.heading, expected[i].heading) << step.id;
    EXPECT_EQ(step.pistol_in_hand, expected[i].pistol) << step.id;
    EXPECT_EQ(Places(step.zombies.begin(), step.zombies.end()), expected[i].zombies) << step.id;
    EXPECT_FALSE(step.instruction.empty());
  }
  EXPECT_EQ(step_text(step_definition("done")), "Tutorial complete. You can now play offline or connect to a server.");
  EXPECT_THROW(step_definition(STEP_COUNT), std::out_of_range);
  EXPECT_THROW(step_definition("nowhere"), std::out_of_range);
}

TEST(TutorialSteps, WhichAttacksAndReloadsCount) {
  const struct {
    const char* id;
    bool firearm_counts, knife_counts, reload;
  } cases[] = {
      {"move", false, false, false},        {"front_target", true, false, true}, {"side_target", true, false, true},
      {"ammo", false, false, false},        {"reload", false, false, true},      {"melee", false, true, false},
      {"pursuit", false, false, false},     {"final", true, false, true},        {"done", false, false, false},
  };
  for (const auto& c : cases) {
    const StepDefinition& step = step_definition(c.id);
    EXPECT_EQ(attack_counts(step, false), c.firearm_counts) << c.id;
    EXPECT_EQ(attack_counts(step, true), c.knife_counts) << c.id;
    EXPECT_EQ(step.reload_allowed, c.reload) << c.id;
  }
}

TEST(TutorialSteps, ControlHintWording) {
  const std::vector<std::string> three{"X", "Z", "South"};
  EXPECT_EQ(control_hint(three), " Controls: X, Z, South.");
  const std::vector<std::string> one{"Ctrl A"};
  EXPECT_EQ(control_hint(one), " Controls: Ctrl A.");
  EXPECT_EQ(control_hint(std::vector<std::string>{}), "");  // unbound: spoken without "Controls:"
}

TEST(TrainingZombies, NamesAndIdleStagger) {
  EXPECT_EQ(training_zombie_name("final", 3), "tutorial-final-3");
  EXPECT_EQ(training_zombie_name("front_target", 0), "tutorial-front_target-0");
  const double made = 100.0;
  const double due[] = {0.6, 0.75, 0.9, 1.05};
  for (std::size_t n = 0; n < 4; ++n) {
    EXPECT_NEAR(first_idle_step_due(made, n) - made, due[n], 1e-12) << n;
  }
}

TEST(TrainingZombies, AttackRumbleDefaultsAndFloor) {
  // The knife has none of the three fields; the pistol's own duration is lifted to the floor.
  EXPECT_EQ(attack_rumble(std::nullopt, std::nullopt, std::nullopt), (Rumble{0.35, 0.55, 0.08}));
  EXPECT_EQ(attack_rumble(0.01, 0.01, 0.001), (Rumble{0.01, 0.01, 0.04}));
  EXPECT_EQ(attack_rumble(0.2, std::nullopt, 0.3), (Rumble{0.2, 0.55, 0.3}));
}

TEST(TrainingZombies, StrikeNeverKills) {
  EXPECT_EQ(strike_health(60), 50);
  EXPECT_EQ(strike_health(15), 10);
  EXPECT_EQ(strike_health(10), 10);
  EXPECT_EQ(strike_health(3), 10);
}

TEST(Chaser, NextCellAlongTheLargerDifference) {
  const struct {
    ZombiePlace chaser, player;
    std::optional<ZombiePlace> next;
  } cases[] = {
      {{15, 21}, {15, 15}, ZombiePlace{15, 20}},
      {{12, 12}, {15, 15}, ZombiePlace{13, 12}},  // equal: x first
      {{14, 13}, {15, 15}, ZombiePlace{14, 14}},  // 1 along x, 2 along z: z
      {{18, 15}, {15, 15}, ZombiePlace{17, 15}},
      {{14, 14}, {15, 15}, std::nullopt},         // 1.41: in reach
      {{15, 16.5}, {15, 15}, std::nullopt},       // exactly the reach
      {{15, 15}, {15, 15}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chaser_next_cell(c.chaser, c.player), c.next) << c.chaser.x << "," << c.chaser.z;
  }
}

struct ChaseEvent {
  double at;
  std::string what;
};

// Runs a pursuit frame by frame, moving the chaser as the scene would, for
// `seconds` after Continue. Frames of 1/64 s are exact in binary, so every
// due time falls on a frame and the timeline can be checked exactly (at 60
// frames a second each tick comes in the first frame at or after it).
std::vector<ChaseEvent> run_chase(Chase& chase, ZombiePlace& chaser, const ZombiePlace& player, double seconds,
                                  const std::function<void(double, ZombiePlace&)>& move_player = nullptr) {
  constexpr double kFrame = 1.0 / 64.0;
  const double start = 500.0;
  chase.reset();
  chase.start(start);
  std::vector<ChaseEvent> events;
  ZombiePlace at = player;
  for (int frame = 1; frame * kFrame <= seconds; ++frame) {
    const double now = start + frame * kFrame;
    if (move_player) move_player(now - start, at);
    const Chase::Action action = chase.update(now, chaser, at);
    if (action.start_sprint) events.push_back({now - start, "sprint"});
    if (action.step_to) {
      chaser = *action.step_to;
      events.push_back({now - start, "step"});
    }
    if (action.strike) events.push_back({now - start, "strike"});
  }
  return events;
}

TEST(Chaser, PursuitTimelineWithThePlayerStandingStill) {
  Chase chase;
  ZombiePlace chaser{15, 21};
  const auto events = run_chase(chase, chaser, {15, 15}, 6.0);
  const ChaseEvent expected[] = {{0.75, "step"}, {1.5, "step"},  {2.0, "sprint"}, {2.0, "step"},
                                 {2.5, "step"},  {3.0, "step"},  {3.5, "strike"}};
  ASSERT_EQ(events.size(), std::size(expected));
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].what, expected[i].what) << i;
    EXPECT_EQ(events[i].at, expected[i].at) << i;
  }
  EXPECT_EQ(chaser, (ZombiePlace{15, 16}));
  EXPECT_TRUE(chase.player_hit());
  EXPECT_TRUE(chase.sprinting());
}

TEST(Chaser, InReachWhileWalkingWaitsForTheSprint) {
  Chase chase;
  ZombiePlace chaser{15, 21};
  // The player walks up to the chaser within the first second.
  const auto events = run_chase(chase, chaser, {15, 15}, 3.0, [](double t, ZombiePlace& p) {
    p.z = std::min(20.0, 15 + 6 * t);
  });
  ASSERT_FALSE(events.empty());
  // In reach at the walking ticks (0.75 s: 1.5 units): no step, no strike;
  // the switch at 2.0 s is also its first sprinting tick, and it strikes.
  std::vector<std::string> kinds;
  for (const auto& e : events) kinds.push_back(e.what);
  EXPECT_EQ(kinds, (std::vector<std::string>{"sprint", "strike"}));
  EXPECT_EQ(events.front().at, 2.0);
  EXPECT_EQ(events.back().at, 2.0);
  EXPECT_EQ(chaser, (ZombiePlace{15, 21}));
  // Struck once: nothing more however long the frames go on.
  EXPECT_FALSE(chase.update(600.0, chaser, {15, 20}).strike);
}

}  // namespace
}  // namespace game_client::game_components::maps::tutorial
