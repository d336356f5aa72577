// NativeMap2D: the static geometry of one top-down 2D map and its queries.
//
// The map stores walls (with acoustic materials), named audio zones, point map
// objects and door obstacles, and keeps two derived indexes: wall ids by
// 10-unit cells for radius queries, and a grid of blocked cells (cells of edge
// `cell_size` that walls pass through) for path finding. It answers zone and
// object look-ups, position validity, grid paths, line of sight and audio rays.
//
// Coordinates are 64-bit floats on the map plane (the engine's X and Z as x
// and y). The valid area is 0 <= x < width, 0 <= y < height; records outside it
// are stored and answered like any other, and cells outside the grid are never
// passable.
//
// Threads: every method may be called from any thread. Changing operations
// take the map's lock exclusively, queries share it, so queries run side by
// side and a change waits for them; nothing fails because another thread is
// using the map. The engine rebuilds the geometry as a sequence of calls
// (clear, then each wall and zone); a query from another thread between two of
// those calls sees the geometry as built so far.
//
// Limits that keep one call bounded: the cell size must be positive and
// finite; the path grid and the wall index are capped in cell count; a wall
// must have finite coordinates within kMaxWallCoordinate and a bounded number
// of grid samples. Violations throw std::invalid_argument and change nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "tessal_core/src/astar/grid_astar.hpp"
#include "tessal_core/src/astar/grid_components.hpp"
#include "tessal_core/src/maps/map_lock.hpp"
#include "tessal_core/src/maps/map_records.hpp"
#include "tessal_core/src/maps/spatial_cell_index.hpp"

namespace tessal_core {

class NativeMap2D {
 public:
  using ZoneInfo = maps::ZoneInfo;
  using ObjectInfo = maps::ObjectInfo;
  using PathPoint = maps::PathPoint;
  using AudioTransmission = maps::AudioTransmission;

  // Largest path grid (columns times rows) a map may have: a 2048 x 2048 grid
  // (match maps use ~60,000 cells). A search on a grid this size may use
  // about 20 bytes a cell for the length of the call (see grid_astar.hpp).
  static constexpr std::int64_t kMaxGridCells = std::int64_t{1} << 22;
  // Largest wall index (10-unit cells); a 10,000 x 10,000 unit map.
  static constexpr std::int64_t kMaxIndexCells = std::int64_t{1} << 20;
  // Wall end points beyond this are taken for corrupt input: no map is a
  // thousandth of this size, and products of such coordinates lose all the
  // precision the intersection tests rely on.
  static constexpr double kMaxWallCoordinate = 1e9;
  // A wall is sampled every half cell to mark its cells; this many samples is a
  // wall over a thousand times longer than the largest grid's side.
  static constexpr std::uint64_t kMaxWallSamples = std::uint64_t{1} << 22;

  // Throws std::invalid_argument for a cell size that is not a positive finite
  // number, or a width and height that need more than kMaxGridCells grid cells
  // or kMaxIndexCells index cells (an infinite size among them).
  explicit NativeMap2D(double width = 100.0, double height = 100.0, double cell_size = 1.0);

  NativeMap2D(const NativeMap2D&) = delete;
  NativeMap2D& operator=(const NativeMap2D&) = delete;

  double width() const { return width_; }
  double height() const { return height_; }
  double cell_size() const { return cell_size_; }
  std::int32_t grid_cols() const { return cols_; }
  std::int32_t grid_rows() const { return rows_; }
  // Whether walls block the path cell (cx, cy); cells outside the grid are
  // always blocked.
  bool cell_blocked(std::int32_t cx, std::int32_t cy) const;

  // Removes every wall, zone, map object and door and empties both indexes.
  // Width, height, cell size and the id counter stay.
  void clear();

  // Replaces any zone of that name, then appends the new one (so it wins
  // among overlapping zones). Defaults: footsteps "metal", environment "OFF",
  // ambient "".
  void add_zone(std::string name, double min_x, double min_y, double max_x, double max_y,
                std::optional<std::string> footsteps = std::nullopt,
                std::optional<std::string> environment_value = std::nullopt,
                std::optional<std::string> ambient = std::nullopt);
  // Removes every zone of that name; true when one was removed.
  bool remove_zone(std::string_view name);
  // The most recently added zone containing (x, y), if any.
  std::optional<ZoneInfo> get_zone_at(double x, double y) const;

