#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "tessal/maps/utils.hpp"
#include "tessal/maps/tests/special_values.hpp"

namespace tessal::maps {
namespace {

using namespace tessal::maps::test_values;


TEST(RayPlane, HitsMissesAndParallelRays) {
  const Point3D origin{0, 0, 5};
  const Point3D on_plane{0, 0, 0};
  EXPECT_EQ(ray_plane_intersection(origin, {0, 0, -1}, on_plane, {0, 0, 1}), (Point3D{0, 0, 0}));
  EXPECT_EQ(ray_plane_intersection(origin, {0, 0, -1}, on_plane, {0, 0, -1}), (Point3D{0, 0, 0}));
  EXPECT_EQ(ray_plane_intersection(origin, {0, 0, -2}, on_plane, {0, 0, 1}), (Point3D{0, 0, 0}));
  EXPECT_EQ(ray_plane_intersection(origin, {0, 0, 1}, on_plane, {0, 0, 1}), std::nullopt);  // behind
  EXPECT_EQ(ray_plane_intersection(origin, {1, 0, 0}, on_plane, {0, 0, 1}), std::nullopt);  // parallel
  // Starting on the plane is a hit at the origin (t = 0).
  EXPECT_EQ(ray_plane_intersection({1, 2, 0}, {0, 1, 1}, on_plane, {0, 0, 1}), (Point3D{1, 2, 0}));
}

TEST(RayPlane, ParallelToleranceIsStrict) {
  // denominator exactly 1e-6 is not parallel; 9e-7 is.
  EXPECT_NE(ray_plane_intersection({0, 0, -1}, {0, 0, 0.000001}, {0, 0, 0}, {0, 0, 1}), std::nullopt);
  EXPECT_EQ(ray_plane_intersection({0, 0, -1}, {0, 0, 0.0000009}, {0, 0, 0}, {0, 0, 1}), std::nullopt);
}

TEST(RayBox, SlabMethodEdgeValues) {
  const Point3D lo{0, 0, 0};
  const Point3D hi{1, 1, 1};
  struct Case {
    Point3D origin;
    Vector3D direction;
    std::optional<double> want;
  };
  const Case cases[] = {
      {{-1, 0.5, 0.5}, {1, 0, 0}, 1.0},         {{-1, 0.5, 0.5}, {2, 0, 0}, 0.5},
      {{0.5, 0.5, 0.5}, {1, 0, 0}, 0.5},         // inside: the exit
      {{0, 0.5, 0.5}, {1, 0, 0}, 1.0},           // on the entry face: the exit, not 0
      {{2, 0.5, 0.5}, {1, 0, 0}, std::nullopt},  // behind
      {{-1, 2, 0.5}, {1, 0, 0}, std::nullopt},   // outside the y slab
      {{-1, 1, 0.5}, {1, 0, 0}, 1.0},            // on the y face plane counts as within
      {{0, 2, 0.5}, {1, -1, 0}, 1.0},            // touches the edge at (1, 1, 0.5)
      {{0.5, 0.5, 0.5}, {0, 0, 0}, kInf},        // no direction, inside
      {{2, 0.5, 0.5}, {0, 0, 0}, std::nullopt},  // no direction, outside
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ray_aabb_intersection(c.origin, c.direction, lo, hi), c.want)
        << "from (" << c.origin.x << ", " << c.origin.y << ", " << c.origin.z << ") along (" << c.direction.x
        << ", " << c.direction.y << ", " << c.direction.z << ")";
  }
}

TEST(PointInPolygon, SquareDiamondBowTieAndDegeneratePolygons) {
  const std::vector<Point2D> square{{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  std::vector<Point2D> closed_square = square;
  closed_square.push_back({0, 0});
  const std::vector<Point2D> diamond{{2, 0}, {4, 2}, {2, 4}, {0, 2}};
  const std::vector<Point2D> bow_tie{{0, 0}, {2, 2}, {2, 0}, {0, 2}};
  struct Case {
    const std::vector<Point2D>* polygon;
    Point2D point;
    bool want;
  };
  const Case cases[] = {
      {&square, {2, 2}, true},
      {&square, {5, 2}, false},
      {&square, {4, 2}, true},
      {&square, {2, 4}, true},
      {&square, {0, 0}, true},
      {&square, {-1, 0}, false},
      {&closed_square, {2, 2}, true},
      {&closed_square, {5, 2}, false},
      {&closed_square, {4, 2}, true},
      {&closed_square, {-1, 0}, false},
      {&diamond, {1, 2}, true},  // the ray passes through the vertex (4,
                                 // 2): counted once
      {&diamond, {3.5, 3.5}, false},
      {&bow_tie, {0.5, 1}, true},
      {&bow_tie, {1, 0.5}, false},
      {&bow_tie, {1, 1}, true},  // the crossing point lies on two edges
  };
  for (const auto& c : cases) {
    EXPECT_EQ(point_in_polygon(c.point, *c.polygon), c.want) << "(" << c.point.x << ", " << c.point.y << ")";
  }
  const std::vector<Point2D> two{{0, 0}, {1, 1}};
  EXPECT_FALSE(point_in_polygon({0, 0}, two));
  EXPECT_FALSE(point_in_polygon({0, 0}, std::vector<Point2D>{}));
}

}  // namespace
}  // namespace tessal::maps
