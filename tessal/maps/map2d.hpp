// Map2D: the engine's top-down map on the world's x-z ground plane.
//
// Both programs' match maps derive from it. It adds to the abstract Map a
// bounded playing area 0..width (x) by 0..height (z), and keeps every
// structure that walls and doors must be recorded in, in step:
//
//   spatial_grid   entities by their square footprint (radius/area queries)
//   walls_grid     wall segments by their boxes (validity, line of sight)
//   occupancy grid optional; cells of cell_size holding the entities written
//                  into them (placement, wall and door line marking)
//   walls          every blocking segment, walls and closed doors; a wall's or
//                  door's wall_index is its place in this list
//   acoustic       static segments with materials and audio zones, copied to
//                  the native map, which traces sound rays and runs the grid
//                  path search against them
//   path cache     bounded; emptied whenever walls, doors or openings change
//
// Doors added with add_door hook their open/close so that opening takes the
// door's span out of every structure and closing puts it back.
//
// Outside input is checked at the door: extents and cell sizes must be
// positive, finite and bounded; coordinates handed to operations that store
// geometry must be finite and within kMaxCoordinate (std::invalid_argument
// otherwise, before anything changes); validity and path queries answer a
// non-finite position with "invalid" / "no path".
//
// Occupancy cells keep every entity written into them (newest last) rather
// than only the last one, so an item dropped on a wall cell and taken away
// again leaves the wall in place; a cell blocks while any entity in it that
// is still on this map bears the tag "obstacle".
//
// Threads: the map's owner serialises every call on the map and its entities
// (the match mutex on the server, the main thread on the client). The one
// exception is the native map, which the sound engine reads from its own
// thread: evaluate_audio_ray and native_map() may be used from any thread,
// and a rebuild of the acoustic geometry replaces the native geometry in one
// locked step, so a ray never sees it half built.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tessal/maps/base.hpp"
#include "tessal/maps/entities.hpp"
#include "tessal/maps/map2d_types.hpp"
#include "tessal/maps/path_cache.hpp"
#include "tessal/maps/spatial_grid.hpp"
#include "tessal_core/src/maps/native_map_2d.hpp"

namespace tessal::maps {

class Map2D : public Map {
 public:
  using Path = std::vector<Position>;

  // Coordinates beyond this are taken for corrupt input (the native map
  // refuses them too): no map is within a thousandth of this size.
  static constexpr double kMaxCoordinate = tessal_core::NativeMap2D::kMaxWallCoordinate;
  // Largest extent along either axis; a match map is a few hundred units.
  static constexpr double kMaxExtent = 1e6;
  // Largest occupancy grid, the same bound as the native path grid.
  static constexpr std::int64_t kMaxGridCells = tessal_core::NativeMap2D::kMaxGridCells;
  // Wall clearance of the validity test without occupancy grid: a body closer
  // than this to a wall may not stand there (compared squared).
  static constexpr double kWallClearance = 0.5;
  // Walls are gathered from the wall-grid cells within this distance of a
  // position, a little beyond the clearance.
  static constexpr double kWallSearchRadius = 0.6;
  // Footprint diameter of an entity type that gives none.
  static constexpr double kDefaultFootprint = 1.0;

  // `with_native_map` false builds the map as it runs where the native
  // library is unavailable: no native map, and every native step skipped.
  // Throws std::invalid_argument for a width or height that is not a
  // positive finite number up to kMaxExtent, a cell size or spatial cell size
  // that is not positive and finite, or a grid of more than kMaxGridCells.
  explicit Map2D(std::string name = "2D Map", double width = 100.0, double height = 100.0,
                 double cell_size = 1.0, bool use_grid = false, double spatial_cell_size = 10.0,
                 bool with_native_map = true, utils::TopicBus& bus = utils::topics());
  ~Map2D() override;

