// Facing: the manual turn's ramp and step cap, the facing throttle, marks,
// face-north, the auto-aim turn with its lock and cues, the compass cue and
// the direct setter.
#include <gtest/gtest.h>

#include <cmath>

#include "game_client/tests/support/player_fixture.hpp"

namespace game_client::testing {
namespace {

using input::Action;

// A positive result turns clockwise. From 350 to 10 the plain difference is -340, and a whole turn
// added makes it 20. The range includes -180 but not 180, so an opposite angle goes left. Inputs
// outside 0 to 360 are accepted: 725 is the same facing as 5.
TEST(ShortestAngleDelta, SignedTurnInMinus180To180) {
  struct Case {
    double from, to, expected;
  };
  for (const Case c : {Case{350, 10, 20}, Case{10, 350, -20}, Case{0, 180, -180}, Case{90, 90, 0},
                       Case{-30, 30, 60}, Case{725, 5, 0}}) {
    EXPECT_DOUBLE_EQ(Player::_shortest_angle_delta(c.from, c.to), c.expected) << c.from << " -> " << c.to;
  }
}

// Speed climbs from 90 to 160 degrees a second over the first half second, then holds. The first
// half averages 125, giving 62.5 degrees, and the second adds 80, giving 142.5. Each frame uses
// the speed at its end, which adds about 0.6 degrees and is why the tolerance is 1.
TEST_F(PlayerWorldTest, HeldTurnRampsTo63DegreesAtHalfASecondAnd143AtOneWithFewFacingMessages) {
  const double frame_ms = 1000.0 / 60.0;
  map->update_frame(axes(0, 0, 1.0));  // arms the turn; no rotation
  EXPECT_EQ(player->theta, 0.0);
  for (int i = 0; i < 30; ++i) frame(axes(0, 0, 1.0), frame_ms);
  EXPECT_NEAR(player->theta, 62.5, 1.0);
  for (int i = 0; i < 30; ++i) frame(axes(0, 0, 1.0), frame_ms);
  EXPECT_NEAR(player->theta, 142.5, 1.0);
  frame(axes(0, 0, 0.0), frame_ms);  // released: the final facing goes out, then the compass cue
  const auto facings = sent_of("maps.set_facing");
  // Sixty frames turn the player but only about ten facings go out, the one on release included.
  EXPECT_LE(facings.size(), 11U);
  EXPECT_GE(facings.size(), 9U);
  ASSERT_FALSE(facings.empty());
  // The throttle may have held back the last steps, so the release must send exactly the angle the
  // player stopped at.
  EXPECT_DOUBLE_EQ(facings.back()["theta"].get<double>(), player->theta);
  // About 143 degrees is 8 from southeast at 135, well inside that sector.
  EXPECT_EQ(played().back(), "southeast");
}

TEST_F(PlayerWorldTest, StepsAreCappedAtATenthOfASecondAndAStickHalvesTheSpeed) {
  struct Case {
    double axis, gap_ms, expected;
  };
  // One step after arming: speed 90 + 70 * elapsed / 0.5 s, over min(gap, 0.1 s).
  for (const Case c : {Case{1.0, 300, 13.2}, Case{1.0, 50, 4.85}, Case{0.5, 50, 2.425}, Case{-1.0, 50, 355.15}}) {
    player->theta = 0.0;
    // Ends the previous row's turn; otherwise its elapsed time would carry into this row's speed.
    player->_stop_manual_turn();
    // This call only arms the turn and starts its clock. Rotation begins with the next one.
    player->_advance_manual_turn(c.axis);
    advance_ms(c.gap_ms);
    // The cap limits the step, not the ramp: after 300 ms the speed is 90 + 42 = 132, applied for
    // 0.1 s, which gives 13.2. After 50 ms it is 97 for 0.05 s, or 4.85; to the left that wraps to
    // 355.15.
    player->_advance_manual_turn(c.axis);
    EXPECT_NEAR(player->theta, c.expected, 1e-6) << c.axis << " " << c.gap_ms;
  }
}

TEST_F(PlayerWorldTest, MarksBeepOnlyWhenCrossedAndEnabled) {
  struct Case {
    double from, to;
    bool beeps;
  };
  configuration::app()["settings"].set("turn_orientation_beeps", true);
  // Each 45 degree mark belongs to the sector above it. Reaching 45 from 44 changes sector and
  // beeps, going on to 46 does not, and dropping back from 45 to 44 does.
  for (const Case c : {Case{2, -1, true}, Case{44, 45, true}, Case{45, 46, false}, Case{45, 44, true}}) {
    engine->clear_calls();
    // The new angle is passed unwrapped, so 2 to -1 reads as a small step over north and not as a
    // jump to 359.
    player->_set_theta_after_turn(c.from, c.to);
    const auto names = played();
    EXPECT_EQ(std::count(names.begin(), names.end(), "beep"), c.beeps ? 1 : 0) << c.from << " -> " << c.to;
  }
  EXPECT_DOUBLE_EQ(player->theta, 44.0);
  // The setting silences the beep only: the turn is still stored, and wrapped from -1 to 359.
  configuration::app()["settings"].set("turn_orientation_beeps", false);
  engine->clear_calls();
  player->_set_theta_after_turn(2, -1);
  EXPECT_DOUBLE_EQ(player->theta, 359.0);
  EXPECT_TRUE(played().empty());
}

TEST_F(PlayerWorldTest, FaceNorthSendsZeroAtOnceClearsTheLockAndAnnouncesNextFrame) {
  map->spawn_enemy("z1", {10.0, 0.0, 15.0});
  player->theta = 200.0;
  // Leaves a turn and a lock pending, both of which the key press must drop.
  player->start_auto_aim_turn(0.0, "z1");
  map->update_frame(pressed({Action::FACE_NORTH}));
  EXPECT_EQ(player->theta, 0.0);
  ASSERT_FALSE(sent_of("maps.set_facing").empty());
  EXPECT_EQ(sent_of("maps.set_facing").back()["theta"], 0.0);
  EXPECT_FALSE(player->has_combat_target_lock("z1"));
  EXPECT_FALSE(player->_auto_aim_target_theta.has_value());
  // Cleared so that the compass cue of the next frame is the only sound left to compare.
  engine->clear_calls();
  frame(axes(0, 0, 0));
  EXPECT_EQ(played(), std::vector<std::string>{"north"});
}

TEST_F(PlayerWorldTest, AutoAimTurnsToTheNearestEnemyLocksAndSoundsTheReadyCueOnce) {
  player->active_weapon = 1;                    // the pistol: reach 8
  // Both "far" and "near" are within reach, and "far" is added first, so distance and not order
  // has to pick the target. "out" is 9 units away.
  map->spawn_enemy("far", {10.0, 0.0, 3.0});     // due south, 7 units
  map->spawn_enemy("near", {15.0, 0.0, 10.0});   // due east, 5 units
  map->spawn_enemy("out", {10.0, 0.0, 19.0});    // beyond the pistol's reach
  map->update_frame(pressed({Action::AUTO_AIM}));
  EXPECT_EQ(player->_auto_aim_target_theta, 90.0);
  EXPECT_EQ(player->_combat_target_name, "near");
  ASSERT_NE(player->target_lock_, nullptr);
  EXPECT_EQ(player->target_lock_->sound_name(), "target_lock");
  int frames = 0;
  // The frame limit ends the loop if the turn never finishes.
  while (player->_auto_aim_target_theta && frames < 60) {
    frame(axes(0, 0, 0));
    ++frames;
  }
  // At 5.5 degrees a frame, 17 frames would make 93.5, so the last step has to stop on the target
  // for an exact 90.
  EXPECT_EQ(player->theta, 90.0);
  EXPECT_NEAR(frames, 17, 1);  // 90 degrees at 330 deg/s
  const auto names = played();
  EXPECT_EQ(std::count(names.begin(), names.end(), "target_ready"), 1);
  ASSERT_NE(player->target_ready_, nullptr);
  EXPECT_TRUE(engine->playing().contains(player->target_ready_->channel_id()));  // kept to its end
  EXPECT_TRUE(engine->playing().contains(player->target_lock_->channel_id()));
  EXPECT_DOUBLE_EQ(sent_of("maps.set_facing").back()["theta"].get<double>(), 90.0);
  EXPECT_LE(sent_of("maps.set_facing").size(), 4U);
}

TEST_F(PlayerWorldTest, ALockOnTheZombieAlreadyInTheSightsLeavesItsReadyCuePlaying) {
  player->active_weapon = 1;                   // the pistol: reach 8
  map->spawn_enemy("near", {15.0, 0.0, 10.0});  // due east, 5 units
  map->update_frame(pressed({Action::AUTO_AIM}));
  for (int i = 0; i < 60 && player->_auto_aim_target_theta; ++i) frame(axes(0, 0, 0));
  ASSERT_NE(player->target_ready_, nullptr);
  // The channel number is kept because target_ready_ gets a new sound when the target changes.
  const auto ready = player->target_ready_->channel_id();
  // Aimed again while facing it: a fresh lock, the same occasion.
  map->update_frame(pressed({Action::AUTO_AIM}));
  // A few frames let the repeated aim settle, so a second ready cue would have had time to sound.
  for (int i = 0; i < 5; ++i) frame(axes(0, 0, 0));
  const auto names = played();
  EXPECT_EQ(std::count(names.begin(), names.end(), "target_lock"), 2);
  EXPECT_EQ(std::count(names.begin(), names.end(), "target_ready"), 1);
  EXPECT_TRUE(engine->playing().contains(ready));
  // Another zombie in the sights is a new occasion.
  player->set_combat_ready_target("other");
  EXPECT_EQ(player->target_ready_->sound_name(), "target_ready");
  EXPECT_NE(player->target_ready_->channel_id(), ready);
}

TEST_F(PlayerWorldTest, TheLockHoldsForThreeQuartersOfASecondFromTheRequest) {
  // 725 is stored as 5, a turn short enough to finish in the single step below.
  player->start_auto_aim_turn(725.0, "z");
  EXPECT_EQ(player->_auto_aim_target_theta, 5.0);
  // The lock still holds at exactly 750 ms and is gone at 751. It counts from the request, so
  // finishing the turn neither ends nor extends it.
  advance_ms(750);
  player->_advance_auto_aim_turn();  // arrived
  EXPECT_FALSE(player->_auto_aim_target_theta.has_value());
  EXPECT_TRUE(player->has_combat_target_lock("z"));
  EXPECT_FALSE(player->has_combat_target_lock("y"));
  advance_ms(1);
  EXPECT_FALSE(player->has_combat_target_lock("z"));

  engine->clear_calls();
  // Without a name this is a plain turn: no cue and no lock.
  player->start_auto_aim_turn(40.0);
  EXPECT_TRUE(played().empty());
  EXPECT_FALSE(player->_combat_target_name.has_value());
}

TEST_F(PlayerWorldTest, AnAutoAimFrameTurnsAtMost33DegreesAndOppositeTargetsGoLeft) {
  player->theta = 0.0;
  player->start_auto_aim_turn(180.0, "z");
  advance_ms(500);
  player->_advance_auto_aim_turn();
  // The 500 ms gap counts as 0.1 s at most, so the step is 330 * 0.1 = 33 degrees. The opposite
  // target gives a difference of -180, hence left, from 0 to 327.
  EXPECT_NEAR(player->theta, 327.0, 1e-9);
}

TEST_F(PlayerWorldTest, ReadyCueSoundsOncePerOccasion) {
  player->set_combat_ready_target("a");
  player->set_combat_ready_target("a");
  // Losing the target ends the occasion, so the same name sounds again afterwards; repeating it
  // without a gap does not.
  player->set_combat_ready_target(std::nullopt);
  player->set_combat_ready_target("a");
  const auto names = played();
  EXPECT_EQ(std::count(names.begin(), names.end(), "target_ready"), 2);
}

TEST_F(PlayerWorldTest, CompassCueNamesTheNearestPointWithinItsSector) {
  struct Case {
    double theta;
    const char* sound;  // null: silence
  };
  // Points lie 45 degrees apart, and an angle exactly halfway, such as 22.5 or 337.5, belongs to
  // neither. 350 is 10 degrees from north across the wrap.
  for (const Case c : {Case{10, "north"}, Case{30, "northeast"}, Case{22.5, nullptr}, Case{350, "north"},
                       Case{200, "south"}, Case{337.5, nullptr}}) {
    engine->clear_calls();
    player->theta = c.theta;
    // Forgets the previous row's direction, so that a cue does not depend on what was announced
    // before it.
    player->last_announced_direction.reset();
    player->_announce_direction();
    if (c.sound != nullptr) {
      EXPECT_EQ(played(), std::vector<std::string>{c.sound}) << c.theta;
    } else {
      EXPECT_TRUE(played().empty()) << c.theta;
    }
  }
}

TEST_F(PlayerWorldTest, MoveToAngleWrapsReportsAndIsThrottledOnTheMonotonicClock) {
  player->move_to_angle(370.0);
  EXPECT_DOUBLE_EQ(player->theta, 10.0);
  EXPECT_EQ(sent_of("maps.set_facing").back()["theta"], 10.0);
  EXPECT_EQ(map->spoken_orientations, std::vector<double>{10.0});
  // The call at 249 ms is refused and changes nothing. One millisecond later the next is accepted,
  // so the 250 ms run from the last accepted turn. -90 is stored as 270.
  advance_ms(249);
  player->move_to_angle(90.0);
  EXPECT_DOUBLE_EQ(player->theta, 10.0);
  advance_ms(1);
  player->move_to_angle(-90.0);
  EXPECT_DOUBLE_EQ(player->theta, 270.0);
}

TEST_F(PlayerWorldTest, ListenerFollowsPositionAndFacing) {
  struct Case {
    double theta;
    std::vector<double> forward;
  };
  for (const Case& c : {Case{90, {1.0, 0.0, 0.0}}, Case{0, {0.0, 0.0, 1.0}}, Case{180, {0.0, 0.0, -1.0}}}) {
    player->theta = c.theta;
    player->update_listener();
    // Facing 0 looks along +z and 90 along +x. The comparison is exact, so a raw floating-point
    // cosine of 90 degrees, about 6e-17, would not pass as 0.
    EXPECT_EQ(sound::get_sound_manager().listener_forward(), c.forward);
    EXPECT_EQ(sound::get_sound_manager().listener_position(), (std::vector<double>{10.0, 0.0, 10.0}));
  }
}

}  // namespace
}  // namespace game_client::testing
