/*
 * Drives entities and maps through small in-memory scenes and checks the tag index, the update
 * walk and the collision pass. Probe entities write to a log the test owns, and TestMap answers
 * the collision test through a function while noting which pairs it was asked about, so call order
 * can be compared as plain strings. A typical scene adds shared entities, runs one update or
 * collision pass, then examines the log, the noted pairs and what is left in the map. Several
 * tests query a tag first, because that builds the index and makes later changes to it observable.
 */
#include "tessal/maps/base.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessal::maps {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// An entity whose hooks write to a shared log.
class Probe : public Entity {
 public:
  // The log is borrowed, not owned, so it has to stay alive for as long as this probe's hooks can
  // run.
  Probe(std::string name, std::vector<std::string>* log, std::set<std::string> tags = {})
      : Entity(std::move(name), {}, std::move(tags)), log_(log) {}
  std::function<void(Probe&)> on_update;
  std::function<void(Probe&, Entity&)> on_hit;
  // The entry is written before the callback runs, so an update that throws or removes the entity
  // still shows in the log.
  void update() override {
    log_->push_back("update " + name);
    if (on_update) on_update(*this);
  }
  // Logged as "self hit other" and, as in update(), before the callback, so a throwing hook leaves
  // its trace.
  void on_collision(Entity& other) override {
    log_->push_back(name + " hit " + other.name);
    if (on_hit) on_hit(*this, other);
  }

 private:
  std::vector<std::string>* log_;
};

// A map whose collision test answers through a function and records each pair asked.
class TestMap : public Map {
 public:
  // Says yes by default, so a test that sets nothing gets a hit for each pair the pass asks about.
  std::function<bool(Entity&, Entity&)> collides = [](Entity&, Entity&) { return true; };
  std::vector<std::string> tested;
  // The pair is noted before the function is asked, so it stays in the record even if the function
  // throws. The first name is the mover, the second the obstacle.
  bool check_collision(Entity& a, Entity& b) override {
    tested.push_back(a.name + "-" + b.name);
    return collides(a, b);
  }
};

// Keeps the order of the list, which the ordered matchers rely on. Each pointer is dereferenced,
// so the list must hold no null; add_entity refuses one.
std::vector<std::string> names(const EntityList& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e->name);
  return out;
}

// ---- Entity ----------------------------------------------------------------------

TEST(Entity, DefaultsAndTags) {
  Entity e;
  EXPECT_EQ(e.name, "Entity");
  EXPECT_EQ(e.position, (Position{0.0, 0.0, 0.0}));
  EXPECT_THAT(e.tags, IsEmpty());
  EXPECT_TRUE(e.active);
  EXPECT_EQ(e.map, nullptr);

  Entity other;
  e.add_tag("a");
  e.add_tag("a");
  EXPECT_THAT(e.tags, ElementsAre("a"));
  EXPECT_FALSE(other.has_tag("a"));  // each entity has its own set
  e.remove_tag("missing");
  EXPECT_THAT(e.tags, ElementsAre("a"));

  // The snapshot must keep "a" while the entity itself moves on to holding only "b".
  const auto snapshot = e.get_tags();
  e.add_tag("b");
  e.remove_tag("a");
  EXPECT_THAT(snapshot, ElementsAre("a"));
  EXPECT_TRUE(e.has_tag("b"));

  e.set_position({-1e9, 5.5, 1e9});
  EXPECT_EQ(e.get_position(), (Position{-1e9, 5.5, 1e9}));
}

TEST(Entity, EqualityIsPerConcreteTypeAndFields) {
  // Adds no fields, so only the concrete type can tell it from an Entity. Both operand orders are
  // checked because the comparison has to be symmetric.
  struct Derived : Entity {};
  Entity a;
  Entity b;
  EXPECT_TRUE(a == b);
  b.add_tag("x");
  EXPECT_FALSE(a == b);
  EXPECT_FALSE(a == Derived{});
  EXPECT_FALSE(Derived{} == a);
  Map m;
  Entity c;
  // Written directly instead of through add_entity, so the map pointer is the single field in
  // which a and c differ.
  c.map = &m;
  EXPECT_FALSE(a == c);  // the map counts, by identity
}