  // ---- Fields ----------------------------------------------------------------
  double width() const { return width_; }
  double height() const { return height_; }
  double cell_size() const { return cell_size_; }
  bool use_grid() const { return use_grid_; }
  // Null when the map has no native map. Any thread may read through it.
  tessal_core::NativeMap2D* native_map() const { return native_map_.get(); }
  const std::shared_ptr<tessal_core::NativeMap2D>& native_map_shared() const { return native_map_; }
  const SpatialGrid<Entity>& spatial_grid() const { return spatial_grid_; }
  const SpatialGrid<const WallSegment>& walls_grid() const { return walls_grid_; }
  // Occupancy grid dimensions; 0 without occupancy grid.
  int grid_width() const { return grid_width_; }
  int grid_height() const { return grid_height_; }
  const std::vector<WallSegmentRef>& walls() const { return walls_; }
  const std::vector<AcousticSegment>& acoustic_wall_segments() const { return acoustic_segments_; }
  const std::vector<AudioZone>& audio_zones() const { return audio_zones_; }
  const std::vector<Area>& areas() const { return areas_; }
  const PathCache& path_cache() const { return path_cache_; }

  // ---- Construction and bounds (map2d.cpp) -----------------------------------
  // Empties the geometry: both spatial grids, walls, acoustic segments, audio
  // zones, the path cache, the native map and the occupancy grid. Entities,
  // player, handlers and areas stay (unindexed until moved or added again).
  void clear();
  // The entity's square footprint (x -+ s/2, z -+ s/2), not clipped to the map.
  AABB get_entity_bounds(const Entity& entity) const;
  static AABB get_wall_bounds(const Point2D& start, const Point2D& end);
  // Footprint diameter: FootprintSized::footprint_size(), else 1.0.
  static double footprint_size(const Entity& entity) {
    if (!entity.footprint_face_known_) {
      entity.footprint_face_ = dynamic_cast<const FootprintSized*>(&entity);
      entity.footprint_face_known_ = true;
    }
    return entity.footprint_face_ ? entity.footprint_face_->footprint_size() : kDefaultFootprint;
  }

  // ---- Occupancy grid --------------------------------------------------------
  // The cell of a ground point (x, z), truncated toward zero; nullopt when it
  // lies outside the grid or there is no grid.
  std::optional<GridCell> grid_cell_of(double x, double z) const;
  // The newest live entity in the cell (null when empty or no grid).
  EntityPtr grid_entity_at(const GridCell& cell) const;
  // Whether the cell holds a live entity of this map tagged "obstacle".
  bool grid_cell_blocked(const GridCell& cell) const;
  // Empties one occupancy cell: whatever was written into it (a wall line,
  // an entity placed there) no longer occupies it. A window set into a wall
  // line is a cell zombies climb through, so its cell must not block. The
  // entities stay on the map and in every other structure; a cell outside
  // the grid, or no grid, changes nothing.
  void clear_grid_cell(const GridCell& cell);

  // ---- Validity and placement (map2d.cpp) ------------------------------------
  // Inside the map (edges included), then: with occupancy grid, the cell is in
  // the grid and not blocked; without, no wall closer than kWallClearance.
  // A non-finite position is invalid.
  bool is_valid_position(const Position& position) override;
  static Point2D closest_point_on_line(const Point2D& point, const Point2D& line_start,
                                       const Point2D& line_end);
  // Lists the entity, files it in spatial_grid and, with occupancy grid,
  // writes it into the cell of its position. No validity test. Throws
  // std::invalid_argument for a null entity or a non-finite position.
  void add_entity(const EntityPtr& entity) override;
  // Unfiles it, takes it out of the cell of its current position, unlists it.
  // A wall or a door added through this map also takes its segment out of
  // every structure (wall list and grid, acoustic segments, native map,
  // occupancy cells along it), so validity, paths and line of sight agree
  // that it is gone; the path cache is emptied.
  void remove_entity(Entity& entity) override;
  // Stores the new position and re-files the entity; the occupancy grid
  // changes only when the cell changes. Throws std::invalid_argument for a
  // non-finite position (nothing changes).
  void update_entity_position(const EntityPtr& entity, const Position& new_position);