  // Takes a new id, drops any object within 0.001 of (x, y) on both axes and
  // appends the object. Defaults: type "interactable", not an obstacle,
  // material "metal", radius 0.8. Returns the id.
  std::uint64_t add_map_object(double x, double y, std::string name,
                               std::optional<std::string> obj_type = std::nullopt,
                               std::optional<bool> is_obstacle = std::nullopt,
                               std::optional<std::string> material = std::nullopt,
                               std::optional<double> radius = std::nullopt);
  bool remove_map_object(std::uint64_t id);
  // Removes every object within 0.001 of (x, y) on both axes.
  bool remove_map_object_at(double x, double y);
  // Objects (obstacles or not) at most `radius` from (x, y), nearest first,
  // equal distances in insertion order.
  std::vector<ObjectInfo> get_objects_in_radius(double x, double y, double radius) const;

  // Replaces any door within 0.001 of (x, y) on both axes.
  void add_door_obstacle(double x, double y, bool is_open);
  // Sets the state of every door within 0.001 of (x, y); no door, no change.
  void set_door_state(double x, double y, bool is_open);

  // Appends a wall (material "brick" by default), files its box in the wall
  // index and blocks the grid cells of its half-cell samples. Returns its id
  // from the counter shared with map objects. Throws std::invalid_argument for
  // a non-finite end point, one beyond kMaxWallCoordinate, or more than
  // kMaxWallSamples samples; nothing is stored then.
  std::uint64_t add_wall(double start_x, double start_y, double end_x, double end_y,
                         std::optional<std::string> material = std::nullopt);

  // Whether add_wall would store this wall rather than throw.
  bool accepts_wall(double start_x, double start_y, double end_x, double end_y) const noexcept;

  // One wall or zone of a whole-geometry replacement (see replace_geometry).
  struct WallSpec {
    double start_x = 0.0;
    double start_y = 0.0;
    double end_x = 0.0;
    double end_y = 0.0;
    std::string material = "brick";
  };
  struct ZoneSpec {
    std::string name;
    double min_x = 0.0;
    double min_y = 0.0;
    double max_x = 0.0;
    double max_y = 0.0;
    std::optional<std::string> footsteps;
    std::optional<std::string> environment_value;
    std::optional<std::string> ambient;
  };
  // clear(), then add_wall for each wall and add_zone for each zone, in order,
  // as one change: every wall is checked first (a bad one throws
  // std::invalid_argument and changes nothing), then the map's lock is taken
  // once, so a query from another thread sees either the old geometry or the
  // new one, never a part of it.
  void replace_geometry(std::vector<WallSpec> walls, std::vector<ZoneSpec> zones);

  // Whether a body of `radius` (default 0.2) can stand at (x, y): inside the
  // map, not closer than the radius to any wall (touching is fine), and not
  // within 0.5 of a closed door. The two names are one operation.
  bool is_valid_position(double x, double y, std::optional<double> radius = std::nullopt) const;
  bool validate_position(double x, double y, std::optional<double> radius = std::nullopt) const;

  // Grid path from the start's cell to the goal's cell, both included, as the
  // cells' lower corners; one point when both share a cell; empty when the
  // goal cannot be reached (outside the grid, blocked or walled off). The
  // search may cover the whole grid, so a reachable goal is always found.
  // Diagonal steps are allowed unless `allow_diagonals` is false, and only
  // when both orthogonal cells beside the step are free, so the straight
  // lines between the returned corners never cross a blocked cell.
  std::vector<PathPoint> find_path(double start_x, double start_y, double goal_x, double goal_y,
                                   std::optional<bool> allow_diagonals = std::nullopt) const;

