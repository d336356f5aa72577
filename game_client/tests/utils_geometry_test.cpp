// Plane geometry of the client: bearings (whole degrees, half to even, one
// fold only), the hit test's square borders in front of and behind the
// start, the vector helpers' errors and the stereo pan.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "game_client/game_components/utils.hpp"

namespace game_client::game_components {
namespace {

using namespace utils;

TEST(Get2dAngle, BearingsRelativeToTheHeading) {
  const struct {
    double x2, y2, deg, expected;
  } cases[] = {
      {0, 5, 0, 0},      {5, 0, 0, 90},    {0, -5, 0, 180},   {-5, 0, 0, 270},
      {1, 1, 0, 45},     {-1, 1, 0, 315},  {0, 5, 90, 270},   {0, 5, -10, 10},
      {0, 5, 400, -40},  // one fold only, and only of a negative value
      {0, 0, 0, 45},     {0, 0, 50, 355},  // equal points are (1e-7, 1e-7)
      {1, 1, 42.5, 2},   {1, 1, 43.5, 2},  // halfway values go to the even neighbour
      {1, 1, -314.5, 360},                  // 359.5 gives 360, not 0
      {1, 1, 44.5, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(get2dangle(0, 0, c.x2, c.y2, c.deg), c.expected) << c.x2 << "," << c.y2 << " deg " << c.deg;
  }
  // Observers away from the origin: only the difference counts.
  EXPECT_EQ(get2dangle(15, 15, 21, 15, 0), 90);
  EXPECT_EQ(get2dangle(15, 15, 15, 8, 0), 180);
}

TEST(ZombieHit, SquareBordersAheadAndBehind) {
  const struct {
    double theta;
    std::int64_t distance;
    double zx, zy;
    bool hit;
  } cases[] = {
      {0, 10, 3.0, 5, true},   {0, 10, 3.0001, 5, false}, {0, 10, -3.0, 5, true},
      {0, 10, 0, 13, true},    {0, 10, 0, 13.5, false},   {0, 1, 0, 0, true},
      {0, 1, 0, -2, true},     {0, 1, 0, -2.5, false},    {0, 0, 0, 1, false},
      {0, -3, 0, 1, false},    {90, 8, 11, 0, true},      {90, 8, 11.5, 0, false},
      {180, 6, 0, -9, true},   {45, 8, 5, 5, true},       {0, 8, 0, -3, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_zombie_hit(0, 0, c.theta, c.distance, c.zx, c.zy), c.hit)
        << "theta " << c.theta << " distance " << c.distance << " at " << c.zx << "," << c.zy;
  }
  // From the tutorial's start, a zombie 6 units ahead is within the pistol's 8.
  EXPECT_TRUE(check_zombie_hit(15, 15, 0, 8, 15, 21));
  EXPECT_FALSE(check_zombie_hit(15, 15, 180, 8, 15, 21));
}

TEST(ProjectileMovement, WhichArgumentIsTheDistance) {
  EXPECT_EQ(calculate_projectile_movement(0, 0, 0, 5, 0), (Point2{0, 5}));
  const Point2 east = calculate_projectile_movement(0, 0, 5, 0, 90);
  EXPECT_DOUBLE_EQ(east.x, 5.0);
  EXPECT_NEAR(east.y, 0.0, 1e-12);
  EXPECT_EQ(calculate_projectile_movement(0, 0, 3, 4, 0), (Point2{0, 4}));  // y decides when not 0
  EXPECT_EQ(calculate_projectile_movement(2, 3, 0, 0, 0), (Point2{2, 3}));
}

TEST(AbsoluteAngle, Quadrants) {
  const struct {
    double x1, y1, expected;
  } cases[] = {
      {1, 1, 45}, {1, -1, 135}, {-1, -1, 225}, {-1, 1, -45}, {0, -1, 180}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(get_absolute_angle(c.x1, c.y1, 0, 0), c.expected, 1e-9) << c.x1 << "," << c.y1;
  }
  EXPECT_NEAR(get_absolute_angle(11, 11, 10, 10), 45, 1e-9);
}

TEST(Distances, BothNamesOneQuantity) {
  EXPECT_EQ(get_distance(0, 0, 3, 4), 5.0);
  EXPECT_EQ(get_min_distance(0, 0, 3, 4), 5.0);
  EXPECT_EQ(get_distance(2, 2, 2, 2), 0.0);
  EXPECT_EQ(get_min_distance(-1, -1, -1, -1), 0.0);
}

TEST(Vectors, ResultsAndErrors) {
  const std::vector<double> v34{3, 4}, v123{1, 2, 3}, v4567{4, 5, 6, 7}, v45{4, 5}, zero{0, 0}, empty;
  EXPECT_EQ(magnitude(v34), 5.0);
  EXPECT_EQ(magnitude(empty), 0.0);
  EXPECT_EQ(normalize(v34), (std::vector<double>{0.6, 0.8}));
  EXPECT_TRUE(normalize(empty).empty());
  EXPECT_THROW(normalize(zero), std::domain_error);
  EXPECT_EQ(dot(v123, v4567), 32.0);  // a's length decides
  EXPECT_EQ(dot(empty, v45), 0.0);
  EXPECT_THROW(dot(v123, v45), std::out_of_range);
}

TEST(PanValue, ListenerFrame) {
  const std::vector<double> origin{0, 0};
  const Pan on_listener = pan_value(origin, std::vector<double>{0, 0});
  EXPECT_EQ(on_listener.pan, 1.0);
  EXPECT_FALSE(on_listener.is_behind);
  // Facing 90 (+y) is nudged to 90.1: a source exactly right is very slightly behind.
  const Pan right = pan_value(origin, std::vector<double>{1, 0});
  EXPECT_NEAR(right.pan, 0.99999848, 1e-8);
  EXPECT_TRUE(right.is_behind);
  const Pan left = pan_value(origin, 90, std::vector<double>{-1, 0});
  EXPECT_NEAR(left.pan, -0.99999848, 1e-8);
  EXPECT_FALSE(left.is_behind);
  const Pan ahead = pan_value(origin, 180, std::vector<double>{-5, 0});  // 180 is not nudged
  EXPECT_NEAR(ahead.pan, 0.0, 1e-12);
  EXPECT_FALSE(ahead.is_behind);
  EXPECT_TRUE(pan_value(origin, 180, std::vector<double>{5, 0}).is_behind);
  // Further elements are ignored; a short point is an error.
  EXPECT_NEAR(pan_value(std::vector<double>{0, 0, 9}, 90, std::vector<double>{1, 0, 9}).pan, 0.99999848, 1e-8);
  EXPECT_THROW(pan_value(std::vector<double>{0}, 90, std::vector<double>{1, 0}), std::out_of_range);
}

TEST(Rotate, AboutACentre) {
  const Point2 turned = rotate(std::vector<double>{0, 0}, std::vector<double>{1, 0}, 90);
  EXPECT_NEAR(turned.x, 0.0, 1e-12);
  EXPECT_DOUBLE_EQ(turned.y, 1.0);
  const Point2 about = rotate(std::vector<double>{1, 1}, std::vector<double>{2, 1}, 180);
  EXPECT_NEAR(about.x, 0.0, 1e-12);
  EXPECT_NEAR(about.y, 1.0, 1e-12);
  EXPECT_THROW(rotate(std::vector<double>{}, std::vector<double>{1, 0}, 90), std::out_of_range);
}

}  // namespace
}  // namespace game_client::game_components
