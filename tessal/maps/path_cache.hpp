// PathCache: the 2D map's bounded cache of computed paths.
//
// Keys are the exact coordinates of a request, (start x, start z, end x,
// end z) and, for the maps whose paths depend on height, start y and end y
// (0 for the 2D map), with no rounding; a hit hands out a copy, so callers can
// change what they got. Moving bodies rarely repeat a request exactly, so the
// cache would otherwise grow by one entry per request for a whole match: it
// keeps at most `capacity` entries and drops the least recently used one to
// make room. The map empties it whenever its wall geometry changes.
//
// Not thread-safe: the owning map serialises every call.
#pragma once

#include <cstddef>
#include <list>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tessal/maps/types.hpp"

namespace tessal::maps {

struct PathKey {
  double start_x = 0.0;
  double start_z = 0.0;
  double end_x = 0.0;
  double end_z = 0.0;
  double start_y = 0.0;
  double end_y = 0.0;
  bool operator==(const PathKey&) const = default;
};

struct PathKeyHash {
  std::size_t operator()(const PathKey& k) const noexcept;
};

class PathCache {
 public:
  using Path = std::vector<Position>;

  // Room for the paths of a busy match (24 zombies re-planning a few times a
  // second repeat far fewer exact requests than this) at about 1 KiB a path.
  static constexpr std::size_t kDefaultCapacity = 4096;

  explicit PathCache(std::size_t capacity = kDefaultCapacity);

  // A copy of the cached path, refreshing its use; nullopt on a miss.
  std::optional<Path> get(const PathKey& key);
  // Stores a copy of the path under the key, replacing an older entry and
  // dropping the least recently used entry when full.
  void put(const PathKey& key, const Path& path);
  bool contains(const PathKey& key) const { return index_.contains(key); }
  void clear();

  std::size_t size() const { return index_.size(); }
  std::size_t capacity() const { return capacity_; }
  // Points held in all entries together (for memory accounting).
  std::size_t stored_points() const { return stored_points_; }

 private:
  using Entry = std::pair<PathKey, Path>;
  std::size_t capacity_;
  std::list<Entry> order_;  // most recently used first
  std::unordered_map<PathKey, std::list<Entry>::iterator, PathKeyHash> index_;
  std::size_t stored_points_ = 0;
};

}  // namespace tessal::maps
