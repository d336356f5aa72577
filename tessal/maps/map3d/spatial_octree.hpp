// SpatialOctree: the broad phase of the 3D map, an index of items by box.
//
// It answers which stored items have a box that overlaps a given box; callers
// run the exact tests on those candidates. A node splits into eight children
// at its mid-planes once it holds more than max_objects items (and lies above
// max_depth); the child index is 1 for the upper x half, plus 2 for the upper
// z half, plus 4 for the upper y half, and neighbours share their faces.
//
// Every item is stored exactly once, at the deepest node whose box wholly
// contains the item's box (a box lying on a mid-plane goes to the upper
// side's child). Storing a straddler in every cell it touches instead would copy one
// long wall into thousands of leaves and list it as often; kept once, a query
// lists each item once. An item that is not wholly inside the root's box (or
// whose box has a NaN bound) stays in the root's own list, and every query
// whose box overlaps it still finds it: nothing is dropped.
//
// Items are small handles (an id, a pointer) that the tree hashes to find
// them again, so that removing or moving one item touches only the nodes on
// its own path instead of rebuilding the tree. A node whose subtree holds no
// item any more gives its children back, so the node count stays bounded by
// the items stored, whatever sequence of inserts and removals came before.
//
// One thread at a time; no locks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tessal/maps/map3d/bounds3d.hpp"

namespace tessal::maps {

template <class T, class Hash = std::hash<T>, class Eq = std::equal_to<T>>
class SpatialOctree {
 public:
  // A tree of six levels halves each axis five times: the smallest cell
  // spans 1/32 of the root on each axis.
  static constexpr int kDefaultMaxDepth = 5;
  // Items a node takes before it splits.
  static constexpr int kDefaultMaxObjects = 10;
  // Deepest tree accepted: 2^16 cells per axis is far below what a double
  // can still halve, and keeps a path at 17 nodes.
  static constexpr int kMaxDepthLimit = 16;

  // Throws std::invalid_argument for a max_depth outside 0..kMaxDepthLimit or
  // a negative max_objects.
  explicit SpatialOctree(const Bounds3D& bounds, int max_depth = kDefaultMaxDepth,
                         int max_objects = kDefaultMaxObjects)
      : max_depth_(max_depth), max_objects_(max_objects) {
    if (max_depth < 0 || max_depth > kMaxDepthLimit) {
      throw std::invalid_argument("octree max_depth must be between 0 and 16");
    }
    if (max_objects < 0) throw std::invalid_argument("octree max_objects must not be negative");
    nodes_.push_back(Node{bounds, 0, -1, -1, 0, {}});
  }

  const Bounds3D& bounds() const { return nodes_[0].bounds; }
  int max_depth() const { return max_depth_; }
  int max_objects() const { return max_objects_; }
  std::size_t size() const { return where_.size(); }
  bool contains(const T& item) const { return where_.contains(item); }
  bool is_divided() const { return nodes_[0].first_child >= 0; }
  // Nodes in use, the root included.
  std::size_t node_count() const { return nodes_.size() - 8 * free_blocks_.size(); }

  // Stores the item under its box; an item already stored is moved to the new box.
  void insert(const T& item, const Bounds3D& box) {
    if (where_.contains(item)) remove(item);
    place(0, Entry{box, item});
  }

  // Forgets the item; false when it was not stored.
  bool remove(const T& item) {
    auto it = where_.find(item);
    if (it == where_.end()) return false;
    const Loc loc = it->second;
    where_.erase(it);
    std::vector<Entry>& entries = nodes_[static_cast<std::size_t>(loc.node)].entries;
    if (loc.pos + 1 != entries.size()) {
      entries[loc.pos] = std::move(entries.back());
      where_[entries[loc.pos].item].pos = loc.pos;
    }
    entries.pop_back();
    // Walk up, lowering the counts, and give back the largest subtree that is now empty.
    std::int32_t empty_top = -1;
    for (std::int32_t n = loc.node; n >= 0; n = nodes_[static_cast<std::size_t>(n)].parent) {
      Node& node = nodes_[static_cast<std::size_t>(n)];
      --node.subtree_count;
      if (node.subtree_count == 0) empty_top = n;
    }
    if (empty_top >= 0) release_children(empty_top);
    return true;
  }

