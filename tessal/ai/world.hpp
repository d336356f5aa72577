// What the AI needs of the world it acts in: the entity it controls and the
// map that entity stands on.
//
// The AI reads and writes very little of an entity (position, tags, map,
// facing, damage) and asks the map five questions (entities by tag, distance,
// wall query, path, position validity). Both are kept behind these narrow
// interfaces so that the AI can run on any map model: the engine's 2D map,
// the server's match map, or a small grid in a test.
//
// Ownership: maps own their entities through shared pointers (an entity can
// be in several lists at once). The AI keeps a target alive by holding a
// shared pointer to it, and an entity owns its attached AI component through
// its `ai` reference; the component refers back to the entity weakly, so the
// pair forms no cycle.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace tessal::ai {

class AIComponent;
class AIMap;

// A point in map units; y is the height, the ground is the x-z plane.
struct Position {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  bool operator==(const Position&) const = default;
};

// Straight-line distance over all three coordinates.
double distance_3d(const Position& a, const Position& b);

// The map entity that an AI controls, targets or perceives.
class AIEntity {
 public:
  virtual ~AIEntity();

  virtual Position position() const = 0;
  // Plain assignment: the AI's movement step writes the position directly and
  // does not notify the map.
  virtual void set_position(const Position& position) = 0;
  virtual bool has_tag(std::string_view tag) const = 0;
  // The map that holds the entity, or nullptr. An entity without a map cannot
  // see, hear or move.
  virtual AIMap* map() const = 0;

  // Facing in degrees (0 faces +z, 90 faces +x), or nullopt for entities that
  // have no facing and therefore see all around.
  virtual std::optional<double> rotation() const { return std::nullopt; }

  // Whether the entity can be damaged, and the damage itself (health lowered,
  // never below 0). The default entity cannot be damaged.
  virtual bool can_take_damage() const { return false; }
  virtual void take_damage(int amount);

  // An entity type that moves itself answers here with "arrived?"; the
  // default (nullopt) lets the AI's own movement step move it.
  virtual std::optional<bool> move_towards(const Position& target, double speed);

  // The AI component attached to this entity, or nullptr. The entity owns it.
  AIComponent* ai() const { return ai_.get(); }
  const std::shared_ptr<AIComponent>& ai_shared() const { return ai_; }
  // Replaces the attached component; the previous one is dropped without any hook.
  void set_ai(std::shared_ptr<AIComponent> component);

 private:
  std::shared_ptr<AIComponent> ai_;
};

using EntityPtr = std::shared_ptr<AIEntity>;

// The map services the AI uses.
class AIMap {
 public:
  virtual ~AIMap();

  // The map's entities that carry the tag, in the map's order; a new list the
  // caller may keep.
  virtual std::vector<EntityPtr> get_entities_by_tag(std::string_view tag) const = 0;

  // Straight-line distance over all three coordinates.
  virtual double calculate_distance(const Position& a, const Position& b) const;

  // Whether this map can answer the wall query. A map without it has no walls
  // as far as the sensors are concerned.
  virtual bool has_wall_query() const { return false; }
  // True when the ground-plane segment (x, z; heights ignored) between the two
  // positions crosses no wall. Only asked when has_wall_query() is true.
  virtual bool has_direct_path(const Position& start, const Position& end) const;

  // A walking path: first element `start`, last `end` (exactly these two when
  // the segment is free of walls), or empty when there is none. A map without
  // path finding throws std::logic_error.
  virtual std::vector<Position> find_path(const Position& start, const Position& end) = 0;

  // Whether an entity may stand at the position.
  virtual bool is_valid_position(const Position& position) const = 0;
};

}  // namespace tessal::ai
