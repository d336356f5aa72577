#include "tessal_core/src/astar/grid_astar.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sys/mman.h>
#include <memory>
#include <new>
#include <stdexcept>

namespace tessal_core::astar {
namespace {

constexpr double kDiagonalCost = 1.4142135623730951;  // sqrt(2) as a 64-bit float

// Heap entries name a grid cell by index; the start may lie outside the grid,
// so it gets an index of its own.
constexpr std::int32_t kStartOutsideGrid = -2;
// Predecessor markers: the in-grid start has none; a cell entered from an
// outside start points at that start.
constexpr std::int32_t kNoPredecessor = -1;

struct HeapEntry {
  double f;
  std::int32_t cell;
};

// Cost so far and predecessor of one cell.
struct Node {
  double g;
  std::int32_t predecessor;
};

// The search arrays of one query. A cell's node is valid only when its mark
// carries the current generation: mark == opened means "opened", mark ==
// closed "closed". The marks sit in an array of their own: most neighbour
// visits read only the mark, and the smaller array stays in cache.
struct SearchArrays {
  std::uint32_t* marks;
  Node* nodes;
  std::vector<HeapEntry>& heap;
  std::uint32_t opened;
  std::uint32_t closed;
};

// Per-thread arrays for grids up to kRetainedWorkspaceCells, grown to the
// largest such grid searched on the thread and reused with a new generation.
struct Workspace {
  std::vector<std::uint32_t> marks;
  std::vector<Node> nodes;
  std::vector<HeapEntry> heap;
  std::uint32_t generation = 0;

  SearchArrays begin(std::size_t cells) {
    if (marks.size() < cells) {
      marks.assign(cells, 0);
      nodes.resize(cells);
      generation = 0;
    }
    if (generation >= std::numeric_limits<std::uint32_t>::max() / 2 - 1) {
      std::fill(marks.begin(), marks.end(), 0);
      generation = 0;
    }
    ++generation;
    heap.clear();
    return SearchArrays{marks.data(), nodes.data(), heap, generation * 2, generation * 2 + 1};
  }

  // The open set can grow past the cell count (a cell is pushed again each
  // time a cheaper route to it appears); it is not kept at such a size.
  void end() {
    if (heap.capacity() > kRetainedWorkspaceCells) std::vector<HeapEntry>().swap(heap);
  }

  std::size_t bytes() const {
    return marks.capacity() * sizeof(std::uint32_t) + nodes.capacity() * sizeof(Node) +
           heap.capacity() * sizeof(HeapEntry);
  }
};

// Not inlined on purpose: inside a shared library every use of a thread_local
// goes through __tls_get_addr, and once inlined the compiler repeats that
// look-up on each access in the search loop (15 % of a path's instructions).
// Called once per search, the reference it returns is a plain pointer.
[[gnu::noinline]] Workspace& workspace() {
  thread_local Workspace instance;
  return instance;
}

// Zero-filled memory straight from the system, returned to it on
// destruction. Pages cost nothing until a search touches them, so a short
// search on a large grid pays for the rows it visits, not for the grid. (The
// C allocator would serve a block this size from its heap after the first
// free, and calloc would then clear all of it on every call.)
class ZeroPages {
 public:
  explicit ZeroPages(std::size_t bytes) : bytes_(bytes) {
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    // Small pages: a huge page would be cleared whole (2 MiB) for the few
    // cells a short search touches in it.
    ::madvise(p, bytes, MADV_NOHUGEPAGE);
    data_ = p;
  }
  ~ZeroPages() { ::munmap(data_, bytes_); }
  ZeroPages(const ZeroPages&) = delete;
  ZeroPages& operator=(const ZeroPages&) = delete;
  void* data() const { return data_; }

 private:
  std::size_t bytes_;
  void* data_ = nullptr;
};

// Arrays of one search on a grid larger than kRetainedWorkspaceCells, given
// back when the call ends. Generation 1: the zero marks mean "not seen".
struct CallArrays {
  ZeroPages marks;
  ZeroPages nodes;
  std::vector<HeapEntry> heap;