  // The box the item is stored under; nullopt when it is not stored.
  std::optional<Bounds3D> box_of(const T& item) const {
    auto it = where_.find(item);
    if (it == where_.end()) return std::nullopt;
    return nodes_[static_cast<std::size_t>(it->second.node)].entries[it->second.pos].box;
  }

  // Depth of the node holding the item; -1 when it is not stored.
  int depth_of(const T& item) const {
    auto it = where_.find(item);
    return it == where_.end() ? -1 : nodes_[static_cast<std::size_t>(it->second.node)].depth;
  }

  // Calls fn(item) for every item whose box overlaps `query_box`, each once,
  // a node's own items before its children's (children in index order);
  // stops as soon as fn returns true and then returns true.
  template <class Fn>
  bool any_overlapping(const Bounds3D& query_box, Fn&& fn) const {
    return visit(0, query_box, fn);
  }

  std::vector<T> query(const Bounds3D& query_box) const {
    std::vector<T> out;
    any_overlapping(query_box, [&](const T& item) {
      out.push_back(item);
      return false;
    });
    return out;
  }

  // The query of the box around the segment from origin to
  // origin + direction * max_distance (the direction is not normalised).
  std::vector<T> query_ray(const Point3D& origin, const Point3D& direction, double max_distance) const {
    const Point3D end{origin.x + direction.x * max_distance, origin.y + direction.y * max_distance,
                      origin.z + direction.z * max_distance};
    return query(segment_box(origin, end));
  }

  // Empties the tree; bounds and limits stay.
  void clear() {
    Node root{nodes_[0].bounds, 0, -1, -1, 0, {}};
    nodes_.clear();
    nodes_.push_back(std::move(root));
    free_blocks_.clear();
    where_.clear();
  }

  // Index of the child whose box wholly contains `box`, or -1 when the box
  // straddles a mid-plane or leaves the node. Exposed for tests.
  static int child_index_for(const Bounds3D& node, const Bounds3D& box) {
    const int guess = child_index_guess(node, box);
    return box_contains(child_bounds(node, guess), box) ? guess : -1;
  }

  // The box of child `index` of a node with box `node`.
  static Bounds3D child_bounds(const Bounds3D& b, int index) {
    const double mid_x = (b.min_x + b.max_x) / 2.0;
    const double mid_y = (b.min_y + b.max_y) / 2.0;
    const double mid_z = (b.min_z + b.max_z) / 2.0;
    const bool ux = (index & 1) != 0;
    const bool uz = (index & 2) != 0;
    const bool uy = (index & 4) != 0;
    return {ux ? mid_x : b.min_x, uy ? mid_y : b.min_y, uz ? mid_z : b.min_z,
            ux ? b.max_x : mid_x, uy ? b.max_y : mid_y, uz ? b.max_z : mid_z};
  }

 private:
  struct Entry {
    Bounds3D box;
    T item;
  };
  struct Node {
    Bounds3D bounds;
    int depth = 0;
    std::int32_t parent = -1;
    std::int32_t first_child = -1;  // the eight children are consecutive; -1 while undivided
    std::size_t subtree_count = 0;  // items held by this node and its descendants
    std::vector<Entry> entries;
  };
  struct Loc {
    std::int32_t node;
    std::size_t pos;
  };

  // The child a box would go to, judged by its low corner; child_index_for
  // then checks that the whole box fits.
  static int child_index_guess(const Bounds3D& b, const Bounds3D& box) {
    const double mid_x = (b.min_x + b.max_x) / 2.0;
    const double mid_y = (b.min_y + b.max_y) / 2.0;
    const double mid_z = (b.min_z + b.max_z) / 2.0;
    return (box.min_x >= mid_x ? 1 : 0) | (box.min_z >= mid_z ? 2 : 0) | (box.min_y >= mid_y ? 4 : 0);
  }

