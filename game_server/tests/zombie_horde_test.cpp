// The horde: membership and leader, ids, attack slots, dead members, target
// gathering, modes, wander points, formation layouts and the orders the
// zombie agent relies on.
#include <gtest/gtest.h>

#include <cmath>

#include "game_server/game_components/route_planner.hpp"
#include "game_server/game_components/zombie_horde.hpp"
#include "game_server/game_components/zombie_tactics.hpp"
#include "game_server/tests/support/horde_world.hpp"

namespace game_server::testing {
namespace {

using gc::ZombieState;

TEST(ZombieHorde, FullHordeRefusesAndTheHealthiestEarliestMemberLeads) {
  ZombieWorld world;
  gc::HordeSettings settings;
  settings.max_size = 2;
  auto horde = gc::create_zombie_horde(settings, &world.rng);
  EXPECT_EQ(horde->id.size(), 8u);
  auto [z1, a1] = world.add_zombie({5, 0, 5});
  auto [z2, a2] = world.add_zombie({6, 0, 5});
  auto [z3, a3] = world.add_zombie({7, 0, 5});
  ASSERT_TRUE(horde->add_zombie(*a1));
  ASSERT_TRUE(horde->add_zombie(*a2));
  EXPECT_FALSE(horde->add_zombie(*a3));
  EXPECT_EQ(a3->horde, nullptr);
  EXPECT_EQ(horde->leader, a1.get());  // equal health: the first to join
  EXPECT_TRUE(gc::zombie_index_is_leader(*horde, 0));
  EXPECT_FALSE(gc::zombie_index_is_leader(*horde, 2));
  horde->remove_zombie(*a1);
  EXPECT_EQ(a1->horde, nullptr);
  EXPECT_EQ(horde->leader, a2.get());
}

TEST(ZombieHorde, OneSlotIsHeldUntilTheAttackEndsAndAHordeUpdateCleansIt) {
  ZombieWorld world;
  auto horde = gc::create_zombie_horde({}, &world.rng);
  auto [z1, a1] = world.add_zombie({5, 0, 5});
  auto [z2, a2] = world.add_zombie({6, 0, 5});
  ASSERT_TRUE(horde->add_zombie(*a1));
  ASSERT_TRUE(horde->add_zombie(*a2));
  EXPECT_TRUE(horde->can_zombie_attack(*a1));
  a1->is_attacking = true;
  EXPECT_FALSE(horde->can_zombie_attack(*a2));
  horde->update(ZombieWorld::kStep);
  EXPECT_FALSE(horde->can_zombie_attack(*a2));  // still attacking
  a1->is_attacking = false;
  horde->update(ZombieWorld::kStep);
  EXPECT_TRUE(horde->can_zombie_attack(*a2));
}

TEST(ZombieHorde, AMemberThatGoesAwayLeavesItsHorde) {
  ZombieWorld world;
  auto horde = gc::create_zombie_horde({}, &world.rng);
  {
    auto zombie = world.record("gone", {5, 0, 5});
    auto agent = gc::create_zombie_ai(zombie, {}, world.services);
    ASSERT_TRUE(horde->add_zombie(*agent));
    ASSERT_TRUE(horde->can_zombie_attack(*agent));
  }
  EXPECT_TRUE(horde->zombies.empty());
  EXPECT_TRUE(horde->currently_attacking.empty());
  EXPECT_EQ(horde->leader, nullptr);
}

TEST(ZombieHorde, GathersEachLivingPlayerOnceAndKeepsAPerceivedPrimaryTarget) {
  ZombieWorld world;
  auto horde = gc::create_zombie_horde({}, &world.rng);
  auto near = world.add_player("near", {6, 0, 6});
  auto far = world.add_player("far", {30, 0, 30});
  auto down = world.add_player("down", {7, 0, 7});
  down->die();
  auto [z1, a1] = world.add_zombie({5, 0, 5});
  auto [z2, a2] = world.add_zombie({6, 0, 5});
  ASSERT_TRUE(horde->add_zombie(*a1));
  ASSERT_TRUE(horde->add_zombie(*a2));
  a1->target_players = {far, down};
  a2->target_players = {near, far};
  horde->update(ZombieWorld::kStep);
  ASSERT_EQ(horde->target_players.size(), 2u);
  EXPECT_EQ(horde->target_players[0], far);
  EXPECT_EQ(horde->target_players[1], near);
  EXPECT_EQ(horde->primary_target, near);  // nearest to the centre
  EXPECT_EQ(horde->mode, gc::HordeMode::HUNTING);
  // Sticks while perceived, even when another comes nearer.
  world.map.update_entity_position(far, {5.5, 0, 5});
  horde->update(ZombieWorld::kStep);
  EXPECT_EQ(horde->primary_target, near);
  a1->target_players.clear();
  a2->target_players.clear();
  horde->update(ZombieWorld::kStep);
  EXPECT_EQ(horde->primary_target, nullptr);
  EXPECT_EQ(horde->mode, gc::HordeMode::WANDERING);
}

TEST(ZombieHorde, WanderingOrderPursuesWithATargetAndAManagerWithoutPlayersAppliesNothing) {
  ZombieWorld world;
  auto horde = gc::create_zombie_horde({}, &world.rng);
  auto player = world.add_player("alice", {15, 0, 5});
  auto [zombie, ai] = world.add_zombie({5, 0, 5});
  ASSERT_TRUE(horde->add_zombie(*ai));
  auto manager = gc::create_tactics_manager();
  manager->update(*horde, ZombieWorld::kStep);
  horde->apply_tactics(*ai, ZombieWorld::kStep);
  EXPECT_EQ(ai->zombie_state(), ZombieState::WANDERING);
  ai->target = player;
  horde->apply_tactics(*ai, ZombieWorld::kStep);
  EXPECT_EQ(ai->zombie_state(), ZombieState::PURSUING);
}


using tessal::maps::EntityPtr;

TEST(ZombieHorde, IdsComeFromTheMatchCounterAsEightHexDigits) {
  gc::HordeIdCounter ids;
  tessal_core::ScriptedRng rng({0.5});
  const auto a = gc::create_zombie_horde({}, &rng, &ids);
  const auto b = gc::create_zombie_horde({}, &rng, &ids);
  EXPECT_EQ(a->id, "00000001");
  EXPECT_EQ(b->id, "00000002");
  EXPECT_NE(gc::create_zombie_horde({}, &rng)->id, gc::create_zombie_horde({}, &rng)->id);
}

TEST(ZombieHorde, SlotsAreOnePerHolderAndFollowTheCoordinationSettings) {
  struct Case {
    const char* name;
    bool coordination;
    std::size_t slots;
    std::vector<bool> granted;  // a1, a1 again, a2
    std::size_t entries;
  };
  const std::vector<Case> cases = {
      {"one slot: the holder again, the other refused", true, 1, {true, true, false}, 1},
      {"two slots", true, 2, {true, true, true}, 2},
      {"no slots", true, 0, {false, false, false}, 0},
      {"no coordination: all granted, nothing kept", false, 1, {true, true, true}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HordeWorld hw;
    gc::HordeSettings settings;
    settings.attack_coordination = c.coordination;
    settings.max_attacking_zombies = c.slots;
    auto horde = hw.horde(settings);
    auto m = hw.members(*horde, {{5, 0, 5}, {6, 0, 5}});
    EXPECT_EQ(horde->can_zombie_attack(*m[0]), c.granted[0]);
    EXPECT_EQ(horde->can_zombie_attack(*m[0]), c.granted[1]);
    EXPECT_EQ(horde->can_zombie_attack(*m[1]), c.granted[2]);
    EXPECT_EQ(horde->currently_attacking.size(), c.entries);
  }
}

TEST(ZombieHorde, AMemberKilledBetweenTicksIsDroppedBeforeAnythingSeesIt) {
  HordeWorld hw;
  auto horde = hw.horde();
  auto player = hw.world.add_player("alice", {20, 0, 5});
  gc::ZombieTuning strong;
  strong.health = 200;
  auto m = hw.members(*horde, {{5, 0, 5}}, strong);
  auto rest = hw.members(*horde, {{7, 0, 5}, {9, 0, 5}});
  HordeWorld::perceive(m, {player});
  ASSERT_EQ(horde->leader, m[0].get());
  ASSERT_TRUE(horde->can_zombie_attack(*m[0]));
  m[0]->is_attacking = true;
  // A shot on the network thread kills the record; nothing tells the horde.
  gc::mark_zombie_dead(*m[0]->entity());
  horde->update(ZombieWorld::kStep);
  EXPECT_FALSE(horde->is_member(*m[0]));
  EXPECT_EQ(m[0]->horde, nullptr);
  EXPECT_TRUE(horde->currently_attacking.empty());
  EXPECT_EQ(horde->leader, rest[0].get());
  EXPECT_DOUBLE_EQ(horde->center_position.x, 8.0);  // the dead one is not in the centre
  EXPECT_EQ(horde->primary_target, nullptr);        // only the dead one perceived alice
}

TEST(ZombieHorde, ModeFollowsThePrimaryTargetAndThePerceivedPlayers) {
  struct Case {
    gc::HordeMode start;
    bool perceived;  // the members perceive a player
    bool mapless;    // the first member is off the map: no primary target can be chosen
    gc::HordeMode after;
  };
  const std::vector<Case> cases = {
      {gc::HordeMode::WANDERING, true, false, gc::HordeMode::HUNTING},
      {gc::HordeMode::AMBUSHING, true, false, gc::HordeMode::HUNTING},
      {gc::HordeMode::HUNTING, false, false, gc::HordeMode::WANDERING},
      {gc::HordeMode::WANDERING, false, false, gc::HordeMode::WANDERING},
      {gc::HordeMode::AMBUSHING, false, false, gc::HordeMode::AMBUSHING},
      // Perceived but no primary target: the ambushing step turns it to hunting,
      {gc::HordeMode::AMBUSHING, true, true, gc::HordeMode::HUNTING},
      // and a hunting horde without a primary target wanders.
      {gc::HordeMode::HUNTING, true, true, gc::HordeMode::WANDERING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.start) * 100 + c.perceived * 10 + c.mapless);
    HordeWorld hw;
    gc::HordeSettings settings;
    settings.mode = c.start;
    auto horde = hw.horde(settings);
    auto player = hw.world.add_player("alice", {20, 0, 5});
    auto m = hw.members(*horde, {{5, 0, 5}, {6, 0, 5}});
    if (c.mapless) hw.world.map.remove_entity(*m[0]->entity());
    if (c.perceived) HordeWorld::perceive(m, {player});
    horde->update(ZombieWorld::kStep);
    EXPECT_EQ(horde->mode, c.after);
  }
}

TEST(ZombieHorde, HuntingRingsANearTargetAndWedgesAFarOne) {
  struct Case {
    double distance;  // from the centre to the target
    bool mapless;
    gc::HordeFormation formation;
  };
  const std::vector<Case> cases = {
      {14.99, false, gc::HordeFormation::CIRCLE},
      {15.0, false, gc::HordeFormation::WEDGE},
      {40.0, false, gc::HordeFormation::WEDGE},
      {5.0, true, gc::HordeFormation::WEDGE},  // no map to measure: a wedge, still centred on the target
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    HordeWorld hw;
    auto horde = hw.horde();
    auto player = hw.world.add_player("alice", {10 + c.distance, 0, 10});
    auto m = hw.members(*horde, {{10, 0, 10}});
    HordeWorld::perceive(m, {player});
    horde->update(ZombieWorld::kStep);
    ASSERT_EQ(horde->primary_target, player);
    if (c.mapless) {
      hw.world.map.remove_entity(*m[0]->entity());
      horde->update(ZombieWorld::kStep);
    }
    EXPECT_EQ(horde->formation, c.formation);
    ASSERT_TRUE(horde->target_position);
    EXPECT_DOUBLE_EQ(horde->target_position->x, 10 + c.distance);
  }
}

// A match map whose position check can refuse every place.
class PickyMap final : public gc::Map {
 public:
  using gc::Map::Map;
  bool is_valid_position(const Position& position) override {
    return accept && gc::Map::is_valid_position(position);
  }
  bool accept = true;
};

TEST(ZombieHorde, AWanderPointIsDrawnAtOnceThenOnThe301stWanderingUpdate) {
  HordeWorld hw;
  auto horde = hw.horde();
  auto m = hw.members(*horde, {{100, 2, 100}});
  // x before z: 0.75 gives +15, 0.25 gives -15.
  hw.rng.script({0.75, 0.25});
  horde->update(ZombieWorld::kStep);
  ASSERT_TRUE(horde->wander_target);
  EXPECT_DOUBLE_EQ(horde->wander_target->x, 115.0);
  EXPECT_DOUBLE_EQ(horde->wander_target->y, 2.0);
  EXPECT_DOUBLE_EQ(horde->wander_target->z, 85.0);
  EXPECT_EQ(horde->target_position, horde->wander_target);
  EXPECT_EQ(horde->formation, gc::HordeFormation::CLUSTER);
  const int after_first = hw.rng.draws;
  EXPECT_EQ(after_first, 2);
  horde->formation = gc::HordeFormation::LINE;  // a tactic's choice holds between draws
  for (int i = 0; i < 299; ++i) horde->update(ZombieWorld::kStep);
  EXPECT_EQ(hw.rng.draws, after_first);
  EXPECT_EQ(horde->formation, gc::HordeFormation::LINE);
  horde->update(ZombieWorld::kStep);  // the 300th after the draw: still short of 5 s
  EXPECT_EQ(hw.rng.draws, after_first);
  horde->update(ZombieWorld::kStep);  // the 301st
  EXPECT_EQ(hw.rng.draws, after_first + 2);
  EXPECT_EQ(horde->formation, gc::HordeFormation::CLUSTER);
}

TEST(ZombieHorde, WithEveryPlaceRefusedTheWanderPointIsTheCentreAfterTenTries) {
  InstalledSettings settings;
  tessal::utils::TopicBus bus;
  tessal_core::FakeClock clock{100.0, 1.7e9};
  PickyMap map(200.0, 200.0, gc::MapServices{&bus, &clock, true});
  map.accept = false;
  CountingRng rng;
  auto horde = gc::create_zombie_horde({}, &rng);
  auto zombie = gc::make_zombie_record("z", {50, 1, 60}, 100, &map);
  gc::ZombieAIServices services;
  services.context.clock = &clock;
  services.context.rng = &rng;
  services.bus = &bus;
  auto agent = gc::create_zombie_ai(zombie, {}, services);
  map.add_entity(zombie);
  ASSERT_TRUE(horde->add_zombie(*agent));
  rng.draws = 0;
  horde->update(ZombieWorld::kStep);
  EXPECT_EQ(rng.draws, 20);  // ten candidates, x and z each
  ASSERT_TRUE(horde->wander_target);
  EXPECT_DOUBLE_EQ(horde->wander_target->x, 50.0);
  EXPECT_DOUBLE_EQ(horde->wander_target->z, 60.0);
  horde->remove_zombie(*agent);
}

TEST(ZombieHorde, AnAmbushingHordeScattersAndKeepsItsTargetPosition) {
  HordeWorld hw;
  gc::HordeSettings settings;
  settings.mode = gc::HordeMode::AMBUSHING;
  auto horde = hw.horde(settings);
  auto m = hw.members(*horde, {{10, 0, 10}, {12, 0, 10}});
  horde->update(ZombieWorld::kStep);
  EXPECT_EQ(horde->formation, gc::HordeFormation::SCATTERED);
  ASSERT_TRUE(horde->target_position);
  EXPECT_DOUBLE_EQ(horde->target_position->x, 11.0);  // none set: the centre
  horde->target_position = Position{40, 0, 40};
  horde->update(ZombieWorld::kStep);
  EXPECT_DOUBLE_EQ(horde->target_position->x, 40.0);
  EXPECT_EQ(horde->mode, gc::HordeMode::AMBUSHING);
}

// Ground (x, z) of a spot relative to the centre.
std::pair<double, double> offset(const Position& spot, const Position& centre) {
  return {spot.x - centre.x, spot.z - centre.z};
}

TEST(ZombieHorde, FixedLayoutsPlaceMembersAsDrawn) {
  struct Case {
    const char* name;
    gc::HordeFormation formation;
    std::size_t members;
    bool target_ahead;  // a primary target on +z: the heading turns
    std::vector<std::pair<double, double>> spots;
  };
  const double s = 0.7071067811865476;
  const std::vector<Case> cases = {
      {"line of 4 across +x", gc::HordeFormation::LINE, 4, false, {{0, -10}, {0, -5}, {0, 0}, {0, 5}}},
      {"line of 3", gc::HordeFormation::LINE, 3, false, {{0, -7.5}, {0, -2.5}, {0, 2.5}}},
      {"line of 2 across +z", gc::HordeFormation::LINE, 2, true, {{5, 0}, {0, 0}}},
      {"circle of 4", gc::HordeFormation::CIRCLE, 4, false, {{2.25, 0}, {0, 2.25}, {-2.25, 0}, {0, -2.25}}},
      {"wedge of 5, leader first", gc::HordeFormation::WEDGE, 5, false,
       {{5, 0}, {s, -s}, {s, s}, {2 * s, -2 * s}, {2 * s, 2 * s}}},
      {"wedge of 2", gc::HordeFormation::WEDGE, 2, false, {{5, 0}, {4 * s, -4 * s}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HordeWorld hw;
    auto horde = hw.horde();
    std::vector<Position> points;
    for (std::size_t i = 0; i < c.members; ++i) points.push_back({50.0 + static_cast<double>(i), 0, 50});
    auto m = hw.members(*horde, points);
    if (c.target_ahead) horde->primary_target = hw.world.add_player("ahead", {80, 0, 90});
    horde->formation = c.formation;
    const Position centre{80, 3, 80};
    horde->target_position = centre;
    const int draws = hw.rng.draws;
    for (std::size_t i = 0; i < c.members; ++i) {
      const Position spot = horde->get_formation_position(*m[i]);
      EXPECT_EQ(spot.y, 3.0);
      const auto [dx, dz] = offset(spot, centre);
      EXPECT_NEAR(dx, c.spots[i].first, 1e-4) << "member " << i;
      EXPECT_NEAR(dz, c.spots[i].second, 1e-4) << "member " << i;
    }
    EXPECT_EQ(hw.rng.draws, draws);  // fixed layouts draw nothing
  }
}

TEST(ZombieHorde, RandomLayoutsStayInTheirBandsAndDrawInOrder) {
  HordeWorld hw;
  auto horde = hw.horde();
  auto m = hw.members(*horde, {{50, 0, 50}, {51, 0, 50}, {52, 0, 50}, {53, 0, 50}});
  const Position centre{80, 0, 80};
  horde->target_position = centre;
  // Cluster: member 1 of 4 sits on the +z ray at a drawn depth (0.5 x r).
  hw.rng.script({0.5});
  auto [cx, cz] = offset(horde->get_formation_position(*m[1]), centre);
  EXPECT_NEAR(cx, 0.0, 1e-9);
  EXPECT_NEAR(cz, 2.5, 1e-9);
  // Scattered: angle first, then distance between 0.5 r and 2 r.
  horde->formation = gc::HordeFormation::SCATTERED;
  hw.rng.script({0.5, 0.0});
  auto [sx, sz] = offset(horde->get_formation_position(*m[0]), centre);
  EXPECT_NEAR(sx, -2.5, 1e-9);
  EXPECT_NEAR(sz, 0.0, 1e-9);
  for (int i = 0; i < 200; ++i) {
    const auto [x, z] = offset(horde->get_formation_position(*m[i % 4]), centre);
    const double d = std::hypot(x, z);
    EXPECT_GE(d, 2.5 - 1e-9);
    EXPECT_LE(d, 10.0 + 1e-9);
  }
  // A non-member takes a drawn index, then the layout's draws.
  horde->formation = gc::HordeFormation::CLUSTER;
  auto [record, stranger] = hw.world.add_zombie({10, 0, 10});
  const int before = hw.rng.draws;
  hw.rng.script({0.5, 1.0 - 1e-12});  // index 2 of 4 (the -x ray), full depth
  auto [nx, nz] = offset(horde->get_formation_position(*stranger), centre);
  EXPECT_EQ(hw.rng.draws, before + 2);
  EXPECT_NEAR(nx, -5.0, 1e-6);
  EXPECT_NEAR(nz, 0.0, 1e-6);
}

TEST(ZombieHorde, AFollowerWalksToItsTemporaryPointUntilTheOverridesAreUndone) {
  HordeWorld hw;
  auto horde = hw.horde();
  gc::ZombieTuning p;
  p.sprint_speed = 2.5;
  auto m = hw.members(*horde, {{50, 0, 50}}, p);
  horde->formation = gc::HordeFormation::CIRCLE;
  horde->target_position = Position{80, 0, 80};
  horde->set_temp_target_position(*m[0], {10, 0, 20});
  horde->raise_sprint_speed(*m[0], 1.2);
  horde->raise_sprint_speed(*m[0], 1.2);  // a second raise in the same update does not compound
  EXPECT_DOUBLE_EQ(m[0]->sprint_speed, 3.0);
  EXPECT_DOUBLE_EQ(horde->get_follow_position(*m[0]).x, 10.0);
  horde->undo_tactic_overrides();
  EXPECT_DOUBLE_EQ(m[0]->sprint_speed, 2.5);
  EXPECT_DOUBLE_EQ(horde->get_follow_position(*m[0]).x, 82.25);
  // A member that leaves gets its own speed back at once.
  horde->raise_sprint_speed(*m[0], 1.2);
  horde->remove_zombie(*m[0]);
  EXPECT_DOUBLE_EQ(m[0]->sprint_speed, 2.5);
}

// A player in a corner: the ring's and a flank's points beyond the map's
// edge have no route, so a member sent there would stand still for good; it
// walks to the nearest spot of the ring that lies on the map, never to the
// player's own place (a retreating horde would walk into the players).
TEST(ZombieHorde, AFollowPointOffTheMapIsTheNearestWalkableSpotOfTheFormation) {
  HordeWorld hw;
  auto horde = hw.horde();
  auto m = hw.members(*horde, {{30, 0, 30}, {31, 0, 30}, {32, 0, 30}, {33, 0, 30}});
  auto corner = hw.world.add_player("corner", {1, 0, 1});
  horde->primary_target = corner;
  horde->formation = gc::HordeFormation::CIRCLE;
  horde->target_position = Position{1, 0, 1};
  // Ring of 4 at 2.25: +x (3.25, 1) and +z (1, 3.25) on the map, -x and -z
  // off it; members 2 and 3 stand nearer the +x spot.
  const std::pair<double, double> expected[] = {{3.25, 1.0}, {1.0, 3.25}, {3.25, 1.0}, {3.25, 1.0}};
  for (std::size_t i = 0; i < 4; ++i) {
    const Position follow = horde->get_follow_position(*m[i]);
    EXPECT_NEAR(follow.x, expected[i].first, 1e-9) << "member " << i;
    EXPECT_NEAR(follow.z, expected[i].second, 1e-9) << "member " << i;
  }
  // A tactic's point off the map: the ring's nearest spot too; on it, the point.
  horde->set_temp_target_position(*m[1], {-1.25, 0, 1});
  EXPECT_NEAR(horde->get_follow_position(*m[1]).x, 3.25, 1e-9);
  horde->set_temp_target_position(*m[0], {2, 0, 5});
  EXPECT_DOUBLE_EQ(horde->get_follow_position(*m[0]).x, 2.0);
  // No primary target: the same, round the formation's centre.
  horde->primary_target = nullptr;
  horde->set_temp_target_position(*m[1], {-1.25, 0, 1});
  EXPECT_NEAR(horde->get_follow_position(*m[1]).x, 3.25, 1e-9);
}

TEST(ZombieHorde, AFollowPointBehindAClosedDoorIsAWalkableSpotBesideThePlayer) {
  // A foyer open from the start and an auditorium behind a door not yet
  // bought: the wall between them has no way through.
  HordeWorld hw(61.0, 41.0);
  hw.world.map.set_area_table({{"foyer", 0.0, 0.0, 20.0, 40.0}, {"screen_one", 20.0, 0.0, 60.0, 20.0}});
  hw.world.wall(20.0, 0.0, 20.0, 40.0);
  auto horde = hw.horde();
  auto m = hw.members(*horde, {{10, 0, 10}});
  auto player = hw.world.add_player("by_the_wall", {18, 0, 10});
  horde->primary_target = player;
  horde->target_position = player->position;
  // Sent there, a member would find no route and stand still.
  ASSERT_TRUE(gc::RoutePlanner::search(hw.world.map, {10, 0, 10}, {25, 0, 10}).empty());
  const struct {
    const char* label;
    Position point;
    std::vector<std::string> open;
    double follow_x;
  } cases[] = {
      // The ring of one spread (5) round the player: its nearest foyer spot.
      {"in the auditorium, its door closed", {25, 0, 10}, {"foyer"}, 13.0},
      {"in the foyer", {12, 0, 10}, {"foyer"}, 12.0},
      {"in the auditorium, its door bought", {25, 0, 10}, {"foyer", "screen_one"}, 25.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    hw.world.map.enabled_areas = c.open;
    horde->set_temp_target_position(*m[0], c.point);
    EXPECT_NEAR(horde->get_follow_position(*m[0]).x, c.follow_x, 1e-9);
  }
}

TEST(ZombieHorde, TheInjuredDrawIsOnePerCallBelowThirtyPercent) {
  struct Case {
    std::int64_t health;  // of 100
    gc::ZombieState state;
    double draw;
    int draws;
    gc::ZombieState after;
  };
  const std::vector<Case> cases = {
      {30, gc::ZombieState::WANDERING, 0.0, 0, gc::ZombieState::WANDERING},    // exactly 30 %: never
      {29, gc::ZombieState::WANDERING, 0.05, 1, gc::ZombieState::INJURED},
      {29, gc::ZombieState::WANDERING, 0.1, 1, gc::ZombieState::WANDERING},    // the chance is strictly below 0.1
      {29, gc::ZombieState::ATTACKING, 0.05, 1, gc::ZombieState::ATTACKING},   // drawn, but no order while attacking
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.health * 1000 + static_cast<int>(c.draw * 100));
    HordeWorld hw;
    auto horde = hw.horde();  // wandering, no target: the order is WANDERING
    auto m = hw.members(*horde, {{50, 0, 50}});
    m[0]->change_state(c.state);
    m[0]->health = c.health;
    hw.rng.script({c.draw});
    const int before = hw.rng.draws;
    horde->apply_tactics(*m[0], ZombieWorld::kStep);
    EXPECT_EQ(hw.rng.draws - before, c.draws);
    if (c.state == gc::ZombieState::ATTACKING) {
      EXPECT_EQ(m[0]->zombie_state(), gc::ZombieState::WANDERING);  // the wandering order has no exception
    } else {
      EXPECT_EQ(m[0]->zombie_state(), c.after);
    }
  }
}

TEST(ZombieHorde, HuntingOrderBoundaries) {
  struct Case {
    const char* name;
    double target_distance;  // own target straight along +x
    gc::ZombieState after;
  };
  // Commit distance 10, attack distance 3; the target is the horde's primary
  // target and the member stands on its formation spot only when near.
  const std::vector<Case> cases = {
      {"inside the commit distance and beyond reach", 9.99, gc::ZombieState::PURSUING},
      {"at reach: attack granted", 3.0, gc::ZombieState::ATTACKING},
      {"at the commit distance: the formation decides (far from its spot)", 10.0,
       gc::ZombieState::FOLLOWING_HORDE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HordeWorld hw;
    auto horde = hw.horde();
    auto player = hw.world.add_player("alice", {50 + c.target_distance, 0, 50});
    auto m = hw.members(*horde, {{50, 0, 50}});
    HordeWorld::perceive(m, {player});
    horde->update(ZombieWorld::kStep);
    m[0]->target = player;
    horde->apply_tactics(*m[0], ZombieWorld::kStep);
    EXPECT_EQ(m[0]->zombie_state(), c.after);
  }
}

// A member the hunting order sends to follow, at a distance its own
// break-off rule would pursue from, must end in a state that moves it: the
// two used to hand it back and forth every tick, each change clearing the
// route the other was about to walk, and it stood still for good. Around the
// commit distance (the default perception radius's half is the same 10
// units) each member must be walking within a second.
TEST(ZombieHorde, AMemberAroundTheCommitDistanceKeepsMoving) {
  for (const double distance : {9.5, 9.999, 10.0, 10.001, 10.5, 12.0}) {
    SCOPED_TRACE(distance);
    HordeWorld hw;
    auto horde = hw.horde();
    auto player = hw.world.add_player("alice", {50 + distance, 0, 50});
    auto m = hw.members(*horde, {{50, 0, 50}});
    HordeWorld::perceive(m, {player});
    m[0]->target = player;
    const Position start = hw.records[0]->position;
    for (int i = 0; i < 60; ++i) {
      horde->update(ZombieWorld::kStep);
      hw.world.tick();
    }
    const Position end = hw.records[0]->position;
    EXPECT_GT(std::hypot(end.x - start.x, end.z - start.z), 0.5)
        << "state " << gc::zombie_state_text(m[0]->zombie_state());
  }
}

// A member whose target is a little over the commit distance, carried back
// and forth across the old release line (11 units) as a route whose first
// leg leads away carries it, keeps the state it came in with: a follower
// keeps following, a pursuer keeps pursuing. The line used to depend on the
// member's state, which its own perception sets to pursuit every quarter
// second: it flipped pursuit and following every half second for good
// (693 s in one match). The member is held in place (no speed) and moved by
// hand; everything else is its real tick.
TEST(ZombieHorde, AMemberCarriedAcrossTheReleaseLineKeepsTheStateItCameInWith) {
  struct Case {
    const char* name;
    double first;  // its distance for the first second
    gc::ZombieState kept;
  };
  const std::vector<Case> cases = {
      {"came in from beyond the commit distance", 12.0, gc::ZombieState::FOLLOWING_HORDE},
      {"came in from within it", 9.5, gc::ZombieState::PURSUING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HordeWorld hw;
    auto horde = hw.horde();
    auto player = hw.world.add_player("alice", {100, 0, 100});
    gc::ZombieTuning still;
    still.speed = 0.0;
    still.sprint_speed = 0.0;
    auto m = hw.members(*horde, {{100 - c.first, 0, 100}}, still);
    auto place = [&](double distance) {
      hw.world.map.update_entity_position(hw.records[0], {100 - distance, 0, 100});
    };
    for (int tick = 0; tick < 60; ++tick) {
      horde->update(ZombieWorld::kStep);
      hw.world.tick();
    }
    ASSERT_EQ(m[0]->zombie_state(), c.kept);
    int changes = 0;
    gc::ZombieState last = m[0]->zombie_state();
    for (int tick = 0; tick < 60 * 20; ++tick) {
      if (tick % 15 == 0) place(tick % 30 == 0 ? 10.9 : 11.05);
      horde->update(ZombieWorld::kStep);
      hw.world.tick();
      if (m[0]->zombie_state() != last) {
        ++changes;
        last = m[0]->zombie_state();
      }
    }
    EXPECT_EQ(changes, 0) << "now " << gc::zombie_state_text(last);
    EXPECT_EQ(last, c.kept);
  }
}

// A member in reach of its target that may not strike yet (its cooldown
// runs) waits there in one state: on its ring spot when the spot is in
// reach, at the target (pursuing) when the spot it would take is out of
// reach (its ring spot lies against a wall, the walkable one instead is 5
// units out). It used to walk to that spot, leave reach, pursue back in and
// walk off again, tick after tick (a zombie 2.97 from a player in a doorway
// did so for 12 s).
TEST(ZombieHorde, AMemberInReachThatMayNotStrikeWaitsInOneStateWithinReach) {
  struct Case {
    const char* name;
    bool wall_on_the_spot;
    gc::ZombieState waits;
  };
  const std::vector<Case> cases = {
      {"its ring spot is free", false, gc::ZombieState::FOLLOWING_HORDE},
      {"its ring spot lies against a wall", true, gc::ZombieState::PURSUING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HordeWorld hw;
    // Its one spot of the ring: 2.25 east of the player.
    if (c.wall_on_the_spot) hw.world.wall(52.5, 45, 52.5, 55);
    auto horde = hw.horde();
    auto player = hw.world.add_player("alice", {50, 0, 50});
    auto m = hw.members(*horde, {{48, 0, 50}});
    HordeWorld::perceive(m, {player});
    int changes = 0;
    std::optional<gc::ZombieState> last;
    double farthest = 0.0;
    for (int tick = 0; tick < 60 * 4; ++tick) {
      m[0]->current_cooldown = 10.0;  // never ready to strike
      horde->update(ZombieWorld::kStep);
      hw.world.tick();
      const Position at = hw.records[0]->position;
      farthest = std::max(farthest, std::hypot(at.x - 50, at.z - 50));
      if (tick < 60) continue;  // a second to settle
      if (last && *last != m[0]->zombie_state()) ++changes;
      last = m[0]->zombie_state();
    }
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(last, c.waits);
    EXPECT_LE(farthest, m[0]->attack_distance) << "it left reach";
  }
}

// A member the order switches from following to pursuit walks on that tick:
// its route is asked for at once, not one tick later.
TEST(ZombieHorde, AMemberBreakingOffToPursueWalksOnThatTick) {
  HordeWorld hw;
  auto horde = hw.horde();
  auto player = hw.world.add_player("alice", {58, 0, 50});
  auto m = hw.members(*horde, {{50, 0, 50}});
  HordeWorld::perceive(m, {player});
  m[0]->target = player;
  m[0]->change_state(gc::ZombieState::FOLLOWING_HORDE);
  auto* follow = m[0]->behavior<gc::ZombieFollowHordeBehavior>(gc::ZombieState::FOLLOWING_HORDE);
  ASSERT_NE(follow, nullptr);
  const Position before = hw.records[0]->position;
  follow->update(*hw.records[0], player, ZombieWorld::kStep);
  EXPECT_EQ(m[0]->zombie_state(), gc::ZombieState::PURSUING);
  EXPECT_GT(hw.records[0]->position.x, before.x);
}

}  // namespace
}  // namespace game_server::testing
