/*
 * Drives an AI component through its update cycle and state changes using fakes in place of real
 * senses and behaviours. Stub sensors return a reading the test sets, and recording behaviours
 * append each hook call to one log. make() ties these to a zombie and a fake clock, and the tests
 * then compare log, sensor counters, memory and target with exact values. Within one update the
 * readings act on target, memory and state before the behaviour of the resulting state runs, so
 * one step can log an exit, an enter and an update in that order.
 */
#include "tessal/ai/component.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tessal/ai/sensors.hpp"
#include "tessal/ai/tests/support/grid_world.hpp"

namespace tessal::ai {
namespace {

using testing::Agent;
using testing::GridMap;

// Writes every call it receives, with the component's state at that moment.
class RecordingBehavior final : public AIBehavior {
 public:
  // The owner is a pointer to a pointer because the behaviours are built before their component
  // exists. It is followed at call time, after make() has filled it in.
  RecordingBehavior(std::string name, std::vector<std::string>& log, AIComponent** owner = nullptr)
      : name_(std::move(name)), log_(log), owner_(owner) {}
  void update(Entity&, const EntityPtr& target, double dt) override {
    log_.push_back(name_ + ".update(" + (target ? "target" : "none") + "," + std::to_string(dt) + ")");
  }
  void on_enter(Entity&, const EntityPtr&, StateValue old_state) override {
    log_.push_back(name_ + ".enter(from " + std::to_string(old_state.raw()) + state_suffix() + ")");
  }
  void on_exit(Entity&, const EntityPtr&) override {
    log_.push_back(name_ + ".exit(" + state_suffix() + ")");
  }

 private:
  // Reads the state at the moment of the hook, which shows whether the switch has already
  // happened: an exit logs the old state and an enter the new one. Gives an empty string when
  // there is no owner or it is null.
  std::string state_suffix() const {
    return owner_ && *owner_ ? ", in " + std::to_string((*owner_)->state.raw()) : "";
  }
  std::string name_;
  std::vector<std::string>& log_;
  AIComponent** owner_;
};

// A behaviour that keeps the default (empty) hooks.
class UpdateOnly final : public AIBehavior {
 public:
  void update(Entity&, const EntityPtr&, double) override { ++updates; }
  int updates = 0;
};

// Reports a fixed reading and counts its calls.
class StubSensor final : public AISensor {
 public:
  explicit StubSensor(SensorData reading = {}) : reading(std::move(reading)) {}
  // Returns a copy of the current reading, so a test can change `reading` between two updates.
  SensorData sense(Entity&) override {
    ++calls;
    return reading;
  }
  SensorData reading;
  int calls = 0;
};

// Builds a hearing reading with one loudest sound. The type is wrapped in std::string because the
// test reads it back with find_value<std::string>.
SensorData heard_at(Position p) {
  return SensorData{{"loudest_sound", std::make_shared<const AIDict>(
                                          AIDict{{"position", p}, {"type", std::string("gunshot")}})}};
}

class ComponentTest : public ::testing::Test {
 protected:
  tessal_core::FakeClock clock;
  GridMap map{30, 30};
  std::shared_ptr<Agent> zombie =
      std::make_shared<Agent>("z", Position{5.5, 0, 5.5}, std::set<std::string>{"zombie"});
  std::shared_ptr<maps::Entity> player =
      std::make_shared<maps::Entity>("p", Position{8.5, 0, 5.5}, std::set<std::string>{"player"});
  void SetUp() override {
    // Sets the map pointer directly without add_entity, so the map does not list or own these
    // entities. Resetting `zombie` in a test can therefore really destroy it.
    zombie->map = &map;
    player->map = &map;
  }
  std::vector<std::string> log;
  std::shared_ptr<StubSensor> vision = std::make_shared<StubSensor>();
  std::shared_ptr<StubSensor> hearing = std::make_shared<StubSensor>();
  AIComponent* self = nullptr;

