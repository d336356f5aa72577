/*
 * Implements the component's cycle: sensors write the target and the memory, stale memories
 * expire, and the behaviour of the resulting state then acts on both. Behaviours and perception
 * switch states through change_state, so the hooks run in one place. Entity, behaviours and
 * sensors are held by shared pointers during calls, because the code called may replace or release
 * them.
 */
#include "tessal/ai/component.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "tessal/ai/sensors.hpp"

namespace tessal::ai {

// Replacing in place keeps the sensor's position, and with it the order in which perception runs
// the sensors.
void SensorTable::set(std::string name, std::shared_ptr<AISensor> sensor) {
  for (auto& entry : entries_) {
    if (entry.first == name) {
      entry.second = std::move(sensor);
      return;
    }
  }
  entries_.emplace_back(std::move(name), std::move(sensor));
}

AISensor* SensorTable::find(std::string_view name) const {
  for (const auto& entry : entries_) {
    if (entry.first == name) return entry.second.get();
  }
  return nullptr;
}

bool SensorTable::erase(std::string_view name) {
  return std::erase_if(entries_, [name](const Entry& e) { return e.first == name; }) > 0;
}

AIComponent::AIComponent(const EntityPtr& entity) : AIComponent(entity, Options{}) {}

AIComponent::AIComponent(const EntityPtr& entity, Options options)
    : state(options.state),
      behaviors(std::move(options.behaviors)),
      perception_radius(options.perception_radius),
      target(std::move(options.target)),
      memory(options.memory_capacity,
             options.context.clock ? *options.context.clock : tessal_core::system_clock()),
      sensors(std::move(options.sensors)),
      custom_update(std::move(options.custom_update)),
      entity_(entity),
      clock_(options.context.clock ? options.context.clock : &tessal_core::system_clock()),
      rng_(options.context.rng ? options.context.rng : &tessal_core::default_rng()) {
  if (!entity) throw std::invalid_argument("AIComponent needs an entity");
  // The defaults come as a pair or not at all: options that bring only a vision sensor give a
  // component that hears nothing.
  if (sensors.empty()) {
    sensors.set("vision", std::make_shared<VisionSensor>(perception_radius));
    sensors.set("hearing", std::make_shared<HearingSensor>());
  }
}

void AIComponent::update(double dt) {
  const EntityPtr self = entity_.lock();
  if (!self) return;
  if (custom_update) {
    // Copied so that the function may replace itself while it runs.
    const AIUpdateFunction fn = custom_update;
    // Perception, memory expiry and behaviours are all skipped on this route; the function must do
    // whatever it needs of them itself.
    fn(*this, *self, target.get(), dt);
    return;
  }
  // Perception comes first because it may set the target and change the state; the lookup below
  // then already finds the behaviour of the new state.
  update_perception();
  memory.update(dt);
  auto it = behaviors.find(state);
  if (it == behaviors.end() || !it->second) return;
  const std::shared_ptr<AIBehavior> behavior = it->second;
  const EntityPtr current_target = target.get();
  behavior->update(*self, current_target, dt);
}

void AIComponent::update_perception() {
  const EntityPtr self = entity_.lock();
  if (!self) return;

  // Every sensor runs on every update, also those whose results nobody reads.
  SensorData vision;
  SensorData hearing;
  bool has_hearing = false;
  {
    // Copy the table: a sensor may change the component's sensors while it runs.
    const SensorTable snapshot = sensors;
    for (const auto& [name, sensor] : snapshot) {
      if (!sensor) continue;
      SensorData reading = sensor->sense(*self);
      if (name == "vision") {
        vision = std::move(reading);
      } else if (name == "hearing") {
        hearing = std::move(reading);
        has_hearing = true;
      }
    }
  }

  if (const EntityPtr* seen = find_value<EntityPtr>(vision, "visible_target")) {
    // A sighting only sets the target. Leaving the current state for a chase is up to the
    // behaviour that receives it.
    target = *seen;
    if (const Position* where = find_value<Position>(vision, "last_seen_position")) {
      // Each sighting renews the deadline: one at clock time 10 is remembered until 15, one at 11
      // until 16.
      memory.store("last_seen_position", MemoryData{{"position", *where}}, kLastSeenMemorySeconds);
    }
    return;  // a sighting outweighs anything heard in the same update
  }

  // Sounds count only while there is no target, so noise cannot distract an entity that already
  // has one.
  if (target || !has_hearing) return;
  const AIDictPtr* sound = find_value<AIDictPtr>(hearing, "loudest_sound");
  if (sound == nullptr || find_value<Position>(**sound, "position") == nullptr) return;
  // Stored before the switch, so an on_enter for ALERT can already retrieve the sound. In other
  // states the memory is refreshed without a state change.
  memory.store("heard_sound", **sound, kHeardSoundMemorySeconds);
  if (state == AIState::IDLE) change_state(AIState::ALERT);
}

void AIComponent::change_state(StateValue new_state) {
  if (new_state == state) return;
  const EntityPtr self = entity_.lock();
  // Hold the behaviours across the hooks: a hook may replace table entries.
  std::shared_ptr<AIBehavior> old_behavior;
  if (auto it = behaviors.find(state); it != behaviors.end()) old_behavior = it->second;
  // Without a living entity the hooks are skipped, but the state still changes.
  if (old_behavior && self) old_behavior->on_exit(*self, target.get());

  const StateValue old_state = state;
  state = new_state;

  std::shared_ptr<AIBehavior> new_behavior;
  // Looked up only after on_exit has run, so a behaviour installed by that hook is the one
  // entered.
  if (auto it = behaviors.find(new_state); it != behaviors.end()) new_behavior = it->second;
  if (new_behavior && self) new_behavior->on_enter(*self, target.get(), old_state);
}

}  // namespace tessal::ai
