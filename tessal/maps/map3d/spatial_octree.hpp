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
// The items a node keeps itself are the ones that cross its mid-planes, and
// near the top of the tree they are many: every query passes the root, so
// testing the root's whole list would cost each query as much as a scan of
// those items. A node that keeps at least kCellIndexMinEntries items is given
// a cell index of them: its box cut into a few cells per axis, each cell
// listing the items whose box touches it. A query reads only the cells its
// own box touches and lists an item in one cell only (the cell of the low
// corner of the overlap, see visit_cells), so each item is still listed once
// and exactly the items that overlap are listed; the storage rule does not
// change. The cell index is rebuilt by the first query after the node's own
// list changed (queries therefore change hidden state: the one-thread rule
// below holds for them too). Boxes that the cells cannot place (a NaN or an
// inverted bound) or that span many cells sit in a side list that every
// query of the node tests.
//
// Items are small handles (an id, a pointer) that the tree hashes to find
// them again, so that removing or moving one item touches only the nodes on
// its own path instead of rebuilding the tree. A node whose subtree holds no
// item any more gives its children back, so the node count stays bounded by
// the items stored, whatever sequence of inserts and removals came before.
//
// One thread at a time; no locks.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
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
  // A node's own list shorter than this is tested item by item: below it,
  // finding the query's cells costs more than the box tests it saves
  // (measured on the 3D map's wall scene, where nodes of 10 items lost).
  static constexpr std::size_t kCellIndexMinEntries = 16;
  // Cells per axis of a node's cell index by the size of its own list: fine
  // enough that a small query's cell holds about one item even when all of
  // them stand in one layer (walls on the ground), and at most 16^3 cells
  // for a node holding thousands.
  static constexpr int cells_per_axis(std::size_t entries) { return entries < 128 ? 8 : 16; }
  // An item whose box touches more cells than this is tested by every query
  // of its node instead of being listed in each cell: the index stays within
  // this many positions per item whatever the boxes.
  static constexpr long kMaxCellsPerEntry = 64;
  // A query reads a node's cells only when its own box touches at most one
  // cell for this many items of the node; a larger query reads the list.
  static constexpr std::size_t kItemsPerQueryCell = 8;

  // Throws std::invalid_argument for a max_depth outside 0..kMaxDepthLimit or
  // a negative max_objects.
  explicit SpatialOctree(const Bounds3D& bounds, int max_depth = kDefaultMaxDepth,
                         int max_objects = kDefaultMaxObjects)
      : max_depth_(max_depth), max_objects_(max_objects) {
    if (max_depth < 0 || max_depth > kMaxDepthLimit) {
      throw std::invalid_argument("octree max_depth must be between 0 and 16");
    }
    if (max_objects < 0) throw std::invalid_argument("octree max_objects must not be negative");
    nodes_.push_back(make_node(bounds, 0, -1));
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
    nodes_[static_cast<std::size_t>(loc.node)].index.stale = true;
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
    Node root = make_node(nodes_[0].bounds, 0, -1);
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
  // The cell index of a node's own entries (positions into `entries`).
  struct CellIndex {
    bool stale = true;
    int cells = 0;  // per axis; 0 when the node's box cannot be cut (a NaN, infinite or empty extent)
    double scale_x = 0.0, scale_y = 0.0, scale_z = 0.0;  // cells per unit
    std::vector<std::uint32_t> offsets;  // cells^3 + 1 bounds into `listed`
    std::vector<std::uint32_t> listed;   // entry positions, cell after cell
    std::vector<std::uint32_t> loose;    // entries with a NaN or inverted bound, or spanning too many cells
  };
  struct Node {
    Bounds3D bounds;
    int depth = 0;
    std::int32_t parent = -1;
    std::int32_t first_child = -1;  // the eight children are consecutive; -1 while undivided
    std::size_t subtree_count = 0;  // items held by this node and its descendants
    std::vector<Entry> entries;
    mutable CellIndex index;  // built by queries; stale once `entries` changes
  };

  static Node make_node(const Bounds3D& bounds, int depth, std::int32_t parent) {
    Node node;
    node.bounds = bounds;
    node.depth = depth;
    node.parent = parent;
    return node;
  }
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
    node.index.stale = true;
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
      child = make_node(child_bounds(b, i), depth, n);
    }
    nodes_[static_cast<std::size_t>(n)].first_child = first;

    std::vector<Entry> held = std::move(nodes_[static_cast<std::size_t>(n)].entries);
    nodes_[static_cast<std::size_t>(n)].entries.clear();
    nodes_[static_cast<std::size_t>(n)].index.stale = true;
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
      child.index = CellIndex{};
      child.first_child = -1;
      child.subtree_count = 0;
    }
    free_blocks_.push_back(first);
    nodes_[static_cast<std::size_t>(n)].first_child = -1;
  }

  // A node already known to overlap the query (the root always counts: it
  // keeps the items that reach outside it).
  template <class Fn>
  bool visit(std::int32_t n, const Bounds3D& q, Fn& fn) const {
    const Node& node = nodes_[static_cast<std::size_t>(n)];
    if (!node.entries.empty() && visit_own(node, q, fn)) return true;
    if (node.first_child < 0) return false;
    // Which halves of each axis the query overlaps: the same comparisons
    // as boxes_overlap with each child's box, made once per axis.
    const Bounds3D& b = node.bounds;
    const double mid_x = (b.min_x + b.max_x) / 2.0;
    const double mid_y = (b.min_y + b.max_y) / 2.0;
    const double mid_z = (b.min_z + b.max_z) / 2.0;
    // Bit i of the mask stands for child i (x is bit 0, z bit 1, y bit 2).
    const unsigned x_mask = (!(mid_x < q.min_x || b.min_x > q.max_x) ? 0x55u : 0u) |
                            (!(b.max_x < q.min_x || mid_x > q.max_x) ? 0xAAu : 0u);
    const unsigned z_mask = (!(mid_z < q.min_z || b.min_z > q.max_z) ? 0x33u : 0u) |
                            (!(b.max_z < q.min_z || mid_z > q.max_z) ? 0xCCu : 0u);
    const unsigned y_mask = (!(mid_y < q.min_y || b.min_y > q.max_y) ? 0x0Fu : 0u) |
                            (!(b.max_y < q.min_y || mid_y > q.max_y) ? 0xF0u : 0u);
    for (unsigned mask = x_mask & z_mask & y_mask; mask != 0; mask &= mask - 1) {
      const std::int32_t c = node.first_child + std::countr_zero(mask);
      if (nodes_[static_cast<std::size_t>(c)].subtree_count != 0 && visit(c, q, fn)) return true;
    }
    return false;
  }

  // The cells a box touches along each axis, both ends included.
  struct CellRange {
    int x0, x1, y0, y1, z0, z1;
  };

  static bool is_ordinary(const Bounds3D& b) {
    return b.min_x <= b.max_x && b.min_y <= b.max_y && b.min_z <= b.max_z;
  }

  // The node's own items that overlap the query, each once.
  template <class Fn>
  bool visit_own(const Node& node, const Bounds3D& q, Fn& fn) const {
    if (node.entries.size() >= kCellIndexMinEntries && is_ordinary(q)) {
      if (node.index.stale) build_index(node);
      const CellIndex& ix = node.index;
      if (ix.cells > 0) {
        const Bounds3D& b = node.bounds;
        const int g = ix.cells;
        const CellRange r{cell_of(q.min_x, b.min_x, ix.scale_x, g), cell_of(q.max_x, b.min_x, ix.scale_x, g),
                          cell_of(q.min_y, b.min_y, ix.scale_y, g), cell_of(q.max_y, b.min_y, ix.scale_y, g),
                          cell_of(q.min_z, b.min_z, ix.scale_z, g), cell_of(q.max_z, b.min_z, ix.scale_z, g)};
        const std::size_t cells = static_cast<std::size_t>(r.x1 - r.x0 + 1) * static_cast<std::size_t>(r.y1 - r.y0 + 1) *
                                  static_cast<std::size_t>(r.z1 - r.z0 + 1);
        // A query over many cells (a long segment's box) meets most items
        // several times over: the plain list is cheaper then.
        if (cells * kItemsPerQueryCell <= node.entries.size()) return visit_cells(node, q, r, fn);
      }
    }
    for (const Entry& e : node.entries) {
      if (boxes_overlap(e.box, q) && fn(e.item)) return true;
    }
    return false;
  }

  // The cell of coordinate `v` along one axis: monotone in v (a subtraction
  // and a product by a positive number round monotonically), clamped to the
  // grid, so a box reaching past the node lies in the border cells.
  static int cell_of(double v, double low, double scale, int cells) {
    double t = (v - low) * scale;
    t = t > 0.0 ? t : 0.0;  // a NaN (zero width times infinity) goes to cell 0 too
    t = t < static_cast<double>(cells - 1) ? t : static_cast<double>(cells - 1);
    return static_cast<int>(t);  // truncation is the floor here: 0 <= t <= cells - 1
  }

  // An ordinary query (no NaN, min <= max) over an ordinary entry overlaps
  // it exactly when, on every axis, the larger of the two minimums lies in
  // both intervals. That point lies in one cell touched by both boxes: the
  // entry is listed from that cell only.
  template <class Fn>
  bool visit_cells(const Node& node, const Bounds3D& q, const CellRange& r, Fn& fn) const {
    const CellIndex& ix = node.index;
    for (const std::uint32_t pos : ix.loose) {
      const Entry& e = node.entries[pos];
      if (boxes_overlap(e.box, q) && fn(e.item)) return true;
    }
    const Bounds3D& b = node.bounds;
    const int g = ix.cells;
    const int x0 = r.x0, x1 = r.x1, y0 = r.y0, y1 = r.y1, z0 = r.z0, z1 = r.z1;
    for (int y = y0; y <= y1; ++y) {
      for (int z = z0; z <= z1; ++z) {
        for (int x = x0; x <= x1; ++x) {
          const std::size_t cell = (static_cast<std::size_t>(y) * g + z) * g + x;
          for (std::uint32_t k = ix.offsets[cell]; k < ix.offsets[cell + 1]; ++k) {
            const Entry& e = node.entries[ix.listed[k]];
            if (!boxes_overlap(e.box, q)) continue;
            // Listed from the cell of the overlap's low corner only (a
            // query one cell wide on an axis needs no check on it).
            if ((x0 != x1 && cell_of(std::max(e.box.min_x, q.min_x), b.min_x, ix.scale_x, g) != x) ||
                (z0 != z1 && cell_of(std::max(e.box.min_z, q.min_z), b.min_z, ix.scale_z, g) != z) ||
                (y0 != y1 && cell_of(std::max(e.box.min_y, q.min_y), b.min_y, ix.scale_y, g) != y)) {
              continue;
            }
            if (fn(e.item)) return true;
          }
        }
      }
    }
    return false;
  }

  // Lists the node's own entries by cell (counting sort: counts, offsets, fill).
  void build_index(const Node& node) const {
    CellIndex& ix = node.index;
    ix.stale = false;
    ix.loose.clear();
    ix.listed.clear();
    const Bounds3D& b = node.bounds;
    const double wx = b.max_x - b.min_x, wy = b.max_y - b.min_y, wz = b.max_z - b.min_z;
    if (!(wx > 0.0 && wy > 0.0 && wz > 0.0 && std::isfinite(wx) && std::isfinite(wy) && std::isfinite(wz))) {
      ix.cells = 0;
      return;
    }
    const int g = cells_per_axis(node.entries.size());
    ix.cells = g;
    ix.scale_x = g / wx;
    ix.scale_y = g / wy;
    ix.scale_z = g / wz;
    const std::size_t total = static_cast<std::size_t>(g) * g * g;
    ix.offsets.assign(total + 1, 0);
    using Span = CellRange;
    std::vector<Span> spans(node.entries.size());
    for (std::size_t i = 0; i < node.entries.size(); ++i) {
      const Bounds3D& e = node.entries[i].box;
      const Span span = is_ordinary(e) ? Span{cell_of(e.min_x, b.min_x, ix.scale_x, g),
                                              cell_of(e.max_x, b.min_x, ix.scale_x, g),
                                              cell_of(e.min_y, b.min_y, ix.scale_y, g),
                                              cell_of(e.max_y, b.min_y, ix.scale_y, g),
                                              cell_of(e.min_z, b.min_z, ix.scale_z, g),
                                              cell_of(e.max_z, b.min_z, ix.scale_z, g)}
                                       : Span{0, -1, 0, -1, 0, -1};
      const long touched =
          static_cast<long>(span.x1 - span.x0 + 1) * (span.y1 - span.y0 + 1) * (span.z1 - span.z0 + 1);
      if (touched <= 0 || touched > kMaxCellsPerEntry) {
        ix.loose.push_back(static_cast<std::uint32_t>(i));
        spans[i] = Span{0, -1, 0, -1, 0, -1};
      } else {
        spans[i] = span;
      }
    }
    auto each_cell = [&](const Span& s, auto&& f) {
      for (int y = s.y0; y <= s.y1; ++y) {
        for (int z = s.z0; z <= s.z1; ++z) {
          for (int x = s.x0; x <= s.x1; ++x) f((static_cast<std::size_t>(y) * g + z) * g + x);
        }
      }
    };
    for (const Span& s : spans) each_cell(s, [&](std::size_t cell) { ++ix.offsets[cell + 1]; });
    for (std::size_t c = 0; c < total; ++c) ix.offsets[c + 1] += ix.offsets[c];
    ix.listed.resize(ix.offsets[total]);
    std::vector<std::uint32_t> fill(ix.offsets.begin(), ix.offsets.end() - 1);
    for (std::size_t i = 0; i < spans.size(); ++i) {
      each_cell(spans[i], [&](std::size_t cell) { ix.listed[fill[cell]++] = static_cast<std::uint32_t>(i); });
    }
  }

  int max_depth_;
  int max_objects_;
  std::vector<Node> nodes_;               // [0] is the root; children come in blocks of eight
  std::vector<std::int32_t> free_blocks_;  // first indexes of released blocks
  std::unordered_map<T, Loc, Hash, Eq> where_;
};

}  // namespace tessal::maps
