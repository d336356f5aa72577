// Small fixtures shared by the 2D map tests.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "tessal/maps/entities.hpp"
#include "tessal/maps/map2d.hpp"

namespace tessal::maps::testing {

// The map as it runs with or without the native library.
inline std::unique_ptr<Map2D> make_map(bool native, double width = 100.0, double height = 100.0,
                                       double cell_size = 1.0, bool use_grid = false,
                                       double spatial_cell_size = 10.0) {
  return std::make_unique<Map2D>("2D Map", width, height, cell_size, use_grid, spatial_cell_size, native);
}

inline EntityPtr entity_at(Position p, std::set<std::string> tags = {}, std::string name = "Entity") {
  return std::make_shared<Entity>(std::move(name), p, std::move(tags));
}

// An entity type with a footprint of its own.
class SizedEntity : public Entity, public FootprintSized {
 public:
  SizedEntity(Position p, double size) : Entity("Sized", p), size_(size) {}
  double footprint_size() const override { return size_; }

 private:
  double size_;
};

inline Position pos(double x, double y, double z) { return Position{x, y, z}; }

}  // namespace tessal::maps::testing
