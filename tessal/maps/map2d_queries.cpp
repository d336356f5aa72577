// Map2D's "where" questions: named areas, circle collisions and the entity
// search by radius.
#include <cmath>
#include <stdexcept>

#include "tessal/maps/map2d.hpp"
#include "tessal/maps/map2d_checks.hpp"

namespace tessal::maps {

Area Map2D::define_area(const std::string& name_, double min_x, double min_y, double max_x, double max_y,
                        std::shared_ptr<AreaProperties> properties) {
  for (double v : {min_x, min_y, max_x, max_y}) require_coordinate(v, "area bounds");
  Area area;
  area.name = name_;
  area.bounds = AABB{min_x, min_y, max_x, max_y};
  // A non-empty map is kept by reference; an empty one is not kept, so no two
  // areas ever share a map they were given empty.
  if (properties && !properties->empty()) area.properties = std::move(properties);
  areas_.push_back(area);
  return area;
}

std::optional<Area> Map2D::get_area_at_position(const Position& position) const {
  for (const Area& area : areas_) {
    if (area.contains_point(position.x, position.z)) return area;
  }
  return std::nullopt;
}

bool Map2D::check_collision(Entity& entity1, Entity& entity2) {
  const double dx = entity2.position.x - entity1.position.x;
  const double dz = entity2.position.z - entity1.position.z;
  const double reach = (footprint_size(entity1) + footprint_size(entity2)) / 2.0;
  return dx * dx + dz * dz < reach * reach;
}

EntityList Map2D::get_entities_in_radius(const Position& position, double radius) const {
  EntityList kept;
  if (!is_finite_position(position) || !std::isfinite(radius)) return kept;
  const double x = position.x;
  const double z = position.z;
  const double r2 = radius * radius;
  for (const EntityPtr& e : spatial_grid_.query_radius(x, z, radius)) {
    if (e->position == position) continue;
    const double dx = e->position.x - x;
    const double dz = e->position.z - z;
    if (dx * dx + dz * dz <= r2) kept.push_back(e);
  }
  return kept;
}

}  // namespace tessal::maps
