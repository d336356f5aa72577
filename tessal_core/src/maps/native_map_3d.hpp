// NativeMap3D: a table of named, typed points in 3D space with radius queries
// and a stateless movement step.
//
// The map has no walls, zones, paths or spatial index: its size and cell size
// are stored and reported, and nothing reads them. Any coordinate is accepted;
// infinite and not-a-number values flow through the arithmetic unchanged.
//
// Threads: every method may be called from any thread; changes take the lock
// exclusively, queries share it.
#pragma once

#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "tessal_core/src/maps/map_lock.hpp"

namespace tessal_core {

class NativeMap3D {
 public:
  // One entry of get_entities_in_radius_3d, fields in the order callers
  // present them.
  struct EntityHit {
    std::uint64_t id = 0;
    std::string name;
    std::string type;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double distance = 0.0;
    bool operator==(const EntityHit&) const = default;
  };

  // Result of one movement step.
  struct Step {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    bool arrived = false;
    bool operator==(const Step&) const = default;
  };

  explicit NativeMap3D(double width = 1000000.0, double height = 1000000.0, double depth = 1000000.0,
                       double cell_size = 10.0);

  NativeMap3D(const NativeMap3D&) = delete;
  NativeMap3D& operator=(const NativeMap3D&) = delete;

  double width() const { return width_; }
  double height() const { return height_; }
  double depth() const { return depth_; }
  double cell_size() const { return cell_size_; }

  // Removes every entity; ids keep rising.
  void clear();
  // Stores an entity (type "entity" by default) and returns its new id.
  std::uint64_t add_entity_3d(double x, double y, double z, std::string name,
                              std::optional<std::string> entity_type = std::nullopt);
  bool remove_entity_3d(std::uint64_t id);
  // Moves an existing entity; false (and no change) when the id is unknown.
  bool update_entity_position_3d(std::uint64_t id, double x, double y, double z);
  // Entities with distance <= radius, nearest first (equal distances in the
  // table's arbitrary order). A NaN or negative radius finds nothing.
  std::vector<EntityHit> get_entities_in_radius_3d(double x, double y, double z, double radius) const;

  // One step of at most speed * dt from the current point towards the target;
  // arrived (at the target) when the distance is under 0.00001 or the step
  // reaches it. Reads no map state.
  Step update_kinematics_3d(double current_x, double current_y, double current_z, double target_x,
                            double target_y, double target_z, double speed, double dt) const;

 private:
  struct Entity {
    std::string name;
    std::string type;
    double x;
    double y;
    double z;
  };

  mutable maps::MapLock mutex_;
  std::unordered_map<std::uint64_t, Entity> entities_;
  double width_;
  double height_;
  double depth_;
  double cell_size_;
  std::uint64_t next_id_ = 1;
};

}  // namespace tessal_core
