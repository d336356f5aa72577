#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tessal/maps/spatial_grid.hpp"

namespace tessal::maps {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Obj = std::shared_ptr<std::string>;
Obj obj(const char* s) { return std::make_shared<std::string>(s); }

std::vector<std::string> names(const std::vector<Obj>& v) {
  std::vector<std::string> out;
  for (const auto& o : v) out.push_back(*o);
  return out;
}

TEST(SpatialGrid, DimensionsAndCellsOfPoints) {
  SpatialGrid<std::string> g(100, 100, 10);
  EXPECT_EQ(g.grid_width(), 10);
  EXPECT_EQ(g.grid_height(), 10);
  EXPECT_EQ(SpatialGrid<std::string>(3, 3, 5).grid_width(), 1);
  EXPECT_EQ(g.get_cell_coords(100, 100), (GridCell{9, 9}));
  EXPECT_EQ(g.get_cell_coords(-5, 250), (GridCell{0, 9}));
  EXPECT_EQ(g.get_cell_coords(15, 0), (GridCell{1, 0}));
}

TEST(SpatialGrid, RejectsCellSizesThatAreNotPositiveFinite) {
  for (double bad :
       {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    EXPECT_THROW(SpatialGrid<std::string>(100, 100, bad), std::invalid_argument) << bad;
  }
  EXPECT_THROW(SpatialGrid<std::string>(1e7, 1e7, 1.0), std::invalid_argument);  // too many cells
}

TEST(SpatialGrid, InsertFilesUnderOverlappedCellsAndReinsertMoves) {
  SpatialGrid<std::string> g(100, 100, 10);
  auto a = obj("a");
  g.insert(a, {8, 8, 12, 12});
  EXPECT_THAT(g.cells_of(a.get()),
              ElementsAre(GridCell{0, 0}, GridCell{0, 1}, GridCell{1, 0}, GridCell{1, 1}));
  g.insert(a, {21, 21, 22, 22});
  EXPECT_THAT(g.cells_of(a.get()), ElementsAre(GridCell{2, 2}));
  EXPECT_THAT(g.query_point(9, 9), IsEmpty());
  EXPECT_THAT(names(g.query_point(25, 25)), ElementsAre("a"));
  g.remove(a);
  g.remove(a);  // second removal does nothing
  EXPECT_FALSE(g.contains(a.get()));
  EXPECT_THAT(g.query_point(25, 25), IsEmpty());
}

TEST(SpatialGrid, InvertedBoxes) {
  SpatialGrid<std::string> g(100, 100, 10);
  auto across = obj("across");
  auto within = obj("within");
  g.insert(across, {25, 5, 5, 6});
  g.insert(within, {8, 8, 2, 2});
  EXPECT_THAT(g.cells_of(across.get()), IsEmpty());
  EXPECT_THAT(g.cells_of(within.get()), ElementsAre(GridCell{0, 0}));
}

TEST(SpatialGrid, QueriesReturnCandidatesOnceInCellThenFilingOrderByIdentity) {
  SpatialGrid<std::string> g(100, 100, 10);
  auto big = obj("big");
  auto twin1 = obj("twin");
  auto twin2 = obj("twin");  // equal contents, distinct object
  auto far = obj("far");
  g.insert(twin1, {15, 5, 15, 5});  // cell (1, 0)
  g.insert(big, {2, 2, 18, 18});    // cells (0,0) (0,1) (1,0) (1,1)
  g.insert(twin2, {15, 5, 15, 5});  // cell (1, 0)
  g.insert(far, {95, 95, 96, 96});
  EXPECT_THAT(g.query_radius(50, 50, 1), IsEmpty());
  const auto hits = g.query_radius(10, 10, 5);
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0], big);  // met first in cell (0, 0)
  EXPECT_EQ(hits[1], twin1);
  EXPECT_EQ(hits[2], twin2);
  // A square touching an object's cell returns it though its box is far away.
  EXPECT_THAT(names(g.query_radius(91, 91, 0.5)), ElementsAre("far"));
  // Wholly outside the map: the nearest border cells answer.
  EXPECT_THAT(names(g.query_area({150, 150, 160, 160})), ElementsAre("far"));
  g.clear();
  EXPECT_THAT(g.query_area({0, 0, 100, 100}), IsEmpty());
  g.remove(big);
}

// The trailing strip of an extent that is not a whole number of cells is
// folded into the last column and row, so what lies there is found.
TEST(SpatialGrid, TrailingStripIsIndexed) {
  SpatialGrid<std::string> g(105, 107, 10);
  EXPECT_EQ(g.grid_width(), 10);
  auto strip = obj("strip");
  g.insert(strip, {101, 102, 104, 106});
  EXPECT_THAT(g.cells_of(strip.get()), ElementsAre(GridCell{9, 9}));
  EXPECT_THAT(names(g.query_radius(102, 104, 0.5)), ElementsAre("strip"));
  EXPECT_THAT(names(g.query_point(104.9, 106.9)), ElementsAre("strip"));
}

}  // namespace
}  // namespace tessal::maps