  // Builds a component on the shared sensors and log. Each call points `self` at the newest
  // component, so behaviours of an earlier one would log the newer one's state from then on.
  std::shared_ptr<AIComponent> make(StateValue state = AIState::IDLE) {
    AIComponent::Options o;
    o.state = state;
    o.context.clock = &clock;
    o.sensors.set("vision", vision);
    o.sensors.set("hearing", hearing);
    // Each behaviour is named after its state's number: 1 IDLE, 2 PATROL, 3 ALERT, 4 CHASE. Other
    // states such as DEAD have none, which several tests depend on.
    for (AIState s : {AIState::IDLE, AIState::ALERT, AIState::PATROL, AIState::CHASE}) {
      o.behaviors[s] = std::make_shared<RecordingBehavior>(std::to_string(static_cast<int>(s)), log, &self);
    }
    auto c = std::make_shared<AIComponent>(zombie, std::move(o));
    self = c.get();
    return c;
  }
};

TEST_F(ComponentTest, DefaultsAndTheStandardSensorPair) {
  AIComponent::Options o;
  o.perception_radius = 7.0;
  AIComponent a(zombie, o);
  AIComponent b(zombie);
  EXPECT_EQ(a.state, AIState::IDLE);
  EXPECT_TRUE(a.behaviors.empty());
  EXPECT_EQ(a.target, nullptr);
  EXPECT_EQ(a.memory.capacity(), 10);
  EXPECT_EQ(a.memory.size(), 0u);
  // The table iterates in insertion order: sorted names would put hearing first.
  std::vector<std::string> names;
  for (const auto& [name, sensor] : a.sensors) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"vision", "hearing"}));
  auto* eye = dynamic_cast<VisionSensor*>(a.sensors.find("vision"));
  ASSERT_NE(eye, nullptr);
  EXPECT_EQ(eye->perception_radius, 7.0);
  EXPECT_NE(dynamic_cast<HearingSensor*>(a.sensors.find("hearing")), nullptr);
  EXPECT_NE(a.sensors.find("vision"), b.sensors.find("vision"));  // never shared
  // The radius is handed to the vision sensor at construction; changing it on the component later
  // does not reach the sensor.
  a.perception_radius = 20.0;
  EXPECT_EQ(eye->perception_radius, 7.0);

  // A sensor table given in the options replaces the standard pair instead of adding to it.
  AIComponent::Options only;
  only.sensors.set("nose", std::make_shared<StubSensor>());
  AIComponent c(zombie, only);
  EXPECT_EQ(c.sensors.size(), 1u);
  EXPECT_EQ(c.sensors.find("vision"), nullptr);
}

TEST_F(ComponentTest, CustomUpdateReplacesTheWholeCycle) {
  auto c = make();
  c->target = player;
  // A negative duration makes the entry expired from the start. contains() does not purge it, so
  // its presence after the update shows that no expiry pass ran.
  c->memory.store("old", {}, -1.0);
  std::vector<std::string> calls;
  c->custom_update = [&](AIComponent& comp, Entity& e, const EntityPtr& t, double dt) {
    EXPECT_EQ(&comp, c.get());
    EXPECT_EQ(&e, zombie.get());
    EXPECT_EQ(t, player);
    calls.push_back(std::to_string(dt));
  };
  c->update(0.25);
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(vision->calls + hearing->calls, 0);
  EXPECT_TRUE(c->memory.contains("old"));  // no expiry either
  EXPECT_TRUE(log.empty());
}

TEST_F(ComponentTest, StateWithoutBehaviourStillPerceivesAndExpires) {
  // DEAD has no behaviour in make(), so the log must stay empty while both sensors run and the
  // expired entry goes.
  auto c = make(AIState::DEAD);
  c->memory.store("old", {}, -1.0);
  c->update(0.1);
  EXPECT_EQ(vision->calls, 1);
  EXPECT_EQ(hearing->calls, 1);
  EXPECT_FALSE(c->memory.contains("old"));
  EXPECT_TRUE(log.empty());
}

