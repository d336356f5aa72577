// The wall grid behind Map3D's position test: every wall whose slab holds a
// point is listed in that point's cell, whatever the wall's direction, length
// or reach past the world, on cell borders, while the grid grows and after
// walls leave it.
#include "tessal/maps/map3d/wall_grid.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <set>
#include <vector>

#include "tessal/maps/map3d/map3d.hpp"

namespace tessal::maps {
namespace {

struct Placed {
  Position start, end;
  WallDef def;
};

std::set<WallGrid::Handle> near(const WallGrid& grid, const Position& p) {
  std::set<WallGrid::Handle> out;
  grid.any_near(p.x, p.z, [&](WallGrid::Handle h) {
    EXPECT_TRUE(out.insert(h).second) << "listed twice: " << h;
    return false;
  });
  return out;
}

// Points in and around the wall's slab, some of them moved onto the nearest
// cell border along x or z.
std::vector<Position> probes(const Placed& w, double edge, double width, double depth, std::mt19937& rng) {
  std::uniform_real_distribution<double> along(-0.05, 1.05), across(-0.55, 0.55), height(0.0, 2.5);
  std::vector<Position> out;
  for (int i = 0; i < 40; ++i) {
    const double t = along(rng), d = across(rng);
    Position p{w.start.x + t * (w.end.x - w.start.x) + d * w.def.normal.x, height(rng),
               w.start.z + t * (w.end.z - w.start.z) + d * w.def.normal.z};
    if (i % 4 == 1) p.x = std::round(p.x / edge) * edge;
    if (i % 4 == 2) p.z = std::round(p.z / edge) * edge;
    p.x = std::clamp(p.x, 0.0, width);
    p.z = std::clamp(p.z, 0.0, depth);
    out.push_back(p);
  }
  return out;
}

// Walls of every direction (the axes and the diagonals among them), from a
// point to far past the world, and doors, on worlds from narrower than a
// cell's minimum to wide and shallow.
TEST(WallGrid, ListsEveryWallThatCanBlockAPoint) {
  struct World {
    double width, depth;
  };
  for (const World world : {World{200, 200}, World{37.5, 3}, World{0.6, 0.6}, World{5000, 40}}) {
    SCOPED_TRACE(::testing::Message() << world.width << " x " << world.depth);
    Map3D map("grid", world.width, 10, world.depth);
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> u01(0.0, 1.0);
    std::vector<Placed> walls;
    for (int i = 0; i < 120; ++i) {
      const Position s{u01(rng) * world.width, 0, u01(rng) * world.depth};
      const double angle = i % 3 == 0 ? (i / 3 % 8) * std::numbers::pi / 4 : u01(rng) * 2 * std::numbers::pi;
      const double lengths[] = {0.0, 1e-5, 0.3, 3.0, 40.0, 2e9};
      const double len = lengths[i % 6] * (i % 6 == 5 ? 1.0 : 1.0 + u01(rng));
      const Position e{s.x + len * std::cos(angle), 0, s.z + len * std::sin(angle)};
      if (i % 10 == 9) {
        const auto door = map.add_door(s, len > 1e6 ? 50.0 : len, 2.0, angle * 180 / std::numbers::pi);
        const double half = door->width / 2;
        const double r = door->rotation * std::numbers::pi / 180;
        walls.push_back({{s.x - half * std::cos(r), 0, s.z - half * std::sin(r)},
                         {s.x + half * std::cos(r), 0, s.z + half * std::sin(r)},
                         map.walls().back()});
      } else {
        const Position far_end{std::clamp(e.x, -1e9, 1e9), 0, std::clamp(e.z, -1e9, 1e9)};
        map.add_wall(s, far_end, 2.0);
        walls.push_back({s, far_end, map.walls().back()});
      }
    }
    WallGrid grid(world.width, world.depth);
    for (std::size_t i = 0; i < walls.size(); ++i) grid.insert(i + 1, walls[i].def);
    const double edge = std::max(world.width, world.depth) / grid.cells_per_axis();
    const std::vector<WallDef> records = map.walls();
    for (const Placed& w : walls) {
      for (const Position& p : probes(w, edge, world.width, world.depth, rng)) {
        const auto listed = near(grid, p);
        bool blocked = false;
        for (std::size_t i = 0; i < walls.size(); ++i) {
          if (!Map3D::check_wall_collision(p, walls[i].def)) continue;
          blocked = true;
          ASSERT_TRUE(listed.contains(i + 1)) << "wall " << i << " blocks " << p.x << " " << p.y << " " << p.z;
        }
        // The map reads the same kind of grid for its own records.
        const bool scan_blocked = std::any_of(records.begin(), records.end(), [&](const WallDef& d) {
          return Map3D::check_wall_collision(p, d);
        });
        ASSERT_EQ(blocked, scan_blocked);
        ASSERT_EQ(map.is_valid_position(p), !scan_blocked) << p.x << " " << p.y << " " << p.z;
      }
    }
  }
}

// A wall that does not stand upright (the map never makes one) is still
// found: by its box when that is small, else from the side list.
TEST(WallGrid, FindsWallsThatDoNotStandUpright) {
  WallGrid grid(100, 100);
  const double s = std::sqrt(0.5);
  const WallDef small{{}, {0, s, s}, {10, 1, 10}, {8, 0, 9}, {12, 2, 11}};
  const WallDef large{{}, {s, s, 0}, {50, 1, 50}, {0, 0, 0}, {100, 2, 100}};
  grid.insert(1, small);
  grid.insert(2, large);
  for (const Position& p : {Position{10, 1, 10.3}, Position{8.2, 1.2, 9.6}}) {
    ASSERT_TRUE(Map3D::check_wall_collision(p, small));
    EXPECT_TRUE(near(grid, p).contains(1)) << p.x << " " << p.z;
  }
  for (const Position& p : {Position{50.2, 1, 5}, Position{49.9, 1, 95}, Position{49.5, 1.6, 50}}) {
    ASSERT_TRUE(Map3D::check_wall_collision(p, large)) << p.x << " " << p.z;
    EXPECT_TRUE(near(grid, p).contains(2)) << p.x << " " << p.z;
  }
}

// A wall beyond the world's ground is listed only in the cells its band
// reaches into: none when it stays further off than half a thickness, the
// border cells beside it when it comes closer.
TEST(WallGrid, AWallOutsideTheWorldIsListedOnlyWhereItReachesIn) {
  struct Case {
    const char* what;
    Position start, end;
    bool reaches_in;
    Position blocked;  // a point in the world it blocks, when it reaches in
  };
  const double s = std::sqrt(0.5);
  for (const Case& c : {
           Case{"below, along x", {-50, 0, -5}, {50, 0, -5}, false, {}},
           Case{"left, along z", {-3, 0, 2}, {-3, 0, 8}, false, {}},
           Case{"right, along z", {12, 0, -20}, {12, 0, 30}, false, {}},
           Case{"above, diagonal", {-5, 0, 12}, {20, 0, 14}, false, {}},
           Case{"past a corner", {-8, 0, -2}, {-2, 0, -8}, false, {}},
           Case{"just left", {-0.25, 0, 2}, {-0.25, 0, 8}, true, {0.125, 1, 5}},
           Case{"just past the far side", {3, 0, 10.25}, {9, 0, 10.25}, true, {6, 1, 9.875}},
       }) {
    Map3D map("outside", 10, 10, 10);
    map.add_wall(c.start, c.end, 2.0);
    const WallDef wall = map.walls().back();
    WallGrid grid(10, 10);
    grid.insert(1, wall);
    if (!c.reaches_in) {
      EXPECT_EQ(grid.listed(), 0u) << c.what;
      continue;
    }
    EXPECT_GT(grid.listed(), 0u) << c.what;
    ASSERT_TRUE(Map3D::check_wall_collision(c.blocked, wall)) << c.what;
    EXPECT_TRUE(near(grid, c.blocked).contains(1)) << c.what;
    EXPECT_FALSE(map.is_valid_position(c.blocked)) << c.what;
  }
  // One that does not stand upright, its box wholly beside the world.
  WallGrid grid(10, 10);
  grid.insert(1, WallDef{{}, {0, s, s}, {-5, 1, 5}, {-7, 0, 4}, {-3, 2, 6}});
  EXPECT_EQ(grid.listed(), 0u) << "tilted, left";
}

// Walls arrive one by one (the grid regrows several times on the way) and
// leave again: a wall that left is never listed, and none is left behind.
TEST(WallGrid, StaysExactWhileGrowingAndEmptying) {
  Map3D map("grid", 300, 10, 300);
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> ground(0, 300), len(1, 40), angle(0, 2 * std::numbers::pi);
  std::vector<Placed> walls;
  WallGrid grid(300, 300);
  std::vector<int> sizes;
  auto check = [&](const std::vector<bool>& present) {
    for (int k = 0; k < 200; ++k) {
      const Position p{ground(rng), 1, ground(rng)};
      const auto listed = near(grid, p);
      for (std::size_t i = 0; i < walls.size(); ++i) {
        if (!present[i]) {
          ASSERT_FALSE(listed.contains(i + 1)) << "removed wall " << i << " still listed";
        } else if (Map3D::check_wall_collision(p, walls[i].def)) {
          ASSERT_TRUE(listed.contains(i + 1)) << "wall " << i;
        }
      }
    }
  };
  std::vector<bool> present;
  for (int i = 0; i < 400; ++i) {
    const Position s{ground(rng), 0, ground(rng)};
    const double l = len(rng), a = angle(rng);
    const Position e{s.x + l * std::cos(a), 0, s.z + l * std::sin(a)};
    map.add_wall(s, e, 2.0);
    walls.push_back({s, e, map.walls().back()});
    grid.insert(static_cast<WallGrid::Handle>(i + 1), walls.back().def);
    present.push_back(true);
    if (sizes.empty() || sizes.back() != grid.cells_per_axis()) sizes.push_back(grid.cells_per_axis());
    if (i % 50 == 0) check(present);
  }
  EXPECT_GT(sizes.size(), 3u);  // the grid did regrow on the way
  for (std::size_t i = 0; i < walls.size(); i += 2) {
    ASSERT_TRUE(grid.remove(i + 1));
    present[i] = false;
  }
  EXPECT_FALSE(grid.remove(1));
  check(present);
  for (std::size_t i = 1; i < walls.size(); i += 2) ASSERT_TRUE(grid.remove(i + 1));
  EXPECT_EQ(grid.size(), 0u);
  EXPECT_EQ(grid.listed(), 0u);
}

}  // namespace
}  // namespace tessal::maps
