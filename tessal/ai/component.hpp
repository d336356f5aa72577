// AIComponent: the per-entity AI state machine.
//
// Each update perceives (runs every sensor, takes a seen target, remembers
// where it was seen or what was heard), lets the memory expire old entries and
// hands the step to the behaviour of the current state. change_state runs the
// old behaviour's on_exit and the new one's on_enter, once each.
//
// The component is also the base of richer agents: a derived agent may bring
// its own state enumeration, replace the behaviours, sensors and state, and
// override update and update_perception; change_state is shared.
//
// Lifetime: the entity owns its attached component (AIHost::set_ai); the
// component refers to the entity weakly and does nothing once the entity is
// gone. The target is held weakly too: it stays set until someone changes it
// or the target itself is destroyed (a player who left the game is not
// chased as a ghost), and two AI entities that target each other do not keep
// each other alive. Behaviours and sensors are shared pointers so that one
// may be replaced while it is running without destroying it mid-call.
//
// Not thread-safe: every call runs on the thread that updates the entity; the
// owner serialises other threads (damage handling, for instance) with it.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <unordered_map>

#include "tessal/ai/interfaces.hpp"
#include "tessal/ai/memory.hpp"
#include "tessal/ai/state.hpp"
#include "tessal/ai/world.hpp"
#include "tessal_core/src/support/clock.hpp"
#include "tessal_core/src/support/rng.hpp"

namespace tessal::ai {

// Time and randomness for an AI; null members mean the process defaults
// (system clock, the shared generator).
struct AIContext {
  tessal_core::Clock* clock = nullptr;
  tessal_core::Rng* rng = nullptr;
};

using BehaviorTable = std::unordered_map<StateValue, std::shared_ptr<AIBehavior>>;

// A non-owning reference to an entity that reads as empty once the entity is
// destroyed. Assign an entity pointer or nullptr; get() gives the entity or null.
class EntityRef {
 public:
  EntityRef() = default;
  EntityRef(std::nullptr_t) {}  // NOLINT: implicit, like a pointer
  template <class E>
  requires std::is_convertible_v<E*, Entity*> EntityRef(const std::shared_ptr<E>& entity)
      : ref_(entity) {}  // NOLINT: implicit, like a pointer

  EntityPtr get() const { return ref_.lock(); }
  explicit operator bool() const { return !ref_.expired(); }
  friend bool operator==(const EntityRef& a, const EntityPtr& b) { return a.get() == b; }
  friend bool operator==(const EntityRef& a, std::nullptr_t) { return !a; }

 private:
  std::weak_ptr<Entity> ref_;
};

// How long perception remembers a sighting and a heard sound, in seconds.
inline constexpr double kLastSeenMemorySeconds = 5.0;
inline constexpr double kHeardSoundMemorySeconds = 3.0;

class AIComponent {
 public:
  struct Options {
    StateValue state = AIState::IDLE;
    BehaviorTable behaviors;
    double perception_radius = 10.0;
    EntityRef target;
    int memory_capacity = 10;
    // Empty: the standard pair ("vision" with perception_radius, "hearing").
    SensorTable sensors;
    AIUpdateFunction custom_update;
    AIContext context;
  };

  explicit AIComponent(const EntityPtr& entity);
  AIComponent(const EntityPtr& entity, Options options);
  virtual ~AIComponent() = default;
  AIComponent(const AIComponent&) = delete;
  AIComponent& operator=(const AIComponent&) = delete;

  // One step of the AI; `dt` in seconds since the last update.
  virtual void update(double dt);
  // Switches state, running on_exit of the old behaviour (state still old)
  // and on_enter of the new one (state already new). No-op for the current state.
  void change_state(StateValue new_state);

  // The controlled entity, or null once it has been destroyed.
  EntityPtr entity() const { return entity_.lock(); }
  tessal_core::Rng& rng() const { return *rng_; }
  tessal_core::Clock& clock() const { return *clock_; }
  // The behaviour installed for `state`, cast to B, or nullptr.
  template <class B>
  B* behavior(StateValue state) const {
    auto it = behaviors.find(state);
    return it == behaviors.end() ? nullptr : dynamic_cast<B*>(it->second.get());
  }

  StateValue state;
  BehaviorTable behaviors;
  double perception_radius;
  EntityRef target;  // read with target.get()
  AIMemory memory;
  SensorTable sensors;
  AIUpdateFunction custom_update;

 protected:
  // Runs the sensors and applies what vision and hearing report.
  virtual void update_perception();

 private:
  std::weak_ptr<Entity> entity_;
  tessal_core::Clock* clock_;
  tessal_core::Rng* rng_;
};

}  // namespace tessal::ai