TEST_F(ComponentTest, SeenTargetIsTakenRememberedAndOutweighsSound) {
  // Both senses report in the same step, with the sound at another place, so the test shows which
  // of them wins.
  vision->reading = {{"visible_target", EntityPtr(player)}, {"last_seen_position", Position{8.5, 0, 5.5}}};
  hearing->reading = heard_at({1, 0, 1});
  auto c = make();
  c->update(0.5);
  EXPECT_EQ(c->target, player);
  const MemoryData* seen = c->memory.retrieve("last_seen_position");
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(seen->size(), 1u);
  EXPECT_EQ(*find_value<Position>(*seen, "position"), (Position{8.5, 0, 5.5}));
  // The fake clock does not move during update(), so the expiry is exactly five seconds ahead and
  // can be compared without tolerance.
  EXPECT_EQ(c->memory.expiry("last_seen_position"), clock.monotonic() + 5.0);
  EXPECT_FALSE(c->memory.contains("heard_sound"));
  // Taking a target does not change the state by itself, and the ignored sound does not raise
  // ALERT either.
  EXPECT_EQ(c->state, AIState::IDLE);
  // The target found in this update is already handed to the behaviour.
  EXPECT_EQ(log, (std::vector<std::string>{"1.update(target,0.500000)"}));

  // Out of sight later: the target stays and hearing is still ignored.
  vision->reading = {};
  // The hearing stub still reports its sound; the target kept from the first update is what
  // suppresses it.
  c->update(0.5);
  EXPECT_EQ(c->target, player);
  EXPECT_FALSE(c->memory.contains("heard_sound"));
}

TEST_F(ComponentTest, HeardSoundAlertsAnIdleComponentOnly) {
  hearing->reading = heard_at({1, 0, 1});
  auto c = make();
  c->update(0.1);
  const MemoryData* heard = c->memory.retrieve("heard_sound");
  ASSERT_NE(heard, nullptr);
  EXPECT_EQ(*find_value<std::string>(*heard, "type"), "gunshot");
  EXPECT_EQ(c->memory.expiry("heard_sound"), clock.monotonic() + 3.0);
  EXPECT_EQ(c->state, AIState::ALERT);
  // Exit runs while the state is still 1, enter when it is already 3, and the update in the same
  // step goes to the ALERT behaviour, not the IDLE one.
  EXPECT_EQ(log,
            (std::vector<std::string>{"1.exit(, in 1)", "3.enter(from 1, in 3)", "3.update(none,0.100000)"}));

  log.clear();
  // The second component shares the hearing stub, so it hears the same sound. It remembers it but
  // stays in PATROL, as the switch to ALERT starts from IDLE.
  auto patrolling = make(AIState::PATROL);
  patrolling->update(0.1);
  EXPECT_EQ(patrolling->state, AIState::PATROL);
  EXPECT_TRUE(patrolling->memory.contains("heard_sound"));
}

TEST_F(ComponentTest, SoundWithoutPositionOrMissingSensorsAreIgnored) {
  // Without a position there is nothing to remember, so neither the memory entry nor the switch to
  // ALERT happens.
  hearing->reading = {{"loudest_sound", std::make_shared<const AIDict>(AIDict{{"type", std::string("x")}})}};
  auto c = make();
  c->update(0.1);
  EXPECT_FALSE(c->memory.contains("heard_sound"));
  EXPECT_EQ(c->state, AIState::IDLE);

  // Readings under other names are computed and not used.
  hearing->reading = heard_at({1, 0, 1});
  vision->reading = {{"visible_target", EntityPtr(player)}};
  c->sensors = SensorTable{};
  c->sensors.set("eyes", vision);
  c->sensors.set("ears", hearing);
  c->update(0.1);
  // One call came from the first update under the name "vision" and one from the second under
  // "eyes": the sensor runs, but its reading is looked up by name.
  EXPECT_EQ(vision->calls, 2);
  EXPECT_EQ(c->target, nullptr);
  EXPECT_EQ(c->state, AIState::IDLE);
}

