#include "NeuralNets/MapBuilder.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "NeuralNets/TKohonenNetwork.h"
#include "common/TException.h"

namespace kohport {
namespace {

TEST(MapBuilderTest, BuildsTheGridAndPutsEachUnitsWeightsInItsRow) {
  // Unit (X, Y) of a 3 x 2 grid is X * 2 + Y; its weights are 10 u + i.
  std::vector<double> weights;
  for (int u = 0; u < 6; ++u)
    for (int i = 0; i < 4; ++i) weights.push_back(10.0 * u + i + 0.125);
  const auto map = MakeMap({3, 2}, 4, weights);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(MapInputs(*map), 4);
  EXPECT_EQ(MapUnits(*map), 6);
  ASSERT_EQ(map->GetNumDimensions(), 2);
  int sizes[2] = {0, 0};
  map->GetDimensions(sizes);
  EXPECT_EQ(sizes[0], 3);
  EXPECT_EQ(sizes[1], 2);
  const int coords[2] = {2, 1};
  EXPECT_EQ(map->CoordinatesToIndex(coords), 5);
  const TBasicConnections& block = NetworkBlock(*map, 1, 2);
  for (int u = 0; u < 6; ++u)
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(MapWeightRows(*map)[u][i], weights[u * 4 + i]);
      EXPECT_EQ(*const_cast<TBasicConnections&>(block).GetWeightPtr(i, u), weights[u * 4 + i]);
    }
  // The rows are the map's own: a write through them is what recall sees.
  MapWeightRows(*map)[5][0] = -1.0;
  const double input[4] = {-1.0, 51.125, 52.125, 53.125};
  double out[4];
  EXPECT_EQ(map->BestMatch(input, out), 5);
}

TEST(MapBuilderTest, NoWeightsGiveZeros) {
  const auto map = MakeMap({5}, 2, {});
  const double* const* rows = MapWeightRows(static_cast<const TKohonenNetwork&>(*map));
  for (int u = 0; u < 5; ++u) {
    EXPECT_EQ(rows[u][0], 0.0);
    EXPECT_EQ(rows[u][1], 0.0);
  }
}

TEST(MapBuilderTest, RefusesShapesAMapCannotHave) {
  struct Case {
    std::vector<int> sizes;
    int inputs;
    std::size_t weights;
  };
  const Case cases[] = {
      {{}, 2, 0},              // no grid
      {{3, 0}, 2, 0},          // empty dimension
      {{-2, 3}, 2, 0},         // negative size
      {{3}, 0, 0},             // no inputs
      {{3}, -1, 0},            // negative inputs
      {{65536, 65536}, 1, 0},  // units past INT32_MAX
      {{50000}, 50000, 0},     // weights past INT32_MAX
      {{3}, 2, 5},             // one weight short
      {{3}, 2, 7},             // one weight too many
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sizes.size()) + " sizes, " + std::to_string(c.inputs) +
                 " inputs, " + std::to_string(c.weights) + " weights");
    try {
      MakeMap(c.sizes, c.inputs, std::vector<double>(c.weights, 1.0));
      ADD_FAILURE() << "accepted";
    } catch (const TException& e) {
      ASSERT_TRUE(e.category.has_value());
      EXPECT_EQ(*e.category, kBadParameter);
      EXPECT_STRNE(e.Message(), "");
    }
  }
}

TEST(MapBuilderTest, AMapWithoutLayersHasNoUnitsAndNoRows) {
  const TKohonenNetwork empty;
  EXPECT_EQ(MapInputs(empty), 0);
  EXPECT_EQ(MapUnits(empty), 0);
  EXPECT_EQ(MapWeightRows(empty), nullptr);
}

}  // namespace
}  // namespace kohport
