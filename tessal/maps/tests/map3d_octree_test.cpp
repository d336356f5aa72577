// SpatialOctree and Area3D: placement at the deepest containing node, queries
// that list each item once, removal and moves that touch one item, bounded
// node counts; area containment.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>

#include "tessal/maps/map3d/area3d.hpp"
#include "tessal/maps/map3d/spatial_octree.hpp"

namespace tessal::maps {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
using Tree = SpatialOctree<int>;

const Bounds3D kRoot{0, 0, 0, 8, 8, 8};
const Bounds3D kAll{-1e9, -1e9, -1e9, 1e9, 1e9, 1e9};

Bounds3D cube(double x, double y, double z, double half) {
  return {x - half, y - half, z - half, x + half, y + half, z + half};
}

TEST(SpatialOctree, LimitsAreChecked) {
  EXPECT_THROW(Tree(kRoot, -1), std::invalid_argument);
  EXPECT_THROW(Tree(kRoot, 17), std::invalid_argument);
  EXPECT_THROW(Tree(kRoot, 5, -1), std::invalid_argument);
  EXPECT_NO_THROW(Tree(kRoot, 16, 0));
}

TEST(SpatialOctree, BoxesTouchingTheRootAndBoxesOutsideIt) {
  Tree tree(kRoot);
  tree.insert(1, {8, 2, 2, 9, 3, 3});      // touches a face
  tree.insert(2, {8, 8, 8, 9, 9, 9});      // touches a corner
  tree.insert(3, {20, 20, 20, 21, 21, 21});  // wholly outside: kept, not dropped
  EXPECT_EQ(tree.size(), 3u);
  EXPECT_THAT(tree.query({8, 0, 0, 8, 8, 8}), UnorderedElementsAre(1, 2));
  // A query that misses the root still finds what lies outside it.
  EXPECT_THAT(tree.query({20.5, 20.5, 20.5, 30, 30, 30}), ElementsAre(3));
  EXPECT_TRUE(tree.query({30, 30, 30, 31, 31, 31}).empty());
}

TEST(SpatialOctree, TheEleventhInsertDividesAndItemsMoveDown) {
  Tree tree(kRoot);
  for (int i = 0; i < 10; ++i) tree.insert(i, cube(1, 1, 1, 0.5));
  EXPECT_FALSE(tree.is_divided());
  EXPECT_EQ(tree.depth_of(0), 0);
  tree.insert(10, cube(7, 7, 7, 0.5));
  EXPECT_TRUE(tree.is_divided());
  // Every item went down to the deepest node that wholly holds it.
  EXPECT_EQ(tree.depth_of(10), 1);
  EXPECT_GE(tree.depth_of(0), 1);
  const auto all = tree.query(kRoot);
  EXPECT_EQ(all.size(), 11u);
  EXPECT_EQ(std::set<int>(all.begin(), all.end()).size(), 11u);
}

// A straddler is kept once, not copied into every child it touches and listed once per copy.
TEST(SpatialOctree, AStraddlerIsStoredAndListedOnce) {
  Tree tree(kRoot);
  for (int i = 0; i < 10; ++i) tree.insert(i, cube(1, 1, 1, 0.25));
  tree.insert(100, {4, 4, 4, 4, 4, 4});  // the point at the root's centre
  tree.insert(101, {4, 1, 1, 4, 1, 1});  // on the x mid-plane
  tree.insert(102, {0, 0, 0, 8, 1.5, 8});  // a long flat box
  EXPECT_EQ(tree.query(kRoot).size(), 13u);
  EXPECT_THAT(tree.query({3.9, 3.9, 3.9, 4.1, 4.1, 4.1}), ElementsAre(100));
  EXPECT_THAT(tree.query({4, 1, 1, 4, 1, 1}), UnorderedElementsAre(101, 102));
  EXPECT_EQ(tree.depth_of(102), 0);
}

TEST(SpatialOctree, DepthAndCapacityLimits) {
  Tree flat(kRoot, 0);
  for (int i = 0; i < 50; ++i) flat.insert(i, cube(1 + i % 6, 1, 1, 0.1));
  EXPECT_FALSE(flat.is_divided());
  EXPECT_EQ(flat.node_count(), 1u);
  EXPECT_EQ(flat.query(kRoot).size(), 50u);

  // With capacity 0 every insert divides down to where its box fits.
  Tree eager(kRoot, 3, 0);
  eager.insert(1, cube(0.5, 0.5, 0.5, 0.1));
  EXPECT_EQ(eager.depth_of(1), 3);
  eager.insert(2, {3.9, 0, 0, 4.1, 0.1, 0.1});  // straddles x = 4
  EXPECT_EQ(eager.depth_of(2), 0);
  EXPECT_THAT(eager.query(kRoot), UnorderedElementsAre(1, 2));
}

TEST(SpatialOctree, RaysQueryTheBoxAroundTheSegment) {
  Tree tree(kRoot);
  tree.insert(1, cube(2, 2, 2, 0.5));
  tree.insert(2, cube(6, 2, 2, 0.5));
  EXPECT_THAT(tree.query_ray({0, 2, 2}, {1, 0, 0}, 3), ElementsAre(1));
  EXPECT_THAT(tree.query_ray({3, 2, 2}, {-1, 0, 0}, 3), ElementsAre(1));  // reversed segment
  EXPECT_THAT(tree.query_ray({6, 2, 2}, {1, 0, 0}, 0), ElementsAre(2));   // a point
  EXPECT_TRUE(tree.query_ray({4, 2, 2}, {0, 1, 0}, 3).empty());
}

TEST(SpatialOctree, ClearKeepsBoundsAndLimits) {
  Tree tree(kRoot, 4, 10);
  for (int i = 0; i < 40; ++i) tree.insert(i, cube(1 + i % 6, 1, 1, 0.1));
  ASSERT_TRUE(tree.is_divided());
  tree.clear();
  EXPECT_FALSE(tree.is_divided());
  EXPECT_EQ(tree.size(), 0u);
  EXPECT_EQ(tree.bounds(), kRoot);
  EXPECT_EQ(tree.max_depth(), 4);
  EXPECT_EQ(tree.max_objects(), 10);
  for (int i = 0; i < 10; ++i) tree.insert(i, cube(1, 1, 1, 0.1));
  EXPECT_FALSE(tree.is_divided());
}

TEST(SpatialOctree, RemoveAndMoveTouchOneItemAndNodesAreGivenBack) {
  Tree tree({0, 0, 0, 100, 100, 100}, 8, 2);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> pos(0, 100);
  for (int i = 0; i < 500; ++i) tree.insert(i, cube(pos(rng), pos(rng), pos(rng), 0.5));
  EXPECT_GT(tree.node_count(), 100u);
  const Bounds3D before = *tree.box_of(7);
  tree.insert(7, cube(50, 50, 50, 0.1));  // a move
  EXPECT_EQ(tree.size(), 500u);
  EXPECT_EQ(*tree.box_of(7), cube(50, 50, 50, 0.1));
  EXPECT_NE(before, *tree.box_of(7));
  EXPECT_TRUE(tree.remove(3));
  EXPECT_FALSE(tree.remove(3));
  EXPECT_FALSE(tree.contains(3));
  for (int round = 0; round < 20; ++round) {
    for (int i = 0; i < 500; ++i) tree.insert(i, cube(pos(rng), pos(rng), pos(rng), 0.5));
  }
  for (int i = 0; i < 500; ++i) tree.remove(i);
  EXPECT_EQ(tree.size(), 0u);
  EXPECT_EQ(tree.node_count(), 1u);
}

TEST(SpatialOctree, QueriesMatchAScanOfEveryBox) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> pos(-10, 110);
  std::uniform_real_distribution<double> ext(0, 30);
  Tree tree({0, 0, 0, 100, 100, 100}, 6, 4);
  std::vector<Bounds3D> boxes(400);
  for (int i = 0; i < 400; ++i) {
    const double x = pos(rng), y = pos(rng), z = pos(rng);
    boxes[static_cast<std::size_t>(i)] = {x, y, z, x + ext(rng), y + ext(rng) / 10, z + ext(rng)};
    tree.insert(i, boxes[static_cast<std::size_t>(i)]);
  }
  for (int q = 0; q < 300; ++q) {
    const double x = pos(rng), y = pos(rng), z = pos(rng);
    const Bounds3D query{x, y, z, x + ext(rng), y + ext(rng), z + ext(rng)};
    std::vector<int> expected;
    for (int i = 0; i < 400; ++i) {
      if (boxes_overlap(boxes[static_cast<std::size_t>(i)], query)) expected.push_back(i);
    }
    auto got = tree.query(query);
    std::sort(got.begin(), got.end());
    ASSERT_EQ(got, expected) << q;
  }
}

