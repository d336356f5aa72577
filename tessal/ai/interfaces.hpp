// The two extension points of the AI: behaviours (one per state) and sensors.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tessal/ai/state.hpp"
#include "tessal/ai/values.hpp"
#include "tessal/ai/world.hpp"

namespace tessal::ai {

// What a state does. The component calls update once per tick while the
// state is current, on_exit before leaving the state and on_enter after
// entering it. The hooks default to doing nothing.
class AIBehavior {
 public:
  virtual ~AIBehavior() = default;
  // `target` is the component's current target or null; `dt` in seconds.
  virtual void update(Entity& entity, const EntityPtr& target, double dt) = 0;
  virtual void on_enter(Entity& /*entity*/, const EntityPtr& /*target*/, StateValue /*old_state*/) {}
  virtual void on_exit(Entity& /*entity*/, const EntityPtr& /*target*/) {}
};

// One kind of perception: a reading taken for the entity that owns the sensor.
class AISensor {
 public:
  virtual ~AISensor() = default;
  virtual SensorData sense(Entity& entity) = 0;
};

class AIComponent;

// Replaces a component's whole update cycle when set:
// (component, its entity, its target or null, dt in seconds).
using AIUpdateFunction = std::function<void(AIComponent&, Entity&, const EntityPtr&, double)>;

// Options for a standard AI; an unset option takes its default.
struct AIConfig {
  std::optional<double> perception_radius{};
  std::optional<double> attack_distance{};
  std::optional<double> movement_speed{};
  std::optional<int> damage{};
  std::optional<double> attack_cooldown{};
  std::optional<std::string> attack_sound{};
  std::optional<std::vector<Position>> waypoints{};
};

// Named sensors in insertion order. Setting an existing name replaces that
// sensor in place.
class SensorTable {
 public:
  using Entry = std::pair<std::string, std::shared_ptr<AISensor>>;

  void set(std::string name, std::shared_ptr<AISensor> sensor);
  AISensor* find(std::string_view name) const;
  bool erase(std::string_view name);
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
};

}  // namespace tessal::ai
