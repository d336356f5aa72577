// A small world for exercising the AI: a grid map with walls and entity
// types that carry an AI. Header-only so that the AI benchmark can use it too.
//
// GridMap: width x height cells of one map unit; cell (cx, cz) covers
// [cx, cx+1) x [cz, cz+1) of the ground plane; heights are ignored. A
// position is valid on a free cell inside the map. The wall query walks the
// cells the segment crosses; paths are straight when the segment is free,
// otherwise the native grid A* (8-connected, no corner cutting) thinned by
// line of sight.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "tessal/ai/world.hpp"
#include "tessal/maps/entities.hpp"
#include "tessal_core/src/astar/grid_astar.hpp"

namespace tessal::ai::testing {

// An entity that carries an AI and has no facing: it sees all around.
class Agent : public maps::Entity, public AIHost {
 public:
  Agent(std::string name, Position position, std::set<std::string> tags)
      : maps::Entity(std::move(name), position, std::move(tags)) {}
  void set_position(const Position& p) override {
    maps::Entity::set_position(p);
    ++moves;
  }
  int moves = 0;
};

// An entity that carries an AI and has a facing (without being a player).
class FacingAgent : public maps::Entity, public AIHost, public FacingEntity {
 public:
  FacingAgent(std::string name, Position position, std::set<std::string> tags, double facing)
      : maps::Entity(std::move(name), position, std::move(tags)), rotation(facing) {}
  double facing() const override { return rotation; }
  double rotation;
};

// An agent that moves itself.
class SelfMovingAgent final : public Agent, public SelfMovingEntity {
 public:
  using Agent::Agent;
  bool move_towards(const Position& target, double speed) override { return mover(target, speed); }
  std::function<bool(const Position&, double)> mover;
};

// A living target: takes damage, tagged as given.
inline std::shared_ptr<maps::LivingEntity> make_living(std::string name, Position p,
                                                       std::set<std::string> tags, int health = 100) {
  return std::make_shared<maps::LivingEntity>(std::move(name), p, std::move(tags), true, nullptr, health);
}

// A map with no walls, no path finding of its own and every position valid:
// the abstract map as the AI sees it.
class OpenMap : public maps::Map {
 public:
  bool is_valid_position(const Position&) override { return true; }
};

class GridMap : public maps::Map, public WallQueryMap {
 public:
  GridMap(int width, int height)
      : maps::Map("grid"),
        width_(width),
        height_(height),
        blocked_(static_cast<std::size_t>(width) * height, 0) {}

  int width() const { return width_; }
  int height() const { return height_; }

  // Marks the cells [x0, x1] x [z0, z1] as wall.
  void add_wall(int x0, int z0, int x1, int z1) {
    for (int z = std::max(0, z0); z <= std::min(height_ - 1, z1); ++z) {
      for (int x = std::max(0, x0); x <= std::min(width_ - 1, x1); ++x) blocked_[index(x, z)] = 1;
    }
  }
  bool is_wall(int x, int z) const { return !inside(x, z) || blocked_[index(x, z)] != 0; }

  bool has_direct_path(const Position& start, const Position& end) override {
    ++wall_queries;
    return segment_clear(start.x, start.z, end.x, end.z);
  }

  std::vector<Position> find_path(const Position& start, const Position& end) override {
    ++path_requests;
    if (segment_clear(start.x, start.z, end.x, end.z)) return {start, end};
    const int sx = cell(start.x), sz = cell(start.z), gx = cell(end.x), gz = cell(end.z);
    if (is_wall(sx, sz) || is_wall(gx, gz)) return {};
    const tessal_core::astar::GridView grid{width_, height_, blocked_.data()};
    tessal_core::astar::grid_astar({sx, sz}, {gx, gz}, grid, /*allow_diagonals=*/true, cells_);
    if (cells_.empty()) return {};
    // start, the cell centres between, end; then thinned by line of sight.
    std::vector<Position> raw{start};
    for (std::size_t i = 1; i + 1 < cells_.size(); ++i) {
      raw.push_back(Position{cells_[i].x + 0.5, start.y, cells_[i].y + 0.5});
    }
    raw.push_back(end);
    std::vector<Position> path{raw.front()};
    std::size_t anchor = 0;
    for (std::size_t i = 1; i + 1 < raw.size(); ++i) {
      if (!segment_clear(raw[anchor].x, raw[anchor].z, raw[i + 1].x, raw[i + 1].z)) {
        path.push_back(raw[i]);
        anchor = i;
      }
    }
    path.push_back(raw.back());
    return path;
  }

  bool is_valid_position(const Position& p) override {
    if (!std::isfinite(p.x) || !std::isfinite(p.z)) return false;
    return !is_wall(cell(p.x), cell(p.z));
  }

  int wall_queries = 0;
  int path_requests = 0;

 private:
  static int cell(double v) {
    const double f = std::floor(v);
    if (f < -1.0) return -1;
    if (f > 1e9) return 1000000000;
    return static_cast<int>(f);
  }
  bool inside(int x, int z) const { return x >= 0 && z >= 0 && x < width_ && z < height_; }
  std::size_t index(int x, int z) const { return static_cast<std::size_t>(z) * width_ + x; }

  // Grid traversal (Amanatides and Woo): every cell the segment touches.
  bool segment_clear(double x0, double z0, double x1, double z1) const {
    int cx = cell(x0), cz = cell(z0);
    const int ex = cell(x1), ez = cell(z1);
    if (is_wall(cx, cz)) return false;
    const double dx = x1 - x0, dz = z1 - z0;
    const int step_x = dx > 0 ? 1 : -1, step_z = dz > 0 ? 1 : -1;
    const double inf = std::numeric_limits<double>::infinity();
    const double delta_x = dx != 0 ? std::fabs(1.0 / dx) : inf;
    const double delta_z = dz != 0 ? std::fabs(1.0 / dz) : inf;
    double t_x = dx != 0 ? ((step_x > 0 ? (cx + 1 - x0) : (x0 - cx)) * delta_x) : inf;
    double t_z = dz != 0 ? ((step_z > 0 ? (cz + 1 - z0) : (z0 - cz)) * delta_z) : inf;
    int guard = 4 * (width_ + height_) + 8;
    while ((cx != ex || cz != ez) && guard-- > 0) {
      if (t_x < t_z) {
        cx += step_x;
        t_x += delta_x;
      } else {
        cz += step_z;
        t_z += delta_z;
      }
      if (is_wall(cx, cz)) return false;
    }
    return true;
  }

  int width_;
  int height_;
  std::vector<std::uint8_t> blocked_;
  std::vector<tessal_core::astar::Cell> cells_;
};

}  // namespace tessal::ai::testing
