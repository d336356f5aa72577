/*
 * Checks grid path search, the order of generated neighbours, and path simplification on small
 * inputs whose answers can be worked out by hand. The search gets its graph only through
 * callables, so the two factories at the top build the bounded grid and the goal distance that
 * most search tests pass in, and other tests wrap or replace them with lambdas that record calls.
 * Several expectations pin an exact order of cells, which ties the search results to the order of
 * neighbours and to the tie-break in the heap. The simplification tests end by comparing the
 * library's reduction with a plain recursive one on random paths.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <vector>

#include "tessal/maps/utils.hpp"

namespace tessal::maps {
namespace {

using ::testing::ElementsAre;

// 4-neighbour cells inside [0, size) x [0, size), minus `blocked`.
GridNeighbors bounded_grid(int size, std::vector<GridPos> blocked = {}, bool diagonals = false) {
  // Captures by copy, because the returned callable outlives this function's parameters.
  return [=](const GridPos& p) {
    std::vector<GridPos> out;
    for (const auto& n : generate_grid_neighbors(p, diagonals)) {
      if (n.x < 0 || n.y < 0 || n.x >= size || n.y >= size) continue;
      if (std::find(blocked.begin(), blocked.end(), n) != blocked.end()) continue;
      out.push_back(n);
    }
    return out;
  };
}

// On a grid with unit steps in four directions this never exceeds the true remaining cost, so the
// paths found are shortest. With diagonals it would overestimate: one diagonal step costs about
// 1.414 but counts 2 here. The tests with diagonals therefore use zero or the straight-line
// distance.
GridHeuristic manhattan_to(GridPos goal) {
  return [=](const GridPos& p) { return static_cast<double>(manhattan_distance(p, goal)); };
}

// The neighbour callback counts its calls, so the test shows that the goal is recognised before
// any expansion. The path is the single cell, not an empty vector, which elsewhere means no path.
TEST(AStar, StartEqualToGoalNeedsNoNeighbours) {
  int calls = 0;
  auto path = a_star_search(
      {3, 3}, {3, 3}, nullptr,
      [&](const GridPos&) {
        ++calls;
        return std::vector<GridPos>{};
      },
      [](const GridPos&) { return 0.0; });
  EXPECT_THAT(path, ElementsAre(GridPos{3, 3}));
  EXPECT_EQ(calls, 0);
}

// The predicate refuses every cell, yet the path is found: blocked cells have to be left out by
// the neighbour function, as bounded_grid does.
TEST(AStar, FindsTheStraightPathAndNeverAsksTheValidityTest) {
  bool validity_called = false;
  auto reject_all = [&](const GridPos&) {
    validity_called = true;
    return false;
  };
  auto path = a_star_search({0, 0}, {2, 0}, reject_all, bounded_grid(5), manhattan_to({2, 0}));
  EXPECT_THAT(path, ElementsAre(GridPos{0, 0}, GridPos{1, 0}, GridPos{2, 0}));
  EXPECT_FALSE(validity_called);
}

TEST(AStar, GoesAroundAWall) {
  // A wall across x = 2 with a gap at y = 4.
  std::vector<GridPos> wall{{2, 0}, {2, 1}, {2, 2}, {2, 3}};
  // In a grid of size 5, y = 4 is the last row, so the gap is the only way through. Many shortest
  // routes tie, so the checks below test length, adjacency and wall cells, not one exact path.
  auto path = a_star_search({0, 0}, {4, 0}, nullptr, bounded_grid(5, wall), manhattan_to({4, 0}));
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), (GridPos{0, 0}));
  EXPECT_EQ(path.back(), (GridPos{4, 0}));
  EXPECT_EQ(path.size(), 13u);  // 4 up, 4 across, 4 down, plus the start
  for (std::size_t i = 1; i < path.size(); ++i) {
    EXPECT_EQ(manhattan_distance(path[i - 1], path[i]), 1);
    EXPECT_EQ(std::find(wall.begin(), wall.end(), path[i]), wall.end());
  }
}

// The goal lies outside the 3 x 3 grid, so the search ends only when it runs out of cells. A cell
// such as (1, 1) can be reached from two sides, and the counts show that it is still expanded only
// once.
TEST(AStar, UnreachableGoalExpandsEveryReachableCellOnce) {
  std::map<GridPos, int> expansions;
  auto inner = bounded_grid(3);
  auto path = a_star_search(
      {0, 0}, {10, 10}, nullptr,
      [&](const GridPos& p) {
        ++expansions[p];
        return inner(p);
      },
      manhattan_to({10, 10}));
  EXPECT_TRUE(path.empty());
  EXPECT_EQ(expansions.size(), 9u);
  for (const auto& [cell, count] : expansions) EXPECT_EQ(count, 1) << cell.x << "," << cell.y;
}

// Both neighbours cost 1 with a zero heuristic, so their scores tie. (1, 0) is listed first but
// (0, 1) is expanded first, so the order of cells decides and not the order of insertion. The goal
// is never reached, which makes the search drain its heap.
TEST(AStar, EqualScoresLeaveTheHeapSmallestCellFirst) {
  std::vector<GridPos> order;
  a_star_search(
      {0, 0}, {9, 9}, nullptr,
      [&](const GridPos& p) {
        order.push_back(p);
        if (p == GridPos{0, 0}) return std::vector<GridPos>{{1, 0}, {0, 1}};
        return std::vector<GridPos>{};
      },
      [](const GridPos&) { return 0.0; });
  EXPECT_THAT(order, ElementsAre(GridPos{0, 0}, GridPos{0, 1}, GridPos{1, 0}));
}

TEST(AStar, DefaultStepCostIsEuclideanAndACostFunctionReplacesIt) {
  auto zero = [](const GridPos&) { return 0.0; };
  // A diagonal step (sqrt 2) beats two straight steps (2).
  EXPECT_THAT(a_star_search({0, 0}, {1, 1}, nullptr, bounded_grid(3, {}, true), zero),
              ElementsAre(GridPos{0, 0}, GridPos{1, 1}));
  // Diagonals made expensive: the path takes two straight steps.
  auto costly_diagonals = [](const GridPos& a, const GridPos& b) {
    // A diagonal step changes both coordinates. At 10 against 1 + 1 the detour wins, giving three
    // cells; which of the two corners it uses is left open, so only the size is checked.
    return (a.x != b.x && a.y != b.y) ? 10.0 : 1.0;
  };
  EXPECT_EQ(a_star_search({0, 0}, {1, 1}, nullptr, bounded_grid(3, {}, true), zero, costly_diagonals).size(),
            3u);
}

TEST(AStar, NeighboursListedIntoTheSearchsBufferGiveTheSamePaths) {
  // Random 20 x 20 grids with a third of the cells blocked, corner to corner:
  // the buffer form finds what the list form finds, and every cell's
  // neighbours are listed into an empty buffer (a leftover of the last cell
  // would be a step that does not exist).
  std::mt19937 gen(5);
  std::bernoulli_distribution wall(0.33);
  const auto zero = [](const GridPos&) { return 0.0; };
  for (int grid = 0; grid < 20; ++grid) {
    std::vector<GridPos> blocked;
    // Coordinates sum to 0 or 38 only at the corners (0, 0) and (19, 19), so the start and goal
    // are never blocked.
    for (int x = 0; x < 20; ++x)
      for (int y = 0; y < 20; ++y)
        if ((x + y) % 38 != 0 && wall(gen)) blocked.push_back({x, y});
    const auto listed = bounded_grid(20, blocked, true);
    bool handed_over_empty = true;
    // The explicit type selects the buffer form of the search, while `listed` selects the list
    // form. Both draw on the same neighbours in the same order, so even ties must resolve alike.
    const GridNeighborsInto into = [&](const GridPos& p, std::vector<GridPos>& out) {
      // Once false, the flag stays false, so a single leftover in either search of this grid is
      // caught.
      handed_over_empty = handed_over_empty && out.empty();
      for (const GridPos& n : listed(p)) out.push_back(n);
    };
    // Straight-line distance never exceeds the cost of a route whose diagonal steps cost sqrt 2,
    // so it suits this grid. Where the walls cut off the goal, both forms must return an empty
    // path.
    const auto heuristic = [](const GridPos& p) { return std::hypot(19.0 - p.x, 19.0 - p.y); };
    EXPECT_EQ(a_star_search({0, 0}, {19, 19}, nullptr, into, heuristic),
              a_star_search({0, 0}, {19, 19}, nullptr, listed, heuristic))
        << "grid " << grid;
    EXPECT_EQ(a_star_search({0, 0}, {19, 19}, nullptr, into, zero),
              a_star_search({0, 0}, {19, 19}, nullptr, listed, zero))
        << "grid " << grid;
    EXPECT_TRUE(handed_over_empty) << "grid " << grid;
  }
}

// The four straight steps come first, then the diagonals, which are included by default.
TEST(GridNeighbors, TwoDimensionalOrder) {
  EXPECT_THAT(generate_grid_neighbors({5, 5}, false),
              ElementsAre(GridPos{5, 6}, GridPos{6, 5}, GridPos{5, 4}, GridPos{4, 5}));
  EXPECT_THAT(generate_grid_neighbors({5, 5}),
              ElementsAre(GridPos{5, 6}, GridPos{6, 5}, GridPos{5, 4}, GridPos{4, 5}, GridPos{6, 6},
                          GridPos{6, 4}, GridPos{4, 6}, GridPos{4, 4}));
}

// 26 is 6 faces + 12 edges + 8 corners. The first flag adds the edges (6 + 12 = 18), the second
// the corners (6 + 8 = 14), and the faces are always present.
TEST(GridNeighbors, ThreeDimensionalCountsAndOrder) {
  EXPECT_EQ(generate_grid_neighbors_3d({0, 0, 0}).size(), 26u);
  EXPECT_EQ(generate_grid_neighbors_3d({0, 0, 0}, true, false).size(), 18u);
  auto faces = generate_grid_neighbors_3d({0, 0, 0}, false, false);
  EXPECT_THAT(faces, ElementsAre(GridPos3{1, 0, 0}, GridPos3{-1, 0, 0}, GridPos3{0, 1, 0}, GridPos3{0, -1, 0},
                                 GridPos3{0, 0, 1}, GridPos3{0, 0, -1}));
  auto corners = generate_grid_neighbors_3d({0, 0, 0}, false, true);
  ASSERT_EQ(corners.size(), 14u);
  // The faces fill indices 0 to 5. With steps of at most 1 per axis, a sum of 3 means that all
  // three coordinates changed.
  for (std::size_t i = 6; i < corners.size(); ++i) {
    EXPECT_EQ(std::abs(corners[i].x) + std::abs(corners[i].y) + std::abs(corners[i].z), 3);
  }
  EXPECT_EQ(corners[6], (GridPos3{1, 1, 1}));
  EXPECT_EQ(corners[13], (GridPos3{-1, -1, -1}));
}

TEST(SimplifyPath, DouglasPeuckerToleranceEdges) {
  const Point3D a{0, 0, 0};
  const Point3D c{2, 0, 0};
  // No tolerance is given here, so this line and the next place the default between 0.05 and 0.2.
  EXPECT_THAT(simplify_path(std::vector<Point3D>{a, {1, 0.05, 0}, c}), ElementsAre(a, c));
  EXPECT_THAT(simplify_path(std::vector<Point3D>{a, {1, 0.2, 0}, c}), ElementsAre(a, Point3D{1, 0.2, 0}, c));
  // Exactly at the tolerance: dropped.
  EXPECT_THAT(simplify_path(std::vector<Point3D>{a, {1, 0.1, 0}, c}, 0.1), ElementsAre(a, c));
  // Two points come back as they are.
  EXPECT_THAT(simplify_path(std::vector<Point3D>{a, c}, 100.0), ElementsAre(a, c));
  // Beyond the chord's end a point measures to the nearer end.
  EXPECT_THAT(simplify_path(std::vector<Point3D>{a, {2.5, 0, 0}, c}), ElementsAre(a, Point3D{2.5, 0, 0}, c));
}

TEST(SimplifyPath, ALoopKeepsItsFarthestPoint) {
  // Distances from the start are 1, 3 and about 1.41. After the split, (1, 0, 0) lies on its
  // chord, while (1, 1, 0) is 1 away from its own.
  const std::vector<Point3D> loop{{0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {1, 1, 0}, {0, 0, 0}};
  // The chord has no length, so every point measures from the start: (3, 0, 0)
  // splits; the halves then keep (1, 1, 0) and drop (1, 0, 0).
  EXPECT_THAT(simplify_path(loop),
              ElementsAre(Point3D{0, 0, 0}, Point3D{3, 0, 0}, Point3D{1, 1, 0}, Point3D{0, 0, 0}));
}

// The interior points are 0 from the chord. Compared with -1 as given, 0 would count as too far
// and they would be kept.
TEST(SimplifyPath, NegativeToleranceActsAsZero) {
  const std::vector<Point3D> straight{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
  EXPECT_THAT(simplify_path(straight, -1.0), ElementsAre(Point3D{0, 0, 0}, Point3D{3, 0, 0}));
}

// The middle point is only 0.01 off the chord, which the 3D form would drop at its default
// tolerance.
TEST(SimplifyPath, TwoDimensionalPathWithoutLineOfSightIsUnchanged) {
  const std::vector<Point2D> path{{0, 0}, {1, 0.01}, {2, 0}};
  EXPECT_EQ(simplify_path(path), path);
}

TEST(SimplifyPath, VisibilityMethod) {
  std::vector<Point3D> five;
  for (int i = 0; i < 5; ++i) five.push_back({static_cast<double>(i), 0, 0});
  auto always = [](const Point3D&, const Point3D&) { return true; };
  auto never = [](const Point3D&, const Point3D&) { return false; };
  EXPECT_THAT(simplify_path(five, 0.1, always), ElementsAre(five[0], five[4]));
  // The points are collinear, so distance alone would leave just the ends. Keeping all five shows
  // that the predicate decides, and that consecutive points stay joined even when it refuses them.
  EXPECT_EQ(simplify_path(five, 0.1, never), five);
  // Blocked only between the first and the third: the scan stops there even
  // though the first would see the fourth and fifth again.
  auto blocked_0_2 = [&](const Point3D& a, const Point3D& b) { return !(a == five[0] && b == five[2]); };
  EXPECT_THAT(simplify_path(five, 0.1, blocked_0_2), ElementsAre(five[0], five[1], five[4]));
  // The 2D form runs the same method.
  std::vector<Point2D> five2d;
  for (const auto& p : five) five2d.push_back({p.x, p.y});
  EXPECT_THAT(simplify_path(five2d, 0.1, [](const Point2D&, const Point2D&) { return true; }),
              ElementsAre(five2d[0], five2d[4]));
}

// The straightforward recursive reduction, as a reference for the work-list one.
std::vector<Point3D> reference_douglas_peucker(const std::vector<Point3D>& path, double tolerance) {
  if (path.size() <= 2) return path;
  const Point3D start = path.front();
  const Point3D end = path.back();
  double max_dist = 0.0;
  std::size_t max_index = 0;
  for (std::size_t i = 1; i + 1 < path.size(); ++i) {
    const Vector3D line_vec = vector_subtract(end, start);
    const double len_sq = vector_length_squared(line_vec);
    double dist;
    // Guards the division below when the ends coincide, as in a closed loop.
    if (len_sq < kEpsilon) {
      dist = calculate_distance_3d(path[i], start);
    } else {
      double t = vector_dot_product(vector_subtract(path[i], start), line_vec) / len_sq;
      // Clamping t to [0, 1] measures a point beyond the chord to the nearer end.
      t = std::max(0.0, std::min(1.0, t));
      dist = calculate_distance_3d(path[i], vector_add(start, vector_multiply(line_vec, t)));
    }
    if (dist > max_dist) {
      max_dist = dist;
      max_index = i;
    }
  }
  // Needs a tolerance of at least 0: a split then implies max_dist > 0, so max_index is an
  // interior point and both halves are shorter than the path.
  if (max_dist > tolerance) {
    auto first = reference_douglas_peucker({path.begin(), path.begin() + max_index + 1}, tolerance);
    auto second = reference_douglas_peucker({path.begin() + max_index, path.end()}, tolerance);
    // Both halves contain the split point, so one copy is removed before joining.
    first.pop_back();
    first.insert(first.end(), second.begin(), second.end());
    return first;
  }
  return {start, end};
}

TEST(SimplifyPath, WorkListMatchesTheRecursiveReduction) {
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> coord(-5.0, 5.0);
  for (int round = 0; round < 200; ++round) {
    std::vector<Point3D> path(3 + round % 40);
    for (auto& p : path) p = {coord(rng), coord(rng) * 0.2, coord(rng) * 0.1};
    // Tolerances run from 0 to 1.45 and path lengths from 3 to 42 points, so rounds range from
    // keeping nearly everything to dropping much of the path.
    const double tolerance = 0.05 * (round % 30);
    ASSERT_EQ(simplify_path_douglas_peucker(path, tolerance), reference_douglas_peucker(path, tolerance))
        << "round " << round;
  }
}

TEST(SimplifyPath, LongPathSplittingAtEveryPointDoesNotRecurse) {
  // A zigzag splits at its first interior point every time: a recursive
  // reduction would nest once per point.
  std::vector<Point3D> zigzag;
  // Heights alternate between 0 and 1, far above the tolerance of 0.1, so no point may be dropped.
  for (int i = 0; i < 3001; ++i) zigzag.push_back({static_cast<double>(i), (i % 2) * 1.0, 0.0});
  EXPECT_EQ(simplify_path(zigzag, 0.1), zigzag);
}

}  // namespace
}  // namespace tessal::maps
