// A small world for exercising the AI: a grid map with walls and a plain
// entity. Header-only so that the AI benchmark can use it too.
//
// GridMap: width x height cells of one map unit; cell (cx, cz) covers
// [cx, cx+1) x [cz, cz+1) of the ground plane; heights are ignored. A
// position is valid on a free cell inside the map. The wall query walks the
// cells the segment crosses; paths are straight when the segment is free,
// otherwise an 8-connected A* (no corner cutting) thinned by line of sight.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <queue>
#include <stdexcept>
#include <string>
#include <vector>

#include "tessal/ai/world.hpp"

namespace tessal::ai::testing {

class FakeEntity : public AIEntity {
 public:
  FakeEntity(std::string name, Position position, std::vector<std::string> tags, AIMap* map = nullptr)
      : name(std::move(name)), pos(position), tags(std::move(tags)), map_(map) {}

  Position position() const override { return pos; }
  void set_position(const Position& p) override {
    pos = p;
    ++moves;
  }
  bool has_tag(std::string_view tag) const override {
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
  }
  AIMap* map() const override { return map_; }
  void set_map(AIMap* map) { map_ = map; }
  std::optional<double> rotation() const override { return facing; }

  bool can_take_damage() const override { return health.has_value(); }
  void take_damage(int amount) override {
    if (!health || *health <= 0) return;
    *health = std::max(0, *health - amount);
    damage_taken.push_back(amount);
  }

  std::optional<bool> move_towards(const Position& target, double speed) override {
    if (!self_mover) return std::nullopt;
    return self_mover(target, speed);
  }

  std::string name;
  Position pos;
  std::vector<std::string> tags;
  std::optional<double> facing;
  std::optional<int> health;  // set: the entity can take damage
  std::vector<int> damage_taken;
  std::function<bool(const Position&, double)> self_mover;
  int moves = 0;

 private:
  AIMap* map_;
};

// A map with no walls, no path finding of its own and every position valid:
// the abstract map as the AI sees it.
class OpenMap : public AIMap {
 public:
  void add(const EntityPtr& entity) { entities_.push_back(entity); }
  std::vector<EntityPtr> get_entities_by_tag(std::string_view tag) const override {
    std::vector<EntityPtr> out;
    for (const auto& e : entities_) {
      if (e->has_tag(tag)) out.push_back(e);
    }
    return out;
  }
  std::vector<Position> find_path(const Position&, const Position&) override {
    throw std::logic_error("find_path is not implemented by this map");
  }
  bool is_valid_position(const Position&) const override { return true; }

 protected:
  std::vector<EntityPtr> entities_;
};

class GridMap : public AIMap {
 public:
  GridMap(int width, int height)
      : width_(width), height_(height), blocked_(static_cast<std::size_t>(width) * height, 0) {}

  int width() const { return width_; }
  int height() const { return height_; }

  // Marks the cells [x0, x1] x [z0, z1] as wall.
  void add_wall(int x0, int z0, int x1, int z1) {
    for (int z = std::max(0, z0); z <= std::min(height_ - 1, z1); ++z) {
      for (int x = std::max(0, x0); x <= std::min(width_ - 1, x1); ++x) blocked_[index(x, z)] = 1;
    }
  }
  bool is_wall(int x, int z) const { return !inside(x, z) || blocked_[index(x, z)] != 0; }

  void add(const EntityPtr& entity) {
    entities_.push_back(entity);
    tags_stale_ = true;
  }

  std::vector<EntityPtr> get_entities_by_tag(std::string_view tag) const override {
    if (tags_stale_) rebuild_tags();
    auto it = by_tag_.find(tag);
    return it == by_tag_.end() ? std::vector<EntityPtr>{} : it->second;
  }

  bool has_wall_query() const override { return true; }

  bool has_direct_path(const Position& start, const Position& end) const override {
    ++wall_queries;
    return segment_clear(start.x, start.z, end.x, end.z);
  }

