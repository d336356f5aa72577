// The 3D map model's index beside its anchors: SpatialOctree against a
// linear scan and Boost.Geometry's R-tree (quadratic split, 16 per node) on
// 10,000 boxes in a 1000 x 10 x 1000 world (a twentieth walls 10-50 long and
// 2 high, the rest 1-unit cubes standing on the ground). The R-tree is
// bulk-loaded (Boost's packing constructor), as its users load a static
// scene; the same tree built one insert at a time is timed beside it. One move among
// 1,000 entities against rebuilding the whole tree; Map3D's position test
// and its worst path request (20 areas, 200 walls, unreachable end, no
// cache) against the same tests scanning every wall. Answers are checked
// equal before timing. Ours and the anchors take turns, several runs each,
// and the summary prints the median and range of each
// (bench/support/alternation.hpp). Run with scripts/bench or directly.
// Boost 1.74's geometry pulls in headers that announce their own deprecation
// with a compiler message on every build; the replacements are Boost's own business.
#define BOOST_ALLOW_DEPRECATED_HEADERS
#include <benchmark/benchmark.h>

#include <algorithm>
#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/point.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/support/alternation.hpp"
#include "tessal/maps/map3d/map3d.hpp"

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using namespace tessal::maps;

namespace {

using BPoint = bg::model::point<double, 3, bg::cs::cartesian>;
using BBox = bg::model::box<BPoint>;
using RTree = bgi::rtree<std::pair<BBox, int>, bgi::quadratic<16>>;

constexpr int kBoxes = 10000;
// Both Scene query lists and MapScene's points hold this many entries, and the timed loops cycle
// through them with i++ % kQueries, so each of those lists must be filled to exactly this length.
constexpr int kQueries = 1024;
// The octree over the world as Map3D builds its indexes: a cube with the
// 1000 x 10 x 1000 world in its low corner.
const Bounds3D kWorld{0, 0, 0, 1000, 1000, 1000};

BBox to_boost(const Bounds3D& b) { return BBox(BPoint(b.min_x, b.min_y, b.min_z), BPoint(b.max_x, b.max_y, b.max_z)); }

// A box's position in boxes is also its id in the octree, in both R-trees and in the scan, which
// is what lets their answers be compared directly.
struct Scene {
  std::vector<Bounds3D> boxes;
  std::vector<Bounds3D> unit_queries;
  std::vector<Bounds3D> segment_queries;
};

// Built once, on the first call, from a fixed seed, so the benchmarks share the same data. Boxes
// and queries draw from one generator in sequence: an extra draw anywhere shifts everything drawn
// after it.
const Scene& scene() {
  static const Scene s = [] {
    Scene out;
    std::mt19937 rng(2026);
    std::uniform_real_distribution<double> ground(0, 1000);
    std::uniform_real_distribution<double> len(10, 50);
    std::uniform_real_distribution<double> angle(0, 2 * 3.141592653589793);
    for (int i = 0; i < kBoxes; ++i) {
      const double x = ground(rng), z = ground(rng);
      if (i % 20 == 0) {
        // A wall is stored as the axis-aligned box around a slanted segment, so its footprint can
        // be far larger than the wall: length 30 at 45 degrees fills about 21.2 x 21.2. The far
        // end is clamped to keep the box inside kWorld.
        const double l = len(rng), a = angle(rng);
        const double ex = std::clamp(x + l * std::cos(a), 0.0, 1000.0), ez = std::clamp(z + l * std::sin(a), 0.0, 1000.0);
        out.boxes.push_back({std::min(x, ex), 0, std::min(z, ez), std::max(x, ex), 2, std::max(z, ez)});
      } else {
        // Cubes are not clamped: a centre at x = 0.3 gives min_x = -0.2, just outside kWorld. The
        // octree still has to return such a box when a query reaches it, because scan() does and
        // check_answers compares the two.
        out.boxes.push_back({x - 0.5, 0, z - 0.5, x + 0.5, 1, z + 0.5});
      }
    }
    for (int i = 0; i < kQueries; ++i) {
      const double x = ground(rng), z = ground(rng);
      out.unit_queries.push_back({x - 0.5, 0, z - 0.5, x + 0.5, 1, z + 0.5});
      const double l = len(rng), a = angle(rng);
      const double ex = x + l * std::cos(a), ez = z + l * std::sin(a);
      // A segment query is flat, with y running from 1 to 1. That plane cuts through the 2-high
      // walls but only touches the tops of the unit cubes, so all four searches must agree that
      // touching counts as overlapping, or check_answers aborts.
      out.segment_queries.push_back({std::min(x, ex), 1, std::min(z, ez), std::max(x, ex), 1, std::max(z, ez)});
    }
    return out;
  }();
  return s;
}

SpatialOctree<int> build_octree() {
  SpatialOctree<int> tree(kWorld);
  const auto& boxes = scene().boxes;
  for (int i = 0; i < kBoxes; ++i) tree.insert(i, boxes[static_cast<std::size_t>(i)]);
  return tree;
}

// The anchor as a static scene is loaded: every box at once, packed.
RTree build_rtree() {
  std::vector<std::pair<BBox, int>> values;
  values.reserve(kBoxes);
  const auto& boxes = scene().boxes;
  for (int i = 0; i < kBoxes; ++i) values.push_back({to_boost(boxes[static_cast<std::size_t>(i)]), i});
  // The iterator-range constructor is the one that packs. The values vector it needs is filled
  // inside this function, so converting the boxes is part of what BM_BulkLoad_RTree times.
  return RTree(values.begin(), values.end());
}

// The same boxes one insert at a time.
RTree build_rtree_inserted() {
  RTree tree;
  const auto& boxes = scene().boxes;
  for (int i = 0; i < kBoxes; ++i) tree.insert({to_boost(boxes[static_cast<std::size_t>(i)]), i});
  return tree;
}

constexpr const char* kPackedLabel = "Boost R-tree bulk-loaded (packed), as a static scene is loaded";
constexpr const char* kInsertedLabel = "Boost R-tree built one insert at a time";

// Ids come out in ascending order because i only counts up; check_answers relies on this and does
// not sort the result.
std::vector<int> scan(const Bounds3D& q) {
  std::vector<int> out;
  const auto& boxes = scene().boxes;
  for (int i = 0; i < kBoxes; ++i) {
    if (boxes_overlap(boxes[static_cast<std::size_t>(i)], q)) out.push_back(i);
  }
  return out;
}

// Every answer of the four is the same set, before anything is timed.
void check_answers(const std::vector<Bounds3D>& queries) {
  // The trees are static because the benchmark library may enter a benchmark function several
  // times while it settles on an iteration count. The queries are checked again on each entry, but
  // the trees are built only once.
  static const SpatialOctree<int> tree = build_octree();
  static const RTree packed = build_rtree(), inserted = build_rtree_inserted();
  for (const Bounds3D& q : queries) {
    auto a = tree.query(q);
    std::vector<int> b, c;
    for (const auto& v : packed | bgi::adaptors::queried(bgi::intersects(to_boost(q)))) b.push_back(v.second);
    for (const auto& v : inserted | bgi::adaptors::queried(bgi::intersects(to_boost(q)))) c.push_back(v.second);
    // The trees return hits in an order of their own, so each list is sorted before comparing.
    // Whole vectors are compared, so an id reported twice also counts as a difference: {3, 3} is
    // not {3}.
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    std::sort(c.begin(), c.end());
    if (a != scan(q) || b != a || c != a) {
      std::fprintf(stderr, "answers differ\n");
      std::abort();
    }
  }
}

// Each iteration builds a whole tree and destroys it again, both inside the timed loop. The item
// count is iterations times 10,000, so the reported rate is in boxes, not trees.
void BM_Insert_Octree(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(build_octree());
  state.SetItemsProcessed(state.iterations() * kBoxes);
}
void BM_BulkLoad_RTree(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(build_rtree());
  state.SetItemsProcessed(state.iterations() * kBoxes);
  state.SetLabel(kPackedLabel);
}
void BM_Insert_RTree(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(build_rtree_inserted());
  state.SetItemsProcessed(state.iterations() * kBoxes);
  state.SetLabel(kInsertedLabel);
}

// Kind 0 selects the unit-cube queries and any other value the segment queries. The choice is made
// at compile time, so calling this inside a timed loop adds no branch on Kind.
template <int Kind>
const std::vector<Bounds3D>& queries() {
  return Kind == 0 ? scene().unit_queries : scene().segment_queries;
}

template <int Kind>
void BM_Query_Octree(benchmark::State& state) {
  // The check and the build stand before the loop because the timer starts only when the loop over
  // state begins.
  check_answers(queries<Kind>());
  const auto tree = build_octree();
  std::size_t i = 0, found = 0;
  for (auto _ : state) {
    // Hits are counted in the callback instead of being collected, and the callback never answers
    // true. Passing found to DoNotOptimize after the loop keeps the compiler from dropping the
    // searches.
    tree.any_overlapping(queries<Kind>()[i++ % kQueries], [&](int) {
      ++found;
      return false;
    });
  }
  benchmark::DoNotOptimize(found);
}
template <int Kind>
void BM_Query_Scan(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(scan(queries<Kind>()[i++ % kQueries]));
}
template <int Kind, bool Packed>
void BM_Query_RTree(benchmark::State& state) {
  const auto tree = Packed ? build_rtree() : build_rtree_inserted();
  std::size_t i = 0, found = 0;
  for (auto _ : state) {
    for (const auto& v : tree | bgi::adaptors::queried(bgi::intersects(to_boost(queries<Kind>()[i++ % kQueries])))) {
      // Ids run from 0 to 9,999, so the test holds for each hit and adds 1; writing it this way
      // makes the loop read the stored value.
      found += static_cast<std::size_t>(v.second >= 0);
    }
  }
  benchmark::DoNotOptimize(found);
  state.SetLabel(Packed ? kPackedLabel : kInsertedLabel);
}

// One entity of 1,000 moves: our move touches its own entry, where an octree
// that is cleared and filled again on every move re-inserts everything.
constexpr int kEntities = 1000;
std::vector<Bounds3D> entity_boxes() {
  std::vector<Bounds3D> out;
  // Indices 1, 11, 21 up to 9,991 leave a remainder of 1 or 11 when divided by 20, never 0, so
  // this picks unit cubes and no walls. With 10,000 boxes, kEntities cannot exceed 1,000 without
  // reading past the end.
  for (int i = 0; i < kEntities; ++i) out.push_back(scene().boxes[static_cast<std::size_t>(i * 10 + 1)]);
  return out;
}
void BM_Move_One(benchmark::State& state) {
  const auto boxes = entity_boxes();
  SpatialOctree<int> tree(kWorld);
  for (int i = 0; i < kEntities; ++i) tree.insert(i, boxes[static_cast<std::size_t>(i)]);
  std::size_t i = 0;
  for (auto _ : state) {
    const Bounds3D& b = boxes[(i * 7) % kEntities];
    // A move is simply an insert under an id the tree already holds; there is no separate removal
    // here.
    tree.insert(static_cast<int>(i % kEntities), {b.min_x, b.min_y, b.min_z + 0.25, b.max_x, b.max_y, b.max_z + 0.25});
    ++i;
  }
}
void BM_Move_FullRebuild(benchmark::State& state) {
  auto boxes = entity_boxes();
  SpatialOctree<int> tree(kWorld);
  std::size_t i = 0;
  for (auto _ : state) {
    boxes[i++ % kEntities].min_z += 0.25;
    // One changed entity costs a clear and 1,000 inserts here, against a single insert in
    // BM_Move_One.
    tree.clear();
    for (int k = 0; k < kEntities; ++k) tree.insert(k, boxes[static_cast<std::size_t>(k)]);
  }
}

// ---- Map3D --------------------------------------------------------------------

struct MapScene {
  std::unique_ptr<Map3D> map;
  std::vector<WallDef> walls;
  std::vector<Position> points;
  Position start, end;
};

const MapScene& map_scene() {
  static const MapScene s = [] {
    MapScene out;
    // scan_valid repeats these dimensions as literals; change both together, or BM_Map3D_IsValid
    // aborts when the two disagree on a point.
    out.map = std::make_unique<Map3D>("bench", 200, 10, 200);
    std::mt19937 rng(38);
    std::uniform_real_distribution<double> ground(5, 195);
    std::uniform_real_distribution<double> len(5, 30);
    std::uniform_real_distribution<double> angle(0, 2 * 3.141592653589793);
    // The end stands in a closed box of four walls as high as the world.
    out.end = {100, 1, 100};
    // The four walls join corner to corner into a 4 x 4 box around the end, so no line from
    // outside reaches it, whichever waypoint it comes from.
    out.map->add_wall({98, 0, 98}, {102, 0, 98}, 10);
    out.map->add_wall({102, 0, 98}, {102, 0, 102}, 10);
    out.map->add_wall({102, 0, 102}, {98, 0, 102}, 10);
    out.map->add_wall({98, 0, 102}, {98, 0, 98}, 10);
    // Counting starts at 4 because the box walls are part of the 200. Far ends are not clamped: a
    // start at x = 195 with length 30 can reach 225.
    for (int i = 4; i < 200; ++i) {
      const double x = ground(rng), z = ground(rng), l = len(rng), a = angle(rng);
      out.map->add_wall({x, 0, z}, {x + l * std::cos(a), 0, z + l * std::sin(a)}, 2.0);
    }
    for (int i = 0; i < 20; ++i) {
      const double x = ground(rng), z = ground(rng);
      out.map->define_area("room", x - 8, 0, z - 8, x + 8, 4, z + 8);
    }
    // The scans use the walls as the map itself holds them, not the arguments passed above, so
    // both sides test identical geometry.
    out.walls = out.map->walls();
    for (int i = 0; i < kQueries; ++i) out.points.push_back({ground(rng), 1.0, ground(rng)});
    out.start = {10, 1, 10};
    return out;
  }();
  return s;
}

// The limits are inclusive: x = 200 is still inside. Each wall goes through Map3D's own collision
// test, so the comparison measures how walls are found, not how one is tested.
bool scan_valid(const MapScene& s, const Position& p) {
  if (p.x < 0 || p.x > 200 || p.y < 0 || p.y > 10 || p.z < 0 || p.z > 200) return false;
  return std::none_of(s.walls.begin(), s.walls.end(), [&](const WallDef& w) { return Map3D::check_wall_collision(p, w); });
}

// A running total that is never reset; BM_Map3D_WorstPath_Scan reads it before and after its loop
// and reports the difference.
std::uint64_t scan_tests = 0;
bool scan_direct(const MapScene& s, const Position& a, const Position& b) {
  ++scan_tests;
  const double dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
  const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
  // Points this close count as connected, and returning here also avoids dividing by a zero length
  // below. Otherwise dir has length 1 and d is the ray's reach: from (0, 0, 0) to (3, 0, 4), d is
  // 5 and dir is (0.6, 0, 0.8).
  if (d < 0.0001) return true;
  const Point3D dir{dx / d, dy / d, dz / d};
  return std::none_of(s.walls.begin(), s.walls.end(),
                      [&](const WallDef& w) { return Map3D::ray_intersects_wall(a, dir, d, w); });
}

// Tries the straight line, then routes through one or two waypoints, and returns the first that
// works, which need not be the shortest. An empty result means no route was found.
std::vector<Position> scan_path(const MapScene& s, const Position& a, const Position& b) {
  if (scan_direct(s, a, b)) return {a, b};
  std::vector<Position> cands;
  for (const Area3D& area : s.map->areas()) {
    const Bounds3D& k = area.bounds;
    for (int c = 0; c < 8; ++c) {
      // Each bit of c picks the low or high side of one axis: c = 5 (binary 101) gives max_x,
      // min_y, max_z.
      cands.push_back({(c & 1) ? k.max_x : k.min_x, (c & 2) ? k.max_y : k.min_y, (c & 4) ? k.max_z : k.min_z});
    }
  }
  // The midpoint is offered at three heights: halfway, at a's and at b's. For a.y = 1 and b.y = 5
  // these are 3, 1 and 5; when the heights are equal, all three are the same point.
  const double mx = (a.x + b.x) / 2, my = (a.y + b.y) / 2, mz = (a.z + b.z) / 2;
  cands.push_back({mx, my, mz});
  cands.push_back({mx, a.y, mz});
  cands.push_back({mx, b.y, mz});
  // Candidates are first reduced to those a can see and those that can see b, so the pair loop
  // tests only the middle leg. With 20 areas there are 8 x 20 + 3 = 163 candidates; if none sees
  // b, a request costs 1 + 163 + 163 = 327 direct tests.
  std::vector<Position> from, to;
  for (const auto& w : cands) {
    if (scan_direct(s, a, w)) from.push_back(w);
  }
  for (const auto& w : cands) {
    if (scan_direct(s, w, b)) to.push_back(w);
  }
  for (const auto& u : from) {
    for (const auto& v : to) {
      // The same point in both lists has two clear legs already, so it needs no further test and
      // gives a route with one waypoint.
      if (u == v) return {a, u, b};
      if (scan_direct(s, u, v)) return {a, u, v, b};
    }
  }
  return {};
}

void BM_Map3D_IsValid(benchmark::State& state) {
  const MapScene& s = map_scene();
  for (const auto& p : s.points) {
    if (s.map->is_valid_position(p) != scan_valid(s, p)) std::abort();
  }
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(s.map->is_valid_position(s.points[i++ % kQueries]));
}
void BM_Map3D_IsValid_Scan(benchmark::State& state) {
  const MapScene& s = map_scene();
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(scan_valid(s, s.points[i++ % kQueries]));
}

void BM_Map3D_WorstPath(benchmark::State& state) {
  const MapScene& s = map_scene();
  // Both searches must come back empty. A route would end the search early, and the timing would
  // no longer be of the worst case.
  if (!s.map->find_path_with_waypoints(s.start, s.end).empty() || !scan_path(s, s.start, s.end).empty()) std::abort();
  // Read after the check above, so its tests are left out of the average per request reported at
  // the end.
  const std::uint64_t before = s.map->direct_path_tests();
  std::uint64_t runs = 0;
  for (auto _ : state) {
    // Uncached: the direct test, then the waypoint search, as a cold find_path.
    if (!s.map->has_direct_path(s.start, s.end)) benchmark::DoNotOptimize(s.map->find_path_with_waypoints(s.start, s.end));
    ++runs;
  }
  state.counters["direct_tests"] = static_cast<double>(s.map->direct_path_tests() - before) / static_cast<double>(runs);
}
void BM_Map3D_WorstPath_Scan(benchmark::State& state) {
  const MapScene& s = map_scene();
  const std::uint64_t before = scan_tests;
  std::uint64_t runs = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(scan_path(s, s.start, s.end));
    ++runs;
  }
  state.counters["direct_tests"] = static_cast<double>(scan_tests - before) / static_cast<double>(runs);
}

}  // namespace