  // Stores the entry at the deepest fitting node below `start`, splitting a
  // node that overflows.
  void place(std::int32_t start, Entry entry) {
    std::int32_t n = start;
    for (;;) {
      ++nodes_[static_cast<std::size_t>(n)].subtree_count;
      const Node& node = nodes_[static_cast<std::size_t>(n)];
      if (node.first_child < 0) break;
      const int c = child_index_for(node.bounds, entry.box);
      if (c < 0) break;
      n = node.first_child + c;
    }
    Node& node = nodes_[static_cast<std::size_t>(n)];
    where_[entry.item] = Loc{n, node.entries.size()};
    node.entries.push_back(std::move(entry));
    if (node.first_child < 0 && node.depth < max_depth_ &&
        node.entries.size() > static_cast<std::size_t>(max_objects_)) {
      subdivide(n);
    }
  }

  // Splits the node and moves down every item that fits wholly in a child.
  void subdivide(std::int32_t n) {
    std::int32_t first;
    if (!free_blocks_.empty()) {
      first = free_blocks_.back();
      free_blocks_.pop_back();
    } else {
      first = static_cast<std::int32_t>(nodes_.size());
      nodes_.resize(nodes_.size() + 8);
    }
    const Bounds3D b = nodes_[static_cast<std::size_t>(n)].bounds;
    const int depth = nodes_[static_cast<std::size_t>(n)].depth + 1;
    for (int i = 0; i < 8; ++i) {
      Node& child = nodes_[static_cast<std::size_t>(first + i)];
      child = Node{child_bounds(b, i), depth, n, -1, 0, {}};
    }
    nodes_[static_cast<std::size_t>(n)].first_child = first;

    std::vector<Entry> held = std::move(nodes_[static_cast<std::size_t>(n)].entries);
    nodes_[static_cast<std::size_t>(n)].entries.clear();
    std::vector<std::pair<int, Entry>> down;
    for (Entry& e : held) {
      const int c = child_index_for(b, e.box);
      if (c < 0) {
        Node& node = nodes_[static_cast<std::size_t>(n)];
        where_[e.item] = Loc{n, node.entries.size()};
        node.entries.push_back(std::move(e));
      } else {
        down.emplace_back(c, std::move(e));
      }
    }
    for (auto& [c, e] : down) {
      // The node's own count already includes these items; place() counts them in the child.
      place(first + c, std::move(e));
    }
  }

  // Gives back the children of a node whose subtree is empty, recursively.
  void release_children(std::int32_t n) {
    const std::int32_t first = nodes_[static_cast<std::size_t>(n)].first_child;
    if (first < 0) return;
    for (int i = 0; i < 8; ++i) release_children(first + i);
    for (int i = 0; i < 8; ++i) {
      Node& child = nodes_[static_cast<std::size_t>(first + i)];
      child.entries = {};
      child.first_child = -1;
      child.subtree_count = 0;
    }
    free_blocks_.push_back(first);
    nodes_[static_cast<std::size_t>(n)].first_child = -1;
  }

  template <class Fn>
  bool visit(std::int32_t n, const Bounds3D& query_box, Fn& fn) const {
    const Node& node = nodes_[static_cast<std::size_t>(n)];
    if (node.subtree_count == 0) return false;
    // The root is always searched: it keeps the items that reach outside it.
    if (n != 0 && !boxes_overlap(node.bounds, query_box)) return false;
    for (const Entry& e : node.entries) {
      if (boxes_overlap(e.box, query_box) && fn(e.item)) return true;
    }
    if (node.first_child >= 0) {
      for (int i = 0; i < 8; ++i) {
        if (visit(node.first_child + i, query_box, fn)) return true;
      }
    }
    return false;
  }

  int max_depth_;
  int max_objects_;
  std::vector<Node> nodes_;               // [0] is the root; children come in blocks of eight
  std::vector<std::int32_t> free_blocks_;  // first indexes of released blocks
  std::unordered_map<T, Loc, Hash, Eq> where_;
};

}  // namespace tessal::maps