  explicit CallArrays(std::size_t cells) : marks(cells * sizeof(std::uint32_t)), nodes(cells * sizeof(Node)) {}
  SearchArrays arrays() {
    return SearchArrays{static_cast<std::uint32_t*>(marks.data()), static_cast<Node*>(nodes.data()), heap, 2, 3};
  }
};

// The open set's discipline decides between routes of equal cost, so it is
// spelled out rather than left to std::priority_queue. Entries compare by f
// alone. Push sifts the new entry up past parents with a strictly greater f.
void heap_push(std::vector<HeapEntry>& heap, HeapEntry entry) {
  std::size_t hole = heap.size();
  heap.push_back(entry);
  while (hole > 0) {
    const std::size_t parent = (hole - 1) / 2;
    if (!(heap[parent].f > entry.f)) break;
    heap[hole] = heap[parent];
    hole = parent;
  }
  heap[hole] = entry;
}

// Pop takes the root, walks the hole down to the bottom (preferring the right
// child when it is less than or equal to the left), drops the former last
// entry into the hole and sifts it up again.
HeapEntry heap_pop(std::vector<HeapEntry>& heap) {
  HeapEntry last = heap.back();
  heap.pop_back();
  if (heap.empty()) return last;
  const HeapEntry top = heap[0];
  const std::size_t n = heap.size();
  std::size_t hole = 0;
  while (2 * hole + 2 < n) {
    const std::size_t left = 2 * hole + 1;
    const std::size_t right = left + 1;
    const std::size_t child = left + static_cast<std::size_t>(heap[right].f <= heap[left].f);
    heap[hole] = heap[child];
    hole = child;
  }
  if (2 * hole + 1 == n - 1) {
    heap[hole] = heap[n - 1];
    hole = n - 1;
  }
  while (hole > 0) {
    const std::size_t parent = (hole - 1) / 2;
    if (!(heap[parent].f > last.f)) break;
    heap[hole] = heap[parent];
    hole = parent;
  }
  heap[hole] = last;
  return top;
}

struct Direction {
  std::int32_t dx;
  std::int32_t dy;
};
// Neighbour order: the four orthogonal steps, then the four diagonal ones.
constexpr Direction kDirections[8] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};

}  // namespace

