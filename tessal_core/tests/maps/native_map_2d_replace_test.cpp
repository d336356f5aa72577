/*
 * Checks that replace_geometry leaves a map answering queries as if it had been cleared and
 * refilled step by step, and that a refused replacement leaves the old map in place.
 */
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "tessal_core/src/maps/native_map_2d.hpp"

namespace tessal_core {
namespace {

// Replacing the geometry gives the same map as clearing it and adding each
// wall and zone in turn.
TEST(NativeMap2DReplace, EqualsClearThenAdds) {
  // Both maps start with the same old wall, object and door, so anything the replacement fails to
  // drop shows up as a difference.
  NativeMap2D replaced, stepwise;
  for (NativeMap2D* m : {&replaced, &stepwise}) {
    m->add_wall(0, 50, 100, 50);
    m->add_map_object(10, 10, "crate", "box", true, "wood");
    m->add_door_obstacle(20, 20, false);
  }
  replaced.replace_geometry({{10, 0, 10, 99, "glass"}, {30, 0, 30, 99, "brick"}},
                            {{"a", 0, 0, 50, 50, "wood", std::nullopt, std::nullopt},
                             {"b", 50, 0, 100, 50, std::nullopt, std::nullopt, std::nullopt}});
  stepwise.clear();
  stepwise.add_wall(10, 0, 10, 99, "glass");
  stepwise.add_wall(30, 0, 30, 99, "brick");
  stepwise.add_zone("a", 0, 0, 50, 50, "wood");
  stepwise.add_zone("b", 50, 0, 100, 50);
  // The new walls fill columns 10 and 30 from row 0 to row 99, so both maps should give an empty
  // path, and a ray volume of 0.65 * 0.25.
  for (double y : {5.0, 45.0, 60.0}) {
    EXPECT_EQ(replaced.evaluate_audio_ray(0, y, 99, y), stepwise.evaluate_audio_ray(0, y, 99, y)) << y;
    EXPECT_EQ(replaced.find_path(5, y, 60, y), stepwise.find_path(5, y, 60, y)) << y;
  }
  EXPECT_EQ(replaced.get_zone_at(10, 10), stepwise.get_zone_at(10, 10));
  EXPECT_EQ(replaced.get_zone_at(60, 10), stepwise.get_zone_at(60, 10));
  EXPECT_TRUE(replaced.get_objects_in_radius(10, 10, 1).empty());
  EXPECT_TRUE(replaced.is_valid_position(20, 20));  // the door went with the clear
}

TEST(NativeMap2DReplace, BadWallChangesNothing) {
  NativeMap2D map;
  map.add_wall(0, 50, 100, 50);
  map.add_zone("keep", 0, 0, 10, 10);
  // The first wall is valid and the second is not, so all walls must be checked before the old
  // content is dropped.
  EXPECT_THROW(map.replace_geometry({{1, 1, 2, 2}, {std::numeric_limits<double>::quiet_NaN(), 0, 1, 1}}, {}),
               std::invalid_argument);
  EXPECT_FALSE(map.check_line_of_sight(50, 40, 50, 60));
  EXPECT_TRUE(map.get_zone_at(5, 5).has_value());
}

}  // namespace
}  // namespace tessal_core
