// Map3D: the engine's map model for games that move in three dimensions.
//
// A box-shaped world 0..width (x) by 0..height (y, up) by 0..depth (z) holds
// entities, straight walls and doors. Every wall and every closed door is a
// wall record (WallDef): a vertical plane cut to its box, standing on the
// ground up to its own height. A position is valid inside the world and
// outside every wall's slab (less than 0.5 from the plane, within the wall's
// extent). Paths are straight legs through at most two waypoints taken from
// the corners of the named areas and three midpoints; only walls block a leg.
//
// Storage: wall records live in a slot table that never moves them while they
// exist; `walls()` is their order (a record's place there is the wall_index
// of its Wall or Door3D). One octree indexes the wall records (by slot
// handle), a second the entities (by identity), so removing, moving or
// opening one thing touches only that thing's entry. Position tests read a
// third index, a grid of the ground listing each wall in the cells its
// footprint crosses (kept in step with the wall octree), so a test reads
// one cell instead of walking the tree. A door's hooks know their own
// record by handle, so a door that left the map, or whose record went with
// `clear`, never takes another wall's record with it.
//
// Outside numbers are checked at the door: the world's extent must be finite,
// positive and at most kMaxExtent, the octree depth 0..16; wall, door and
// area coordinates, entity positions and moves must be finite within 1e9
// (std::invalid_argument before anything changes). A non-finite query
// position is invalid, its path is empty and is not cached.
//
// Doors made by add_door are hooked through set_operation_hooks; the hooks
// are removed when the door leaves the map and when the map goes away.
//
// Threads: none of its own and no locks; the owner serialises every call on
// the map, its entities and its doors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "tessal/maps/base.hpp"
#include "tessal/maps/entities.hpp"
#include "tessal/maps/map3d/area3d.hpp"
#include "tessal/maps/map3d/bounds3d.hpp"
#include "tessal/maps/map3d/spatial_octree.hpp"
#include "tessal/maps/map3d/wall_def.hpp"
#include "tessal/maps/map3d/wall_grid.hpp"
#include "tessal/maps/path_cache.hpp"

namespace tessal::maps {

// One item of the 3D map's octree: a wall record's slot handle or an entity.
struct Map3DIndexItem {
  enum class Kind : std::uint8_t { kWall, kEntity };
  Kind kind = Kind::kWall;
  std::uint64_t wall = 0;          // slot handle, for kWall
  const Entity* entity = nullptr;  // for kEntity
  bool operator==(const Map3DIndexItem&) const = default;
};

struct Map3DIndexItemHash {
  std::size_t operator()(const Map3DIndexItem& item) const noexcept {
    const auto bits = item.kind == Map3DIndexItem::Kind::kWall
                          ? item.wall
                          : static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(item.entity));
    return std::hash<std::uint64_t>{}(bits * 2 + (item.kind == Map3DIndexItem::Kind::kWall ? 1 : 0));
  }
};

class Map3D : public Map {
 public:
  using Path = std::vector<Position>;
  using Octree = SpatialOctree<Map3DIndexItem, Map3DIndexItemHash>;

  // Largest extent of the world along any axis.
  static constexpr double kMaxExtent = 1e6;
  // Extent of an entity that gives no size.
  static constexpr double kDefaultSize = 1.0;
  // A wall blocks positions strictly closer than this to its plane (the
  // wall grid lists a wall in the cells within this of its footprint).
  static constexpr double kWallHalfThickness = WallGrid::kHalfThickness;
  // Two points closer than this are one point: the leg between them is free.
  static constexpr double kSamePointDistance = 0.0001;
  // A leg whose direction has less than this along a wall's normal runs
  // parallel to the wall; one whose start also lies within this of the
  // plane runs inside it.
  static constexpr double kParallelTolerance = 1e-6;
  // Octree queries reach this much further than the exact tests can, so
  // that rounding in a projection or an intersection point never hides a
  // wall that the exact test would find (coordinates stay within 1e9, where
  // a double's spacing is about 1e-7).
  static constexpr double kQuerySlack = 1e-6;
  // A wall shorter than this on the ground has no direction: normal +x.
  static constexpr double kMinWallLength = 0.0001;
  // Nearest valid position: candidates on spheres of these radii around the
  // clamped point, at these elevation and azimuth steps (5 x 5 x 8 = 200).
  static constexpr double kNearestRadii[] = {0.5, 1.0, 2.0, 4.0, 8.0};
  static constexpr int kElevationSteps = 2;  // -2..2 times 45 degrees
  static constexpr int kAzimuthSteps = 8;    // 0..7 times 45 degrees
  // The clamp keeps this far inside the world (less in a narrower world).
  static constexpr double kClampMargin = 0.5;

