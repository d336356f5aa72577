/*
 * Keeps entities in a hash table keyed by id, behind a lock that writers hold alone and readers
 * share. A radius query visits every entity, copies the matches out and sorts the copies, so its
 * result stays usable after the lock is gone. The movement step works on its arguments alone and
 * takes no lock; storing the new position takes a separate update call.
 */
#include "tessal_core/src/maps/native_map_3d.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

namespace tessal_core {
namespace {

// Closer than this to the target counts as arrived, whatever the step.
constexpr double kArrivalDistance = 0.00001;

double distance_3d(double ax, double ay, double az, double bx, double by, double bz) {
  const double dx = bx - ax;
  const double dy = by - ay;
  const double dz = bz - az;
  return std::sqrt((dx * dx + dy * dy) + dz * dz);
}

}  // namespace

NativeMap3D::NativeMap3D(double width, double height, double depth, double cell_size)
    : width_(width), height_(height), depth_(depth), cell_size_(cell_size) {}

void NativeMap3D::clear() {
  std::unique_lock lock(mutex_);
  entities_.clear();
}

std::uint64_t NativeMap3D::add_entity_3d(double x, double y, double z, std::string name,
                                         std::optional<std::string> entity_type) {
  // Built before the lock is taken, so preparing the strings does not hold up other threads.
  Entity entity{std::move(name), entity_type ? std::move(*entity_type) : std::string("entity"), x, y, z};
  std::unique_lock lock(mutex_);
  // Taken under the same lock as the insertion, so two threads cannot get one id. No method resets
  // the counter, so an id kept from before a clear does not match a newer entity.
  const std::uint64_t id = next_id_++;
  entities_.emplace(id, std::move(entity));
  return id;
}

bool NativeMap3D::remove_entity_3d(std::uint64_t id) {
  std::unique_lock lock(mutex_);
  return entities_.erase(id) > 0;
}

bool NativeMap3D::update_entity_position_3d(std::uint64_t id, double x, double y, double z) {
  std::unique_lock lock(mutex_);
  auto it = entities_.find(id);
  if (it == entities_.end()) return false;
  it->second.x = x;
  it->second.y = y;
  it->second.z = z;
  return true;
}

std::vector<NativeMap3D::EntityHit> NativeMap3D::get_entities_in_radius_3d(double x, double y, double z,
                                                                           double radius) const {
  std::shared_lock lock(mutex_);
  std::vector<EntityHit> hits;
  for (const auto& [id, e] : entities_) {
    const double d = distance_3d(x, y, z, e.x, e.y, e.z);
    // The bound is inclusive: radius 0 still finds an entity exactly at the centre. A NaN distance
    // fails the comparison, which also keeps NaN out of the sort below, whose ordering it would
    // break.
    if (radius >= d) hits.push_back(EntityHit{id, e.name, e.type, e.x, e.y, e.z, d});
  }
  std::stable_sort(hits.begin(), hits.end(),
                   [](const EntityHit& a, const EntityHit& b) { return a.distance < b.distance; });
  return hits;
}

NativeMap3D::Step NativeMap3D::update_kinematics_3d(double current_x, double current_y, double current_z,
                                                    double target_x, double target_y, double target_z,
                                                    double speed, double dt) const {
  const double d = distance_3d(current_x, current_y, current_z, target_x, target_y, target_z);
  // Must come before the divisions by d below, which would be 0 / 0 for coincident points.
  if (d < kArrivalDistance) return Step{target_x, target_y, target_z, true};
  const double step = speed * dt;
  // Lands on the target itself instead of overshooting. With speed 4 and dt 0.5 the step is 2: at
  // distance 10 it covers a fifth of the way, at distance 1.5 it arrives. A NaN distance or step
  // fails both tests and ends in the return below, not arrived.
  if (step >= d) return Step{target_x, target_y, target_z, true};
  return Step{current_x + (target_x - current_x) / d * step, current_y + (target_y - current_y) / d * step,
              current_z + (target_z - current_z) / d * step, false};
}

}  // namespace tessal_core
