/*
 * Checks the acoustic side of Map2D: finding wall segments near a point, cutting openings into
 * them, audio zones, and the rebuild that sends walls, zones and closed doors to the native map.
 * The map holds blocking walls and acoustic segments separately, so a cut changes what sound and
 * the native path search meet while the blocking wall stays whole. Distances and cuts are worked
 * out on the ground plane, x and z. Maps made with make_map(false) have no native map, and the
 * segment and zone lists must work there too. Changes a game makes to its own door objects take
 * effect at the next rebuild_acoustic_geometry().
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "tessal/maps/map2d.hpp"
#include "tessal/maps/tests/map2d_test_support.hpp"
#include "tessal/maps/tests/special_values.hpp"

namespace tessal::maps {
namespace {

using namespace tessal::maps::test_values;

using namespace tessal::maps::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;


using Seg = AcousticSegment;

TEST(Map2DAcoustics, FindSegments) {
  auto map = make_map(false);
  map->add_wall({0, 0, 0}, {10, 0, 0});
  map->add_wall({2, 0, 2}, {2, 5, 2});  // ends meet on the ground plane: never reported
  map->add_wall({0, 0, 1}, {10, 0, 1});
  // Height is ignored and the limit is inclusive: the point at z = 3 is 3.0 from the wall at z = 0
  // and 2.0 from the one at z = 1. The upright wall is skipped but keeps its index, so the third
  // wall is reported as 2.
  EXPECT_THAT(map->find_acoustic_segments({5, 7, 3}, 3.0), ElementsAre(Pair(0, 3.0), Pair(2, 2.0)));
  // Beyond the wall's end the distance runs to the end point: 12 - 10 = 2. The wall at z = 1 is
  // about 2.24 away and drops out.
  EXPECT_THAT(map->find_acoustic_segments({12, 0, 0}, 2.0), ElementsAre(Pair(0, 2.0)));
  EXPECT_THAT(map->find_acoustic_segments({5, 0, 0}, 0.0), ElementsAre(Pair(0, 0.0)));
  EXPECT_THROW(map->find_acoustic_segments({5, 0, 0}, -0.1), std::invalid_argument);
  try {
    map->find_acoustic_segments({5, 0, 0}, -0.1);
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Maximum distance cannot be negative");
  }
}

TEST(Map2DAcoustics, OpeningCuts) {
  struct Case {
    Position start, end, at;
    double width;
    std::vector<Seg> after;
  };
  // The point is projected onto the wall and held within its ends, so x = 12 counts as 10 and a
  // width of 2 cuts from 9. The width is held to the wall's length: 5 on a wall of length 1
  // becomes 1, and 0.2 + 0.5 leaves 0.7 to 1. On the sloping wall the width runs along the ground,
  // 4 to 6 of 10, and the heights are interpolated: 4 * 0.4 = 1.6 and 4 * 0.6 = 2.4.
  for (const Case& c : {
           Case{{0, 0, 0},
                {10, 0, 0},
                {5, 0, 3},
                2.0,
                {Seg{{0, 0, 0}, {4, 0, 0}, "brick"}, Seg{{6, 0, 0}, {10, 0, 0}, "brick"}}},
           Case{{0, 0, 0}, {10, 0, 0}, {12, 0, 0}, 2.0, {Seg{{0, 0, 0}, {9, 0, 0}, "brick"}}},
           Case{{0, 0, 0}, {10, 0, 0}, {5, 0, 0}, 30.0, {}},
           Case{{0, 0, 0}, {1, 0, 0}, {0.2, 0, 0}, 5.0, {Seg{{0.7, 0, 0}, {1, 0, 0}, "brick"}}},
           Case{{0, 0, 0},
                {10, 4, 0},
                {5, 0, 0},
                2.0,
                {Seg{{0, 0, 0}, {4, 1.6, 0}, "brick"}, Seg{{6, 2.4, 0}, {10, 4, 0}, "brick"}}},
       }) {
    auto map = make_map(true);
    map->add_wall(c.start, c.end);
    EXPECT_TRUE(map->create_acoustic_opening({0}, c.at, c.width));
    // Fatal on a mismatch, because the loop below indexes both lists by the expected size.
    ASSERT_EQ(map->acoustic_wall_segments().size(), c.after.size()) << c.at.x << " " << c.width;
    for (std::size_t i = 0; i < c.after.size(); ++i) {
      const Seg& got = map->acoustic_wall_segments()[i];
      EXPECT_NEAR(got.start.x, c.after[i].start.x, 1e-9);
      EXPECT_NEAR(got.start.y, c.after[i].start.y, 1e-9);
      EXPECT_NEAR(got.end.x, c.after[i].end.x, 1e-9);
      EXPECT_NEAR(got.end.y, c.after[i].end.y, 1e-9);
      EXPECT_EQ(got.material, "brick");
    }
    EXPECT_EQ(map->walls().size(), 1u);  // the blocking wall is whole
  }
}

TEST(Map2DAcoustics, OpeningIndices) {
  auto map = make_map(true);
  for (int i = 0; i < 5; ++i) map->add_wall({0, 0, 10.0 * i}, {10, 0, 10.0 * i});
  EXPECT_FALSE(map->create_acoustic_opening({7}, {5, 0, 0}));
  EXPECT_FALSE(map->create_acoustic_opening({}, {5, 0, 0}));
  // One usable index is enough for success. The repeated 3 is cut once and -1 and 99 are skipped,
  // so five segments become six.
  EXPECT_TRUE(map->create_acoustic_opening({3, 3, -1, 99}, {5, 0, 30}));
  EXPECT_EQ(map->acoustic_wall_segments().size(), 6u);
  EXPECT_THROW(map->create_acoustic_opening({0}, {5, 0, 0}, 0.0), std::invalid_argument);
  EXPECT_THROW(map->create_acoustic_opening({0}, {5, 0, 0}, kNaN), std::invalid_argument);
  EXPECT_THROW(map->create_acoustic_opening({0}, {kNaN, 0, 0}, 1.0), std::invalid_argument);
  EXPECT_EQ(map->acoustic_wall_segments().size(), 6u);

  auto five = make_map(false);
  for (int i = 0; i < 5; ++i) five->add_wall({0, 0, 10.0 * i}, {10, 0, 10.0 * i});
  // Both indices refer to the list as it was before the call, although cutting 1 shifts what
  // follows. The pieces take their wall's place, giving z = 0, 10, 10, 20, 30, 30, 40.
  EXPECT_TRUE(five->create_acoustic_opening({1, 3}, {5, 0, 0}));
  const auto& s = five->acoustic_wall_segments();
  ASSERT_EQ(s.size(), 7u);
  EXPECT_EQ(s[1].start.z, 10);
  EXPECT_EQ(s[2].start.z, 10);
  EXPECT_EQ(s[4].start.z, 30);
  EXPECT_EQ(s[5].start.z, 30);
  EXPECT_EQ(s[6].start.z, 40);
}

// An opening cut for a window: sound passes the gap, bodies still do not;
// the native path search routes through it and cached paths are dropped.
TEST(Map2DAcoustics, WindowOpening) {
  auto map = make_map(true, 40, 40, 1.0);
  // The wall runs past both edges of the 40-wide map, so no path can go round it.
  map->add_wall({-5, 0, 20}, {45, 0, 20});
  const Position a{20.5, 0, 10.5}, b{20.5, 0, 30.5};
  EXPECT_THAT(map->find_path(a, b), IsEmpty());
  EXPECT_LT(map->evaluate_audio_ray(20.5, 15, 20.5, 25).first, 1.0);

  const auto near = map->find_acoustic_segments({20.5, 0, 20}, 1.0);
  ASSERT_EQ(near.size(), 1u);
  EXPECT_TRUE(map->create_acoustic_opening({near[0].first}, {20.5, 0, 20}, 3.0));
  // The empty path found before the cut must not be served again.
  EXPECT_EQ(map->path_cache().size(), 0u);
  EXPECT_EQ(map->evaluate_audio_ray(20.5, 15, 20.5, 25).first, 1.0);
  // The gap covers x from 19 to 22 (20.5 +/- 1.5), so a ray at x = 5 still meets the wall and is
  // damped.
  EXPECT_LT(map->evaluate_audio_ray(5, 15, 5, 25).first, 1.0);
  EXPECT_FALSE(map->find_path(a, b).empty());
  EXPECT_FALSE(map->has_direct_path(a, b));
  EXPECT_FALSE(map->is_valid_position({20.5, 0, 20}));
}

TEST(Map2DAcoustics, AudioZones) {
  auto map = make_map(true);
  map->add_audio_zone("A", 0, 0, 10, 10);
  map->add_audio_zone("B", 20, 20, 30, 30, "metal", "HALL", "wind");
  map->add_audio_zone("A", 0, 0, 5, 5, "wood");
  // Adding a name again replaces the zone and moves it to the end of the list, which is why B now
  // comes first.
  EXPECT_THAT(map->audio_zones(), ElementsAre(AudioZone{"B", 20, 20, 30, 30, "metal", "HALL", "wind"},
                                              AudioZone{"A", 0, 0, 5, 5, "wood", "OFF", std::nullopt}));
  auto a = map->native_map()->get_zone_at(2, 2);
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->footsteps, "wood");
  // (7, 7) lay inside the first A, so this shows that the native map dropped the old zone as well.
  EXPECT_FALSE(map->native_map()->get_zone_at(7, 7).has_value());
  // A rebuild carries the zones over.
  map->rebuild_acoustic_geometry();
  EXPECT_EQ(map->native_map()->get_zone_at(25, 25)->ambient, "wind");
  EXPECT_THROW(map->add_audio_zone("C", kNaN, 0, 1, 1), std::invalid_argument);
}

// A game's door type carrying its own acoustic span.
class GameDoor : public Entity, public AcousticSpan {
 public:
  GameDoor(Position s, Position e) : Entity("GameDoor"), s_(s), e_(e) {}
  // Left unset, the door counts as closed: the first rebuild with it blocks the line of sight.
  std::optional<bool> open;
  std::optional<std::string> mat;
  Position acoustic_start() const override { return s_; }
  Position acoustic_end() const override { return e_; }
  std::optional<bool> acoustic_is_open() const override { return open; }
  std::optional<std::string> acoustic_material() const override { return mat; }

 private:
  Position s_, e_;
};

TEST(Map2DAcoustics, RebuildSendsClosedDoorsAndSpans) {
  auto map = make_map(true);
  auto door = map->add_door({4, 0, 6}, 2, 2, 90);
  EXPECT_TRUE(!map->native_map()->check_line_of_sight(3, 6, 5, 6));
  // Opening a door that came from add_door() updates the native map by itself; the game door below
  // needs an explicit rebuild after each change.
  door->open();
  EXPECT_TRUE(map->native_map()->check_line_of_sight(3, 6, 5, 6));

  auto game_door = std::make_shared<GameDoor>(Position{1, 0, 1}, Position{3, 0, 1});
  map->add_entity(game_door);
  map->rebuild_acoustic_geometry();
  EXPECT_FALSE(map->native_map()->check_line_of_sight(2, 0, 2, 2));
  const auto wood = map->evaluate_audio_ray(2, 0, 2, 2);
  game_door->mat = "glass";
  map->rebuild_acoustic_geometry();
  // Same ray and same span, so the difference comes from the material alone.
  EXPECT_NE(map->evaluate_audio_ray(2, 0, 2, 2), wood);
  game_door->open = true;
  map->rebuild_acoustic_geometry();
  EXPECT_TRUE(map->native_map()->check_line_of_sight(2, 0, 2, 2));
}

// A game door whose span the native map refuses is left out of the rebuild
// (and logged); the rest of the geometry, and later rebuilds, are unharmed.
TEST(Map2DAcoustics, RefusedSpanIsLeftOutOfEveryRebuild) {
  auto map = make_map(true);
  map->add_wall({0, 0, 5}, {10, 0, 5});
  auto bad = std::make_shared<GameDoor>(Position{1, 0, 1}, Position{std::numeric_limits<double>::infinity(), 0, 1});
  map->add_entity(bad);
  EXPECT_NO_THROW(map->rebuild_acoustic_geometry());
  EXPECT_FALSE(map->native_map()->check_line_of_sight(5, 0, 5, 10));
  auto door = map->add_door({50, 0, 50}, 2, 2, 0);
  EXPECT_FALSE(map->native_map()->check_line_of_sight(50, 49, 50, 51));
  // Opening rebuilds again while the refused span is still among the entities, so it must be
  // skipped this time too.
  door->open();
  EXPECT_TRUE(map->native_map()->check_line_of_sight(50, 49, 50, 51));
  EXPECT_FALSE(map->native_map()->check_line_of_sight(5, 0, 5, 10));
}

TEST(Map2DAcoustics, WithoutNativeMap) {
  auto map = make_map(false);
  map->add_wall({0, 0, 5}, {10, 0, 5});
  // The wall crosses this ray, but without a native map the answer is undamped: 1.0 for both
  // values.
  EXPECT_EQ(map->evaluate_audio_ray(5, 0, 5, 10), (std::pair<double, double>{1.0, 1.0}));
  map->add_audio_zone("A", 0, 0, 1, 1);
  EXPECT_EQ(map->audio_zones().size(), 1u);
  EXPECT_NO_THROW(map->rebuild_acoustic_geometry());
  EXPECT_TRUE(map->create_acoustic_opening({0}, {5, 0, 5}));
  EXPECT_EQ(map->acoustic_wall_segments().size(), 2u);
}

}  // namespace
}  // namespace tessal::maps
