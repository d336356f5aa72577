#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "tessal/maps/utils.hpp"
#include "tessal/maps/tests/special_values.hpp"

namespace tessal::maps {
namespace {

using namespace tessal::maps::test_values;


TEST(Distances, EuclideanSquaredManhattanAndChebyshev) {
  EXPECT_EQ(calculate_distance(Point2D{0, 0}, Point2D{3, 4}), 5.0);
  EXPECT_EQ(calculate_distance_squared(Point2D{0, 0}, Point2D{3, 4}), 25.0);
  EXPECT_EQ(calculate_distance_3d({0, 0, 0}, {1, 2, 2}), 3.0);
  EXPECT_EQ(calculate_distance_squared_3d({0, 0, 0}, {1, 2, 2}), 9.0);
  EXPECT_EQ(manhattan_distance(GridPos{0, 0}, GridPos{3, -5}), 8);
  EXPECT_EQ(chebyshev_distance(GridPos{0, 0}, GridPos{3, -5}), 5);
  EXPECT_EQ(manhattan_distance_3d(GridPos3{0, 0, 0}, GridPos3{3, -5, 7}), 15);
  EXPECT_EQ(chebyshev_distance_3d(GridPos3{0, 0, 0}, GridPos3{3, -5, 7}), 7);
  EXPECT_EQ(manhattan_distance(Point2D{0.5, 0}, Point2D{3, -5}), 7.5);
  EXPECT_EQ(chebyshev_distance_3d(Point3D{0, 0, 0}, Point3D{1.5, -2.5, 0.5}), 2.5);
  // Extreme cells do not overflow.
  EXPECT_EQ(manhattan_distance(GridPos{INT32_MIN, INT32_MIN}, GridPos{INT32_MAX, INT32_MAX}),
            2 * (std::int64_t{INT32_MAX} - INT32_MIN));
}

TEST(Vectors, ArithmeticAndNormalisation) {
  EXPECT_EQ(vector_normalize({0, 0, 0}), (Vector3D{0, 0, 0}));
  EXPECT_EQ(vector_normalize({0.0000005, 0, 0}), (Vector3D{0, 0, 0}));
  EXPECT_EQ(vector_normalize({0, 3, 4}), (Vector3D{0.0, 0.6, 0.8}));
  EXPECT_EQ(vector_cross_product({1, 0, 0}, {0, 1, 0}), (Vector3D{0, 0, 1}));
  EXPECT_EQ(vector_subtract({1, 1, 1}, {0, 1, 2}), (Vector3D{1, 0, -1}));
  EXPECT_EQ(vector_add({1, 2, 3}, {4, 5, 6}), (Vector3D{5, 7, 9}));
  EXPECT_EQ(vector_multiply({1, -2, 3}, 2.0), (Vector3D{2, -4, 6}));
  EXPECT_EQ(vector_dot_product({1, 2, 3}, {4, 5, 6}), 32.0);
  EXPECT_EQ(vector_length_squared({1, 2, 2}), 9.0);
}

TEST(Vectors, AngleIsDefinedForDegenerateAndRoundedInputs) {
  EXPECT_EQ(vector_angle({0, 0, 0}, {1, 2, 3}), 0.0);
  EXPECT_DOUBLE_EQ(vector_angle({1, 0, 0}, {0, 1, 0}), kPi / 2);
  EXPECT_DOUBLE_EQ(vector_angle({1, 0, 0}, {-2, 0, 0}), kPi);
  // The quotient comes out a hair above 1 here; the clamp keeps acos defined.
  EXPECT_EQ(vector_angle({1, 1, 1}, {1, 1, 1}), 0.0);
}

TEST(Segments, CrossProductSign) {
  EXPECT_EQ(cross_product({0, 0}, {1, 0}, {0, 1}), 1.0);
  EXPECT_EQ(cross_product({0, 0}, {1, 0}, {0, -1}), -1.0);
}

TEST(Segments, PointOnSegmentUsesAnAbsoluteToleranceAndAClosedBox) {
  struct Case {
    Point2D start, end, point;
    bool want;
  };
  const Case cases[] = {
      {{0, 0}, {2, 0}, {2, 0}, true},                // an end
      {{0, 0}, {2, 0}, {3, 0}, false},               // collinear, beyond the end
      {{0, 0}, {10, 10}, {5, 5.00000005}, true},     // cross about 5e-7
      {{0, 0}, {100, 100}, {5, 5.00000005}, false},  // cross about 5e-6
      {{0, 0}, {10, 0}, {1, 0.00000005}, false},     // outside the flat bounding box
      {{1, 1}, {1, 1}, {1, 1}, true},                // zero-length segment, its own point
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_point_on_segment(c.start, c.end, c.point), c.want)
        << "(" << c.point.x << ", " << c.point.y << ") on (" << c.start.x << ", " << c.start.y << ")-("
        << c.end.x << ", " << c.end.y << ")";
  }
}

TEST(Segments, IntersectionAndItsPoint) {
  struct Case {
    Point2D a1, a2, b1, b2;
    bool meets;
    std::optional<Point2D> point;
  };
  const Case cases[] = {
      {{0, 0}, {2, 0}, {1, -1}, {1, 1}, true, Point2D{1.0, 0.0}},  // crossing
      {{0, 0}, {2, 0}, {1, 0}, {1, 5}, true, Point2D{1.0, 0.0}},   // T-junction
      {{0, 0}, {1, 0}, {1, 0}, {1, 1}, true, Point2D{1.0, 0.0}},   // shared corner
      {{0, 0}, {2, 0}, {1, 0}, {3, 0}, true, std::nullopt},        // collinear overlap
      {{0, 0}, {1, 0}, {2, 0}, {3, 0}, false, std::nullopt},       // collinear with a gap
      {{0, 0}, {1, 0}, {0, 1}, {1, 1}, false, std::nullopt},       // parallel, apart
      {{1, 0}, {1, 0}, {0, 0}, {2, 0}, true, std::nullopt},        // zero length, on the segment
      {{1, 1}, {1, 1}, {0, 0}, {2, 0}, false, std::nullopt},       // zero length, off it
      // Crossing at right angles, but det = 5e-7 is below the tolerance: only the
      // collinear branch answers, through the end point (0.0005, 0).
      {{0, 0}, {0.0005, 0.0005}, {0.0005, 0}, {0, 0.0005}, true, std::nullopt},
      {{0, 0}, {1, 1}, {2, 0}, {0, 2}, true, Point2D{1.0, 1.0}},  // t1 exactly 1
      {{0, 0}, {1, 0}, {2, -1}, {2, 1}, false, std::nullopt},     // crossing beyond segment 1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "(" << c.a1.x << "," << c.a1.y << ")-(" << c.a2.x << "," << c.a2.y
                                    << ") with (" << c.b1.x << "," << c.b1.y << ")-(" << c.b2.x << ","
                                    << c.b2.y << ")");
    EXPECT_EQ(line_intersection(c.a1, c.a2, c.b1, c.b2), c.meets);
    EXPECT_EQ(line_intersection_point(c.a1, c.a2, c.b1, c.b2), c.point);
  }
}

TEST(Segments, PointToSegmentDistance) {
  struct Case {
    Point2D point, start, end;
    double want;
  };
  const Case cases[] = {
      {{0, 5}, {0, 0}, {0, 0}, 5.0},    // zero-length segment
      {{0.5, 2}, {0, 0}, {1, 0}, 2.0},  // above the segment
      {{3, 0}, {0, 0}, {1, 0}, 2.0},    // beyond the end: measured to (1, 0)
  };
  for (const auto& c : cases) {
    EXPECT_EQ(point_to_line_distance(c.point, c.start, c.end), c.want);
    EXPECT_EQ(point_to_line_distance_squared(c.point, c.start, c.end), c.want * c.want);
  }
}

TEST(Segments, EndsThatDifferByLessThanTheSquareCanHoldMeasureAsOnePoint) {
  // The squared length underflows to 0 although the ends differ: no division by zero.
  const Point2D start{0, 0};
  const Point2D end{1e-170, 0};
  EXPECT_EQ(point_to_line_distance({3, 4}, start, end), 5.0);
  EXPECT_EQ(point_to_line_distance_squared({3, 4}, start, end), 25.0);
}

}  // namespace
}  // namespace tessal::maps
