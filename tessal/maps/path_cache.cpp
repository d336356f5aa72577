/*
 * Pairs a recency list, which owns the entries, with a hash index of iterators into it. Hits and
 * overwrites move their node to the front, so eviction takes the back.
 */
#include "tessal/maps/path_cache.hpp"

#include <bit>
#include <cstdint>
#include <stdexcept>

namespace tessal::maps {

namespace {

std::uint64_t bits_of(double v) {
  // -0.0 and 0.0 are equal keys, so they must hash alike.
  return std::bit_cast<std::uint64_t>(v == 0.0 ? 0.0 : v);
}

}  // namespace

std::size_t PathKeyHash::operator()(const PathKey& k) const noexcept {
  std::uint64_t h = 0x9E3779B97F4A7C15ull;
  for (double v : {k.start_x, k.start_z, k.end_x, k.end_z, k.start_y, k.end_y}) {
    // Mixing in the shifted running hash makes order count, so a path and its reverse generally
    // hash differently.
    h ^= bits_of(v) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  }
  return static_cast<std::size_t>(h);
}

PathCache::PathCache(std::size_t capacity) : capacity_(capacity) {
  if (capacity == 0) throw std::invalid_argument("path cache capacity must be at least 1");
}

std::optional<PathCache::Path> PathCache::get(const PathKey& key) {
  auto it = index_.find(key);
  if (it == index_.end()) return std::nullopt;
  // Splicing relinks the node without copying it, so the iterator held in the index stays valid.
  order_.splice(order_.begin(), order_, it->second);
  return it->second->second;
}

void PathCache::put(const PathKey& key, const Path& path) {
  auto it = index_.find(key);
  if (it != index_.end()) {
    // Must precede the assignment, which loses the old size: replacing 10 points by 4 lowers the
    // total by 6.
    stored_points_ -= it->second->second.size();
    it->second->second = path;
    stored_points_ += path.size();
    order_.splice(order_.begin(), order_, it->second);
    return;
  }
  if (index_.size() >= capacity_) {
    const Entry& oldest = order_.back();
    stored_points_ -= oldest.second.size();
    // The key is read from the list node, so this erase has to come before pop_back destroys it.
    index_.erase(oldest.first);
    order_.pop_back();
  }
  order_.emplace_front(key, path);
  index_.emplace(key, order_.begin());
  stored_points_ += path.size();
}

void PathCache::clear() {
  order_.clear();
  index_.clear();
  stored_points_ = 0;
}

}  // namespace tessal::maps
