// The match map core on test time: snapshot packets and their limit, the
// enemy loop's tick (sweep, empty match, failing tick), noises, walkability,
// spawn points, windows and single zombies, and the exact report lines.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>

#include "game_server/config.hpp"
#include "game_server/game_components/map_objects.hpp"
#include "game_server/game_components/zombie_ai.hpp"
#include "game_server/game_components/zombie_ai_match.hpp"
#include "game_server/game_components/zombie_factory.hpp"
#include "game_server/game_components/zombie_spawner.hpp"
#include "support/log_capture.hpp"
#include "support/match_fixture.hpp"
#include "tessal/utils/wire.hpp"

namespace game_server {
namespace {

using game_components::Map;
using game_components::Player;
using game_components::SoundStimulus;
using game_components::WalkableArea;
using game_components::Zombie;
using game_components::ZOMBIE_MOVEMENT_SNAPSHOT_BYTES;
using tessal::maps::Position;
using tessal::utils::Json;
using testing::MatchWorld;
using testing::TestMap;
using testing::TopicRecorder;

// One entry of a packet's "moves". The default position is fixed, so two records built with it
// differ in wire length by their names alone; the size arithmetic below rests on that.
Json record(const std::string& name, Position p = {1.0, 0.0, 2.5}) {
  Json r = Json::object();
  r["name"] = name;
  r["position"] = Json::array({p.x, p.y, p.z});
  return r;
}

// Length in bytes as wire::dump writes the packet, separators included, which is the length that
// the 1100 byte limit is checked against here.
std::size_t wire_size(const Json& packet) { return tessal::utils::wire::dump(packet).size(); }

// A record whose packet alone is exactly `bytes` long.
Json record_for_packet_of(std::size_t bytes) {
  // The packet of a record with an empty name gives the fixed cost, and one 'z' adds one byte.
  // Asking for fewer bytes than that cost would wrap the unsigned subtraction into a huge length.
  const std::size_t base = wire_size(Map::_zombie_movement_packets({record("")})[0]);
  return record(std::string(bytes - base, 'z'));
}

// Flattens the packets in sending order, so one comparison with the expected list shows a lost,
// doubled or reordered record.
std::vector<std::string> names_in(const std::vector<Json>& packets) {
  std::vector<std::string> names;
  for (const auto& p : packets)
    for (const auto& m : p["moves"]) names.push_back(m["name"]);
  return names;
}

TEST(Snapshots, PacketsSplitAt1100And1101BytesInOrder) {
  testing::LogCapture log;
  const Json exact = record_for_packet_of(1100);
  const Json over = record_for_packet_of(1101);
  auto packets = Map::_zombie_movement_packets({exact});
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(wire_size(packets[0]), 1100u);
  EXPECT_EQ(packets[0]["action"], "move_zombies");

  const std::string dropped = over["name"];
  // The oversized record sits between two small ones to show that dropping it neither ends the
  // packet being filled nor loses the record behind it.
  packets = Map::_zombie_movement_packets({record("a"), over, record("b")});
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(names_in(packets), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(log->contains("Dropping oversized zombie movement for '" + dropped + "'"));
  EXPECT_TRUE(Map::_zombie_movement_packets({over}).empty());

  // Two records that fill 1100 exactly share a packet; one byte more splits.
  const std::size_t one = wire_size(Map::_zombie_movement_packets({record("")})[0]);
  // The envelope without records. Subtracting it from a packet with one unnamed record leaves the
  // cost of a record apart from its name.
  const std::size_t empty = wire_size(Json{{"action", "move_zombies"}, {"moves", Json::array()}});
  const std::size_t per_record = one - empty;
  const std::size_t room = 1100 - empty - 2;  // two records and one ", "
  // Both lengths come from one budget, and the second record takes the odd byte: a room of 1001
  // gives records of 500 and 501 bytes. Envelope, both records and the two byte separator then add
  // up to 1100.
  const std::size_t first_len = room / 2 - per_record;
  const std::size_t second_len = room - room / 2 - per_record;
  const Json a = record(std::string(first_len, 'a'));
  const Json b = record(std::string(second_len, 'b'));
  packets = Map::_zombie_movement_packets({a, b});
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(wire_size(packets[0]), 1100u);
  const Json b_longer = record(std::string(second_len + 1, 'b'));
  // Either pairing of a and b_longer makes 1101 bytes. The two short records would fit together,
  // so three packets also show that records are not moved past each other to fill space.
  packets = Map::_zombie_movement_packets({a, b_longer, a});
  ASSERT_EQ(packets.size(), 3u);  // neither neighbour fits beside the longer one
  EXPECT_EQ(names_in(packets), (std::vector<std::string>{a["name"], b_longer["name"], a["name"]}));

  std::vector<Json> many;
  // Names and x values of differing text length make the packets fill up unevenly, so the limit is
  // met at varied places and not at one regular step.
  for (int i = 0; i < 200; ++i) many.push_back(record("zombie_" + std::to_string(i), {i * 1.25, 0.0, 3.0 / 7.0}));
  packets = Map::_zombie_movement_packets(many);
  EXPECT_GT(packets.size(), 5u);
  std::vector<std::string> want;
  for (const auto& m : many) want.push_back(m["name"]);
  EXPECT_EQ(names_in(packets), want);
  for (const auto& p : packets) {
    EXPECT_LE(wire_size(p), ZOMBIE_MOVEMENT_SNAPSHOT_BYTES);
    // A split must not leave an empty packet behind, which the size check alone would accept.
    EXPECT_FALSE(p["moves"].empty());
  }
}

TEST(Snapshots, QueueReplaceDiscardAndPacing) {
  MatchWorld world;
  TestMap map(60.0, 40.0, world.services());
  TopicRecorder topics(world.bus, {"server.zombie_movement_snapshots"});
  // z1 is queued three times with others in between. The expected packet holds its last position,
  // 5.0, yet lists it ahead of z2: a replacement keeps the place of the first notice.
  map.queue_zombie_movement("z1", {1.0, 0.0, 1.0});
  map.queue_zombie_movement("z2", {2.0, 0.0, 2.0});
  map.queue_zombie_movement("z1", {3.0, 0.0, 3.0});
  map.queue_zombie_movement("gone", {4.0, 0.0, 4.0});
  map.queue_zombie_movement("z1", {5.0, 0.0, 5.0});
  map.discard_zombie_movement("gone");
  // Discarding a name that was not queued must leave the other entries alone.
  map.discard_zombie_movement("never");
  // The clock has not moved since the map was built, so the first flush is due at once.
  map.flush_zombie_movement_snapshots();
  ASSERT_EQ(topics.count("server.zombie_movement_snapshots"), 1u);
  const Json packets = topics.of("server.zombie_movement_snapshots")[0].get_json("packets");
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(tessal::utils::wire::dump(packets[0]["moves"]),
            R"([{"name": "z1", "position": [5.0, 0.0, 5.0]}, {"name": "z2", "position": [2.0, 0.0, 2.0]}])");

  map.queue_zombie_movement("z1", {6.0, 0.0, 6.0});
  // A flush at 0.49 s publishes nothing but must keep the pending move, because the flush at 0.50
  // s has to send it.
  world.clock.advance(0.49);
  map.flush_zombie_movement_snapshots();
  EXPECT_EQ(topics.count("server.zombie_movement_snapshots"), 1u);
  world.clock.advance(0.01);
  map.flush_zombie_movement_snapshots();
  EXPECT_EQ(topics.count("server.zombie_movement_snapshots"), 2u);
  // Nothing pending: nothing published, but the due time still moves on.
  world.clock.advance(0.5);
  map.flush_zombie_movement_snapshots();
  map.queue_zombie_movement("z1", {7.0, 0.0, 7.0});
  // Counted from the first flush, the empty one ran at 1.0 s and set the next due time to 1.5 s.
  // The flush at 1.25 s therefore holds z1 back, and the one at 1.5 s sends it.
  world.clock.advance(0.25);
  map.flush_zombie_movement_snapshots();
  EXPECT_EQ(topics.count("server.zombie_movement_snapshots"), 2u);
  world.clock.advance(0.25);
  map.flush_zombie_movement_snapshots();
  EXPECT_EQ(topics.count("server.zombie_movement_snapshots"), 3u);
}

// Members are built in this order and destroyed in reverse. The world has to come first, since the
// map takes its services and the recorder its bus.
struct Loop : ::testing::Test {
  MatchWorld world;
  std::shared_ptr<TestMap> map = std::make_shared<TestMap>(60.0, 40.0, world.services());
  TopicRecorder topics{world.bus, {"server.zombie_movement_snapshots", "server.new-object", "server.moved_object"}};
  testing::LogCapture log;
  void SetUp() override {
    // The tests call run_tick themselves, so the map is marked as running by hand. The id is the
    // one that appears as map=7 in the log lines.
    map->id = std::int64_t{7};
    map->running = true;
  }
};

TEST_F(Loop, ADeadZombieIsGoneByTheNextTickAndNeverSent) {
  testing::join(*map, "ana", {10.0, 0.0, 10.0});
  map->initialize_ai_system("normal");
  auto zombie = map->zombie_factory->create_zombie({30.0, 0.0, 10.0});
  ASSERT_TRUE(map->run_tick());  // snapshot due at once; the zombie moves
  world.clock.advance(0.6);
  ASSERT_TRUE(map->run_tick());  // moves again: queued
  auto shooter = map->players[0]->player;
  shooter->position = {20.0, 0.0, 10.0};
  ASSERT_EQ(zombie->hurt(100, *shooter, "m14"), game_components::HurtResult::killed);
  map->queue_zombie_movement(zombie->name, zombie->position);  // a late notice of the same tick
  // Snapshots sent while the zombie lived may rightly name it, so they are cleared before the tick
  // that sweeps it.
  topics.clear();
  ASSERT_TRUE(map->run_tick());
  EXPECT_TRUE(map->zombie_factory->zombie_ais.empty());
  EXPECT_TRUE(map->zombie_factory->zombie_entities.empty());
  // The test's own shared pointer keeps the zombie alive after the factory and the map let go of
  // it, which makes its cleared map pointer readable here.
  EXPECT_EQ(zombie->map, nullptr);
  for (const auto& e : map->entities()) EXPECT_NE(e.get(), zombie.get());
  for (const auto& kw : topics.of("server.zombie_movement_snapshots")) {
    EXPECT_EQ(tessal::utils::wire::dump(kw.get_json("packets")).find(zombie->name), std::string::npos);
  }
  // The zombie is still marked active when it is removed: being dead is enough for the sweep.
  EXPECT_TRUE(log->contains("Removing zombie " + zombie->name + " from AI: alive=False active=True health=0 "
                            "ai-health=0 map=7"));
}

// The factory's zombies run the full zombie AI, all on one route planner (one
// route budget per match), whose tick the enemy loop starts each tick.
TEST_F(Loop, FactoryZombiesRunTheZombieAIOnOnePlannerTickedByTheLoop) {
  testing::join(*map, "ana", {10.0, 0.0, 10.0});
  map->initialize_ai_system("normal");
  // The health given at creation has to reach the AI as well, whether it is read through
  // zombie_ai_of or through the zombie's own ai pointer.
  auto a = map->zombie_factory->create_zombie({30.0, 0.0, 10.0}, {.health = 75});
  auto b = map->zombie_factory->create_zombie({30.0, 0.0, 20.0});
  auto* ai_a = game_components::zombie_ai_of(*a);
  auto* ai_b = game_components::zombie_ai_of(*b);
  ASSERT_NE(ai_a, nullptr);
  ASSERT_NE(ai_b, nullptr);
  EXPECT_EQ(ai_a->health, 75);
  EXPECT_EQ(a->ai->health, 75);
  ASSERT_NE(ai_a->planner(), nullptr);
  EXPECT_EQ(ai_a->planner(), ai_b->planner());
  // Two map ticks with two zombies must add 2 to the shared counter. If the zombies ticked the
  // planner themselves, it would grow by 4.
  const auto ticks = ai_a->planner()->stats().ticks;
  ASSERT_TRUE(map->run_tick());
  ASSERT_TRUE(map->run_tick());
  EXPECT_EQ(ai_a->planner()->stats().ticks, ticks + 2);
}

TEST_F(Loop, AMatchWithOnlyBotsStops) {
  testing::join(*map, "bot", {10.0, 0.0, 10.0}, /*bot=*/true);
  // A false result tells the caller that the match is over. The bot is a participant but does not
  // count as a player who keeps the match going.
  EXPECT_FALSE(map->run_tick());
  EXPECT_FALSE(map->running);
  EXPECT_TRUE(log->contains("game_components.map - DEBUG - Game stopped - no players"));
  EXPECT_EQ(topics.count("server.zombie_movement_snapshots"), 0u);
}

TEST_F(Loop, AFailingTickIsLoggedRateLimitedAndTheNextTickRuns) {
  struct Faulty : TestMap {
    using TestMap::TestMap;
    // Throws from inside the tick, after counting the call, so the test can tell a tick that
    // failed here from one that did not get this far.
    void life_counter(const std::vector<ParticipantPtr>&) override {
      ++calls;
      throw std::runtime_error("regeneration broke");
    }
    int calls = 0;
  };
  auto faulty = std::make_shared<Faulty>(60.0, 40.0, world.services());
  faulty->id = std::int64_t{3};
  faulty->running = true;
  testing::join(*faulty, "ana", {10.0, 0.0, 10.0});
  // Five failures at 0, 1, 2, 3 and 4 s. The first is reported at once with a count of 1; the
  // other four are counted silently.
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(faulty->run_tick());
    world.clock.advance(1.0);
  }
  EXPECT_EQ(faulty->calls, 5);
  EXPECT_EQ(faulty->tick_errors(), 5);
  EXPECT_EQ(log->count("Enemy loop tick failed"), 1u);
  EXPECT_TRUE(log->contains("Enemy loop tick failed in map 3: regeneration broke (1 failed ticks since the last report)"));
  // The clock now stands at 10 s. The sixth failure is reported together with the four silent
  // ones, hence the 5 in the line, while tick_errors() had counted the total.
  world.clock.advance(5.0);
  EXPECT_TRUE(faulty->run_tick());
  EXPECT_TRUE(log->contains("regeneration broke (5 failed ticks since the last report)"));
}

TEST_F(Loop, BoxUnblocksSixtySecondsAfterItsUse) {
  testing::join(*map, "ana", {10.0, 0.0, 10.0});
  map->box_blocked = true;
  // The use is stamped in wall time, not monotonic time. The block still holds at 59.9 s and is
  // lifted at 60.0 s, so the bound itself counts as elapsed.
  map->time_of_box_use = world.clock.wall();
  world.clock.advance(59.9);
  map->run_tick();
  EXPECT_TRUE(map->box_blocked);
  world.clock.advance(0.1);
  map->run_tick();
  EXPECT_FALSE(map->box_blocked);
}

TEST_F(Loop, ExactHeartbeatAndPerformanceLines) {
  // The switch is on just while this map is built and off again before it is used. The report
  // still appears below, so a map takes the setting at construction and later changes do not reach
  // it.
  config::install_for_tests(Json{{"performance_debug", true}});
  auto perf = std::make_shared<TestMap>(60.0, 40.0, world.services());
  config::install_for_tests(Json{{"performance_debug", false}});
  perf->id = std::int64_t{4};
  perf->round = 2;
  perf->running = true;
  testing::join(*perf, "ana", {10.0, 0.0, 10.0});
  perf->initialize_ai_system("normal");
  // Two agents that stand still: one pursuing 5.0 away, one in reach and ready.
  struct Still : game_components::ZombieAgent {
    Still(const std::shared_ptr<Zombie>& z, std::string state) : ZombieAgent(z), state(std::move(state)) {}
    // Does nothing, so run_tick cannot move the zombies and the distances in the expected lines
    // hold.
    void update(double) override {}
    std::string state_name() const override { return state; }
    std::string state;
  };
  auto ana = perf->players[0]->player;
  // Seen from ana at (10, 10), this zombie is 3 away on x and 4 on z, so 5.0 in all; the next one
  // is 3.0 away on x alone.
  auto far = perf->zombie_factory->create_zombie({13.0, 0.0, 14.0});
  auto near = perf->zombie_factory->create_zombie({13.0, 0.0, 10.0});
  auto far_ai = std::make_shared<Still>(far, "PURSUING");
  auto near_ai = std::make_shared<Still>(near, "ATTACKING");
  far_ai->target = ana;
  far_ai->movement_notifications = 4;
  near_ai->target = ana;
  near_ai->movement_notifications = 3;
  far->ai = far_ai;
  near->ai = near_ai;
  // The AIs that the factory made are replaced both on the zombies and in this list, so the
  // reports count the two still agents and nothing else.
  perf->zombie_factory->zombie_ais = {far_ai, near_ai};
  perf->record_network_packet("move_zombies", 2);
  perf->record_network_packet("zombie_attack", 1);
  perf->record_network_packet("move_zombies", 2);
  // A count of 0 must leave no entry, which is why "nobody" is missing from the expected packets.
  perf->record_network_packet("nobody", 0);
  world.clock.advance(2.0);
  // A tick that started 20 ms ago, after a longer one of an earlier interval.
  perf->_record_performance_tick(world.clock.monotonic() - 0.020, 0.001, 0.0025, 0.0);
  // Times go in as seconds and come out as milliseconds: 0.0025 becomes 2.50. With one tick in the
  // interval, average and maximum agree. The packet counts are sums, 2 + 2 for move_zombies, and
  // the 7 moves are the agents' 4 + 3 notifications.
  EXPECT_TRUE(log->contains("PERF_SERVER map=4 round=2 players=1 zombies=2 tick_avg_ms=20.00 tick_max_ms=20.00 "
                            "spawner_avg_ms=1.00 ai_avg_ms=2.50 bot_avg_ms=0.00 moves_out_s=7 "
                            "packets_out_s={'move_zombies': 4, 'zombie_attack': 1}"));
  // Reporting empties the packet counts, so the next interval starts from nothing.
  EXPECT_TRUE(perf->_performance_packets.empty());

  perf->run_tick();
  // The nearest target is the 3.0 zombie, which is also the one in attack range; the one at 5.0 is
  // not. The 7 movement events are still there after the performance line, so that report does not
  // use them up.
  EXPECT_TRUE(log->contains("game_components.map - WARNING - AI heartbeat map=4 wave=2 tracked=2 active=2 "
                            "states={'PURSUING': 1, 'ATTACKING': 1} targets=2 nearest-target=3.0 "
                            "in-attack-range=1 attack-ready=1 movement-events=7"));
  EXPECT_EQ(log->count("AI heartbeat"), 1u);
  // No second heartbeat 9.9 s after the first, but one at 10.1 s.
  world.clock.advance(9.9);
  perf->run_tick();
  EXPECT_EQ(log->count("AI heartbeat"), 1u);
  world.clock.advance(0.2);
  perf->run_tick();
  EXPECT_EQ(log->count("AI heartbeat"), 2u);
}

TEST_F(Loop, WithThePerformanceReportOffNothingIsCounted) {
  map->record_network_packet("move_zombies", 3);
  // More time than the 2.0 s after which the test above gets its report, so a missing line here
  // comes from the switch and not from the clock.
  world.clock.advance(5.0);
  testing::join(*map, "ana", {10.0, 0.0, 10.0});
  map->run_tick();
  EXPECT_TRUE(map->_performance_packets.empty());
  EXPECT_EQ(map->_performance_ticks, 0);
  EXPECT_FALSE(log->contains("PERF_SERVER"));
}

TEST(Noises, PruningLooksAtTheHeadOnly) {
  MatchWorld world;
  TestMap map(60.0, 40.0, world.services());
  EXPECT_TRUE(map.get_sound_stimuli().empty());
  // Lives until 3.0 s. The gunshot of 0.1 s lives until 0.6 s but stands behind it, and pruning
  // stops at the first live noise, so both are returned at 1.1 s.
  map.emit_sound(Position{5.0, 0.0, 5.0}, "power", 1.5, 3.0);
  world.clock.advance(0.1);
  map.emit_sound(Position{6.0, 0.0, 5.0}, "gunshot", 1.0, 0.5);
  world.clock.advance(1.0);
  auto heard = map.get_sound_stimuli();
  ASSERT_EQ(heard.size(), 2u) << "the expired gunshot stays behind the live power noise";
  EXPECT_EQ(heard[1].sound_type, "gunshot");
  // Emitted at 1.1 s with 2.0 s to live, so it ends at 3.1 s and is the one noise left when the
  // clock reaches 3.0 s.
  map.emit_sound(Position{7.0, 0.0, 5.0}, "perk", 1.0, 2.0);
  EXPECT_EQ(heard.size(), 2u) << "a returned list does not change";
  world.clock.advance(1.9);  // 3.0 s after the power noise: it and the gunshot are gone
  heard = map.get_sound_stimuli();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].sound_type, "perk");