// Nodes that keep many items themselves answer through their cell index:
// long items across the mid-planes (most kept at the root), items reaching
// outside the root, boxes on the cell borders, and boxes the cells cannot
// place (NaN, inverted, infinite). Every query, also after removals and moves
// that leave an index stale, lists exactly the overlapping items, each once.
TEST(SpatialOctree, CellIndexedNodesListEachOverlappingItemOnce) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  std::mt19937 rng(38);
  std::uniform_real_distribution<double> pos(-20, 120);
  std::uniform_real_distribution<double> len(0, 60);
  std::uniform_int_distribution<int> grid_line(0, 16);  // multiples of 6.25: cell borders at every level
  std::uniform_int_distribution<int> kind(0, 9);
  auto random_box = [&](bool query) -> Bounds3D {
    switch (kind(rng)) {
      case 0: {
        const double x = grid_line(rng) * 6.25, y = grid_line(rng) * 6.25, z = grid_line(rng) * 6.25;
        return {x, y, z, x, y, z};  // a point on cell borders
      }
      case 1:
        return {pos(rng), kNaN, pos(rng), pos(rng), 3, pos(rng)};
      case 2: {
        const double x = pos(rng);
        return {x + 5, 0, 40, x, 10, 60};  // inverted on x
      }
      case 3:
        return {-kInf, 0, pos(rng), kInf, 1, 50};
      default: {
        const double x = pos(rng), y = pos(rng), z = pos(rng);
        const double reach = query ? len(rng) / 20 : len(rng);
        return {x, y, z, x + (kind(rng) % 2 ? reach : 0.5), y + 1, z + (kind(rng) % 2 ? 0.5 : reach)};
      }
    }
  };
  for (const int max_depth : {0, 5}) {
    SCOPED_TRACE(max_depth);
    Tree tree({0, 0, 0, 100, 100, 100}, max_depth, 4);
    std::vector<std::optional<Bounds3D>> boxes(600);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      boxes[i] = random_box(false);
      tree.insert(static_cast<int>(i), *boxes[i]);
    }
    for (int round = 0; round < 6; ++round) {
      for (int q = 0; q < 150; ++q) {
        const Bounds3D query = random_box(true);
        std::vector<int> expected;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
          if (boxes[i] && boxes_overlap(*boxes[i], query)) expected.push_back(static_cast<int>(i));
        }
        auto got = tree.query(query);
        std::sort(got.begin(), got.end());
        ASSERT_EQ(got, expected) << "round " << round << ", query " << q;
      }
      // Removals and moves between rounds leave indexes to rebuild.
      for (int k = 0; k < 60; ++k) {
        const auto i = static_cast<std::size_t>(rng() % boxes.size());
        if (k % 3 == 0) {
          tree.remove(static_cast<int>(i));
          boxes[i].reset();
        } else {
          boxes[i] = random_box(false);
          tree.insert(static_cast<int>(i), *boxes[i]);
        }
      }
    }
  }
}

TEST(Area3D, ContainsItsFacesEdgesAndCorners) {
  const Area3D area{"room", {0, 0, 0, 10, 3, 10}};
  EXPECT_TRUE(area.contains_point(0, 0, 0));
  EXPECT_TRUE(area.contains_point(10, 3, 10));
  EXPECT_TRUE(area.contains_point(10, 1, 5));
  EXPECT_FALSE(area.contains_point(10.000001, 1, 5));
  EXPECT_FALSE(area.contains_point(5, -0.000001, 5));
  EXPECT_FALSE((Area3D{"upside", {10, 0, 0, 0, 3, 10}}.contains_point(5, 1, 5)));
  Area3D a{"a", {}};
  Area3D b{"b", {}};
  a.properties["lit"] = true;
  EXPECT_TRUE(b.properties.empty());
}

}  // namespace
}  // namespace tessal::maps
