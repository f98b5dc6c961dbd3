#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "NeuralNets/GridTopology.h"
#include "NeuralNets/KohonenQuality.h"
#include "NeuralNets/TKohonenNetwork.h"
#include "common/TException.h"

namespace kohport {
namespace {

const std::string kFixtures = std::string(KOHPORT_TEST_DATA) + "/NeuralNets/topology/";

constexpr Topology kHexagonal{GridShape::Hexagonal, false};
constexpr Topology kHexagonalTorus{GridShape::Hexagonal, true};
constexpr Topology kRectangularTorus{GridShape::Rectangular, true};

// The numbers of a fixture, one vector per line; lines starting with '#'
// are skipped.
std::vector<std::vector<double>> ReadRows(const std::string& name) {
  std::ifstream in(kFixtures + name);
  EXPECT_TRUE(in) << name;
  std::vector<std::vector<double>> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::vector<double> row;
    double x = 0.0;
    while (fields >> x) row.push_back(x);
    rows.push_back(row);
  }
  return rows;
}

// R kohonen numbers the unit at (row y, x along the row) y * xdim + x and
// shifts its even rows where we shift the odd ones: its grid is ours seen
// in a mirror along the rows.
int RUnit(int ours, int columns) {
  return ours / columns * columns + (columns - 1 - ours % columns);
}

struct RGrid {
  const char* file;
  std::vector<int> sizes;  // {R's ydim, R's xdim}
  Topology topology;
};

const RGrid kRGrids[] = {
    {"hexagonal_7x5.txt", {5, 7}, kHexagonal},
    {"hexagonal_toroidal_8x6.txt", {6, 8}, kHexagonalTorus},
    {"rectangular_toroidal_8x6.txt", {6, 8}, kRectangularTorus},
};

// R's unit.distances: on hexagonal grids the Euclidean grid distance, on
// rectangular grids the largest axis difference (R's choice there; our
// Distance stays Euclidean). Its units at distance 1 are our neighbours
// under the All rule in both cases.
TEST(GridTopologyTest, DistancesAndNeighboursAreRKohonensUnitDistances) {
  for (const RGrid& g : kRGrids) {
    SCOPED_TRACE(g.file);
    const GridGeometry grid(g.sizes, g.topology);
    const std::vector<std::vector<double>> r = ReadRows(g.file);
    ASSERT_EQ(static_cast<int>(r.size()), grid.Units());
    const int columns = g.sizes[1];
    for (int u = 0; u < grid.Units(); ++u) {
      ASSERT_EQ(static_cast<int>(r[u].size()), grid.Units());
      std::vector<int> atOne;
      for (int v = 0; v < grid.Units(); ++v) {
        const double expected = r[RUnit(u, columns)][RUnit(v, columns)];
        if (g.topology.shape == GridShape::Hexagonal)
          ASSERT_NEAR(grid.Distance(u, v), expected, 1e-12) << u << " " << v;
        else
          ASSERT_EQ(grid.ChessboardDistance(u, v), expected) << u << " " << v;
        if (std::fabs(expected - 1.0) < 1e-9) atOne.push_back(v);
      }
      EXPECT_EQ(grid.Neighbours(u, Adjacency::All), atOne) << u;
    }
  }
}

// Neighbours and AreNeighbours agree, are symmetric, and every neighbour is
// at grid distance 1 (or sqrt(2) on a rectangular grid's diagonal).
TEST(GridTopologyTest, NeighbourListsAgreeWithThePairTestAndTheDistance) {
  const struct {
    std::vector<int> sizes;
    Topology topology;
  } grids[] = {
      {{4, 5}, {}},
      {{4, 5}, kRectangularTorus},
      {{5, 4}, kHexagonal},
      {{4, 3}, kHexagonalTorus},
      {{2, 2}, kRectangularTorus},
      {{2, 1}, kHexagonalTorus},
      {{3, 2, 4}, {}},
      {{3, 2, 4}, kRectangularTorus},
      {{1, 1}, kHexagonal},
  };
  for (const auto& g : grids) {
    const GridGeometry grid(g.sizes, g.topology);
    for (Adjacency rule : {Adjacency::All, Adjacency::Edges}) {
      SCOPED_TRACE(std::string(TopologyName(g.topology)) + " " + std::to_string(g.sizes[0]) + "x" +
                   std::to_string(g.sizes[1]) + " " + AdjacencyName(rule));
      for (int u = 0; u < grid.Units(); ++u) {
        std::vector<int> expected;
        for (int v = 0; v < grid.Units(); ++v) {
          EXPECT_EQ(grid.AreNeighbours(u, v, rule), grid.AreNeighbours(v, u, rule));
          EXPECT_EQ(grid.Distance(u, v), grid.Distance(v, u));
          if (!grid.AreNeighbours(u, v, rule)) continue;
          expected.push_back(v);
          const double d = grid.Distance(u, v);
          EXPECT_TRUE(std::fabs(d - 1.0) < 1e-12 ||
                      (g.topology.shape == GridShape::Rectangular && rule == Adjacency::All &&
                       d > 1.0 && d < std::sqrt(static_cast<double>(g.sizes.size())) + 1e-12))
              << u << " " << v << " " << d;
        }
        EXPECT_EQ(grid.Neighbours(u, rule), expected) << u;
      }
    }
  }
}

TEST(GridTopologyTest, NeighbourCounts) {
  const struct {
    std::vector<int> sizes;
    Topology topology;
    Adjacency rule;
    int unit;
    std::vector<int> neighbours;
  } cases[] = {
      // Rectangular 3 x 4: unit (1, 1) = 5, corner 0.
      {{3, 4}, {}, Adjacency::All, 5, {0, 1, 2, 4, 6, 8, 9, 10}},
      {{3, 4}, {}, Adjacency::Edges, 5, {1, 4, 6, 9}},
      {{3, 4}, {}, Adjacency::All, 0, {1, 4, 5}},
      {{3, 4}, kRectangularTorus, Adjacency::All, 0, {1, 3, 4, 5, 7, 8, 9, 11}},
      {{3, 4}, kRectangularTorus, Adjacency::Edges, 0, {1, 3, 4, 8}},
      // A wrapped axis of two units: the unit across is one neighbour.
      {{2, 2}, kRectangularTorus, Adjacency::All, 0, {1, 2, 3}},
      // Hexagonal 4 x 5: row 1 is shifted, so (1, 1) = 6 touches (0, 1),
      // (0, 2), (2, 1), (2, 2); row 2's (2, 2) = 12 touches (1, 1), (1, 2).
      {{4, 5}, kHexagonal, Adjacency::All, 6, {1, 2, 5, 7, 11, 12}},
      {{4, 5}, kHexagonal, Adjacency::Edges, 6, {1, 2, 5, 7, 11, 12}},
      {{4, 5}, kHexagonal, Adjacency::All, 12, {6, 7, 11, 13, 16, 17}},
      {{4, 5}, kHexagonal, Adjacency::All, 0, {1, 5}},
      {{4, 5}, kHexagonal, Adjacency::All, 4, {3, 8, 9}},
      // Toroidal: (0, 0) touches (3, 4) and (3, 0) across the seam of rows,
      // (1, 4) and (1, 0) below, (0, 4) along its row.
      {{4, 5}, kHexagonalTorus, Adjacency::All, 0, {1, 4, 5, 9, 15, 19}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(TopologyName(c.topology)) + " unit " + std::to_string(c.unit));
    const GridGeometry grid(c.sizes, c.topology);
    EXPECT_EQ(grid.Neighbours(c.unit, c.rule), c.neighbours);
  }
  // Away from a planar grid's border, and everywhere on a torus: 6 hexagon
  // neighbours.
  const GridGeometry torus({6, 5}, kHexagonalTorus);
  for (int u = 0; u < torus.Units(); ++u) EXPECT_EQ(torus.Neighbours(u, Adjacency::All).size(), 6u);
}

TEST(GridTopologyTest, DistanceIsEuclideanTheShortestWayRound) {
  const GridGeometry plane({3, 4}, {});
  EXPECT_DOUBLE_EQ(plane.Distance(0, 1 * 4 + 2), std::sqrt(5.0));
  EXPECT_DOUBLE_EQ(plane.Distance(0, 2 * 4 + 3), std::sqrt(13.0));
  const GridGeometry torus({3, 4}, kRectangularTorus);
  EXPECT_DOUBLE_EQ(torus.Distance(0, 2 * 4 + 3), std::sqrt(2.0));
  EXPECT_EQ(torus.ChessboardDistance(0, 1 * 4 + 2), 2);
  const GridGeometry hex({4, 5}, kHexagonal);
  // (0, 0) at (0, 0); (3, 4) at (4.5, 3 sqrt(3) / 2).
  EXPECT_DOUBLE_EQ(hex.Distance(0, 19), std::sqrt(4.5 * 4.5 + 27.0 / 4.0));
  double x = 0.0;
  double y = 0.0;
  hex.Position(19, x, y);
  EXPECT_DOUBLE_EQ(x, 4.5);
  EXPECT_DOUBLE_EQ(y, 1.5 * std::sqrt(3.0));
  const GridGeometry hexTorus({4, 5}, kHexagonalTorus);
  // One row up across the seam and half a unit back along the rows.
  EXPECT_DOUBLE_EQ(hexTorus.Distance(0, 19), 1.0);
}

TEST(GridTopologyTest, GridsThatCannotBeAreRefused) {
  const struct {
    std::vector<int> sizes;
    Topology topology;
    const char* message;
  } cases[] = {
      {{}, {}, "A grid needs at least one dimension"},
      {{3, 0}, {}, "Grid size 0 of dimension 1 is below 1"},
      {{-2}, kRectangularTorus, "Grid size -2 of dimension 0 is below 1"},
      {{65536, 65536}, {}, "The grid has more units than a map can hold"},
      {{3, 4, 5}, kHexagonal, "A hexagonal grid has 2 dimensions, not 3"},
      {{12}, kHexagonal, "A hexagonal grid has 2 dimensions, not 1"},
      {{7, 4}, kHexagonalTorus, "A toroidal hexagonal grid needs an even number of rows, not 7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      GridGeometry grid(c.sizes, c.topology);
      ADD_FAILURE() << "accepted";
    } catch (const TException& e) {
      EXPECT_STREQ(e.Message(), c.message);
      EXPECT_EQ(e.category, std::string(kBadParameter));
    }
  }
  // An odd row count is fine on a planar hexagonal grid, and an odd column
  // count on a toroidal one.
  EXPECT_NO_THROW(GridGeometry({7, 4}, kHexagonal));
  EXPECT_NO_THROW(GridGeometry({4, 7}, kHexagonalTorus));
}

TEST(GridTopologyTest, NamesOfShapesAndTopologies) {
  EXPECT_STREQ(GridShapeName(GridShape::Rectangular), "rectangular");
  EXPECT_STREQ(GridShapeName(GridShape::Hexagonal), "hexagonal");
  EXPECT_STREQ(TopologyName({}), "rectangular");
  EXPECT_STREQ(TopologyName(kHexagonalTorus), "hexagonal, toroidal");
  GridShape shape = GridShape::Rectangular;
  EXPECT_TRUE(ParseGridShape("Hexagonal", shape));
  EXPECT_EQ(shape, GridShape::Hexagonal);
  EXPECT_FALSE(ParseGridShape("hexa", shape));
  EXPECT_FALSE(ParseGridShape(nullptr, shape));
  EXPECT_EQ(shape, GridShape::Hexagonal);
}

TEST(GridTopologyTest, TheMapKeepsItsTopology) {
  const int sizes[] = {4, 3};
  TKohonenNetwork map(2, 2, sizes);
  EXPECT_EQ(map.GetTopology(), Topology{});
  map.SetTopology(kHexagonalTorus);
  EXPECT_EQ(map.GetTopology(), kHexagonalTorus);
  const TKohonenNetwork copy(map);
  EXPECT_EQ(copy.GetTopology(), kHexagonalTorus);
  const GridGeometry grid = GridOf(copy);
  EXPECT_EQ(grid.Sizes(), (std::vector<int>{4, 3}));
  EXPECT_EQ(grid.GetTopology(), kHexagonalTorus);

  const int odd[] = {5, 3};
  TKohonenNetwork oddRows(2, 2, odd);
  try {
    oddRows.SetTopology(kHexagonalTorus);
    ADD_FAILURE() << "accepted";
  } catch (const TException& e) {
    EXPECT_STREQ(e.Message(), "A toroidal hexagonal grid needs an even number of rows, not 5");
    EXPECT_EQ(e.location, std::string("TKohonenNetwork::SetTopology"));
  }
  EXPECT_EQ(oddRows.GetTopology(), Topology{});
  // Sizes changed after the topology: the grid is refused where it is used.
  map.SetDimensions(3, std::vector<int>{2, 3, 2}.data());
  EXPECT_THROW(GridOf(map), TException);
  EXPECT_THROW(AreGridNeighbours(map, 0, 1, Adjacency::All), TException);
}

// A hexagonal map that R kohonen trained on its wines data (the fixture's
// script says how): the winners are R's, and the topographic error is R's,
// counted with R's unit distances. Read as a rectangular grid, the same map
// gives another error under either rule.
TEST(GridTopologyTest, HexagonalMapTrainedByRKohonen) {
  const std::vector<std::vector<double>> data = ReadRows("wine_data.txt");
  const std::vector<std::vector<double>> codes = ReadRows("wine_codes.txt");
  const std::vector<std::vector<double>> winners = ReadRows("wine_winners.txt");
  const double rError = ReadRows("wine_quality.txt").at(0).at(0);
  ASSERT_EQ(codes.size(), 35u);
  ASSERT_EQ(winners.size(), data.size());
  const int n = static_cast<int>(codes[0].size());
  const int sizes[] = {5, 7};
  TKohonenNetwork map(n, 2, sizes);
  for (int u = 0; u < 35; ++u)
    for (int j = 0; j < n; ++j) *map.priv_conns_index[2][1]->GetWeightPtr(j, u) = codes[u][j];
  std::vector<double> rows;
  for (const auto& row : data) rows.insert(rows.end(), row.begin(), row.end());
  const int count = static_cast<int>(data.size());

  const auto topographicError = [&](Adjacency rule, std::vector<int>* found) {
    QualityTotals totals;
    std::vector<int> w(static_cast<std::size_t>(count));
    AccumulateQuality(map, rows.data(), count, n, rule, totals, w.data());
    if (found != nullptr) *found = w;
    return totals.TopographicError();
  };
  const double rectangularAll = topographicError(Adjacency::All, nullptr);
  const double rectangularEdges = topographicError(Adjacency::Edges, nullptr);
  map.SetTopology(kHexagonal);
  std::vector<int> found;
  for (Adjacency rule : {Adjacency::All, Adjacency::Edges})
    EXPECT_DOUBLE_EQ(topographicError(rule, &found), rError);
  for (int r = 0; r < count; ++r) EXPECT_EQ(found[r], static_cast<int>(winners[r].at(0))) << r;
  EXPECT_NE(rectangularAll, rError);
  EXPECT_NE(rectangularEdges, rError);
}

}  // namespace
}  // namespace kohport