BENCHMARK(BM_Insert_Octree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulkLoad_RTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Insert_RTree)->Unit(benchmark::kMillisecond);
// Name() replaces the default name, which would carry the template arguments. The comparisons in
// main are looked up by these strings, so the two must match exactly.
BENCHMARK(BM_Query_Octree<0>)->Name("BM_Query1Unit_Octree");
BENCHMARK(BM_Query_Scan<0>)->Name("BM_Query1Unit_Scan");
BENCHMARK(BM_Query_RTree<0, true>)->Name("BM_Query1Unit_RTree");
BENCHMARK(BM_Query_RTree<0, false>)->Name("BM_Query1Unit_RTreeInserted");
BENCHMARK(BM_Query_Octree<1>)->Name("BM_QuerySegment_Octree");
BENCHMARK(BM_Query_Scan<1>)->Name("BM_QuerySegment_Scan");
BENCHMARK(BM_Query_RTree<1, true>)->Name("BM_QuerySegment_RTree");
BENCHMARK(BM_Query_RTree<1, false>)->Name("BM_QuerySegment_RTreeInserted");
BENCHMARK(BM_Move_One);
BENCHMARK(BM_Move_FullRebuild);
BENCHMARK(BM_Map3D_IsValid);
BENCHMARK(BM_Map3D_IsValid_Scan);
BENCHMARK(BM_Map3D_WorstPath)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Map3D_WorstPath_Scan)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  // Each entry names our benchmark, then its anchor, then what is compared. The octree build
  // appears twice, once for each way of building the R-tree.
  std::vector<bench_support::Comparison> comparisons{
      {"BM_Insert_Octree", "BM_BulkLoad_RTree", "building the index of 10,000 boxes"},
      {"BM_Insert_Octree", "BM_Insert_RTree", "building the index of 10,000 boxes"},
  };
  // Pairs each query kind with three anchors, giving six comparisons; for example
  // BM_Query1Unit_Octree is set against BM_Query1Unit_RTree. A renamed or added query benchmark
  // has to keep this prefix and suffix pattern to be picked up.
  for (const char* kind : {"Query1Unit", "QuerySegment"}) {
    const std::string ours = std::string("BM_") + kind + "_Octree";
    for (const char* anchor : {"_RTree", "_RTreeInserted", "_Scan"})
      comparisons.push_back({ours, std::string("BM_") + kind + anchor, "one query among 10,000 boxes"});
  }
  comparisons.push_back({"BM_Move_One", "BM_Move_FullRebuild", "one move among 1,000 entities"});
  comparisons.push_back({"BM_Map3D_IsValid", "BM_Map3D_IsValid_Scan", "Map3D's position test, 200 walls"});
  comparisons.push_back({"BM_Map3D_WorstPath", "BM_Map3D_WorstPath_Scan", "Map3D's worst path request"});
  bench_support::run_alternating(argc, argv,
                                 "Boost.Geometry's R-tree (quadratic, 16 per node), bulk-loaded and built "
                                 "one insert at a time; scans of every box or wall.",
                                 comparisons);
  return 0;
}
