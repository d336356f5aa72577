// Walking: the step gate, candidates and their validation, sprint and
// fatigue, footsteps (variants, flat or placed) and the slide sound.
#include <gtest/gtest.h>

#include "game_client/game_components/timing.hpp"
#include "game_client/tests/support/player_fixture.hpp"

namespace game_client::testing {
namespace {

using input::Action;

// The gate is strict: at the walking interval of 260 ms a second step is still refused, and 261 ms
// is the first accepted value in the table.
TEST_F(PlayerWorldTest, StepGateRefusesUntilMoreThanTheIntervalHasPassed) {
  struct Case {
    double after_ms;
    bool accepted;
  };
  for (const Case c : {Case{200, false}, Case{260, false}, Case{261, true}}) {
    SCOPED_TRACE(c.after_ms);
    // Zeroing t makes the last step look long past, so each case's first move starts from an open
    // gate and stamps a fresh time to measure from.
    player->t = 0;
    player->move("up");
    const std::size_t before = sent_of("maps.move_object").size();
    advance_ms(c.after_ms);
    player->move("up");
    EXPECT_EQ(sent_of("maps.move_object").size(), before + (c.accepted ? 1U : 0U));
  }
}

// A step is one unit along the facing plus the key's direction, then each coordinate is rounded.
// At 30 degrees "up" adds 0.5 to x, so 2.5 goes to 2 but 3.5 goes to 4, while z goes from 2.87 to
// 3.
TEST_F(PlayerWorldTest, CandidatesFollowTheFacingAndRoundHalvesToEven) {
  struct Case {
    double theta;
    Position3D from;
    std::string direction;
    Position3D expected;
  };
  const std::vector<Case> cases = {
      {0, {2, 5, 2}, "up", {2, 5, 3}},     {0, {2, 5, 2}, "down", {2, 5, 1}},  {0, {2, 5, 2}, "left", {1, 5, 2}},
      {0, {2, 5, 2}, "right", {3, 5, 2}},  {90, {2, 5, 2}, "up", {3, 5, 2}},   {90, {2, 5, 2}, "right", {2, 5, 1}},
      {45, {2, 5, 2}, "up", {3, 5, 3}},    {30, {2, 5, 2}, "up", {2, 5, 3}},   {30, {3, 5, 2}, "up", {4, 5, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.direction + " at " + std::to_string(c.theta));
    player->theta = c.theta;
    player->position = c.from;
    sent.clear();
    // The clock stands still between cases, so without this reset the gate would refuse every case
    // after the first.
    player->t = 0;
    player->move(c.direction);
    const auto moves = sent_of("maps.move_object");
    ASSERT_EQ(moves.size(), 1U);
    EXPECT_EQ(moves[0]["position"], Json::array({c.expected.x, c.expected.y, c.expected.z}));
    EXPECT_EQ(player->position, c.from);  // only the server's echo moves the record
  }
}

// The edge itself is walkable: z 49 to 50 is sent, 50 to 51 is not. Door cells are keyed by x and
// z, and false means closed, so stepping to z 11 fails at x 30 and succeeds at x 31.
TEST_F(PlayerWorldTest, BoundsWallsAndClosedDoorsConsumeTheAttemptWithoutARequest) {
  map->add_wall(20, 20, 20, 25);
  map->door_cells[{30, 11}] = false;
  map->door_cells[{31, 11}] = true;
  struct Case {
    Position3D from;
    bool sent;
  };
  // Facing north, "up" adds 1 to z.
  const std::vector<Case> cases = {{{10, 0, 49}, true},  {{10, 0, 50}, false}, {{20, 0, 19}, false},
                                   {{30, 0, 10}, false}, {{31, 0, 10}, true},  {{-1, 0, 10}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.from.x) + "," + std::to_string(c.from.z));
    player->position = c.from;
    player->t = 0;
    player->direction = "up";
    sent.clear();
    player->move("up");
    EXPECT_EQ(sent_of("maps.move_object").size(), c.sent ? 1U : 0U);
    // A blocked step stamps t as well, so the next attempt has to wait out the interval like after
    // a real step.
    EXPECT_NE(player->t, 0);
  }
}

TEST_F(PlayerWorldTest, TwoDirectionsInOneFrameGiveOneStepAndSlideOnlyOnAChange) {
  player->move("up");
  // The gate refuses this second key before the direction is touched, which is why the facing
  // stays "up" and no second slide starts.
  player->move("left");
  EXPECT_EQ(sent_of("maps.move_object").size(), 1U);
  EXPECT_EQ(player->direction, "up");
  const auto first_slide = player->slide_;
  ASSERT_NE(first_slide, nullptr);
  advance_ms(261);
  player->move("left");
  ASSERT_NE(player->slide_, first_slide);
  EXPECT_FALSE(engine->playing().contains(first_slide->channel_id()));  // the old slide was cut off
  advance_ms(261);
  engine->clear_calls();
  player->move("left");
  EXPECT_TRUE(played().empty());  // same direction: no slide
}

// Death is checked before anything is stamped, unlike a blocked step, which still uses up the
// attempt.
TEST_F(PlayerWorldTest, ADeadPlayerNeitherStepsNorChangesAField) {
  player->is_alive = false;
  player->move("up");
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(player->t, 0);
  EXPECT_EQ(player->direction, "none");
}

TEST_F(PlayerWorldTest, FootstepsAvoidTheLastVariantAndAOneVariantListStillPlays) {
  struct Case {
    std::vector<std::string> list;
    int active;
  };
  // The last case starts from index 5 in a one-entry list: a stale index left by a longer list
  // must still end inside the new one.
  for (const Case& c : {Case{{"wood_step1", "wood_step2"}, 0}, Case{{"wood_step1", "wood_step2"}, 1},
                        Case{{"concrete_step1"}, 0}, Case{{"wood_step1", "wood_step2", "wood_step3"}, 2},
                        Case{{"wood_step1"}, 5}}) {
    player->steps = c.list;
    for (int round = 0; round < 20; ++round) {
      // step() overwrites active_step, so it is put back each round to test the same previous
      // variant again.
      player->active_step = c.active;
      engine->clear_calls();
      player->step();
      ASSERT_EQ(played().size(), 1U);
      if (c.list.size() > 1) {
        EXPECT_NE(player->active_step, c.active);
      }
      EXPECT_LT(static_cast<std::size_t>(player->active_step), c.list.size());
    }
  }
  // An empty list is a silent no-op that leaves the index alone.
  player->steps.clear();
  engine->clear_calls();
  player->active_step = 1;
  player->step();
  EXPECT_TRUE(played().empty());
  EXPECT_EQ(player->active_step, 1);
}

TEST_F(PlayerWorldTest, TheServerEchoMovesTheRecordAndPlaysItsFootstepFlatOtherPlayersPlaced) {
  tessal::utils::publish("move_object",
                         {{"data", Json{{"name", "ANA"}, {"position", {11.0, 0.0, 12.0}}, {"function", "step"}}}});
  EXPECT_EQ(player->position, (Position3D{11.0, 0.0, 12.0}));
  ASSERT_EQ(engine->calls_named("play_sound").size(), 1U);
  EXPECT_NE(engine->calls_named("play_sound")[0].find("wood_step"), std::string::npos);

  auto other = gc::entities::create_character("Kenji", 60, map.get(), {3.0, 0.0, 4.0});
  other->name = "bo";
  other->steps = {"wood_step1", "wood_step2"};
  map->add_entity(other);
  engine->clear_calls();
  tessal::utils::publish("move_object",
                         {{"data", Json{{"name", "bo"}, {"position", {3.0, 0.0, 5.0}}, {"function", "step"}}}});
  const auto placed = engine->calls_named("play_3d");
  ASSERT_EQ(placed.size(), 1U);
  // The sound sits at z 5, not the starting z 4, so the new position is applied before the
  // footstep plays.
  EXPECT_NE(placed[0].find(" 3 0 5 "), std::string::npos) << placed[0];
}

TEST_F(PlayerWorldTest, SprintFatigueGrowsPerTwoStepsAndRecoversOnTheMonotonicClock) {
  // Ten sprint steps: 5 points, but the running interval stays until the sprint restarts.
  map->update_frame(held({Action::SPRINT}));
  EXPECT_EQ(player->time_move, 200);
  for (int i = 0; i < 10; ++i) {
    // 201 ms is just past the sprint interval of 200, so all ten steps pass the gate and cost 10 /
    // 2 = 5 points.
    advance_ms(201);
    player->move("up");
    player->update();
  }
  EXPECT_EQ(player->running_energy, 5);
  EXPECT_EQ(player->time_move, 200);
  map->update_frame(held({}));  // released: walking again
  EXPECT_EQ(player->time_move, 260);
  EXPECT_EQ(player->running_energy, 5);
  map->update_frame(held({Action::SPRINT}));  // the first point came back at once
  EXPECT_EQ(player->running_energy, 4);
  // The interval is worked out when the sprint starts: 4 points of fatigue give 204 ms against 200
  // when fresh.
  EXPECT_EQ(player->time_move, 204);
  map->update_frame(held({}));
  // Recovery runs on the monotonic clock, one point per 0.9 s.
  player->running_recovery = static_cast<double>(gc::timing::now_ms()) / 1000.0;
  advance_ms(899);
  player->update();
  EXPECT_EQ(player->running_energy, 4);
  // The 900th millisecond already restores the point, so this limit is inclusive, unlike the step
  // gate.
  advance_ms(1);
  player->update();
  EXPECT_EQ(player->running_energy, 3);
  // The health perk freezes the energy.
  player->perk_ironbrew = true;
  player->running_energy = 10;
  player->running_acumulator = 4;
  // Two seconds would give back two points at the normal rate, so an unchanged 10 shows that the
  // perk stops recovery too.
  advance_ms(2000);
  player->update();
  EXPECT_EQ(player->running_energy, 10);
}

}  // namespace
}  // namespace game_client::testing