TEST(Entity, BaseHooksChangeNothing) {
  Entity e;
  Entity other;
  EXPECT_FALSE(e.on_interact(other));
  e.update();
  e.on_collision(other);
  // Comparing with a fresh entity covers each field that equality looks at, so a base hook that
  // altered one of them would show here.
  EXPECT_TRUE(e == Entity{});
  static_assert(Interactable<Entity>);
}

// ---- Map: registry and player ------------------------------------------------------

TEST(Map, EmptyMap) {
  Map m;
  EXPECT_EQ(m.name, "Map");
  EXPECT_THAT(m.entities(), IsEmpty());
  EXPECT_EQ(m.player(), nullptr);
  EXPECT_THAT(m.collision_handlers(), IsEmpty());
  // A tag nobody bears still yields a list that can be dereferenced, an empty one, so callers need
  // no null check here.
  EXPECT_THAT(*m.get_entities_by_tag("anything"), IsEmpty());
  EXPECT_EQ(m.begin(), m.end());
}

TEST(Map, IsAGameObjectWithItsOwnSubscriptions) {
  utils::TopicBus bus;
  Map m("arena", bus);
  EXPECT_TRUE(m.running);
  EXPECT_THAT(m.pubsub_subscriptions(), IsEmpty());
  // Only the first publish is counted: cleanup() drops the subscription, so the second one finds
  // no listener and heard stays at 1.
  int heard = 0;
  m.subscribe("door-opened", [&](const utils::Kwargs&) { ++heard; });
  bus.publish("door-opened");
  m.cleanup();
  bus.publish("door-opened");
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(m.name, "arena");
}

// The player slot is filled only at the moment of adding. p1 takes it, p2 does not displace p1,
// and removing p1 leaves it empty. The next tagged entity added, p3, then gets it although p2 has
// been in the map longer.
TEST(Map, FirstPlayerTaggedEntityBecomesThePlayerUntilRemoved) {
  Map m;
  auto p1 = std::make_shared<Entity>("p1", Position{}, std::set<std::string>{"player"});
  auto p2 = std::make_shared<Entity>("p2", Position{}, std::set<std::string>{"player"});
  auto p3 = std::make_shared<Entity>("p3", Position{}, std::set<std::string>{"player"});
  m.add_entity(p1);
  m.add_entity(p2);
  EXPECT_EQ(m.player(), p1);
  m.remove_entity(*p1);
  EXPECT_EQ(m.player(), nullptr);  // p2 is not promoted
  m.add_entity(p3);
  EXPECT_EQ(m.player(), p3);
  EXPECT_THAT(names(m.entities()), ElementsAre("p2", "p3"));
}

// Entries are not deduplicated: two adds give two entries in the list and in the index, and a
// removal takes one from each. The map pointer does not count entries, so a null pointer does not
// prove that an entity has left the list.
TEST(Map, AnEntityAddedTwiceIsListedTwiceAndRemovedOnceAtATime) {
  Map m;
  auto e = std::make_shared<Entity>("e", Position{}, std::set<std::string>{"t"});
  m.add_entity(e);
  m.add_entity(e);
  EXPECT_EQ(m.entities().size(), 2u);
  EXPECT_EQ(m.get_entities_by_tag("t")->size(), 2u);
  m.remove_entity(*e);
  EXPECT_EQ(m.entities().size(), 1u);
  EXPECT_EQ(e->map, nullptr);  // cleared although still listed once
  EXPECT_EQ(m.get_entities_by_tag("t")->size(), 1u);
}