  // Throws std::invalid_argument for a width, height or depth that is not a
  // positive finite number up to kMaxExtent, or an octree depth outside 0..16.
  explicit Map3D(std::string name = "3D Map", double width = 100.0, double height = 10.0, double depth = 100.0,
                 int octree_max_depth = Octree::kDefaultMaxDepth, utils::TopicBus& bus = utils::topics());
  ~Map3D() override;

  // The world box, fixed at construction.
  double width() const { return width_; }
  double height() const { return height_; }
  double depth() const { return depth_; }
  // The index of the wall records, which the position and path tests search.
  // It covers the cube (0, 0, 0) to (e, e, e), e the world's largest extent.
  const Octree& spatial_octree() const { return octree_; }
  // The index of the entities (same box and limits), kept apart so that
  // entities, which never block, cost the wall tests nothing: an entity
  // standing on the ground reaches below the world and would otherwise sit
  // in the root's own list, searched by every query.
  const Octree& entity_octree() const { return entity_octree_; }
  // The point index of the wall records that the position test reads.
  const WallGrid& wall_grid() const { return wall_grid_; }
  // The records of every wall and closed door, in wall_index order.
  std::vector<WallDef> walls() const;
  std::size_t wall_count() const { return wall_order_.size(); }
  // Areas in order of definition; references stay valid for the map's life.
  const std::deque<Area3D>& areas() const { return areas_; }
  const PathCache& path_cache() const { return path_cache_; }
  // Direct-path tests run so far (each is one octree query and its ray tests).
  std::uint64_t direct_path_tests() const { return direct_path_tests_; }

  // ---- Structure, entities, walls and doors (map3d.cpp) ------------------------
  // Empties the wall records and the path cache; entities (still indexed),
  // player and areas stay.
  void clear();
  // Registers and indexes the entity. Throws std::invalid_argument for a null
  // entity, a position that is not finite within 1e9, or a size that is not
  // finite and non-negative.
  void add_entity(const EntityPtr& entity) override;
  // Unregisters it; once it is off the map it leaves the index, and a door
  // loses this map's hooks (its record, if any, stays and keeps blocking).
  void remove_entity(Entity& entity) override;
  // Sets the position and moves the entity's index entry when it is on this
  // map. Throws std::invalid_argument for a null entity or a position that is
  // not finite within 1e9 (nothing changes).
  void update_entity_position(const EntityPtr& entity, const Position& new_position);
  // Throws std::invalid_argument for coordinates or a height that are not
  // finite within 1e9; empties the path cache.
  std::shared_ptr<Wall> add_wall(const Position& start, const Position& end, double height = 2.0) override;
  std::shared_ptr<Door> add_door(const Position& position, double width = 1.0, double height = 2.0) override;
  // A closed Door3D with its record, hooked so that opening takes the record
  // out and closing appends a fresh one; empties the path cache. Throws
  // std::invalid_argument for a position, width or height that is not finite
  // within 1e9, a negative width, or a non-finite rotation.
  std::shared_ptr<Door3D> add_door(const Position& position, double width, double height, double rotation);
  // Inside the world (faces included) and outside every wall's slab.
  bool is_valid_position(const Position& position) override;
  Bounds3D get_entity_bounds(const Entity& entity) const;
  static Bounds3D get_wall_bounds(const WallDef& wall);
  // The position lies less than 0.5 from the wall's plane, within its box.
  static bool check_wall_collision(const Position& position, const WallDef& wall);
  static bool is_point_in_wall_bounds(const Position& position, double distance, const Normal& normal,
                                      const WallDef& wall);
  // The entity's `size`, else kDefaultSize.
  static double size_of(const Entity& entity);