  world.clock.advance(5.0);
  // Read before the call so the expiry can be compared exactly. Without further arguments a noise
  // has intensity 1.0, no source and a life of 1.0 s.
  const double at = world.clock.monotonic();
  map.emit_sound(Position{7.0, 0.0, 5.0}, "footstep");
  heard = map.get_sound_stimuli();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].intensity, 1.0);
  EXPECT_EQ(heard[0].source, nullptr);
  EXPECT_EQ(heard[0].expires_at, at + 1.0);
  world.clock.advance(1.0);  // expires_at == now: gone
  EXPECT_TRUE(map.get_sound_stimuli().empty());
}

TEST(Noises, InvalidStimuliAreStoredNowhere) {
  MatchWorld world;
  TestMap map(60.0, 40.0, world.services());
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // A position given as JSON has to be an array of exactly three numbers; too short, too long, a
  // string among the numbers and no array at all are each refused.
  map.emit_sound(Json::array({1.0, 2.0}), "gunshot");
  map.emit_sound(Json::array({1.0, 2.0, 3.0, 4.0}), "gunshot");
  map.emit_sound(Json::array({1.0, "2", 3.0}), "gunshot");
  map.emit_sound(Json("here"), "gunshot");
  // Intensity and duration must both be above zero; zero itself is refused.
  map.emit_sound(Position{1.0, 0.0, 1.0}, "gunshot", 0.0, 1.0);
  map.emit_sound(Position{1.0, 0.0, 1.0}, "gunshot", -1.0, 1.0);
  map.emit_sound(Position{1.0, 0.0, 1.0}, "gunshot", 1.0, 0.0);
  map.emit_sound(Position{1.0, 0.0, 1.0}, "gunshot", 1.0, -2.0);
  map.emit_sound(Position{nan, 0.0, 1.0}, "gunshot");
  map.emit_sound(Position{1.0, inf, 1.0}, "gunshot");
  // NaN compares false with everything, so a test for "zero or less" would let it through;
  // finiteness needs its own check.
  map.emit_sound(Position{1.0, 0.0, 1.0}, "gunshot", nan, 1.0);
  // A noise that does not expire would also stop pruning for good once it reached the head of the
  // list.
  map.emit_sound(Position{1.0, 0.0, 1.0}, "gunshot", 1.0, inf);
  map.emit_sound(Position{1.0, 0.0, 1.0}, "gunshot", 1.0, nan);
  // Looks at the stored list itself, because get_sound_stimuli prunes and could hide an entry that
  // should not have been stored.
  EXPECT_TRUE(map.sound_stimuli.empty());
  // Whole numbers are accepted and stored as doubles.
  map.emit_sound(Json::array({1, 2, 3}), "gunshot", 1.0, 0.5);
  ASSERT_EQ(map.sound_stimuli.size(), 1u);
  EXPECT_EQ(map.sound_stimuli[0].position.z, 3.0);
}

