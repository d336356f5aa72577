/*
 * Builds small maps, sends a ray through each and checks how much sound arrives and whether the
 * line of sight stays open. The table rows pair a map setup with a ray and the results wanted, and
 * one loop runs them all. Two further tests cover letter-case folding of a material name and NaN
 * coordinates. The table also fixes how hits combine: volumes multiply, the lowest low-pass value
 * wins, and walls alone cut sight.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "tessal_core/src/maps/native_map_2d.hpp"

namespace tessal_core {
namespace {

using Setup = std::function<void(NativeMap2D&)>;

struct RayCase {
  const char* name;
  // Runs on an empty default map just before the ray is cast, so a row holds only the geometry it
  // is about.
  Setup setup;
  double sx, sy, ex, ey;
  // Product of the factors of whatever the ray meets, starting from 1. Walls and obstacles have
  // different factors for the same material: a wood wall gives 0.45, a wood obstacle 0.55.
  float volume;
  // The lowest value among the hits, not a product: two brick walls still give 0.08, while their
  // volume falls to 0.0625.
  float alpha;
  // False only in rows where the ray meets a wall, glass included; closed doors and obstacles
  // muffle sound but leave sight open.
  bool sight;
};

// Every ray runs along y = 0 from x = 0 to x = 10 unless the case says otherwise.
const RayCase kCases[] = {
    {"empty map", [](NativeMap2D&) {}, 0, 0, 10, 0, 1.0f, 1.0f, true},
    {"concrete wall, any case", [](NativeMap2D& m) { m.add_wall(5, -1, 5, 1, "Concrete"); }, 0, 0, 10, 0,
     0.1f, 0.025f, false},
    {"unknown material sounds like brick", [](NativeMap2D& m) { m.add_wall(5, -1, 5, 1, "stone"); }, 0, 0, 10,
     0, 0.25f, 0.08f, false},
    {"default material is brick", [](NativeMap2D& m) { m.add_wall(5, -1, 5, 1); }, 0, 0, 10, 0, 0.25f, 0.08f,
     false},
    {"steel is metal", [](NativeMap2D& m) { m.add_wall(5, -1, 5, 1, "STEEL"); }, 0, 0, 10, 0, 0.2f, 0.12f,
     false},
    {"upper-case wood", [](NativeMap2D& m) { m.add_wall(5, -1, 5, 1, "WOOD"); }, 0, 0, 10, 0, 0.45f, 0.2f,
     false},
    {"wood and glass",
     [](NativeMap2D& m) {
       // Volume is 0.45 * 0.65 = 0.2925; alpha is min(0.2, 0.55) = 0.2, so the wood decides it.
       m.add_wall(3, -1, 3, 1, "wood");
       m.add_wall(6, -1, 6, 1, "glass");
     },
     0, 0, 10, 0, 1.0f * 0.45f * 0.65f, 0.2f, false},
    {"two brick walls",
     [](NativeMap2D& m) {
       m.add_wall(3, -1, 3, 1);
       m.add_wall(6, -1, 6, 1);
     },
     0, 0, 10, 0, 0.0625f, 0.08f, false},
    {"wall beside the ray", [](NativeMap2D& m) { m.add_wall(5, 0.5, 5, 2); }, 0, 0, 10, 0, 1.0f, 1.0f, true},
    {"ray ends on the wall", [](NativeMap2D& m) { m.add_wall(10, -1, 10, 1); }, 0, 0, 10, 0, 0.25f, 0.08f,
     false},
    {"ray touches the wall's end point", [](NativeMap2D& m) { m.add_wall(5, 0, 5, 3); }, 0, 0, 10, 0, 0.25f,
     0.08f, false},
    {"collinear overlapping wall", [](NativeMap2D& m) { m.add_wall(8, 0, 12, 0); }, 0, 0, 10, 0, 0.25f, 0.08f,
     false},
    {"collinear wall beyond the end", [](NativeMap2D& m) { m.add_wall(10.1, 0, 12, 0); }, 0, 0, 10, 0, 1.0f,
     1.0f, true},
    {"parallel wall 0.001 aside", [](NativeMap2D& m) { m.add_wall(2, 0.001, 8, 0.001); }, 0, 0, 10, 0, 1.0f,
     1.0f, true},
    {"closed door 0.5 from the middle", [](NativeMap2D& m) { m.add_door_obstacle(5, 0.5, false); }, 0, 0, 10,
     0, 0.4f, 0.15f, true},
    {"open door", [](NativeMap2D& m) { m.add_door_obstacle(5, 0.5, true); }, 0, 0, 10, 0, 1.0f, 1.0f, true},
    {"closed door 0.6 away", [](NativeMap2D& m) { m.add_door_obstacle(5, 0.6, false); }, 0, 0, 10, 0, 1.0f,
     1.0f, true},
    {"closed door 0.3 behind the start", [](NativeMap2D& m) { m.add_door_obstacle(-0.3, 0, false); }, 0, 0,
     10, 0, 0.4f, 0.15f, true},
    {"closed door 0.3 beyond the end", [](NativeMap2D& m) { m.add_door_obstacle(10.3, 0, false); }, 0, 0, 10,
     0, 1.0f, 1.0f, true},
    {"two closed doors each count",
     [](NativeMap2D& m) {
       // The doors lie on opposite sides of the ray, both within reach, giving 0.4 * 0.4 = 0.16.
       m.add_door_obstacle(3, 0.2, false);
       m.add_door_obstacle(6, -0.2, false);
     },
     0, 0, 10, 0, 1.0f * 0.4f * 0.4f, 0.15f, true},
    {"metal obstacle 0.5 from the ray",
     [](NativeMap2D& m) { m.add_map_object(5, 0.5, "crate", "box", true); }, 0, 0, 10, 0, 0.3f, 0.18f, true},
    {"object that is no obstacle", [](NativeMap2D& m) { m.add_map_object(5, 0.5, "crate", "box", false); }, 0,
     0, 10, 0, 1.0f, 1.0f, true},
    {"obstacle exactly its radius away",
     [](NativeMap2D& m) { m.add_map_object(5, 0.8, "crate", "box", true); }, 0, 0, 10, 0, 1.0f, 1.0f, true},
    {"obstacle of a padded name uses the last row",
     [](NativeMap2D& m) { m.add_map_object(5, 0, "log", "box", true, " wood", 1.0); }, 0, 0, 10, 0, 0.45f,
     0.2f, true},
    {"wood obstacle", [](NativeMap2D& m) { m.add_map_object(5, 0, "log", "box", true, "Wood", 1.0); }, 0, 0,
     10, 0, 0.55f, 0.3f, true},
    {"obstacle just past the end, within its radius",
     [](NativeMap2D& m) { m.add_map_object(10.5, 0, "log", "box", true, "glass", 1.0); }, 0, 0, 10, 0, 0.75f,
     0.65f, true},
    {"zero-length ray near a closed door", [](NativeMap2D& m) { m.add_door_obstacle(5.3, 0, false); }, 5, 0,
     5, 0, 1.0f, 1.0f, true},
    {"zero-length ray on a wall", [](NativeMap2D& m) { m.add_wall(5, -1, 5, 1, "wood"); }, 5, 0, 5, 0, 0.45f,
     0.2f, false},
    {"zero-length wall on the ray", [](NativeMap2D& m) { m.add_wall(4, 0, 4, 0, "glass"); }, 0, 0, 10, 0,
     0.65f, 0.55f, false},
    {"wall, door and obstacle together",
     [](NativeMap2D& m) {
       // The volume is 0.65 * 0.4 * 0.2 = 0.052. The concrete obstacle supplies the lowest alpha,
       // 0.05, while the glass wall is what cuts the sight.
       m.add_wall(2, -1, 2, 1, "glass");
       m.add_door_obstacle(4, 0.1, false);
       m.add_map_object(7, 0, "barrel", "box", true, "concrete", 0.5);
     },
     0, 0, 10, 0, 1.0f * 0.65f * 0.4f * 0.2f, 0.05f, false},
};

TEST(NativeMap2DRays, AudioTransmissionAndLineOfSight) {
  for (const RayCase& c : kCases) {
    NativeMap2D map;
    c.setup(map);
    const auto got = map.evaluate_audio_ray(c.sx, c.sy, c.ex, c.ey);
    // Compared with a few units of rounding allowed, since the product may be rounded differently
    // from the literal in the table.
    EXPECT_FLOAT_EQ(got.volume, c.volume) << c.name;
    EXPECT_FLOAT_EQ(got.low_pass_alpha, c.alpha) << c.name;
    // The free function must agree with the method exactly, without a rounding allowance.
    EXPECT_EQ(trace_audio_ray(map, c.sx, c.sy, c.ex, c.ey), got) << c.name;
    EXPECT_EQ(map.check_line_of_sight(c.sx, c.sy, c.ex, c.ey), c.sight) << c.name;
  }
}

// The Kelvin sign U+212A lower-cases to a plain k, so the name has to match "brick". Without that
// folding it would count as unknown and take the last row, 0.45 and 0.2, as the padded " wood"
// does in the table.
TEST(NativeMap2DRays, KelvinSignFoldsToK) {
  NativeMap2D map;
  map.add_map_object(5, 0, "a", "box", true, "BRIC\u212A", 1.0);  // brick row of the obstacle table
  const auto got = map.evaluate_audio_ray(0, 0, 10, 0);
  EXPECT_FLOAT_EQ(got.volume, 0.35f);
  EXPECT_FLOAT_EQ(got.low_pass_alpha, 0.15f);
}

// With finite coordinates this ray would meet both the wall and the door, for a volume of 0.25 *
// 0.4 = 0.1 and no sight. A NaN in either start coordinate must leave the result as on an empty
// map.
TEST(NativeMap2DRays, RaysThroughMalformedInputCountNothing) {
  NativeMap2D map;
  map.add_wall(5, -1, 5, 1);
  map.add_door_obstacle(5, 0.1, false);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto got = map.evaluate_audio_ray(nan, 0, 10, 0);
  EXPECT_EQ(got, (NativeMap2D::AudioTransmission{1.0f, 1.0f}));
  EXPECT_TRUE(map.check_line_of_sight(0, nan, 10, 0));
}

}  // namespace
}  // namespace tessal_core
