// Map1D: the engine's map along a single axis, for sidescrolling or otherwise
// linear games.
//
// Positions keep three components, but only x decides anything: the map
// spans x from 0 to its length (both ends included), walls and doors are
// closed intervals of x that block, a path is a straight walk in steps of 5.0
// or nothing, and two entities collide when their extents along x overlap.
// Walls and doors are ordinary entities; the map keeps their intervals in one
// obstacle list, in insertion order (the order the nearest-position repair
// reads), and answers every question from that list.
//
// Doors made by add_door are hooked through set_operation_hooks: opening
// takes the door's own interval out of the list, closing appends one at the
// door's current place. A door finds its interval by identity, so a door that
// left the map never removes another wall's entry; the hooks are removed when
// the door leaves the map and when the map goes away. Removing a wall's or
// door's entity otherwise leaves its interval blocking.
//
// Outside numbers: the length and height must be finite, positive and at
// most kMaxLength; wall and door coordinates finite within 1e9
// (std::invalid_argument before anything changes). A non-finite query
// position is invalid, its path empty and not cached. A walk longer than one
// across the largest allowed map answers empty (with a rate-limited warning):
// it would otherwise allocate without bound.
//
// Threads: none of its own and no locks; the owner serialises every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "tessal/maps/base.hpp"
#include "tessal/maps/entities.hpp"
#include "tessal/maps/path_cache.hpp"

namespace tessal::maps {

class Map1D : public Map {
 public:
  using Path = std::vector<Position>;

  // A closed interval of x that blocks; a wall's is stored lower end first.
  struct Obstacle {
    double start_x = 0.0;
    double end_x = 0.0;
    bool operator==(const Obstacle&) const = default;
  };

  // Largest length (and height) of a map.
  static constexpr double kMaxLength = 1e6;
  // A walk longer than this cannot stay on any map.
  static constexpr double kMaxWalk = kMaxLength;
  // Distance between the points of a walk.
  static constexpr double kPathStep = 5.0;
  // A repaired position stands this far off the blocking interval's edge.
  static constexpr double kRepairMargin = 0.1;
  // Extent of an entity that gives no size.
  static constexpr double kDefaultSize = 1.0;
  // The warning about refused walks is written for the first and then for
  // every this-many-th, with the count.
  static constexpr std::uint64_t kWarnEvery = 1000;

  // Throws std::invalid_argument for a length or height that is not a
  // positive finite number up to kMaxLength.
  explicit Map1D(std::string name = "1D Map", double length = 1000.0, double height = 10.0,
                 utils::TopicBus& bus = utils::topics());
  ~Map1D() override;

  double length() const { return length_; }
  // The map's extent along y, kept for callers; nothing here reads it.
  double height() const { return height_; }
  // The blocking intervals in list order.
  std::vector<Obstacle> obstacles() const;
  const PathCache& path_cache() const { return path_cache_; }
  // The place of the door's own interval in obstacles(), -1 while it has
  // none (open, or not a door this map hooked).
  int obstacle_index(const Door& door) const;
  // Walks refused for their length so far.
  std::uint64_t refused_walks() const { return refused_walks_; }

  // x on the map and outside every interval; a non-finite position is invalid.
  bool is_valid_position(const Position& position) override;
  // A wall named "Wall" with its interval; empties the path cache.
  std::shared_ptr<Wall> add_wall(const Position& start, const Position& end, double height = 2.0) override;
  // A closed door named "Door", its interval (x -+ width/2) and its hooks;
  // empties the path cache. Throws std::invalid_argument for a width that is
  // negative or not finite within 1e9.
  std::shared_ptr<Door> add_door(const Position& position, double width = 1.0, double height = 2.0) override;
  // A door leaving the map loses this map's hooks.
  void remove_entity(Entity& entity) override;
  // |x1 - x2| < size1/2 + size2/2: touching extents do not collide.
  bool check_collision(Entity& entity1, Entity& entity2) override;
  // The walk from start to end in steps of kPathStep (start's y and z),
  // ending with the end position itself; empty when an interval touches the
  // span. Cached under the whole start and end (bounded, least recently used
  // dropped); the map's bounds are not consulted.
  Path find_path(const Position& start, const Position& end) override;
  // The position when valid; else x clamped onto the map and, when blocked,
  // moved past the whole run of intervals around it to the nearer side that
  // is free and on the map (kRepairMargin off the edge; the higher side on a
  // tie); nullopt when neither side is, or the position is not finite.
  std::optional<Position> get_nearest_valid_position(const Position& position);
  // Empties the path cache; the intervals stay.
  void clear_obstacle_cache() { path_cache_.clear(); }

  static PathKey get_path_key(const Position& start, const Position& end);

 private:
  struct Entry {
    Obstacle interval;
    std::uint64_t id = 0;
  };
  struct HookedDoor {
    std::weak_ptr<Door> door;
    std::uint64_t interval = 0;  // id of the door's own entry, 0 while it has none
  };

  bool intersects_any_obstacle(double x) const;
  bool path_has_obstacles(double min_x, double max_x) const;
  static Path generate_path_points(const Position& start, const Position& end);
  std::uint64_t append_interval(Obstacle interval);
  bool remove_interval(std::uint64_t id);
  void on_door_open(Door& door);
  void on_door_close(Door& door);
  // Where a blocked x lands by stepping off the intervals that hold it,
  // downward (direction -1) or upward (+1), until it is free: the last edge
  // passed and the landing point kRepairMargin beyond it (infinite when the
  // margin vanishes in rounding).
  struct StepOff {
    double edge;
    double landing;
  };
  StepOff step_off(double x, int direction) const;

  double length_;
  double height_;
  std::vector<Entry> obstacles_;
  std::uint64_t next_id_ = 1;
  PathCache path_cache_;
  std::unordered_map<const Door*, HookedDoor> hooked_doors_;
  std::uint64_t refused_walks_ = 0;
};

}  // namespace tessal::maps