namespace {

SearchStatus search(Cell start, Cell goal, const GridView& grid, bool allow_diagonals, std::vector<Cell>& path,
                    std::size_t max_expanded, SearchArrays ws) {
  const std::int64_t cols = grid.cols;
  const std::uint32_t opened = ws.opened;
  const std::uint32_t closed = ws.closed;

  auto heuristic = [&](std::int64_t cx, std::int64_t cy) {
    const double dx = static_cast<double>(std::int64_t{goal.x} - cx);
    const double dy = static_cast<double>(std::int64_t{goal.y} - cy);
    return std::sqrt(dx * dx + dy * dy);
  };

  const bool start_in_grid = start.x >= 0 && start.y >= 0 && start.x < grid.cols && start.y < grid.rows;
  std::int32_t start_index = kStartOutsideGrid;
  if (start_in_grid) {
    start_index = static_cast<std::int32_t>(start.y * cols + start.x);
    ws.nodes[start_index] = Node{0.0, kNoPredecessor};
    ws.marks[start_index] = opened;
  }
  heap_push(ws.heap, HeapEntry{heuristic(start.x, start.y), start_index});
  bool start_outside_closed = false;

  const std::int32_t goal_index = static_cast<std::int32_t>(goal.y * cols + goal.x);
  const int direction_count = allow_diagonals ? 8 : 4;
  std::size_t expanded = 0;

  while (!ws.heap.empty()) {
    const HeapEntry entry = heap_pop(ws.heap);
    std::int64_t cx;
    std::int64_t cy;
    double g_current;
    std::int32_t from;
    if (entry.cell == kStartOutsideGrid) {
      if (start_outside_closed) continue;
      start_outside_closed = true;
      cx = start.x;
      cy = start.y;
      g_current = 0.0;
      from = kStartOutsideGrid;
    } else {
      if (entry.cell == goal_index) {
        for (std::int32_t at = goal_index; at >= 0; at = ws.nodes[at].predecessor) {
          path.push_back(Cell{static_cast<std::int32_t>(at % cols), static_cast<std::int32_t>(at / cols)});
          if (ws.nodes[at].predecessor == kStartOutsideGrid) path.push_back(start);
        }
        std::reverse(path.begin(), path.end());
        return SearchStatus::found;
      }
      std::uint32_t& mark = ws.marks[entry.cell];
      if (mark == closed) continue;  // an outdated entry
      mark = closed;
      // 32-bit division: the grid is far smaller than 2^31 cells.
      cx = static_cast<std::uint32_t>(entry.cell) % static_cast<std::uint32_t>(grid.cols);
      cy = static_cast<std::uint32_t>(entry.cell) / static_cast<std::uint32_t>(grid.cols);
      g_current = ws.nodes[entry.cell].g;
      from = entry.cell;
    }
    if (++expanded > max_expanded) return SearchStatus::limit_reached;

    // Passability of the four orthogonal neighbours, in direction order;
    // the diagonal steps consult them for the corner rule.
    bool open_side[4];
    for (int d = 0; d < 4; ++d) open_side[d] = grid.passable(cx + kDirections[d].dx, cy + kDirections[d].dy);
    for (int d = 0; d < direction_count; ++d) {
      const std::int64_t nx = cx + kDirections[d].dx;
      const std::int64_t ny = cy + kDirections[d].dy;
      const bool diagonal = d >= 4;
      if (!diagonal) {
        if (!open_side[d]) continue;
      } else {
        // The step (dx, dy) passes the cells (cx + dx, cy), side 1 (dx = 1)
        // or 3, and (cx, cy + dy), side 0 (dy = 1) or 2: both must be free.
        if (!open_side[kDirections[d].dx > 0 ? 1 : 3] || !open_side[kDirections[d].dy > 0 ? 0 : 2]) continue;
        if (!grid.passable(nx, ny)) continue;
      }
      const std::int32_t n = static_cast<std::int32_t>(ny * cols + nx);
      std::uint32_t& mark = ws.marks[n];
      if (mark == closed) continue;
      const double tentative = g_current + (diagonal ? kDiagonalCost : 1.0);
      Node& next = ws.nodes[n];
      // An equal cost keeps the earlier predecessor.
      if (mark == opened && !(next.g > tentative)) continue;
      next = Node{tentative, from};
      mark = opened;
      heap_push(ws.heap, HeapEntry{tentative + heuristic(nx, ny), n});
    }
  }
  return SearchStatus::no_path;
}

}  // namespace

std::size_t retained_workspace_bytes() { return workspace().bytes(); }

SearchStatus grid_astar(Cell start, Cell goal, const GridView& grid, bool allow_diagonals,
                        std::vector<Cell>& path, std::size_t max_expanded) {
  path.clear();
  if (start == goal) {
    path.push_back(start);
    return SearchStatus::found;
  }
  if (!grid.passable(goal.x, goal.y)) return SearchStatus::no_path;  // never entered

  const std::size_t cells = static_cast<std::size_t>(grid.cols) * static_cast<std::size_t>(grid.rows);
  if (cells > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw std::invalid_argument("grid too large for the path search");
  }
  if (cells <= kRetainedWorkspaceCells) {
    Workspace& ws = workspace();
    const SearchStatus status = search(start, goal, grid, allow_diagonals, path, max_expanded, ws.begin(cells));
    ws.end();
    return status;
  }
  CallArrays arrays(cells);
  return search(start, goal, grid, allow_diagonals, path, max_expanded, arrays.arrays());
}

}  // namespace tessal_core::astar