  std::vector<Position> find_path(const Position& start, const Position& end) override {
    ++path_requests;
    if (segment_clear(start.x, start.z, end.x, end.z)) return {start, end};
    const int sx = cell(start.x), sz = cell(start.z), gx = cell(end.x), gz = cell(end.z);
    if (is_wall(sx, sz) || is_wall(gx, gz)) return {};
    std::vector<int> cells = a_star(index(sx, sz), index(gx, gz));
    if (cells.empty()) return {};
    // start, the cell centres between, end; then thinned by line of sight.
    std::vector<Position> raw{start};
    for (std::size_t i = 1; i + 1 < cells.size(); ++i) {
      raw.push_back(Position{cells[i] % width_ + 0.5, start.y, cells[i] / width_ + 0.5});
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

  bool is_valid_position(const Position& p) const override {
    if (!std::isfinite(p.x) || !std::isfinite(p.z)) return false;
    return !is_wall(cell(p.x), cell(p.z));
  }

  mutable int wall_queries = 0;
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

  void rebuild_tags() const {
    by_tag_.clear();
    for (const auto& e : entities_) {
      const auto* fake = dynamic_cast<const FakeEntity*>(e.get());
      if (fake == nullptr) continue;
      for (const auto& tag : fake->tags) by_tag_[tag].push_back(e);
    }
    tags_stale_ = false;
  }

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

  std::vector<int> a_star(int start, int goal) {
    const std::size_t n = blocked_.size();
    if (stamp_.size() != n) {
      stamp_.assign(n, 0);
      g_.assign(n, 0.0);
      parent_.assign(n, -1);
      closed_.assign(n, 0);
    }
    ++epoch_;
    const int gx = goal % width_, gz = goal / width_;
    auto h = [&](int i) {
      const int ddx = std::abs(i % width_ - gx), ddz = std::abs(i / width_ - gz);
      // Octile distance, nudged up by a thousandth so that among equal
      // estimates the search prefers cells nearer the goal (far fewer
      // expansions in open rooms, paths at most 0.1% longer).
      return (std::max(ddx, ddz) + (std::sqrt(2.0) - 1.0) * std::min(ddx, ddz)) * 1.001;
    };
    using Item = std::pair<double, int>;
    std::priority_queue<Item, std::vector<Item>, std::greater<>> open;
    stamp_[start] = epoch_;
    g_[start] = 0.0;
    parent_[start] = -1;
    open.emplace(h(start), start);
    static constexpr int kDx[8] = {1, -1, 0, 0, 1, 1, -1, -1};
    static constexpr int kDz[8] = {0, 0, 1, -1, 1, -1, 1, -1};
    while (!open.empty()) {
      const int cur = open.top().second;
      open.pop();
      if (closed_[cur] == epoch_) continue;
      closed_[cur] = epoch_;
      if (cur == goal) break;
      const int x = cur % width_, z = cur / width_;
      for (int k = 0; k < 8; ++k) {
        const int nx = x + kDx[k], nz = z + kDz[k];
        if (is_wall(nx, nz)) continue;
        if (k >= 4 && (is_wall(nx, z) || is_wall(x, nz))) continue;  // no corner cutting
        const int ni = static_cast<int>(index(nx, nz));
        const double ng = g_[cur] + (k >= 4 ? std::sqrt(2.0) : 1.0);
        if (stamp_[ni] == epoch_ && (closed_[ni] == epoch_ || g_[ni] <= ng)) continue;
        stamp_[ni] = epoch_;
        g_[ni] = ng;
        parent_[ni] = cur;
        open.emplace(ng + h(ni), ni);
      }
    }
    if (closed_[goal] != epoch_) return {};
    std::vector<int> cells;
    for (int c = goal; c != -1; c = parent_[c]) cells.push_back(c);
    std::reverse(cells.begin(), cells.end());
    return cells;
  }

  int width_;
  int height_;
  std::vector<std::uint8_t> blocked_;
  std::vector<EntityPtr> entities_;
  mutable std::map<std::string, std::vector<EntityPtr>, std::less<>> by_tag_;
  mutable bool tags_stale_ = false;
  std::vector<std::uint32_t> stamp_, closed_;
  std::vector<double> g_;
  std::vector<int> parent_;
  std::uint32_t epoch_ = 0;
};

}  // namespace tessal::ai::testing