  // ---- Areas, collisions, radius (map2d_queries.cpp) --------------------------
  // Appends a new area and returns a copy of it (sharing its properties);
  // empty or absent properties give the area a map of its own. Throws
  // std::invalid_argument for non-finite bounds.
  Area define_area(const std::string& name, double min_x, double min_y, double max_x, double max_y,
                   std::shared_ptr<AreaProperties> properties = nullptr);
  // A copy of the first defined area containing (x, z) (sharing its
  // properties); nullopt when none. A copy, because a pointer into the area
  // list would dangle once a later define_area grows the list.
  std::optional<Area> get_area_at_position(const Position& position) const;
  // Circles of the footprint sizes overlap (touching does not count). Final:
  // this map's collision pass runs the same test on its own copy of the
  // bodies (a map wanting another test overrides check_collisions).
  bool check_collision(Entity& entity1, Entity& entity2) final { return circles_overlap(entity1, entity2); }
  // The base pass, same pairs in the same order, over a compact copy of the
  // obstacles' positions, footprints and flags (the pass runs every frame over
  // every mover and obstacle pair, and chasing each entity is most of its
  // cost). Only a collision's hooks can change a body during the pass, so the
  // copy is taken again after each collision.
  void check_collisions() override;
  static bool circles_overlap(const Entity& entity1, const Entity& entity2) {
    const double dx = entity2.position.x - entity1.position.x;
    const double dz = entity2.position.z - entity1.position.z;
    const double reach = (footprint_size(entity1) + footprint_size(entity2)) / 2.0;
    return dx * dx + dz * dz < reach * reach;
  }
  // Entities filed near the position whose centre lies within `radius` on the
  // ground plane (boundary included), except those exactly at `position`.
  EntityList get_entities_in_radius(const Position& position, double radius) const;

  // ---- Walls and doors (map2d_walls.cpp) --------------------------------------
  std::shared_ptr<Wall> add_wall(const Position& start, const Position& end, double height = 2.0) override;
  // Records the wall everywhere (entity, walls, wall grid, acoustic segment,
  // native map, occupancy cells) and empties the path cache. Throws
  // std::invalid_argument for coordinates or a height that are not finite or
  // beyond kMaxCoordinate, before anything changes.
  std::shared_ptr<Wall> add_wall(const Position& start, const Position& end, double height,
                                 const std::string& material);
  // Writes the entity into the occupancy cells sampled every half cell along
  // the line; returns the cells written, in order of first visit.
  std::vector<GridCell> mark_grid_cells_for_line(const Position& start, const Position& end,
                                                 const EntityPtr& entity);
  std::shared_ptr<Door> add_door(const Position& position, double width = 1.0, double height = 2.0) override;
  // A closed "wood" Door2D whose span blocks like a wall; its open/close are
  // hooked to take the span out of, and put it back into, the map. Throws
  // std::invalid_argument for a non-finite or out-of-range position, a width
  // that is negative or not finite, or a non-finite rotation.
  std::shared_ptr<Door2D> add_door(const Position& position, double width, double height, double rotation);
  // The same for a door the caller built (a Door2D subclass carrying the
  // caller's own fields): its position, width, height and rotation give the
  // span; its name and tags are kept, its material becomes "wood". Returns
  // the same door. Throws std::invalid_argument for a null door and as above,
  // before anything changes.
  std::shared_ptr<Door2D> add_door(std::shared_ptr<Door2D> door);
  // The ends of a Door2D's span from its position, width and rotation.
  static std::pair<Position, Position> door_span(const Door2D& door);

  // ---- Acoustic geometry (map2d_acoustics.cpp) -------------------------------
  // Replaces the native geometry with the acoustic segments, the spans of the
  // closed doors and the zones, in one locked step. No-op without native map.
  void rebuild_acoustic_geometry();
  // Replaces any zone of that name (the new one goes last) and tells the
  // native map. Throws std::invalid_argument for non-finite bounds.
  void add_audio_zone(const std::string& name, double min_x, double min_y, double max_x, double max_y,
                      const std::string& footsteps = "concrete", const std::string& environment_value = "OFF",
                      std::optional<std::string> ambient = std::nullopt);
  // (segment index, distance) of each acoustic segment within max_distance of
  // (x, z), in segment order. Throws std::invalid_argument "Maximum distance
  // cannot be negative".
  std::vector<std::pair<int, double>> find_acoustic_segments(const Position& position,
                                                             double max_distance) const;
  // Cuts a gap of `width` centred on the projection of `position` into each
  // listed segment (indices out of range and repeats ignored), then rebuilds
  // and empties the path cache. False when no index was usable. Throws
  // std::invalid_argument "Opening width must be positive" (also for a
  // non-finite width) and for a non-finite position.
  bool create_acoustic_opening(const std::vector<int>& segment_indices, const Position& position,
                               double width = 2.0);
  // (volume, low-pass alpha) along the ground-plane ray; (1, 1) without
  // native map. Safe from any thread.
  std::pair<double, double> evaluate_audio_ray(double start_x, double start_y, double end_x,
                                               double end_y) const;