  // ---- Areas, collisions, paths (map3d_paths.cpp) ------------------------------
  // Appends an area (bounds as given, not reordered) and empties the path
  // cache: a cached "no path" may have a way through the new area's corners.
  // Throws std::invalid_argument for bounds that are not finite within 1e9.
  const Area3D& define_area(const std::string& name, double min_x, double min_y, double min_z, double max_x,
                            double max_y, double max_z, utils::Json properties = utils::Json::object());
  // The first defined area containing the point; nullptr when none.
  const Area3D* get_area_at_position(const Position& position) const;
  // Spheres of the entities' sizes overlap (touching does not count).
  bool check_collision(Entity& entity1, Entity& entity2) override;
  // (start x, start z, end x, end z, start y, end y).
  static PathKey get_path_key(const Position& start, const Position& end);
  // [start, end] when the leg is free, else through at most two waypoints;
  // empty when none serves. Cached (bounded, least recently used dropped).
  Path find_path(const Position& start, const Position& end) override;
  Path find_path_with_waypoints(const Position& start, const Position& end);
  bool has_direct_path(const Position& start, const Position& end);
  // Whether the segment origin + t * direction, 0 <= t <= max_distance,
  // meets the wall's face. A segment inside the wall's plane meets it where
  // it overlaps the face.
  static bool ray_intersects_wall(const Position& ray_origin, const Point3D& ray_direction, double max_distance,
                                  const WallDef& wall);
  // The position itself when valid; else the first valid candidate around
  // the position clamped into the world (in a world narrower than a unit the
  // clamped point itself first); nullopt when none of the candidates is valid
  // or the position is not finite.
  std::optional<Position> get_nearest_valid_position(const Position& position);

 private:
  struct HookedDoor {
    std::weak_ptr<Door3D> door;
    std::uint64_t record = 0;  // slot handle of the door's record in `walls`, 0 for none
  };
  struct Slot {
    std::uint32_t generation = 0;
    bool used = false;
    WallDef def;
  };

  // Record slots: handles carry the slot and its generation, so a handle of
  // a dropped record never names a later one.
  std::uint64_t store_record(WallDef def);
  const WallDef* record(std::uint64_t handle) const;
  void drop_record(std::uint64_t handle);
  // Appends the record to `walls`, indexes it; returns its handle.
  std::uint64_t append_wall(WallDef def);
  // Removes the record at `walls` position `index` and renumbers the walls
  // and doors after it.
  void remove_wall_at(std::size_t index);
  void on_door_open(Door3D& door);
  void on_door_close(Door3D& door);
  // The place of the record in `walls`, or -1.
  std::ptrdiff_t wall_position(std::uint64_t handle, int hint) const;
  static Map3DIndexItem wall_item(std::uint64_t handle) {
    return {Map3DIndexItem::Kind::kWall, handle, nullptr};
  }
  static Map3DIndexItem entity_item(const Entity& entity) {
    return {Map3DIndexItem::Kind::kEntity, 0, &entity};
  }

  double width_;
  double height_;
  double depth_;
  Octree octree_;
  Octree entity_octree_;
  WallGrid wall_grid_;
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> free_slots_;
  std::vector<std::uint64_t> wall_order_;  // handles in wall_index order
  std::deque<Area3D> areas_;
  PathCache path_cache_;
  std::unordered_map<const Door3D*, HookedDoor> hooked_doors_;
  std::uint64_t direct_path_tests_ = 0;
};

}  // namespace tessal::maps
