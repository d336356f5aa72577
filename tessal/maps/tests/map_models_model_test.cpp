// Model test of the 1D and 3D maps: seeded random sequences of walls, doors,
// opening, closing, removal, moves, areas, clear and queries, run on the map
// and on a naive reference of flat lists (no index, no cache). The answers
// must agree exactly, the caches stay within their bound, and every wall and
// door on the map names its own record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <random>
#include <vector>

#include "tessal/maps/map1d.hpp"
#include "tessal/maps/map3d/map3d.hpp"

namespace tessal::maps {
namespace {

using Path = std::vector<Position>;

// Both references ask this first, since NaN passes range checks written as "outside if less or
// greater".
bool finite(const Position& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// ---- 3D reference ---------------------------------------------------------------

struct Ref3D {
  double width, height, depth;
  // The owner pointer serves as an identity to compare and is not dereferenced.
  struct Record {
    const Entity* owner;
    WallDef def;
  };
  // Kept in the map's order, because the records are compared index by index: adding and closing
  // append, opening erases.
  std::vector<Record> walls;
  std::vector<Area3D> areas;

  bool valid(const Position& p) const {
    if (!finite(p)) return false;
    if (p.x < 0 || p.x > width || p.y < 0 || p.y > height || p.z < 0 || p.z > depth) return false;
    for (const Record& r : walls) {
      // Uses the map's own slab test, so a mismatch points at which walls the map consulted, not
      // at the slab arithmetic.
      if (Map3D::check_wall_collision(p, r.def)) return false;
    }
    return true;
  }
  bool direct(const Position& a, const Position& b) const {
    const double dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    const double dist = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Returning early also avoids a division by zero below. Two points this close count as
    // connected even inside a wall.
    if (dist < 0.0001) return true;
    const Point3D dir{dx / dist, dy / dist, dz / dist};
    for (const Record& r : walls) {
      if (Map3D::ray_intersects_wall(a, dir, dist, r.def)) return false;
    }
    return true;
  }
  // Tries the straight line, then one or two waypoints. Neither the ends nor the waypoints are
  // checked against the world box; only walls between them matter.
  Path path(const Position& a, const Position& b) const {
    if (!finite(a) || !finite(b)) return {};
    if (direct(a, b)) return {a, b};
    std::vector<Position> cands;
    for (const Area3D& area : areas) {
      const Bounds3D& k = area.bounds;
      // The order of the corners matters: x changes fastest, then y, then z. The first fitting
      // pair wins, so another order could give a different, equally valid path and fail the exact
      // comparison.
      for (double z : {k.min_z, k.max_z}) {
        for (double y : {k.min_y, k.max_y}) {
          for (double x : {k.min_x, k.max_x}) cands.push_back({x, y, z});
        }
      }
    }
    // The midpoint is tried at the mean height, at the start's height and at the end's. When both
    // ends have the same y, the three coincide.
    const double mx = (a.x + b.x) / 2, my = (a.y + b.y) / 2, mz = (a.z + b.z) / 2;
    cands.push_back({mx, my, mz});
    cands.push_back({mx, a.y, mz});
    cands.push_back({mx, b.y, mz});
    std::vector<Position> from, to;
    for (const Position& w : cands) {
      if (direct(a, w)) from.push_back(w);
    }
    for (const Position& w : cands) {
      if (direct(w, b)) to.push_back(w);
    }
    // The first hit is returned, not the shortest. If u alone would do but an earlier v is also
    // reachable from u, the result has four points, not three.
    for (const Position& u : from) {
      for (const Position& v : to) {
        if (u == v) return {a, u, b};
        if (direct(u, v)) return {a, u, v, b};
      }
    }
    return {};
  }
  std::optional<Position> nearest(const Position& p) const {
    if (!finite(p)) return std::nullopt;
    if (valid(p)) return p;
    // Keeps the point 0.5 off both faces, or at the centre when the extent is below 1. With height
    // 6, y = -1 becomes 0.5 and y = 7 becomes 5.5.
    auto clamp = [](double v, double e) {
      const double m = std::min(0.5, e / 2);
      return std::max(m, std::min(v, e - m));
    };
    const double x = clamp(p.x, width), y = clamp(p.y, height), z = clamp(p.z, depth);
    // Searches shells around the clamped point: 5 radii, 5 pitches from straight down to straight
    // up, 8 headings, so 200 candidates at most. The first valid one wins, so the loop order and
    // the exact arithmetic are part of the expected answer.
    for (double r : {0.5, 1.0, 2.0, 4.0, 8.0}) {
      for (int v = -2; v <= 2; ++v) {
        const double phi = v * std::numbers::pi / 4.0;
        for (int h = 0; h < 8; ++h) {
          const double theta = h * std::numbers::pi / 4.0;
          const Position c{x + r * std::cos(phi) * std::cos(theta), y + r * std::sin(phi),
                           z + r * std::cos(phi) * std::sin(theta)};
          if (valid(c)) return c;
        }
      }
    }
    return std::nullopt;
  }
};

// Works out a wall's record separately from add_wall. The y of both ends is ignored for the box,
// which runs from 0 to h. From (0, 1, 0) to (3, 2, 4) the length is 5, the normal (-0.8, 0, 0.6)
// and the box (0, 0, 0) to (3, h, 4).
WallDef reference_wall_def(const std::shared_ptr<Wall>& wall, const Position& s, const Position& e, double h) {
  const double dx = e.x - s.x, dz = e.z - s.z;
  const double len = std::sqrt(dx * dx + dz * dz);
  const Normal n = len > 0.0001 ? Normal{-dz / len, 0, dx / len} : Normal{1, 0, 0};
  return WallDef{wall, n, s, {std::min(s.x, e.x), 0, std::min(s.z, e.z)}, {std::max(s.x, e.x), h, std::max(s.z, e.z)}};
}

// Two expired entities would both lock to null and compare equal. The model keeps its walls and
// doors in vectors, so the owners stay alive.
bool same_def(const WallDef& a, const WallDef& b) {
  return a.entity.lock() == b.entity.lock() && a.normal == b.normal && a.point == b.point &&
         a.min_bounds == b.min_bounds && a.max_bounds == b.max_bounds;
}

// Several sequences per test process: each process costs a sanitizer start-up.
constexpr int kSequencesPerTest = 5;

// Each step draws one operation, applies it to the map and to the reference, then compares the
// records. It returns void because the fatal assertions leave the function with a plain return.
void run_3d_model(unsigned seed) {
  std::mt19937 rng(seed);
  // The standard leaves the algorithms of these distributions to the library, so a seed repeats
  // its sequence only with the same standard library.
  auto uni = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  // A small world and a pool of points, so that requests repeat and hit the cache.
  Map3D map("model", 20, 6, 20, static_cast<int>(pick(6)));
  Ref3D ref{20, 6, 20, {}, {}};
  std::vector<Position> pool;
  for (int i = 0; i < 14; ++i) pool.push_back({uni(-1, 21), uni(0, 6), uni(-1, 21)});
  // One request in three is a fresh point, the others come from the pool. Both reach outside the
  // world, so refused positions are covered as well.
  auto point = [&]() { return pick(3) == 0 ? Position{uni(-2, 22), uni(-1, 7), uni(-2, 22)} : pool[pick(pool.size())]; };

  std::vector<std::shared_ptr<Wall>> walls;
  struct DoorState {
    std::shared_ptr<Door3D> door;
    // Turns false when the door is removed from the map. From then on opening and closing it must
    // leave the records alone.
    bool hooked = true;
  };
  std::vector<DoorState> doors;
  std::vector<std::shared_ptr<Entity>> things;

  for (int step = 0; step < 250; ++step) {
    // Values 11 to 13 match no branch and go to the queries. So do operations whose condition
    // fails, such as opening a door before one exists.
    const std::size_t op = pick(14);
    if (op == 0) {
      const Position s{uni(-2, 22), uni(0, 3), uni(-2, 22)};
      // One wall in four keeps its start's x and so runs exactly along z.
      const Position e = pick(4) == 0 ? Position{s.x, s.y, uni(-2, 22)} : Position{uni(-2, 22), uni(0, 3), uni(-2, 22)};
      const double h = uni(0.5, 7);
      auto wall = map.add_wall(s, e, h);
      walls.push_back(wall);
      ref.walls.push_back({wall.get(), reference_wall_def(wall, s, e, h)});
    } else if (op == 1) {
      const double rot = pick(2) == 0 ? 90.0 * static_cast<double>(pick(4)) : uni(0, 360);
      auto door = map.add_door({uni(0, 20), uni(0, 2), uni(0, 20)}, uni(0.5, 4), uni(1, 5), rot);
      doors.push_back({door});
      // A door's record is taken from the door itself, so for doors the model checks presence and
      // order, not the geometry.
      ref.walls.push_back({door.get(), door->get_wall_definition()});
    } else if ((op == 2 || op == 3) && !doors.empty()) {
      DoorState& d = doors[pick(doors.size())];
      // Read before the call, which changes it. Opening an open door must leave the records as
      // they are.
      const bool was_closed = !d.door->is_open;
      d.door->open();
      if (d.hooked && was_closed) {
        // Erases by owner, not by index. After a clear the door has no record, and then nothing is
        // erased.
        std::erase_if(ref.walls, [&](const Ref3D::Record& r) { return r.owner == d.door.get(); });
      }
    } else if ((op == 4 || op == 5) && !doors.empty()) {
      DoorState& d = doors[pick(doors.size())];
      const bool was_open = d.door->is_open;
      d.door->close();
      // The definition is read after closing, so a door moved while open gets its record at the
      // new place.
      if (d.hooked && was_open) ref.walls.push_back({d.door.get(), d.door->get_wall_definition()});
    } else if (op == 6) {
      const std::size_t kind = pick(3);
      if (kind == 0 && !doors.empty()) {
        DoorState& d = doors[pick(doors.size())];
        map.remove_entity(*d.door);
        // The reference keeps the record, since a removed door goes on blocking. The wall branch
        // below leaves its list alone for the same reason.
        d.hooked = false;
      } else if (kind == 1 && !walls.empty()) {
        map.remove_entity(*walls[pick(walls.size())]);
      } else if (!things.empty()) {
        map.remove_entity(*things[pick(things.size())]);
      }
    } else if (op == 7) {
      if (!doors.empty() && pick(2) == 0) {
        // Moving a closed door does not move its record, so the reference stays as it is. The door
        // may also have left the map already.
        map.update_entity_position(doors[pick(doors.size())].door, {uni(0, 20), uni(0, 2), uni(0, 20)});
      } else if (!things.empty()) {
        map.update_entity_position(things[pick(things.size())], {uni(-5, 25), uni(-1, 7), uni(-5, 25)});
      }
    } else if (op == 8) {
      auto e = std::make_shared<Entity>("thing", Position{uni(0, 20), uni(0, 6), uni(0, 20)});
      if (pick(2) == 0) e->size = uni(0, 3);
      map.add_entity(e);
      things.push_back(e);
    } else if (op == 9 && ref.areas.size() < 4) {
      const double x0 = uni(-2, 22), y0 = uni(0, 6), z0 = uni(-2, 22);
      // One area in six has its maximum x below its minimum. Its corners must still be tried in
      // the order given.
      const double x1 = pick(6) == 0 ? x0 - 1 : uni(x0, 22), y1 = uni(y0, 8), z1 = uni(z0, 22);
      map.define_area("a", x0, y0, z0, x1, y1, z1);
      ref.areas.push_back(Area3D{"a", {x0, y0, z0, x1, y1, z1}});
    } else if (op == 10 && pick(8) == 0) {
      map.clear();
      // Only the walls go; the areas stay and still supply waypoints.
      ref.walls.clear();
    } else {
      for (int q = 0; q < 4; ++q) {
        const Position p = point();
        ASSERT_EQ(map.is_valid_position(p), ref.valid(p)) << "step " << step;
        const Position a = point(), b = point();
        // Pool points repeat, so some answers come from the cache. A cached path that outlived a
        // wall change would differ from the reference here.
        ASSERT_EQ(map.find_path(a, b), ref.path(a, b)) << "step " << step;
      }
      const Position p = point();
      ASSERT_EQ(map.get_nearest_valid_position(p), ref.nearest(p)) << "step " << step;
    }

    // The records agree in order, and every wall and door on the map names its own.
    const auto real = map.walls();
    // The sizes must agree first, as the loop below indexes the reference by the map's count.
    ASSERT_EQ(real.size(), ref.walls.size()) << "step " << step;
    for (std::size_t i = 0; i < real.size(); ++i) ASSERT_TRUE(same_def(real[i], ref.walls[i].def)) << i;
    auto has_record = [&](const Entity* e) {
      return std::any_of(ref.walls.begin(), ref.walls.end(), [&](const Ref3D::Record& r) { return r.owner == e; });
    };
    for (const auto& w : walls) {
      // Skips owners that left the map or have no record, after a clear or while a door is open:
      // their wall_index may be stale.
      if (w->map != &map || !has_record(w.get())) continue;
      // A negative index turns into a huge one in the cast, and at() then throws instead of
      // reading out of bounds.
      ASSERT_EQ(real.at(static_cast<std::size_t>(w->wall_index)).entity.lock(), w);
    }
    for (const DoorState& d : doors) {
      if (d.door->map != &map || !has_record(d.door.get())) continue;
      ASSERT_EQ(real.at(static_cast<std::size_t>(d.door->wall_index)).entity.lock(), d.door);
    }
    ASSERT_LE(map.path_cache().size(), PathCache::kDefaultCapacity);
  }
}

class Map3DModel : public ::testing::TestWithParam<int> {};

TEST_P(Map3DModel, AgreesWithTheFlatReference) {
  for (int k = 0; k < kSequencesPerTest; ++k) {
    // Gives each run its own seed: parameters 0 to 7 with k from 0 to 4 cover 0 to 39. Parameter 3
    // with k = 2 is seed 17.
    const auto seed = static_cast<unsigned>(GetParam() * kSequencesPerTest + k);
    SCOPED_TRACE(seed);
    run_3d_model(seed);
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, Map3DModel, ::testing::Range(0, 8));

// ---- 1D reference ---------------------------------------------------------------

struct Ref1D {
  double length;
  struct Interval {
    const Door* owner;  // null for walls
    double a, b;
  };
  std::vector<Interval> list;

  // Both ends belong to the interval, so a point exactly on an edge is blocked.
  bool held(double x) const {
    for (const Interval& i : list) {
      if (i.a <= x && x <= i.b) return true;
    }
    return false;
  }
  bool valid(const Position& p) const { return finite(p) && p.x >= 0 && p.x <= length && !held(p.x); }
  Path path(const Position& s, const Position& e) const {
    // Gives up on spans above one million, which also limits the number of 5-unit steps below.
    if (!finite(s) || !finite(e) || std::fabs(e.x - s.x) > 1e6) return {};
    const double lo = std::min(s.x, e.x), hi = std::max(s.x, e.x);
    for (const Interval& i : list) {
      // Touching is enough to block: an interval that ends exactly at lo leaves no path.
      if (i.b >= lo && i.a <= hi) return {};
    }
    Path out;
    // From 0 to 12 the points are 0, 5, 10, 12; from 0 to 10 the end comes twice: 0, 5, 10, 10.
    // With equal x the step is -5, the loop runs once, and the result is start and end.
    const double step = e.x > s.x ? 5.0 : -5.0;
    for (double c = s.x; step > 0 ? c <= e.x : c >= e.x; c += step) out.push_back({c, s.y, s.z});
    out.push_back(e);
    return out;
  }
  // Steps off every interval holding x until free: (last edge, landing).
  std::pair<double, double> off(double x, int dir) const {
    double edge = x;
    // Repeats because a landing may fall into the next interval. With [2, 4] and [4.05, 6], going
    // up from 3 lands at 4.1, which is held, and then at 6.1; the result is (6, 6.1).
    for (;;) {
      bool any = false;
      for (const Interval& i : list) {
        if (i.a <= x && x <= i.b) {
          any = true;
          edge = dir < 0 ? std::min(edge, i.a) : std::max(edge, i.b);
        }
      }
      if (!any) return {edge, x};
      x = dir < 0 ? edge - 0.1 : edge + 0.1;
    }
  }
  std::optional<Position> nearest(const Position& p) const {
    if (!finite(p)) return std::nullopt;
    if (valid(p)) return p;
    const double x = std::max(0.0, std::min(p.x, length));
    if (!held(x)) return Position{x, p.y, p.z};
    const auto [le, ll] = off(x, -1);
    const auto [ue, ul] = off(x, +1);
    const double below = std::max(0.0, ll), above = std::min(length, ul);
    // Pulling a landing back into the world can put it on x itself or inside an interval again, so
    // both are checked.
    const bool bok = below < x && !held(below), aok = above > x && !held(above);
    // Compares the distances to the edges, not to the landings, and a tie goes up: from 5 in [4,
    // 6] the answer is 6.1.
    if (bok && aok) return Position{x - le < ue - x ? below : above, p.y, p.z};
    if (bok) return Position{below, p.y, p.z};
    if (aok) return Position{above, p.y, p.z};
    return std::nullopt;
  }
};

void run_1d_model(unsigned seed) {
  std::mt19937 rng(seed);
  auto uni = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  Map1D map("model", 100, 10);
  Ref1D ref{100, {}};
  std::vector<Position> pool;
  for (int i = 0; i < 12; ++i) pool.push_back({uni(-5, 105), uni(-1, 1), uni(-1, 1)});
  // Pool points carry their own y and z, so the answers also show whether these are passed
  // through.
  auto point = [&]() { return pick(3) == 0 ? Position{uni(-10, 110), 0, 0} : pool[pick(pool.size())]; };
  struct DoorState {
    std::shared_ptr<Door> door;
    bool hooked = true;
  };
  std::vector<DoorState> doors;
  std::vector<std::shared_ptr<Wall>> walls;

  for (int step = 0; step < 300; ++step) {
    const std::size_t op = pick(10);
    if (op == 0) {
      const double a = uni(-5, 105), b = a + uni(-6, 6);
      walls.push_back(map.add_wall({a, 0, 0}, {b, 0, 0}));
      // The second end may lie below the first, so the ends are sorted here; held() relies on a <=
      // b.
      ref.list.push_back({nullptr, std::min(a, b), std::max(a, b)});
    } else if (op == 1) {
      const double x = uni(0, 100), w = uni(0, 5);
      auto door = map.add_door({x, 0, 0}, w);
      doors.push_back({door});
      ref.list.push_back({door.get(), x - w / 2, x + w / 2});
    } else if (op == 2 && !doors.empty()) {
      DoorState& d = doors[pick(doors.size())];
      const bool was_closed = !d.door->is_open;
      d.door->open();
      if (d.hooked && was_closed) {
        std::erase_if(ref.list, [&](const Ref1D::Interval& i) { return i.owner == d.door.get(); });
      }
    } else if (op == 3 && !doors.empty()) {
      DoorState& d = doors[pick(doors.size())];
      const bool was_open = d.door->is_open;
      // Set directly on the door, without telling the map. Closing must therefore read the
      // position again, as the interval pushed below does.
      if (was_open && pick(2) == 0) d.door->position.x = uni(0, 100);  // moved while open
      d.door->close();
      if (d.hooked && was_open) {
        const double h = d.door->width / 2;
        ref.list.push_back({d.door.get(), d.door->position.x - h, d.door->position.x + h});
      }
    } else if (op == 4 && !doors.empty() && pick(3) == 0) {
      DoorState& d = doors[pick(doors.size())];
      map.remove_entity(*d.door);
      if (d.hooked) {
        // Its interval stays, as a wall's would, and no door owns it any more.
        for (auto& i : ref.list) {
          if (i.owner == d.door.get()) i.owner = nullptr;
        }
      }
      d.hooked = false;
    } else if (op == 5 && !walls.empty()) {
      map.remove_entity(*walls[pick(walls.size())]);
    } else if (op == 6 && pick(4) == 0) {
      // The reference does nothing here: this call must not change the obstacles or the answers.
      map.clear_obstacle_cache();
    } else {
      for (int q = 0; q < 4; ++q) {
        const Position p = point();
        ASSERT_EQ(map.is_valid_position(p), ref.valid(p)) << "step " << step;
        const Position a = point(), b = point();
        ASSERT_EQ(map.find_path(a, b), ref.path(a, b)) << "step " << step;
      }
      const Position p = point();
      ASSERT_EQ(map.get_nearest_valid_position(p), ref.nearest(p)) << "step " << step;
    }

    const auto real = map.obstacles();
    ASSERT_EQ(real.size(), ref.list.size()) << "step " << step;
    for (std::size_t i = 0; i < real.size(); ++i) {
      ASSERT_EQ(real[i], (Map1D::Obstacle{ref.list[i].a, ref.list[i].b})) << "step " << step;
    }
    for (const DoorState& d : doors) {
      if (!d.hooked) continue;
      // An open door has no interval, so -1 is expected; a closed one expects its place in the
      // list, which shifts when an earlier door opens.
      int expected = -1;
      for (std::size_t i = 0; i < ref.list.size(); ++i) {
        if (ref.list[i].owner == d.door.get()) expected = static_cast<int>(i);
      }
      ASSERT_EQ(map.obstacle_index(*d.door), expected) << "step " << step;
    }
    ASSERT_LE(map.path_cache().size(), PathCache::kDefaultCapacity);
  }
}

class Map1DModel : public ::testing::TestWithParam<int> {};

TEST_P(Map1DModel, AgreesWithTheFlatReference) {
  for (int k = 0; k < kSequencesPerTest; ++k) {
    const auto seed = static_cast<unsigned>(GetParam() * kSequencesPerTest + k);
    SCOPED_TRACE(seed);
    run_1d_model(seed);
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, Map1DModel, ::testing::Range(0, 8));

}  // namespace
}  // namespace tessal::maps