TEST_F(ComponentTest, ChangeStateRunsEachHookOnce) {
  auto c = make();
  // Changing to the current state is a no-op: no exit, no enter. The repeated CHASE below is the
  // same case.
  c->change_state(AIState::IDLE);
  EXPECT_TRUE(log.empty());
  c->change_state(AIState::CHASE);
  c->change_state(AIState::CHASE);
  c->change_state(AIState::DEAD);  // no behaviour: accepted, no enter hook
  c->change_state(AIState::PATROL);
  // DEAD leaves no line of its own, yet PATROL's enter hook receives its number, 9, as the old
  // state.
  EXPECT_EQ(log, (std::vector<std::string>{"1.exit(, in 1)", "4.enter(from 1, in 4)", "4.exit(, in 4)",
                                           "2.enter(from 9, in 2)"}));
  c->behaviors[AIState::SEARCH] = std::make_shared<UpdateOnly>();  // default hooks
  c->change_state(AIState::SEARCH);
  c->change_state(AIState::IDLE);
  EXPECT_EQ(c->state, AIState::IDLE);
}

enum class ZombieState { WANDER = 4, HUNT = 5 };

TEST_F(ComponentTest, DerivedStateEnumerationsNeverEqualTheBaseOnes) {
  auto c = make();
  auto hunt = std::make_shared<UpdateOnly>();
  c->behaviors[ZombieState::HUNT] = hunt;
  // State values compare the enumeration type as well as the number. By number alone, WANDER would
  // find the CHASE behaviour and the log below would gain a "4.enter" line.
  EXPECT_NE(StateValue(ZombieState::WANDER), StateValue(AIState::CHASE));  // same number 4
  c->change_state(ZombieState::WANDER);
  EXPECT_EQ(c->state.as<ZombieState>(), ZombieState::WANDER);
  // Reading the value back as the wrong enumeration gives an empty optional instead of a CHASE.
  EXPECT_FALSE(c->state.as<AIState>().has_value());
  EXPECT_EQ(log, (std::vector<std::string>{"1.exit(, in 1)"}));
  c->change_state(ZombieState::HUNT);
  c->update(0.1);
  EXPECT_EQ(hunt->updates, 1);
}

TEST_F(ComponentTest, AComponentOutlivingItsEntityDoesNothing) {
  auto c = make();
  // The fixture held the last owning reference, so the entity is destroyed here although the
  // component lives on.
  zombie.reset();
  self = nullptr;
  c->update(0.1);
  c->change_state(AIState::CHASE);
  EXPECT_EQ(vision->calls, 0);
  // The state value still changes, but no hook runs because there is no entity to pass to it.
  EXPECT_EQ(c->state, AIState::CHASE);
  EXPECT_TRUE(log.empty());
}

TEST_F(ComponentTest, TargetIsForgottenWhenDestroyedAndHoldsNothingAlive) {
  auto c = make();
  auto ghost = std::make_shared<maps::Entity>("g", Position{7.5, 0, 5.5}, std::set<std::string>{"player"});
  c->target = ghost;
  EXPECT_EQ(c->target, ghost);
  std::weak_ptr<Entity> watch = ghost;
  ghost.reset();  // the player left: nothing but the AI knew it
  EXPECT_TRUE(watch.expired());
  // The target reads as null once its entity is gone, so the behaviour below is given "none" and
  // not a dangling entity.
  EXPECT_EQ(c->target, nullptr);
  c->update(0.1);
  EXPECT_EQ(log, (std::vector<std::string>{"1.update(none,0.100000)"}));

  // Two AI entities that target each other are still freed.
  auto a = std::make_shared<Agent>("a", Position{}, std::set<std::string>{});
  auto b = std::make_shared<Agent>("b", Position{}, std::set<std::string>{});
  // Each agent keeps its component, and each component refers to its own agent and to the other
  // one. Any owning reference back to an agent would form a cycle, and the weak pointers below
  // would not expire.
  a->set_ai(std::make_shared<AIComponent>(a));
  b->set_ai(std::make_shared<AIComponent>(b));
  a->ai()->target = b;
  b->ai()->target = a;
  std::weak_ptr<Entity> wa = a, wb = b;
  a.reset();
  b.reset();
  EXPECT_TRUE(wa.expired());
  EXPECT_TRUE(wb.expired());
}

}  // namespace
}  // namespace tessal::ai