  // ---- Paths (map2d_paths.cpp) ------------------------------------------------
  // Cached, else the native grid search (cell corners at start.y), else the
  // straight segment when clear, else the visibility-graph search. Empty when
  // no route; a non-finite end gives an empty path and is not cached.
  Path find_path(const Position& start, const Position& end) override;
  static PathKey get_path_key(const Position& start, const Position& end);
  // No wall segment meets the straight segment (touching counts as meeting).
  bool has_direct_path(const Position& start, const Position& end) const;
  bool has_direct_path_2d(const Point2D& start, const Point2D& end) const;
  Path find_path_visibility_graph(const Position& start, const Position& end) const;
  using VisibilityGraph = std::vector<std::vector<std::pair<int, double>>>;
  static std::vector<int> a_star_visibility_graph(const VisibilityGraph& graph, int start_idx, int end_idx);
  // Drops the points a clear straight segment can skip; fewer than three
  // points come back unchanged.
  Path simplify_path(const Path& path) const;
  // A* over the occupancy grid, cell centres at start.y, smoothed. Throws
  // std::logic_error on a map without occupancy grid.
  Path find_path_grid(const Position& start, const Position& end) const;
  // The position itself when valid, else the first valid point on rings of
  // 0.5, 1, 2, 4, 8 at 0, 30, ..., 330 degrees, else the position clamped
  // 0.5 inside the map when that is valid; nullopt when none of them is (no
  // invalid position is ever handed out as found). Throws
  // std::invalid_argument for a non-finite position.
  std::optional<Position> get_closest_valid_position(const Position& position);

 protected:
  // Empties the path cache; derived maps call it when they change geometry
  // the map does not see.
  void invalidate_paths() { path_cache_.clear(); }

 private:
  struct Occupancy {
    std::vector<std::weak_ptr<Entity>> entities;  // newest last, each at most once
  };

  Occupancy* occupancy(const GridCell& cell);
  const Occupancy* occupancy(const GridCell& cell) const;
  void write_cell(const GridCell& cell, const EntityPtr& entity);
  void erase_from_cell(const GridCell& cell, const Entity& entity);
  bool cell_in_grid(const GridCell& cell) const;
  GridCell raw_cell_of(double x, double z) const;
  void reset_grid();

  // Samples of a line for occupancy marking; throws std::invalid_argument
  // (with occupancy grid) when a line would need more than the native map's
  // sample bound.
  std::uint64_t check_line_samples(const Position& start, const Position& end) const;
  void remove_wall_at(int index);
  // Takes a Wall's or Door2D's own segment out of the geometry; true when it
  // was there.
  bool remove_wall_geometry(Entity& entity);
  void on_door_open(Door2D& door);
  void on_door_close(Door2D& door);

  double width_;
  double height_;
  double cell_size_;
  bool use_grid_;
  std::shared_ptr<tessal_core::NativeMap2D> native_map_;
  SpatialGrid<Entity> spatial_grid_;
  SpatialGrid<const WallSegment> walls_grid_;
  int grid_width_ = 0;
  int grid_height_ = 0;
  std::vector<Occupancy> grid_;  // column-major: x * grid_height + y
  std::vector<WallSegmentRef> walls_;
  std::vector<AcousticSegment> acoustic_segments_;
  std::vector<AudioZone> audio_zones_;
  std::vector<Area> areas_;
  PathCache path_cache_;
  // Doors whose open/close this map hooked (unhooked when the map goes away),
  // each with the span it last put into `walls`.
  struct HookedDoor {
    std::weak_ptr<Door2D> door;
    WallSegmentRef segment;
  };
  std::vector<HookedDoor> hooked_doors_;
  HookedDoor* hooked(const Door2D& door);
};

}  // namespace tessal::maps
