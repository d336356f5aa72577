// Map3D queries: areas, collisions, paths and their cache, legs against
// walls, the nearest valid position.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "tessal/maps/map3d/map3d.hpp"
#include "tessal/maps/tests/special_values.hpp"

namespace tessal::maps {
namespace {

using namespace tessal::maps::test_values;

using ::testing::ElementsAre;


TEST(Map3DAreas, FirstDefinedWinsAndReferencesStay) {
  Map3D map;
  const Area3D* big = &map.define_area("big", 0, 0, 0, 50, 10, 50);
  map.define_area("small", 10, 0, 10, 20, 5, 20, {{"lit", true}});
  map.define_area("upside", 30, 0, 30, 25, 5, 35);
  EXPECT_EQ(map.get_area_at_position({15, 1, 15}), big);
  EXPECT_EQ(map.get_area_at_position({60, 1, 15}), nullptr);
  EXPECT_EQ(map.areas()[1].properties["lit"], true);
  EXPECT_TRUE(map.areas()[0].properties.is_object());
  for (int i = 0; i < 100; ++i) map.define_area("more", 0, 0, 0, 1, 1, 1);
  EXPECT_EQ(big->name, "big");  // still the same record
  Map3D other;
  other.define_area("upside", 30, 0, 30, 25, 5, 35);
  EXPECT_EQ(other.get_area_at_position({27, 1, 32}), nullptr);
}

TEST(Map3DCollisions, SpheresOfTheEntitiesSizes) {
  Map3D map;
  struct Case {
    Position b;
    std::optional<double> s1, s2;
    bool collide;
  };
  for (const Case& c : {Case{{1, 0, 0}, {}, {}, false}, Case{{0, 0.999, 0}, {}, {}, true},
                        Case{{0, 0, 0}, 0.0, 0.0, false}, Case{{0, 0, 3}, 4.0, 2.0, false},
                        Case{{0, 0, 2.999}, 4.0, 2.0, true}}) {
    Entity a("a", {0, 0, 0});
    Entity b("b", c.b);
    a.size = c.s1;
    b.size = c.s2;
    EXPECT_EQ(map.check_collision(a, b), c.collide) << c.b.x << " " << c.b.y << " " << c.b.z;
  }
}

TEST(Map3DPaths, StraightPathsAndTheCache) {
  Map3D map;
  const Position p{3, 1, 3};
  EXPECT_THAT(map.find_path(p, p), ElementsAre(p, p));
  EXPECT_EQ(map.path_cache().size(), 1u);
  auto path = map.find_path({1, 1, 1}, {9, 2, 9});
  EXPECT_THAT(path, ElementsAre(Position{1, 1, 1}, Position{9, 2, 9}));
  path[0].x = 42;
  EXPECT_EQ(map.find_path({1, 1, 1}, {9, 2, 9})[0].x, 1.0);
  map.find_path({9, 2, 9}, {1, 1, 1});
  map.find_path({1, 1, 1}, {9, 2, 9.000000001});
  EXPECT_EQ(map.path_cache().size(), 4u);
  // No NaN reaches a key.
  EXPECT_TRUE(map.find_path({kNaN, 1, 1}, {2, 2, 2}).empty());
  EXPECT_TRUE(map.find_path({1, 1, 1}, {2, 2, kNaN}).empty());
  EXPECT_EQ(map.path_cache().size(), 4u);
  for (int i = 0; i < 3 * static_cast<int>(PathCache::kDefaultCapacity); ++i) {
    map.find_path({1, 1, 1}, {2, 1, static_cast<double>(i) / 1000.0});
  }
  EXPECT_EQ(map.path_cache().size(), PathCache::kDefaultCapacity);
}

TEST(Map3DPaths, OverTheWallThroughTheAreasCorners) {
  Map3D map;
  map.add_wall({5, 0, 0}, {5, 0, 10});
  // Without the area only the midpoints are candidates; they lie on the wall.
  EXPECT_TRUE(map.find_path({2, 1, 5}, {8, 1, 5}).empty());
  map.define_area("room", 0, 0, 0, 10, 3, 10);
  // The cached "no path" goes with the new area; it is not handed out again.
  EXPECT_THAT(map.find_path({2, 1, 5}, {8, 1, 5}),
              ElementsAre(Position{2, 1, 5}, Position{0, 3, 0}, Position{10, 3, 0}, Position{8, 1, 5}));
}

TEST(Map3DPaths, ASharedCandidateGivesThreePoints) {
  Map3D map;
  map.add_wall({5, 0, 0}, {5, 0, 10}, 10.0);
  // The wall is as high as the world: the only way is round its end, through (5, 1, 12).
  map.define_area("ledge", 5, 1, 12, 5, 1, 12);
  const auto path = map.find_path({2, 1, 5}, {8, 1, 5});
  EXPECT_THAT(path, ElementsAre(Position{2, 1, 5}, Position{5, 1, 12}, Position{8, 1, 5}));
}

TEST(Map3DPaths, LegsAgainstAWall) {
  Map3D map;
  map.add_wall({5, 0, -1}, {5, 0, 1});
  map.add_wall({0, 0, 5}, {10, 0, 5});
  struct Case {
    Position a, b;
    bool free;
  };
  for (const Case& c : {
           Case{{0, 1, 0}, {10, 1, 0}, false},
           Case{{0, 1, 0}, {5, 1, 0}, false},  // ends on the plane
           Case{{5, 1, 0}, {10, 1, 0}, false},  // starts on it
           Case{{0, 2, 0}, {10, 2, 0}, false},  // the top is inclusive
           Case{{0, 3, 0}, {10, 3, 0}, true},
           Case{{6, 1, 0}, {10, 1, 0}, true},  // the wall behind the start
           // Inside the plane of the wall along z = 5: these must not cross it.
           Case{{0, 1, 5}, {10, 1, 5}, false},
           Case{{-5, 1, 5}, {2, 1, 5}, false},
           Case{{8, 1.5, 5}, {30, 1.5, 5}, false},
           Case{{0, 3, 5}, {10, 3, 5}, true},  // above it
           Case{{11, 1, 5}, {20, 1, 5}, true},  // beyond its end
           Case{{0, 1, 5.000002}, {10, 1, 5.000002}, true},  // parallel, off the plane
       }) {
    EXPECT_EQ(map.has_direct_path(c.a, c.b), c.free)
        << c.a.x << "," << c.a.y << "," << c.a.z << " -> " << c.b.x << "," << c.b.y << "," << c.b.z;
  }
}

TEST(Map3DNearest, CandidatesAroundTheClampedPoint) {
  Map3D map;
  EXPECT_EQ(map.get_nearest_valid_position({0.2, 0.2, 0.2}), (Position{0.2, 0.2, 0.2}));
  EXPECT_EQ(map.get_nearest_valid_position({-5, -5, -5}), (Position{0.5, 0.0, 0.5}));
  EXPECT_FALSE(map.get_nearest_valid_position({kNaN, 1, 1}));
}

// In a world narrower than 1 unit the clamp stays inside it, and the clamped
// point itself is the first answer: in a world that narrow every way, every
// candidate around it lies outside.
TEST(Map3DNearest, InANarrowWorldTheClampedPointStaysInsideAndIsTriedFirst) {
  struct Case {
    double width, height, depth;
    Position asked, expected;
  };
  for (const Case& c : {Case{0.4, 10, 10, {5, 5, 5}, {0.2, 5.0, 5.0}},
                        Case{0.6, 0.6, 0.6, {5, 5, 5}, {0.3, 0.3, 0.3}},
                        Case{20, 0.5, 0.5, {-3, 9, 9}, {0.5, 0.25, 0.25}}}) {
    Map3D map("narrow", c.width, c.height, c.depth);
    const auto got = map.get_nearest_valid_position(c.asked);
    ASSERT_TRUE(got) << c.width << " x " << c.height << " x " << c.depth;
    EXPECT_DOUBLE_EQ(got->x, c.expected.x) << c.width << " x " << c.height << " x " << c.depth;
    EXPECT_DOUBLE_EQ(got->y, c.expected.y) << c.width << " x " << c.height << " x " << c.depth;
    EXPECT_DOUBLE_EQ(got->z, c.expected.z) << c.width << " x " << c.height << " x " << c.depth;
  }
  // A clamped point inside a wall is no answer either.
  Map3D walled("narrow", 0.6, 0.6, 0.6);
  walled.add_wall({-1, 0, 0.3}, {2, 0, 0.3}, 1.0);
  EXPECT_FALSE(walled.get_nearest_valid_position({5, 5, 5}));
}

// With no valid candidate the answer is none, never the clamped point, which is invalid.
TEST(Map3DNearest, NoValidCandidateAnswersNone) {
  Map3D map("walled", 20, 4, 20);
  for (int k = 0; k * 0.9 <= 21; ++k) map.add_wall({-1, 0, k * 0.9}, {21, 0, k * 0.9}, 4.0);
  EXPECT_FALSE(map.is_valid_position({10, 2, 10}));
  EXPECT_FALSE(map.get_nearest_valid_position({10, 2, 10}));
  EXPECT_FALSE(map.get_nearest_valid_position({-50, 2, 10}));
}

}  // namespace
}  // namespace tessal::maps