TEST(Map, RemovalIsByIdentityNotEquality) {
  Map m;
  auto first = std::make_shared<Entity>();
  auto twin = std::make_shared<Entity>();
  m.add_entity(first);
  m.add_entity(twin);
  // Guards the premise of the test. The twins compare equal and first is listed earlier, so a
  // removal that compared values would take out the wrong one.
  ASSERT_TRUE(*first == *twin);
  m.remove_entity(*twin);
  ASSERT_EQ(m.entities().size(), 1u);
  EXPECT_EQ(m.entities()[0], first);
  EXPECT_EQ(first->map, &m);
  EXPECT_EQ(twin->map, nullptr);
}

TEST(Map, RemovingAnEntityThatIsNotListedChangesNothing) {
  Map m;
  Map other;
  auto e = std::make_shared<Entity>();
  other.add_entity(e);
  // The query brings the index up to date, so the later cache_dirty() check shows that the
  // fruitless removal did not mark it stale.
  m.get_entities_by_tag("x");
  m.remove_entity(*e);
  EXPECT_EQ(e->map, &other);
  EXPECT_FALSE(m.cache_dirty());
}

TEST(Map, NullEntityIsRejected) {
  Map m;
  EXPECT_THROW(m.add_entity(nullptr), std::invalid_argument);
}

TEST(Map, IterationFollowsTheOrderOfAdding) {
  Map m;
  // The names are deliberately out of alphabetical order, so a sorted container would fail the
  // check.
  for (const char* n : {"c", "a", "b"}) m.add_entity(std::make_shared<Entity>(n));
  std::vector<std::string> seen;
  for (const auto& e : m) seen.push_back(e->name);
  EXPECT_THAT(seen, ElementsAre("c", "a", "b"));
}

TEST(Map, EntitiesForgetAMapThatIsDestroyed) {
  auto e = std::make_shared<Entity>();
  {
    // The inner scope ends the map's life while e is still held outside. The map has to clear the
    // back pointer as it goes, or e->map would dangle.
    Map m;
    m.add_entity(e);
    EXPECT_EQ(e->map, &m);
  }
  EXPECT_EQ(e->map, nullptr);
}

