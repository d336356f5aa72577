// One frame of the match map: input and focus, death countdown, pick-ups,
// radar and surround report, performance report, move_player and the
// walkable-cell rule.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <string>

#include "game_client/configuration/configuration.hpp"
#include "game_client/game_components/entities/interactive/item.hpp"
#include "game_client/game_components/entities/zombie.hpp"
#include "game_client/tests/e2e/sound_log.hpp"
#include "game_client/tests/map/support/map_fixture.hpp"
#include "tessal/core/tests/support/temp_dir.hpp"

namespace game_client::testing {
namespace {

namespace entities = game_components::entities;
using tessal::maps::Position;

// Tests start with a local player at x 100, z 100, so a distance can be read off a coordinate: x
// 110 is 10 units east. The map reads its input through a callback into this fixture.
class MapFrameTest : public MapTest {
 protected:
  void SetUp() override {
    MapTest::SetUp();
    const std::uint8_t byte = 0;
    // One zero byte per sound is enough, because the tests look at which names were started and
    // where, not at what they sound like.
    for (const char* name : {"beep", "connect", "zombie_teather", "zombie_music"}) {
      manager->load_sound_from_memory(name, std::span(&byte, 1));
    }
    me = create_local(100.0, 100.0);
    // The callback returns the address of the member, so a test sets the input of the next frame
    // just by assigning to `input`.
    game_map->input_source = [this]() -> const input::PlayerInput* { return &input; };
  }
  void TearDown() override {
    // The player is released before the base fixture tears down, so this class holds no entity
    // while that runs.
    me.reset();
    MapTest::TearDown();
  }
  // Beeps started so far.
  int beeps() {
    // Finished beeps count too, so tests with several cases compare the count before and after a
    // frame.
    const auto names = started_names();
    return static_cast<int>(std::count(names.begin(), names.end(), "beep"));
  }
  std::shared_ptr<entities::Player> me;
  input::PlayerInput input;
};

// Both limits are inclusive: a zombie at 20.0 units still gives a beep, and a surround report
// needs two zombies at no more than 10.0. Two zombies in reach still start a single beep in the
// frame.
TEST_F(MapFrameTest, RadarReachSurroundAndTies) {
  struct Case {
    const char* label;
    std::vector<Position> zombies;
    int beeps;
    int reports;
  };
  // Positions are absolute. In the last row 110.0 is 10.0 from the player but 89.99 is 10.01 away,
  // so one zombie counts as close and no report is sent.
  const std::vector<Case> cases = {
      {"none", {}, 0, 0},
      {"at 20.0", {{120.0, 0.0, 100.0}}, 1, 0},
      {"at 20.01", {{120.01, 0.0, 100.0}}, 0, 0},
      {"one at 10.0", {{110.0, 0.0, 100.0}}, 1, 0},
      {"two at 10.0", {{110.0, 0.0, 100.0}, {90.0, 0.0, 100.0}}, 1, 1},
      {"10.0 and 10.01", {{110.0, 0.0, 100.0}, {89.99, 0.0, 100.0}}, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    for (const auto& z : *game_map->get_entities_by_tag("enemy")) game_map->despawn_entity(*z);
    // A beep that is still playing holds back the next one, so the old voice is ended and the
    // player's handle to it dropped before the case runs.
    finish("beep");
    me->radar_beep_.reset();
    sent.clear();
    const int before = beeps();
    int n = 0;
    // The counter restarts in every case, so the label is added to keep names distinct; a record
    // with a name the map already knows creates nothing.
    for (const auto& p : c.zombies) add_zombie("z" + std::to_string(n++) + c.label, p.x, p.z);
    frame();
    EXPECT_EQ(beeps() - before, c.beeps);
    EXPECT_EQ(static_cast<int>(sent_of("maps.is_surrounded").size()), c.reports);
  }
}

TEST_F(MapFrameTest, ABlipPlaysToItsEndTowardTheNearestZombieOfItsFrame) {
  add_zombie("east", 105.0, 100.0);   // 5 east
  add_zombie("east2", 105.0, 100.0);  // a tie: the first registered wins
  for (int i = 0; i < 30; ++i) frame();
  ASSERT_EQ(beeps(), 1);  // not restarted while it plays
  auto v = voices();
  // The blip is placed 3 units from the listener in the zombie's direction, not at the zombie
  // itself, which is 5 units away.
  const auto first = std::find_if(v.begin(), v.end(), [](const Voice& x) { return x.name == "beep"; });
  // To the right of a listener facing north (the engine gets it placed about the listener).
  EXPECT_NEAR(first->x - me->position.x, 3.0, 0.01);
  // At 2 units this one is nearer than the two at 5. The running blip has to be finished first,
  // because the new direction is taken when the next blip starts.
  add_zombie("west", 98.0, 100.0);
  finish("beep");
  frame();
  ASSERT_EQ(beeps(), 2);
  v = voices();
  // Voices are listed in the order they were started, so a search from the back finds the newest
  // beep.
  const auto last = std::find_if(v.rbegin(), v.rend(), [](const Voice& x) { return x.name == "beep"; });
  EXPECT_NEAR(last->x - me->position.x, -3.0, 0.01);  // the new nearest
}

// Where the listener hears a 3D voice, by the engine's last listener pose:
// degrees clockwise from its facing (the sound log's rule, the engine's own
// convention: facing +z, +x is on the right).
double heard_bearing(const std::string& listener_call, const Voice& voice) {
  // The logged call is plain text: the operation name, the listener's position, then its facing
  // vector. The two heights are read just to step past them, as the bearing is worked out on the
  // ground plane.
  std::istringstream in(listener_call);
  std::string operation;
  double x = 0, y = 0, z = 0, fx = 0, fy = 0, fz = 0;
  in >> operation >> x >> y >> z >> fx >> fy >> fz;
  return sound_log::bearing(x, z, fx, fz, voice.x, voice.z);
}

// The blip must keep its direction relative to the player when the player turns, so five facings
// are combined with five relative directions.
TEST_F(MapFrameTest, TheBlipIsHeardInTheNearestZombiesDirectionWhateverTheFacing) {
  constexpr double kZombieDistance = 6.0;
  constexpr double kToleranceDegrees = 2.0;  // the radar's bearing is rounded to whole degrees
  struct Relative {
    const char* label;
    double degrees;  // clockwise from the facing
  };
  const Relative where[] = {{"ahead", 0.0}, {"right", 90.0}, {"behind", 180.0}, {"left", 270.0}, {"ahead-left", 323.0}};
  int n = 0;
  // The facing of 37 is not a multiple of 90, so swapped axes or a wrong sign cannot cancel out.
  // With "ahead-left" it gives 37 + 323 = 360, a zombie due north.
  for (const double facing : {0.0, 90.0, 180.0, 270.0, 37.0}) {
    for (const auto& w : where) {
      SCOPED_TRACE(std::string(w.label) + " of a player facing " + std::to_string(facing));
      for (const auto& z : *game_map->get_entities_by_tag("enemy")) game_map->despawn_entity(*z);
      finish("beep");
      me->radar_beep_.reset();
      me->theta = facing;
      // World angles run clockwise from +z, so sine gives x and cosine gives z. Facing 90 with
      // "right" gives 180 degrees, which puts the zombie 6 units towards -z.
      const double world = (facing + w.degrees) * std::numbers::pi / 180.0;
      add_zombie("z" + std::to_string(n++), me->position.x + kZombieDistance * std::sin(world),
                 me->position.z + kZombieDistance * std::cos(world));
      const int before = beeps();
      frame();
      ASSERT_EQ(beeps() - before, 1);
      const auto v = voices();
      const auto blip = std::find_if(v.rbegin(), v.rend(), [](const Voice& x) { return x.name == "beep"; });
      // The last listener pose is the one set during this frame, so the voice is judged against
      // the facing it was placed for.
      const double heard = heard_bearing(engine->calls_named("set_listener_position").back(), *blip);
      // The difference is taken around the circle: 359 degrees heard for "ahead" is 1 degree off,
      // not 359.
      EXPECT_LE(sound_log::angle_between(heard, w.degrees), kToleranceDegrees) << "heard at " << heard;
    }
  }
}

TEST_F(MapFrameTest, DeathCountdownStartsOnceAfterTwentySeconds) {
  me->is_alive = false;
  game_map->death_time = clock.wall();
  // The limit is exclusive: at exactly 20.0 seconds after `death_time` the countdown has not
  // started, and a hundredth of a second later it has.
  clock.advance(20.0);
  game_map->update();
  EXPECT_FALSE(game_map->executed_death_counter);
  clock.advance(0.01);
  game_map->update();
  EXPECT_TRUE(game_map->executed_death_counter);
}

// Focus on another object and `input_lock` are tried one after the other, each with the same turn
// command waiting. The last frame, with both gone, proves that the command does turn the player.
TEST_F(MapFrameTest, FocusAndLockWithholdInputButTheListenerFollows) {
  struct Spy : tessal::core::GameObject {
    void update() override { ++updates; }
    int updates = 0;
  };
  auto spy = std::make_shared<Spy>();
  game_map->set_focus(spy);
  me->theta = 90.0;
  input = input::PlayerInput({input::Action::FACE_NORTH}, {input::Action::FACE_NORTH}, {}, 0.0, 0.0, 0.0);
  const double theta = me->theta;
  // The player is moved by 1 unit from outside the input path, so the listener's new x of 101
  // shows that the frame still updates it while the menu has focus.
  me->set_position({101.0, 0.0, 100.0});
  frame(0.1);
  EXPECT_EQ(spy->updates, 1);
  EXPECT_DOUBLE_EQ(me->theta, theta);
  EXPECT_DOUBLE_EQ(manager->listener_position()[0], 101.0);
  // Focus has to be given up here, or the next frame could not show that the lock alone withholds
  // the input.
  game_map->clear_menu();
  game_map->input_lock = true;
  frame(0.1);
  EXPECT_DOUBLE_EQ(me->theta, theta);
  game_map->input_lock = false;
  frame(0.1);
  EXPECT_DOUBLE_EQ(me->theta, 0.0);
}

// Height is ignored and the ground place must match exactly: the item 5 units up is taken, the one
// 0.001 off in x is left.
TEST_F(MapFrameTest, PickupAtTheExactGroundPlace) {
  auto high = std::make_shared<entities::interactive::Item>("m16", "m16", 3, Position{100.0, 5.0, 100.0});
  auto off = std::make_shared<entities::interactive::Item>("m16", "m16", 3, Position{100.001, 0.0, 100.0});
  game_map->add_object(high);
  game_map->add_object(off);
  frame();
  EXPECT_TRUE(high->taken);
  EXPECT_FALSE(off->taken);
}

TEST_F(MapFrameTest, PerformanceReportOncePerSecondSlowAboveAThirtieth) {
  tessal::testing::TempDir dir;
  // The configuration file lies in a temporary directory, so switching the setting on does not
  // touch a player's own file.
  configuration::setup(dir.path() / "game.conf",
                       std::filesystem::path(TESSAL_SOURCE_DIR) / "game_client/app-configuration.defaults");
  configuration::app()["settings"].set("performance_debug", true);
  // A zombie whose update takes the frame's time on the fake clock.
  struct Slow : tessal::maps::Entity {
    Slow(tessal_core::FakeClock& c, double s) : Entity("slow", {0, 0, 0}), clock(c), seconds(s) {}
    void update() override { clock.advance(seconds); }
    tessal_core::FakeClock& clock;
    double seconds;
  };
  auto slow = std::make_shared<Slow>(clock, 1.0 / 30.0);
  // The entity is tagged "busy" and not "enemy", which is why the report below still says
  // zombies=0.
  game_map->spawn_entity(slow, {"busy"});
  for (int i = 0; i < 10; ++i) game_map->update();
  EXPECT_EQ(game_map->_performance_slow_frames, 0);  // exactly 1/30 s is not slow
  slow->seconds = 0.040;
  game_map->update();
  EXPECT_EQ(game_map->_performance_slow_frames, 1);
  // Ten frames of 1/30 s and one of 0.04 s make about 0.37 s. Twenty more of 0.04 s bring it to
  // about 1.17 s, past the first report but well short of a second.
  for (int i = 0; i < 20; ++i) game_map->update();  // past the first second
  std::vector<std::string> reports;
  for (const auto& w : warnings()) {
    if (w.rfind("PERF_CLIENT_MAP", 0) == 0) reports.push_back(w);
  }
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("round=1 zombies=0"), std::string::npos);
  EXPECT_NE(reports[0].find("update_max_ms=40.00 slow_frames="), std::string::npos);
  EXPECT_NE(reports[0].find("zombie_voices=0"), std::string::npos);
  configuration::app()["settings"].set("performance_debug", false);
}

// A refused move sends nothing to the server; an accepted one sets the player's position and sends
// the same coordinates.
TEST_F(MapFrameTest, MovePlayerAndWalkableCells) {
  game_map->define_area("hall", 0, 0, 50, 50);
  EXPECT_FALSE(game_map->move_player(100.0, 100.0));  // outside every area
  EXPECT_TRUE(sent_of("maps.move").empty());
  EXPECT_TRUE(game_map->move_player(5.5, 7.0));
  EXPECT_EQ(me->position, (Position{5.5, 0.0, 7.0}));
  EXPECT_EQ(sent_of("maps.move").back()["position"], (Json{5.5, 0.0, 7.0}));

  // A wall is stored as lowest x, highest x, lowest z, highest z, both ends included. This one
  // fills x 10 from z 5 to 20, so z 21 is free.
  game_map->wall.push_back({10, 10, 5, 20});
  // With `true` a door runs along z, with `false` along x, and it blocks 3 cells to either side of
  // its centre: z 37 to 43 here, x 17 to 23 for the next one.
  game_map->add_door(30, 40, true);
  game_map->add_door(20, 45, false);
  struct Cell {
    int x, y;
    bool walkable;
  };
  for (const Cell& c : std::vector<Cell>{{50, 50, true}, {51, 0, false}, {10, 12, false}, {10, 21, true},
                                         {30, 37, false}, {30, 43, false}, {30, 44, true}, {31, 40, true},
                                         {17, 45, false}, {23, 45, false}, {24, 45, true}}) {
    EXPECT_EQ(game_map->check_location(c.x, c.y), c.walkable) << c.x << "," << c.y;
  }
  auto empty = build<maps::GameMap>(0, 0, 300, 200);
  EXPECT_TRUE(empty->check_location(5000, -40));  // no areas: anywhere
}

// Areas may share a name: both stay in the area list, but there is one audio zone, and a lookup by
// name uses the first. Height plays no part in it.
TEST_F(MapFrameTest, AreaQueries) {
  game_map->define_area("hall", 0, 0, 10, 10, "wood");
  game_map->define_area("hall", 20, 20, 30, 30, "water");
  EXPECT_EQ(game_map->client_areas().size(), 2u);
  EXPECT_EQ(game_map->audio_zones().size(), 1u);
  EXPECT_TRUE(game_map->is_position_in_area({5.0, 100.0, 5.0}, "hall"));
  EXPECT_FALSE(game_map->is_position_in_area({25.0, 0.0, 25.0}, "hall"));  // the first of that name
  EXPECT_FALSE(game_map->is_position_in_area({5.0, 0.0, 5.0}, "none"));
  auto near = std::make_shared<entities::interactive::Item>("a", "a", 1, Position{109.99, 0.0, 100.0});
  auto edge = std::make_shared<entities::interactive::Item>("b", "b", 1, Position{90.0, 0.0, 100.0});
  // The item at 90.0 is exactly 10 units away and is not found, while 109.99 is, so the reach
  // excludes its limit.
  game_map->add_object(edge);
  EXPECT_EQ(game_map->get_nearest_interactable(me->position), nullptr);
  game_map->add_object(near);
  EXPECT_EQ(game_map->get_nearest_interactable(me->position), near);
  auto fresh = build<maps::GameMap>(0, 0, 40, 30);
  // An empty list on a map without areas makes one area called "none" that reaches to the map's
  // width. The second call adds no other.
  fresh->load_areas({});
  ASSERT_EQ(fresh->client_areas().size(), 1u);
  EXPECT_EQ(fresh->client_areas()[0]->name, "none");
  EXPECT_DOUBLE_EQ(fresh->client_areas()[0]->max_x, 40.0);
  fresh->load_areas({});
  EXPECT_EQ(fresh->client_areas().size(), 1u);
}

}  // namespace
}  // namespace game_client::testing
