/*
 * Checks how walls and doors derive their state and geometry. For doors, opening and closing keep
 * the "obstacle" tag, and in the 2D and 3D types also the in_obstacle_list flag, in step with
 * is_open, while on_interact() decides by player tag, lock and key whether to get that far.
 * Audible overrides the sound hook to log names, so the tests can see which operations took effect
 * and in what order. The geometry tests compute endpoints, normals and bounds from position,
 * rotation in degrees and width.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tessal/maps/entities.hpp"

namespace tessal::maps {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

using Tags = std::set<std::string>;

// Records every sound hook call of a door type.
template <class Base>
class Audible : public Base {
 public:
  using Base::Base;
  std::vector<std::string> sounds;

 protected:
  void play_sound(const std::optional<Sound>& sound) override { sounds.push_back(sound.value_or("<none>")); }
};

std::shared_ptr<Player> player_with(const std::string& item_name) {
  auto p = std::make_shared<Player>();
  p->inventory.push_back(std::make_shared<KeyItem>(item_name));
  return p;
}

TEST(Wall, PositionIsTheMidpointAndLengthIsThreeDimensional) {
  Wall plain;
  EXPECT_EQ(plain.position, (Position{0, 0, 0}));
  EXPECT_THAT(plain.tags, ElementsAre("obstacle"));
  EXPECT_EQ(plain.get_length(), 0.0);
  EXPECT_EQ(plain.height, 2.0);

  // The given position {9, 9, 9} is overridden by the midpoint of the two ends: (0+3)/2 = 1.5 and
  // (0+4)/2 = 2. The length is the square root of 9 + 16, so 5.
  Wall w("w", {9, 9, 9}, {}, true, nullptr, {0, 0, 0}, {3, 0, 4});
  EXPECT_EQ(w.position, (Position{1.5, 0, 2}));
  EXPECT_EQ(w.get_length(), 5.0);
  Wall tall("t", {}, {}, true, nullptr, {0, 0, 0}, {0, 2, 0});
  EXPECT_EQ(tall.get_length(), 2.0);
}

TEST(Door, TagsFollowTheConstructionState) {
  Door closed;
  EXPECT_FALSE(closed.is_open);
  EXPECT_FALSE(closed.locked);
  EXPECT_EQ(closed.width, 1.0);
  EXPECT_EQ(closed.height, 2.0);
  EXPECT_THAT(closed.tags, UnorderedElementsAre("obstacle", "interactable"));
  // The arguments after the map pointer are width, height and is_open. A door built open does not
  // get the "obstacle" tag.
  Door open("d", {}, {}, true, nullptr, 1.0, 2.0, true);
  EXPECT_THAT(open.tags, ElementsAre("interactable"));
  EXPECT_FALSE(Door2D("d", {}, {}, true, nullptr, 1.0, 2.0, true).in_obstacle_list);
  EXPECT_TRUE(Door2D().in_obstacle_list);
  EXPECT_FALSE(Door3D("d", {}, {}, true, nullptr, 1.0, 2.0, true).in_obstacle_list);
  EXPECT_TRUE(Door3D().in_obstacle_list);
  // Built open with "obstacle" given: kept until closed and opened again.
  Door given("d", {}, Tags{"obstacle"}, true, nullptr, 1.0, 2.0, true);
  EXPECT_TRUE(given.has_tag("obstacle"));
  given.close();
  given.open();
  EXPECT_FALSE(given.has_tag("obstacle"));
}

TEST(Door, OpenAndCloseAreIdempotent) {
  Audible<Door2D> d;
  d.open_sound = "creak";
  d.close_sound = "thud";
  // Of the five calls, only the first open() and the close() that follows the opening change the
  // state, and only those two play a sound.
  d.close();  // already closed
  EXPECT_TRUE(d.sounds.empty());
  d.open();
  d.open();
  EXPECT_TRUE(d.is_open);
  EXPECT_FALSE(d.has_tag("obstacle"));
  EXPECT_FALSE(d.in_obstacle_list);
  d.close();
  d.close();
  EXPECT_FALSE(d.is_open);
  EXPECT_TRUE(d.has_tag("obstacle"));
  EXPECT_TRUE(d.in_obstacle_list);
  EXPECT_TRUE(d.has_tag("interactable"));
  EXPECT_THAT(d.sounds, ElementsAre("creak", "thud"));
}

TEST(Door, InteractionTogglesForPlayersOnly) {
  Audible<Door> d;
  Player p;
  Entity stranger;
  EXPECT_TRUE(d.on_interact(p));
  EXPECT_TRUE(d.is_open);
  EXPECT_TRUE(d.on_interact(p));
  EXPECT_FALSE(d.is_open);
  d.locked = true;
  // The stranger is turned away before the lock is looked at, so not even the sound of a locked
  // door is logged.
  EXPECT_FALSE(d.on_interact(stranger));
  EXPECT_FALSE(d.is_open);
  EXPECT_TRUE(d.locked);
  EXPECT_THAT(d.sounds, ElementsAre("<none>", "<none>"));  // open and close; the stranger sounds nothing
}

TEST(Door, LockedDoorOpensForTheKeyHolderAndStaysUnlocked) {
  // After is_open come locked, the key's name and the sounds for opening, closing and a refused
  // lock.
  Audible<Door> d("d", {}, {}, true, nullptr, 1.0, 2.0, false, true, "red key", "open", "close", "rattle");
  auto without = player_with("blue key");
  EXPECT_FALSE(d.on_interact(*without));
  EXPECT_TRUE(d.locked);
  EXPECT_FALSE(d.is_open);
  auto with = player_with("red key");
  // One interaction both unlocks and opens. The key stays in the inventory, and unlocking adds no
  // sound of its own.
  EXPECT_TRUE(d.on_interact(*with));
  EXPECT_FALSE(d.locked);
  EXPECT_TRUE(d.is_open);
  EXPECT_TRUE(with->has_item("red key"));
  EXPECT_THAT(d.sounds, ElementsAre("rattle", "open"));
  // Unlocked for good: anyone with the tag toggles it now.
  EXPECT_TRUE(d.on_interact(*without));
  EXPECT_FALSE(d.is_open);
}

TEST(Door, LockedWithoutKeyNameOpensForAnItemNamedWithTheEmptyText) {
  Door d("d", {}, {}, true, nullptr, 1.0, 2.0, false, true);
  // The temporary pointer lives until the call has returned, so dereferencing it here is valid.
  EXPECT_FALSE(d.on_interact(*player_with("key")));
  EXPECT_TRUE(d.on_interact(*player_with("")));
  EXPECT_TRUE(d.is_open);
}

// Using the key on a door that is locked while standing open clears the lock but does not toggle,
// since toggling would shut the door.
TEST(Door, LockedButOpenDoorOnlyUnlocks) {
  Audible<Door> d("d", {}, {}, true, nullptr, 1.0, 2.0, true, true, "k", "open");
  EXPECT_TRUE(d.on_interact(*player_with("k")));
  EXPECT_FALSE(d.locked);
  EXPECT_TRUE(d.is_open);
  EXPECT_TRUE(d.sounds.empty());
}

// The lock is enforced in on_interact(), not in open(), so code that calls open() directly gets an
// open door that is still marked locked.
TEST(Door, DirectOpenIgnoresTheLock) {
  Door d("d", {}, {}, true, nullptr, 1.0, 2.0, false, true);
  d.open();
  EXPECT_TRUE(d.is_open);
  EXPECT_TRUE(d.locked);
}

// The "player" tag gets the entity past the first check, which is why the refusal sound plays
// here. The inventory belongs to the Player type, so no key can be found.
TEST(Door, APlayerTaggedEntityThatIsNoPlayerHoldsNoKey) {
  Audible<Door> d("d", {}, {}, true, nullptr, 1.0, 2.0, false, true, "k", std::nullopt, std::nullopt,
                  "rattle");
  Entity impostor("impostor", {}, {"player"});
  EXPECT_FALSE(d.on_interact(impostor));
  EXPECT_TRUE(d.locked);
  EXPECT_THAT(d.sounds, ElementsAre("rattle"));
}

TEST(Door, AttachedHooksRunForEveryCallerAndCanRunTheDoorsOwnOperation) {
  Door2D d;
  std::vector<std::string> log;
  // Attached hooks take the place of the plain operations, so each one has to call own_open() or
  // own_close() itself for the door to move. Work can then be placed before or after the change of
  // state.
  d.set_operation_hooks(
      [&](Door& door) {
        log.push_back("map before open");
        door.own_open();
        log.push_back(std::string("map after open, obstacle=") + (door.has_tag("obstacle") ? "yes" : "no"));
      },
      [&](Door& door) {
        door.own_close();
        log.push_back("map closed");
      });
  Player p;
  EXPECT_TRUE(d.on_interact(p));
  EXPECT_TRUE(d.is_open);
  EXPECT_FALSE(d.in_obstacle_list);
  d.close();
  EXPECT_THAT(log, ElementsAre("map before open", "map after open, obstacle=no", "map closed"));
  d.clear_operation_hooks();
  d.open();
  EXPECT_EQ(log.size(), 3u);
  EXPECT_TRUE(d.is_open);
}

TEST(Door2D, EndpointsInTheXYPlane) {
  Door2D d("d", {10, 3, 5}, {}, true, nullptr, 2.0);
  // Half the width, 1, is laid off on each side of the centre: along x at rotation 0, giving 9 and
  // 11, and along y at 90 degrees, giving 2 and 4.
  EXPECT_EQ(d.get_endpoints(), (std::pair<Position, Position>{{9, 3, 5}, {11, 3, 5}}));
  d.rotation = 90;
  EXPECT_EQ(d.get_endpoints(), (std::pair<Position, Position>{{10, 2, 5}, {10, 4, 5}}));
  EXPECT_EQ(d.get_door_segment_2d(), (std::pair<Point2D, Point2D>{{10, 2}, {10, 4}}));
  // Centred on the origin, where rounding in the sine and cosine is not absorbed by a larger
  // coordinate, so tolerances are needed.
  Door2D diag("d", {}, {}, true, nullptr, 2.0);
  diag.rotation = 45;
  auto [s, e] = diag.get_endpoints();
  EXPECT_NEAR(s.x, -0.7071067811865476, 1e-12);
  EXPECT_NEAR(s.y, -0.7071067811865476, 1e-12);
  EXPECT_EQ(s.z, 0.0);
  EXPECT_NEAR(e.x, 0.7071067811865476, 1e-12);
  diag.rotation = 180;
  EXPECT_NEAR(diag.get_endpoints().first.x, 1.0, 1e-12);  // start on the +x side
}

TEST(Door2D, GridCellsAreCopied) {
  Door2D d;
  std::vector<GridCell> cells{{1, 2}, {3, 4}};
  d.update_grid_cells(cells);
  cells.push_back({5, 6});
  cells[0] = {0, 0};
  EXPECT_THAT(d.grid_cells, ElementsAre(GridCell{1, 2}, GridCell{3, 4}));
}

TEST(Door3D, EndpointsNormalAndWallDefinition) {
  // Held by a shared pointer so that the wall definition can refer back to the door through a weak
  // one.
  auto d = std::make_shared<Door3D>("d", Position{10, 3, 5}, Tags{}, true, nullptr, 2.0, 2.5);
  d->rotation = 90;
  // The 3D door turns in the x-z plane, so at 90 degrees its ends differ in z while y stays at 3.
  EXPECT_EQ(d->get_endpoints(), (std::pair<Position, Position>{{10, 3, 4}, {10, 3, 6}}));
  // The normal is (-sin, 0, cos) of the rotation. The tiny z value is what the cosine gives for a
  // right angle in double precision.
  EXPECT_EQ(d->calculate_normal(), (Normal{-1.0, 0.0, 6.123233995736766e-17}));
  const WallDef def = d->get_wall_definition();
  EXPECT_EQ(def.entity.lock(), d);
  EXPECT_EQ(def.point, (Position{10, 3, 5}));
  EXPECT_EQ(def.min_bounds, (Bounds{10, 0, 4}));  // vertical extent from 0, not from y
  EXPECT_EQ(def.max_bounds, (Bounds{10, 2.5, 6}));

  d->rotation = 0;
  const Normal n0 = d->calculate_normal();
  EXPECT_EQ(n0, (Normal{-0.0, 0, 1.0}));
  // -0.0 and 0.0 compare equal, so the sign has to be checked separately.
  EXPECT_TRUE(std::signbit(n0.x));
  d->rotation = 180;
  const WallDef flipped = d->get_wall_definition();
  // At 180 degrees the start lies at x = 11 and the end at x = 9, so the bounds must be sorted
  // instead of copied from start and end.
  EXPECT_LT(flipped.min_bounds.x, flipped.max_bounds.x);
  EXPECT_NEAR(d->get_endpoints().first.x, 11.0, 1e-12);
  // With a NaN rotation no direction can be computed, and the normal falls back to the x axis.
  d->rotation = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(d->calculate_normal(), (Normal{1, 0, 0}));
  d->rotation = 45;
  auto [s, e] = d->get_endpoints();
  EXPECT_NEAR(s.x, 10 - 0.7071067811865476, 1e-12);
  EXPECT_EQ(s.y, 3.0);
  EXPECT_NEAR(s.z, 5 - 0.7071067811865476, 1e-12);
}

// A door on the stack has no shared owner, so the back reference is empty, but asking for the
// definition must not fail.
TEST(Door3D, ADoorNotSharedStillDescribesItsWall) {
  Door3D d;
  EXPECT_EQ(d.get_wall_definition().entity.lock(), nullptr);
}

TEST(Doors, EqualityCoversEveryDeclaredField) {
  EXPECT_TRUE(Door2D() == Door2D());
  Door2D moved;
  moved.in_obstacle_list = false;
  EXPECT_FALSE(Door2D() == moved);
  EXPECT_FALSE(Door() == Door2D());
  Door3D keyed;
  keyed.key_name = "k";
  EXPECT_FALSE(Door3D() == keyed);
  Wall w;
  w.material = "glass";  // not a record field
  EXPECT_TRUE(Wall() == w);
}

}  // namespace
}  // namespace tessal::maps