TEST(Map, AbstractOperationsNameThemselves) {
  Map m;
  // Turns the outcome into text, so an operation that does not throw fails as a mismatch with "no
  // error". An exception of another type is not caught here and fails the test by itself.
  auto message = [](auto&& fn) {
    try {
      fn();
    } catch (const NotImplementedError& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(message([&] { m.add_wall({}, {}); }), "Subclasses must implement add_wall");
  EXPECT_EQ(message([&] { m.add_door({}); }), "Subclasses must implement add_door");
  EXPECT_EQ(message([&] { m.is_valid_position({}); }), "Subclasses must implement is_valid_position");
  EXPECT_EQ(message([&] { m.find_path({}, {}); }), "Subclasses must implement find_path");
}

// ---- Map: tag index ----------------------------------------------------------------

TEST(Map, TagOperationsReachTheIndexAtOnce) {
  Map m;
  auto e = std::make_shared<Entity>("e");
  m.add_entity(e);
  // This first query builds the index, so the answers below prove that tag changes reach an index
  // that already exists.
  EXPECT_THAT(*m.get_entities_by_tag("obstacle"), IsEmpty());
  e->add_tag("obstacle");
  EXPECT_THAT(names(*m.get_entities_by_tag("obstacle")), ElementsAre("e"));
  e->remove_tag("obstacle");
  EXPECT_THAT(*m.get_entities_by_tag("obstacle"), IsEmpty());
  // Adding a tag that is there already, or removing one that is not, changes nothing.
  e->remove_tag("obstacle");
  EXPECT_FALSE(m.cache_dirty());
}

// has_tag() reads the entity's own set and sees a direct write at once, while the map answers from
// its last rebuild. Code that writes to tags directly must call mark_cache_dirty() afterwards, or
// queries keep returning the old list.
TEST(Map, DirectTagWritesWaitForTheIndexToBeMarkedStale) {
  Map m;
  auto e = std::make_shared<Entity>("e");
  m.add_entity(e);
  m.get_entities_by_tag("obstacle");
  e->tags.insert("obstacle");
  EXPECT_TRUE(e->has_tag("obstacle"));
  EXPECT_THAT(*m.get_entities_by_tag("obstacle"), IsEmpty());
  m.mark_cache_dirty();
  EXPECT_THAT(names(*m.get_entities_by_tag("obstacle")), ElementsAre("e"));
}

// The record of pairs grows over both passes. The first adds "mover-door"; the second adds
// nothing, because the door now counts as a mover and there is no obstacle for either entity to
// meet.
TEST(Map, AnOpenedDoorStopsBeingAnObstacleForTheNextPass) {
  TestMap m;
  m.collides = [](Entity&, Entity&) { return false; };
  auto mover = std::make_shared<Entity>("mover");
  auto door = std::make_shared<Entity>("door", Position{}, std::set<std::string>{"obstacle"});
  m.add_entity(mover);
  m.add_entity(door);
  m.check_collisions();
  door->remove_tag("obstacle");  // what opening a door does
  m.check_collisions();
  EXPECT_THAT(m.tested, ElementsAre("mover-door"));  // the second pass has no obstacle left
}

// A rebuild must produce a new list and leave the one already handed out alone, so a caller can go
// on walking its list while the map changes.
TEST(Map, AListHandedOutKeepsItsContentsAcrossRebuilds) {
  Map m;
  m.add_entity(std::make_shared<Entity>("a", Position{}, std::set<std::string>{"t"}));
  const SharedEntityList before = m.get_entities_by_tag("t");
  m.add_entity(std::make_shared<Entity>("b", Position{}, std::set<std::string>{"t"}));
  const SharedEntityList after = m.get_entities_by_tag("t");
  EXPECT_THAT(names(*before), ElementsAre("a"));
  EXPECT_THAT(names(*after), ElementsAre("a", "b"));
}

// The index does not filter on the active flag, so a caller that wants only active entities has to
// check it.
TEST(Map, InactiveEntitiesAreIndexed) {
  Map m;
  auto e = std::make_shared<Entity>("sleeper", Position{}, std::set<std::string>{"t"}, false);
  m.add_entity(e);
  EXPECT_THAT(names(*m.get_entities_by_tag("t")), ElementsAre("sleeper"));
}

// ---- Map: distances ----------------------------------------------------------------

TEST(Map, RangeQueryIsInclusiveAndIgnoresTheSignOfTheRadius) {
  // A distance of exactly 2.0 is inside and 2.0000001 is outside. A radius of -2.0 selects the
  // same entities as 2.0, and inactive ones are included.
  Map m;
  m.add_entity(std::make_shared<Entity>("at", Position{2.0, 0, 0}));
  m.add_entity(std::make_shared<Entity>("beyond", Position{0, 0, 2.0000001}));
  m.add_entity(std::make_shared<Entity>("inactive", Position{0, 1, 0}, std::set<std::string>{}, false));
  EXPECT_THAT(names(m.get_entities_in_range({0, 0, 0}, 2.0)), ElementsAre("at", "inactive"));
  EXPECT_THAT(names(m.get_entities_in_range({0, 0, 0}, -2.0)), ElementsAre("at", "inactive"));
  EXPECT_EQ(m.calculate_distance({0, 0, 0}, {3, 4, 0}), 5.0);
  EXPECT_EQ(m.calculate_distance_squared({1, 2, 3}, {1, 2, 5}), 4.0);
}

// ---- Map: collision pass -----------------------------------------------------------

TEST(Map, WithoutACollisionTestNothingCollides) {
  // A plain Map is used here, not TestMap, so the base collision test decides. The empty log shows
  // that hooks are not reached without a positive answer.
  Map m;
  std::vector<std::string> log;
  m.add_entity(std::make_shared<Probe>("a", &log));
  m.add_entity(std::make_shared<Probe>("wall", &log, std::set<std::string>{"obstacle"}));
  bool handled = false;
  m.register_collision_handler("obstacle", "obstacle", [&](Entity&, Entity&) { handled = true; });
  m.check_collisions();
  EXPECT_THAT(log, IsEmpty());
  EXPECT_FALSE(handled);
}

// A bears "zombie" and B bears "door" and "obstacle", so the pass looks up zombie with door and
// zombie with obstacle. The two handlers are registered in opposite tag orders, yet both receive A
// first, because A is the mover.
TEST(Map, CollisionCallsBothHooksThenTheHandlersOfEveryTagPair) {
  TestMap m;
  std::vector<std::string> log;
  auto a = std::make_shared<Probe>("A", &log, std::set<std::string>{"zombie"});
  auto b = std::make_shared<Probe>("B", &log, std::set<std::string>{"obstacle", "door"});
  m.add_entity(a);
  m.add_entity(b);
  m.register_collision_handler("obstacle", "zombie", [&](Entity& x, Entity& y) {
    log.push_back("obstacle/zombie " + x.name + y.name);
  });
  m.register_collision_handler(
      "zombie", "door", [&](Entity& x, Entity& y) { log.push_back("door/zombie " + x.name + y.name); });
  m.check_collisions();
  // Stops the test here if entries are missing, since the lines below index into the log and build
  // a range from its third entry.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0], "A hit B");
  EXPECT_EQ(log[1], "B hit A");
  // The order among handlers of different tag pairs is left open; only the hooks running before
  // them is fixed.
  EXPECT_THAT(std::vector<std::string>(log.begin() + 2, log.end()),
              ::testing::UnorderedElementsAre("obstacle/zombie AB", "door/zombie AB"));
}

// Of the five entities, "asleep" and "wall_off" drop out as inactive and "wall" does not move,
// which leaves two movers against one obstacle. A tag such as "dead" has no influence on the
// choice.
TEST(Map, OnlyActiveNonObstaclesAreTestedAgainstActiveObstacles) {
  TestMap m;
  m.collides = [](Entity&, Entity&) { return false; };
  auto add = [&](const char* n, std::set<std::string> tags, bool active = true) {
    m.add_entity(std::make_shared<Entity>(n, Position{}, std::move(tags), active));
  };
  add("mover", {});
  add("mover2", {"dead"});
  add("asleep", {}, false);
  add("wall", {"obstacle"});
  add("wall_off", {"obstacle"}, false);
  m.check_collisions();
  EXPECT_THAT(m.tested, ElementsAre("mover-wall", "mover2-wall"));
}

// The pass takes its obstacles from the index but decides from the live tags who moves. After
// direct writes the two can disagree, and this test pins down what happens then.
TEST(Map, DirectObstacleTagWritesAfterTheLastRebuild) {
  TestMap m;
  m.collides = [](Entity&, Entity&) { return false; };
  auto gains = std::make_shared<Entity>("gains");
  auto loses = std::make_shared<Entity>("loses", Position{}, std::set<std::string>{"obstacle"});
  auto mover = std::make_shared<Entity>("mover");
  m.add_entity(gains);
  m.add_entity(loses);
  m.add_entity(mover);
  m.get_entities_by_tag("obstacle");  // rebuild now
  gains->tags.insert("obstacle");     // behind the index's back
  loses->tags.erase("obstacle");
  m.check_collisions();
  // "gains" is neither party; "loses" moves and is still an obstacle, so meets itself.
  EXPECT_THAT(m.tested, ElementsAre("loses-loses", "mover-loses"));
}

// The active flag is read again for each pair, not once at the start. The wall switches itself off
// when a hits it, so b is never tested against it.
TEST(Map, AHookThatDeactivatesAnObstacleSparesItTheRestOfThePass) {
  TestMap m;
  std::vector<std::string> log;
  auto a = std::make_shared<Probe>("a", &log);
  auto b = std::make_shared<Probe>("b", &log);
  auto wall = std::make_shared<Probe>("wall", &log, std::set<std::string>{"obstacle"});
  wall->on_hit = [](Probe& self, Entity&) { self.active = false; };
  for (const auto& e : {a, b, wall}) m.add_entity(e);
  m.check_collisions();
  EXPECT_THAT(m.tested, ElementsAre("a-wall"));
}

// The tags of a pair have no order: "zombie"/"player" and "player"/"zombie" share one slot, so the
// later registration wins. Argument order comes from the roles in the pass, and the player is
// first because the zombie bears "obstacle".
TEST(Map, RegisteringAPairAgainReplacesTheHandlerAndHandlersGetTheMoverFirst) {
  TestMap m;
  auto player = std::make_shared<Entity>("player", Position{}, std::set<std::string>{"player"});
  auto zombie = std::make_shared<Entity>("zombie", Position{}, std::set<std::string>{"zombie", "obstacle"});
  m.add_entity(player);
  m.add_entity(zombie);
  std::vector<std::string> calls;
  m.register_collision_handler("zombie", "player", [&](Entity&, Entity&) { calls.push_back("first"); });
  m.register_collision_handler(
      "player", "zombie", [&](Entity& x, Entity& y) { calls.push_back("second " + x.name + "," + y.name); });
  EXPECT_EQ(m.collision_handlers().size(), 1u);
  m.check_collisions();
  EXPECT_THAT(calls, ElementsAre("second player,zombie"));
}

// The handler for x and y matches twice, once as a's x with b's y and once as a's y with b's x.
// The handler for x with x matches only one combination, so it runs once.
TEST(Map, BothPartiesBearingBothTagsRunTheHandlerTwice) {
  TestMap m;
  m.add_entity(std::make_shared<Entity>("a", Position{}, std::set<std::string>{"x", "y"}));
  m.add_entity(std::make_shared<Entity>("b", Position{}, std::set<std::string>{"x", "y", "obstacle"}));
  int runs = 0;
  int same_tag_runs = 0;
  m.register_collision_handler("x", "y", [&](Entity&, Entity&) { ++runs; });
  m.register_collision_handler("x", "x", [&](Entity&, Entity&) { ++same_tag_runs; });
  m.check_collisions();
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(same_tag_runs, 1);
}

// The handler empties one tag set, extends the other and takes both entities out of the map while
// the pass is still working on them. The pass must therefore not iterate over the live containers.
// The local pointers a and wall keep both entities alive after their removal.
TEST(Map, HandlersMayChangeTagsAndRemoveEntitiesDuringThePass) {
  TestMap m;
  auto a = std::make_shared<Entity>("a", Position{}, std::set<std::string>{"p", "q"});
  auto wall = std::make_shared<Entity>("wall", Position{}, std::set<std::string>{"obstacle", "r"});
  m.add_entity(a);
  m.add_entity(wall);
  int runs = 0;
  m.register_collision_handler("p", "r", [&](Entity& x, Entity& y) {
    ++runs;
    x.tags.clear();
    y.add_tag("new");
    m.remove_entity(y);
    m.remove_entity(x);
  });
  m.check_collisions();
  EXPECT_EQ(runs, 1);
  EXPECT_THAT(m.entities(), IsEmpty());
}

// ---- Map: update walk -------------------------------------------------------------

TEST(Map, UpdateRunsActiveEntitiesInOrderThenThePass) {
  TestMap m;
  std::vector<std::string> log;
  auto a = std::make_shared<Probe>("a", &log);
  auto off = std::make_shared<Probe>("off", &log);
  off->active = false;
  auto wall = std::make_shared<Probe>("wall", &log, std::set<std::string>{"obstacle"});
  for (const auto& e : {a, off, wall}) m.add_entity(e);
  // All updates finish before the first collision is tested, so hooks see the positions and tags
  // of the completed walk. An obstacle is updated like any other active entity.
  m.update();
  EXPECT_THAT(log, ElementsAre("update a", "update wall", "a hit wall", "wall hit a"));
}

// When b is updated at index 1 it removes itself and a, and the list shrinks to c, d, e. A walk
// that simply went on to index 2 would land on e and skip c and d, so the walk has to allow for
// removals at or before its place.
TEST(Map, RemovalDuringTheWalkSkipsNothingAndRepeatsNothing) {
  Map m;
  std::vector<std::string> log;
  std::vector<std::shared_ptr<Probe>> e;
  for (const char* n : {"a", "b", "c", "d", "e"}) {
    e.push_back(std::make_shared<Probe>(n, &log));
    m.add_entity(e.back());
  }
  // b removes itself and a (already updated); d removes e (not yet updated).
  e[1]->on_update = [&](Probe& self) {
    m.remove_entity(self);
    m.remove_entity(*e[0]);
  };
  e[3]->on_update = [&](Probe&) { m.remove_entity(*e[4]); };
  m.update();
  EXPECT_THAT(log, ElementsAre("update a", "update b", "update c", "update d"));
  EXPECT_THAT(names(m.entities()), ElementsAre("c", "d"));
}

TEST(Map, EntitiesAppendedDuringTheWalkAreReachedOnceEvenWhenReAdded) {
  Map m;
  std::vector<std::string> log;
  auto a = std::make_shared<Probe>("a", &log);
  auto spawned = std::make_shared<Probe>("spawned", &log);
  // The list goes from [a] to [a, spawned], then [spawned], then [spawned, a]. The walk meets a
  // again at the end and has to know it was already updated. Capturing a by reference keeps the
  // probe from owning itself through its own callback.
  a->on_update = [&](Probe& self) {
    m.add_entity(spawned);
    // Leaving and coming back in the same walk does not earn a second update.
    m.remove_entity(self);
    m.add_entity(a);
  };
  m.add_entity(a);
  m.update();
  EXPECT_THAT(log, ElementsAre("update a", "update spawned"));
}

TEST(Map, OneFailingEntityDoesNotAbortTheFrame) {
  TestMap m;
  std::vector<std::string> log;
  auto broken = std::make_shared<Probe>("broken", &log);
  broken->on_update = [](Probe&) { throw std::runtime_error("boom"); };
  broken->on_hit = [](Probe&, Entity&) { throw std::runtime_error("boom"); };
  auto fine = std::make_shared<Probe>("fine", &log);
  auto wall = std::make_shared<Probe>("wall", &log, std::set<std::string>{"obstacle"});
  for (const auto& e : {broken, fine, wall}) m.add_entity(e);
  int handled = 0;
  m.register_collision_handler("obstacle", "obstacle", [&](Entity&, Entity&) {});
  // Throws only when "fine" is the mover, so the pair of broken and wall still collides and
  // reaches its handler.
  m.collides = [&](Entity& x, Entity&) {
    if (x.name == "fine") throw std::logic_error("bad test");
    return true;
  };
  m.register_collision_handler("obstacle", "zzz", [&](Entity&, Entity&) { ++handled; });
  // This tag lets the pair of broken and wall match the obstacle/zzz handler, which shows that
  // handlers still run after a hook of the same pair has thrown.
  broken->add_tag("zzz");
  EXPECT_NO_THROW(m.update());
  // Every update ran; broken's failing hook did not stop the wall's hook; the
  // failing collision test for "fine" counted as no collision.
  EXPECT_THAT(
      log, ElementsAre("update broken", "update fine", "update wall", "broken hit wall", "wall hit broken"));
  EXPECT_EQ(handled, 1);
}

}  // namespace
}  // namespace tessal::maps