  // How a search ended: found (points hold the route), unreachable (no route
  // exists) or gave_up (the search closed `max_expanded` cells first; a route
  // may exist).
  enum class PathStatus { found, unreachable, gave_up };
  struct PathSearch {
    std::vector<PathPoint> points;
    PathStatus status = PathStatus::unreachable;
  };
  // find_path with its outcome, for callers that bound the work of one query
  // and must tell "no route" from "not decided". A walled-off goal is known
  // unreachable at once, whatever the bound.
  PathSearch search_path(double start_x, double start_y, double goal_x, double goal_y,
                         std::optional<bool> allow_diagonals = std::nullopt,
                         std::size_t max_expanded = astar::kNoExpansionLimit) const;

  // Ids of the walls whose boxes share a 10-unit index cell with the square
  // (x - radius, y - radius)-(x + radius, y + radius); no exact distance test.
  std::vector<std::uint64_t> query_radius(double x, double y, double radius) const;

  // True when no wall meets the segment. Doors and objects do not block sight.
  bool check_line_of_sight(double start_x, double start_y, double end_x, double end_y) const;

  // How much of a sound travelling from start to end gets through: every wall
  // crossed multiplies the volume by its material's factor and caps the
  // low-pass alpha; so does every closed door within 0.6 of the segment (and
  // no farther from the start than the ray is long) and every obstacle object
  // the segment passes through. (1, 1) when nothing is in the way. Safe to call
  // from the mixer's update thread: it takes the shared lock, allocates
  // nothing and changes nothing.
  AudioTransmission evaluate_audio_ray(double start_x, double start_y, double end_x, double end_y) const;

 private:
  // A wall checked and measured, ready to be stored under the lock.
  struct PreparedWall {
    maps::MapWall wall;
    std::uint64_t intervals = 1;
  };
  // Why add_wall refuses the wall, or nullptr when it accepts it; `intervals`
  // receives the wall's half-cell sample count.
  const char* wall_refusal(double start_x, double start_y, double end_x, double end_y,
                           std::uint64_t& intervals) const noexcept;
  PreparedWall prepare_wall(double start_x, double start_y, double end_x, double end_y,
                            std::optional<std::string> material) const;
  std::uint64_t store_wall_locked(PreparedWall prepared);
  void clear_locked();
  void add_zone_locked(maps::MapZone zone);
  bool position_is_clear_locked(double x, double y, std::optional<double> radius) const;
  AudioTransmission trace_audio_ray_locked(double start_x, double start_y, double end_x, double end_y) const;
  astar::GridView grid_view() const { return {cols_, rows_, blocked_.data()}; }
  void ensure_components() const;

  mutable maps::MapLock mutex_;

  std::vector<maps::MapWall> walls_;
  // Bounding box of walls_[i], kept beside it so that rays reject walls far
  // from them with four comparisons before the exact crossing test.
  std::vector<maps::Box> wall_boxes_;
  std::vector<maps::MapZone> zones_;
  std::vector<maps::MapObject> map_objects_;
  std::vector<maps::DoorObstacle> doors_;
  maps::SpatialCellIndex spatial_index_;
  // One byte per grid cell, row-major (cy * cols + cx); non-zero = blocked.
  // Wall samples outside the grid are not kept: such cells are never passable.
  std::vector<std::uint8_t> blocked_;

  double width_;
  double height_;
  double cell_size_;
  std::int32_t cols_;
  std::int32_t rows_;
  std::uint64_t next_id_ = 1;

  // Regions of the blocked grid, rebuilt lazily by the first path query after
  // a change. Queries share the map lock, so the rebuild has its own mutex;
  // writers (holding the map exclusively) only reset the flag.
  mutable std::mutex components_mutex_;
  mutable std::atomic<bool> components_valid_{false};
  mutable astar::GridComponents components_;
};

// The audio-ray operation the sound engine calls for each binaural voice:
// the same as map.evaluate_audio_ray(start_x, start_y, end_x, end_y).
NativeMap2D::AudioTransmission trace_audio_ray(const NativeMap2D& map, double start_x, double start_y,
                                               double end_x, double end_y);

}  // namespace tessal_core
