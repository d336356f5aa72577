// Map2D's "where" questions: named areas, circle collisions and the entity
// search by radius.
#include <cmath>
#include <limits>
#include <vector>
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

void Map2D::check_collisions() {
  struct Body {
    double x, z, size;
    bool active;
  };
  const SharedEntityList obstacles = get_entities_by_tag("obstacle");
  const EntityList& list = *obstacles;
  std::vector<Body> bodies(list.size());
  // A footprint that fails to answer is logged and leaves its body out of the
  // pass (a NaN size collides with nothing).
  const auto body_of = [](const Entity& e) {
    double size = std::numeric_limits<double>::quiet_NaN();
    try {
      size = footprint_size(e);
    } catch (...) {
      log_current_failure("collision test", e);
    }
    return Body{e.position.x, e.position.z, size, e.active};
  };
  const auto copy_bodies = [&] {
    for (std::size_t i = 0; i < list.size(); ++i) bodies[i] = body_of(*list[i]);
  };
  copy_bodies();
  for (const auto& mover : collision_movers()) {
    Body m = body_of(*mover);
    for (std::size_t i = 0; i < list.size(); ++i) {
      const Body& b = bodies[i];
      if (!b.active) continue;
      const double dx = b.x - m.x, dz = b.z - m.z;
      const double reach = (m.size + b.size) / 2.0;
      if (!(dx * dx + dz * dz < reach * reach)) continue;
      report_collision(*mover, *list[i]);
      copy_bodies();
      m = body_of(*mover);
    }
  }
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
