// Grid A* search, grid neighbour lists and path simplification.
//
// The A* frontier is a min-heap ordered by (f, cell); what the search knows of
// each discovered cell (cost, predecessor, open or closed) lives in one hash
// entry, so a push or pop costs a logarithm and a membership test a constant.
// A cell is pushed at most once and expanded at most once: a cheaper route to a
// cell already open updates its cost and predecessor but keeps its first heap
// entry (and so its place in the expansion order).
//
// The Douglas-Peucker reduction keeps a work list of index ranges instead of
// recursing once per split, so a path of any length cannot exhaust the stack.
#include <algorithm>
#include <cmath>
#include <queue>
#include <unordered_map>
#include <utility>

#include "tessal/maps/utils.hpp"

namespace tessal::maps {

namespace {

double euclidean_step(const GridPos& pos1, const GridPos& pos2) {
  const double dx = static_cast<double>(pos2.x) - pos1.x;
  const double dy = static_cast<double>(pos2.y) - pos1.y;
  return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

std::vector<GridPos> a_star_search(const GridPos& start, const GridPos& goal,
                                   const GridPredicate& is_valid_position, const GridNeighbors& get_neighbors,
                                   const GridHeuristic& heuristic, const GridCost& cost_func) {
  return a_star_search(
      start, goal, is_valid_position,
      GridNeighborsInto([&](const GridPos& cell, std::vector<GridPos>& out) { out = get_neighbors(cell); }),
      heuristic, cost_func);
}

std::vector<GridPos> a_star_search(const GridPos& start, const GridPos& goal,
                                   const GridPredicate& /*is_valid_position*/,
                                   const GridNeighborsInto& get_neighbors, const GridHeuristic& heuristic,
                                   const GridCost& cost_func) {
  const GridCost cost = cost_func ? cost_func : GridCost(euclidean_step);

  // Everything the search knows about one discovered cell, in one hash entry:
  // its best known cost from start, its predecessor on that route, and whether
  // it is open (discovered, not yet expanded) or closed (expanded).
  struct Node {
    double g_score = 0.0;
    GridPos came_from{};
    bool has_came_from = false;
    bool open = false;
    bool closed = false;
  };
  std::unordered_map<GridPos, Node> nodes;
  std::size_t open_count = 0;
  std::vector<GridPos> neighbors;  // of the cell being expanded, reused

  using Entry = std::pair<double, GridPos>;  // (f, cell): ties go to the smaller cell
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open_heap;
  {
    Node& first = nodes[start];
    first.open = true;
    ++open_count;
    open_heap.emplace(heuristic(start), start);
  }

  while (open_count > 0) {
    const GridPos current = open_heap.top().second;
    open_heap.pop();
    Node& node = nodes[current];
    if (!node.open) continue;
    if (current == goal) {
      std::vector<GridPos> path{current};
      for (const Node* n = &node; n->has_came_from; n = &nodes.at(n->came_from)) path.push_back(n->came_from);
      std::reverse(path.begin(), path.end());
      return path;
    }
    node.open = false;
    node.closed = true;
    --open_count;
    const double current_g = node.g_score;

    neighbors.clear();
    get_neighbors(current, neighbors);
    for (const GridPos& neighbor : neighbors) {
      auto it = nodes.find(neighbor);
      if (it != nodes.end() && it->second.closed) continue;
      const double tentative_g_score = current_g + cost(current, neighbor);
      if (it == nodes.end()) it = nodes.emplace(neighbor, Node{}).first;
      Node& next = it->second;
      if (!next.open || tentative_g_score < next.g_score) {
        next.came_from = current;
        next.has_came_from = true;
        next.g_score = tentative_g_score;
        const double f_score = tentative_g_score + heuristic(neighbor);
        if (!next.open) {
          next.open = true;
          ++open_count;
          open_heap.emplace(f_score, neighbor);
        }
      }
    }
  }
  return {};
}

std::vector<GridPos> generate_grid_neighbors(const GridPos& position, bool allow_diagonals) {
  const int x = position.x;
  const int y = position.y;
  std::vector<GridPos> neighbors{{x, y + 1}, {x + 1, y}, {x, y - 1}, {x - 1, y}};
  if (allow_diagonals) {
    neighbors.insert(neighbors.end(), {{x + 1, y + 1}, {x + 1, y - 1}, {x - 1, y + 1}, {x - 1, y - 1}});
  }
  return neighbors;
}

std::vector<GridPos3> generate_grid_neighbors_3d(const GridPos3& position, bool allow_diagonals,
                                                 bool allow_3d_diagonals) {
  const int x = position.x;
  const int y = position.y;
  const int z = position.z;
  std::vector<GridPos3> neighbors{{x + 1, y, z}, {x - 1, y, z}, {x, y + 1, z},
                                  {x, y - 1, z}, {x, y, z + 1}, {x, y, z - 1}};
  if (allow_diagonals) {
    neighbors.insert(neighbors.end(), {{x + 1, y + 1, z},
                                       {x + 1, y - 1, z},
                                       {x - 1, y + 1, z},
                                       {x - 1, y - 1, z},
                                       {x + 1, y, z + 1},
                                       {x + 1, y, z - 1},
                                       {x - 1, y, z + 1},
                                       {x - 1, y, z - 1},
                                       {x, y + 1, z + 1},
                                       {x, y + 1, z - 1},
                                       {x, y - 1, z + 1},
                                       {x, y - 1, z - 1}});
  }
  if (allow_3d_diagonals) {
    neighbors.insert(neighbors.end(), {{x + 1, y + 1, z + 1},
                                       {x + 1, y + 1, z - 1},
                                       {x + 1, y - 1, z + 1},
                                       {x + 1, y - 1, z - 1},
                                       {x - 1, y + 1, z + 1},
                                       {x - 1, y + 1, z - 1},
                                       {x - 1, y - 1, z + 1},
                                       {x - 1, y - 1, z - 1}});
  }
  return neighbors;
}

namespace {

template <class Point, class LineOfSight>
std::vector<Point> visibility_pass(const std::vector<Point>& path, const LineOfSight& check_line_of_sight) {
  if (path.size() <= 2) return path;
  std::vector<Point> simplified{path.front()};
  const std::size_t last = path.size() - 1;
  std::size_t current_index = 0;
  while (current_index < last) {
    const std::size_t next_index = current_index + 1;
    std::size_t furthest_visible_index = next_index;
    for (std::size_t i = next_index + 1; i <= last; ++i) {
      if (!check_line_of_sight(path[current_index], path[i])) break;
      furthest_visible_index = i;
    }
    simplified.push_back(path[furthest_visible_index]);
    current_index = furthest_visible_index;
  }
  return simplified;
}

// Distance of `point` from the segment start-end (the chord), measured to the
// nearer end for points beyond it; a chord shorter than the tolerance in
// squared length measures from start.
double distance_to_chord(const Point3D& point, const Point3D& start, const Point3D& end) {
  const Vector3D line_vec = vector_subtract(end, start);
  const Vector3D point_vec = vector_subtract(point, start);
  const double line_len_sq = vector_length_squared(line_vec);
  if (line_len_sq < kEpsilon) return calculate_distance_3d(point, start);
  const double t = std::max(0.0, std::min(1.0, vector_dot_product(point_vec, line_vec) / line_len_sq));
  const Point3D projection = vector_add(start, vector_multiply(line_vec, t));
  return calculate_distance_3d(point, projection);
}

}  // namespace

std::vector<Point3D> simplify_path_visibility(const std::vector<Point3D>& path,
                                              const LineOfSight3D& check_line_of_sight) {
  return visibility_pass(path, check_line_of_sight);
}

std::vector<Point2D> simplify_path_visibility(const std::vector<Point2D>& path,
                                              const LineOfSight2D& check_line_of_sight) {
  return visibility_pass(path, check_line_of_sight);
}

std::vector<Point3D> simplify_path_douglas_peucker(const std::vector<Point3D>& path, double tolerance) {
  if (path.size() <= 2) return path;
  // A negative tolerance would split a straight run at its own first point
  // without shortening it, forever; it means the same as 0.
  if (tolerance < 0.0) tolerance = 0.0;

  // The recursive form returns, for each range, the kept points of its two
  // halves joined at the split point; that is exactly the set of range ends
  // ever reached, in index order. So: mark ends, split ranges from a work list.
  std::vector<bool> keep(path.size(), false);
  std::vector<std::pair<std::size_t, std::size_t>> work{{0, path.size() - 1}};
  while (!work.empty()) {
    const auto [first, last] = work.back();
    work.pop_back();
    keep[first] = true;
    keep[last] = true;
    if (last - first < 2) continue;  // two points or fewer: kept unchanged
    double max_dist = 0.0;
    std::size_t max_index = first;
    for (std::size_t i = first + 1; i < last; ++i) {
      const double dist = distance_to_chord(path[i], path[first], path[last]);
      if (dist > max_dist) {
        max_dist = dist;
        max_index = i;
      }
    }
    if (max_dist > tolerance) {
      // max_dist > 0 means an interior point was chosen, so both halves are
      // shorter than this range and the loop ends.
      work.emplace_back(max_index, last);
      work.emplace_back(first, max_index);
    }
  }
  std::vector<Point3D> result;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (keep[i]) result.push_back(path[i]);
  }
  return result;
}

std::vector<Point3D> simplify_path(const std::vector<Point3D>& path, double tolerance,
                                   const LineOfSight3D& check_line_of_sight) {
  if (path.size() <= 2) return path;
  if (check_line_of_sight) return simplify_path_visibility(path, check_line_of_sight);
  return simplify_path_douglas_peucker(path, tolerance);
}

std::vector<Point2D> simplify_path(const std::vector<Point2D>& path, double /*tolerance*/,
                                   const LineOfSight2D& check_line_of_sight) {
  if (path.size() <= 2 || !check_line_of_sight) return path;
  return simplify_path_visibility(path, check_line_of_sight);
}

}  // namespace tessal::maps