TEST(Walkable, EdgesLockedAreasAndTheEngineTest) {
  MatchWorld world;
  TestMap map(60.0, 40.0, world.services());
  // Without an area table the engine test alone decides.
  EXPECT_TRUE(map.is_valid_position({50.0, 0.0, 30.0}));
  EXPECT_TRUE(map.is_valid_player_position({50.0, 0.0, 30.0}));
  // The wall runs through the east area defined next, so a point on it lies inside an area and can
  // be refused by the engine test alone.
  map.add_wall({30.0, 0.0, 0.0}, {30.0, 0.0, 40.0});
  map.set_area_table({WalkableArea{"west", 2.0, 2.0, 20.0, 20.0}, WalkableArea{"east", 20.0, 2.0, 40.0, 20.0}});
  map.enabled_areas = {"west"};
  const struct {
    Position p;
    // Entities may stand in any area of the table, locked or not; players need an enabled one.
    // Both get a margin of 1.0 around an area. At x = 21.5 the point is inside east (20 to 40) but
    // past west's margin, which ends at 21.0, so the two answers differ.
    bool entity;
    bool player;
  } cases[] = {
      {{2.0, 0.0, 2.0}, true, true},        // on the edge
      {{1.0, 0.0, 10.0}, true, true},       // exactly 1.0 outside on x
      {{10.0, 0.0, 1.0}, true, true},       // exactly 1.0 outside on z
      {{0.99, 0.0, 10.0}, false, false},    // beyond the tolerance
      {{10.0, 0.0, 21.0}, true, true},      // 1.0 beyond the top
      {{10.0, 0.0, 21.0001}, false, false},
      {{21.0, 0.0, 10.0}, true, true},      // 1.0 into the locked east area: still west's margin
      {{21.5, 0.0, 10.0}, true, false},     // inside the locked area only
      {{30.0, 0.0, 10.0}, false, false},    // on the wall
      {{-0.5, 0.0, 10.0}, false, false},    // off the map
      {{10.0, 99.0, 10.0}, true, true},     // height plays no part
      {{std::nan(""), 0.0, 10.0}, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(map.is_valid_position(c.p), c.entity) << c.p.x << "," << c.p.z;
    EXPECT_EQ(map.is_valid_player_position(c.p), c.player) << c.p.x << "," << c.p.z;
  }
  // Enabled areas are read at the time of the call, so unlocking one takes effect without setting
  // the table again.
  map.enabled_areas.push_back("east");
  EXPECT_TRUE(map.is_valid_player_position({21.5, 0.0, 10.0}));
  // An empty table differs from no table: with none the engine test decides, with an empty one no
  // position is inside an area and all are refused.
  map.set_area_table({});
  EXPECT_FALSE(map.is_valid_position({10.0, 0.0, 10.0}));
}

TEST(SpawnPoints, OnePerUnlockedWindowOnce) {
  MatchWorld world;
  testing::LogCapture log;
  TestMap map(60.0, 40.0, world.services());
  map.set_area_table({WalkableArea{"a", 0.0, 0.0, 20.0, 20.0}, WalkableArea{"b", 20.0, 0.0, 40.0, 20.0}});
  // Neither window lies in "start", so the setup during initialization finds nothing to add.
  map.enabled_areas = {"start"};
  map.add_window(5, 0, 60, "a");
  map.add_window(25, 0, 60, "b");
  map.add_window(5, 0, 60, "a");  // same place: one spawn point
  map.initialize_ai_system("normal");
  ASSERT_TRUE(map.zombie_spawner);
  EXPECT_TRUE(map.zombie_spawner->spawn_points.empty());
  EXPECT_TRUE(log->contains("Setup 0 spawn points"));
  map.enabled_areas.push_back("a");
  // Unlocking an area adds no spawn points by itself; the setup has to run again. It makes one
  // point here, though area a has two windows at the same place.
  map._setup_spawn_points();
  ASSERT_EQ(map.zombie_spawner->spawn_points.size(), 1u);
  const auto& point = map.zombie_spawner->spawn_points[0];
  EXPECT_EQ(point.position, (Position{5.0, 0.0, 0.0}));
  EXPECT_EQ(point.radius, 5.0);
  EXPECT_EQ(point.cooldown, 5.0);
  EXPECT_EQ(point.max_active, 10);
  // The bounds are those of the window's own area, taken from the area table.
  EXPECT_EQ(point.allowed_bounds, (game_components::SpawnBounds{0.0, 0.0, 20.0, 20.0}));
  // Running the setup again with nothing newly unlocked must not double the points already there.
  map._setup_spawn_points();
  EXPECT_EQ(map.zombie_spawner->spawn_points.size(), 1u);
  map.enabled_areas.push_back("b");
  map._setup_spawn_points();
  EXPECT_EQ(map.zombie_spawner->spawn_points.size(), 2u);
  EXPECT_TRUE(log->contains("Added spawn point at window window_25_0 in area b"));
  auto factory = map.zombie_factory;
  // A second initialization keeps the existing factory and mode, so the zombies and counters in
  // them survive; "hard" has no effect.
  map.initialize_ai_system("hard");
  EXPECT_EQ(map.zombie_factory, factory);
  EXPECT_EQ(map.zombie_spawner->game_mode, game_components::GameMode::NORMAL);
  EXPECT_TRUE(log->contains("AI system already initialized"));

  TestMap bare(60.0, 40.0, world.services());
  bare._setup_spawn_points();
  EXPECT_TRUE(log->contains("Cannot setup spawn points: spawner not initialized"));
  bare.enabled_areas = {"x"};
  bare.add_window(3, 3, 60, "x");
  bare.initialize_ai_system();
  ASSERT_EQ(bare.zombie_spawner->spawn_points.size(), 1u);
  // This map has no area table, so its spawn point is still made but carries no bounds.
  EXPECT_FALSE(bare.zombie_spawner->spawn_points[0].allowed_bounds);
}

TEST(Windows, SingleZombiesNamesAndRandomWindows) {
  MatchWorld world;
  testing::LogCapture log;
  TestMap map(60.0, 40.0, world.services());
  map.id = std::int64_t{9};
  TopicRecorder topics(world.bus, {"server.new-object"});
  map.enabled_areas = {"a"};
  EXPECT_FALSE(map.add_zombie());
  EXPECT_TRUE(log->contains("No windows found in enabled areas: ['a']"));
  EXPECT_TRUE(log->contains("Total windows in map: 0"));
  // The list of window areas is logged when the map has windows in other areas, not when it has
  // none.
  EXPECT_FALSE(log->contains("Window areas:"));
  map.add_window(12, 30, 60, "b");
  EXPECT_FALSE(map.add_zombie());
  EXPECT_TRUE(log->contains("Window areas: ['b']"));
  EXPECT_EQ(topics.count("server.new-object"), 0u);
  EXPECT_TRUE(map.get_entities_by_tag("zombie")->empty());

  map.add_window(3, 4, 60, "a");
  map.add_window(5, 6, 60, "a");
  // Leaves the window with health 0. It must stay a candidate below, since a broken window is
  // still a way in for zombies.
  map.damage_window(3, 4, 0);
  EXPECT_EQ(std::dynamic_pointer_cast<game_components::Window>(map.get_window(3, 4))->health, 0);
  EXPECT_EQ(map.get_window(12, 31), nullptr);
  std::set<std::string> chosen;
  // With two equally likely windows, 200 draws miss one of them with a chance of about 1 in 2^199.
  // The window in locked area b must not turn up.
  for (int i = 0; i < 200; ++i) chosen.insert(map.get_random_window()->name);
  EXPECT_EQ(chosen, (std::set<std::string>{"window_3_4", "window_5_6"}));

  ASSERT_TRUE(map.add_zombie(1.2, 80));
  ASSERT_EQ(topics.count("server.new-object"), 1u);
  auto z = topics.of("server.new-object")[0].get_object<Zombie>("obj");
  ASSERT_TRUE(z);
  // The two refused calls above used up no number.
  EXPECT_EQ(z->name, "zombie1");
  EXPECT_EQ(z->health, 80);
  EXPECT_EQ(z->time_speed, 1.2);
  EXPECT_EQ(z->map, &map);
  EXPECT_EQ(topics.of("server.new-object")[0].get_json("location"),
            Json::array({z->position.x, z->position.y, z->position.z}));
  map.initialize_ai_system();
  // The factory and add_zombie draw from one counter, so their zombies cannot share a number; the
  // factory's spelling has an underscore: zombie1, zombie_2, zombie3.
  auto wave_zombie = map.zombie_factory->create_zombie({5.0, 0.0, 6.0});
  EXPECT_EQ(wave_zombie->name, "zombie_2");
  ASSERT_TRUE(map.add_zombie());
  EXPECT_EQ(topics.of("server.new-object").back().get_object<Zombie>("obj")->name, "zombie3");
}

TEST(Players, CharacterNamesAreRefilledAsSpelledAtConstruction) {
  MatchWorld world;
  TestMap a(60.0, 40.0, world.services());
  TestMap b(60.0, 40.0, world.services());
  // Changes one map's lists to show that the other map has its own copies of the names and box
  // locations.
  a.player_names.clear();
  a.box_locations[1].x = 99.0;
  EXPECT_EQ(b.player_names, (std::vector<std::string>{"Halvorsen", "Brodie", "Yevgen", "Kenji"}));
  EXPECT_EQ(b.box_locations[1].x, 0.0);
  // The list was emptied, so the refill has to come from a record kept apart from it, in the same
  // order.
  a.refill_player_names();
  EXPECT_EQ(a.player_names, (std::vector<std::string>{"Halvorsen", "Brodie", "Yevgen", "Kenji"}));
}

}  // namespace
}  // namespace game_server
