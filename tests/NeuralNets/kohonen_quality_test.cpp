/*
 * Tests for the map-quality helpers: SquaredDistance, BestTwoMatchBatch, AreGridNeighbours,
 * AccumulateQuality and QualityTotals. Each test builds a map and writes its weights directly
 * through Weight. The helpers' answers are then checked against TKohonenNetwork::BestMatchBatch
 * and against Brute, which restates the winner and runner-up rule plainly. Random maps draw
 * weights from a few multiples of 0.25, so ties are common and the lower-index tie rule is
 * exercised. Totals are compared exactly against sums formed block by block, and merging
 * separately gathered block totals must reproduce the sequential result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "NeuralNets/KohonenQuality.h"
#include "common/TException.h"

namespace kohport {
namespace {

// Returns a reference into the map, so assigning to it changes the weight from input to unit on
// the connection held at priv_conns_index[2][1].
double& Weight(TKohonenNetwork& map, int unit, int input) {
  return *map.priv_conns_index[2][1]->GetWeightPtr(input, unit);
}

// One weight vector per unit, in unit order; units past units.size() keep the weights the
// constructor gave them.
std::unique_ptr<TKohonenNetwork> MakeMap(int n, std::vector<int> sizes,
                                         const std::vector<std::vector<double>>& units) {
  auto map = std::make_unique<TKohonenNetwork>(n, static_cast<int>(sizes.size()), sizes.data());
  for (int u = 0; u < static_cast<int>(units.size()); ++u)
    for (int j = 0; j < n; ++j) Weight(*map, u, j) = units[u][j];
  return map;
}

// Each weight is pick * 0.25 with pick in [0, distinct - 1]; for example, distinct 3 gives only 0,
// 0.25 and 0.5.
std::unique_ptr<TKohonenNetwork> RandomMap(int n, std::vector<int> sizes, std::mt19937& gen,
                                           int distinct) {
  auto map = std::make_unique<TKohonenNetwork>(n, static_cast<int>(sizes.size()), sizes.data());
  // Few distinct values make equal distances, and so ties, common.
  std::uniform_int_distribution<int> pick(0, distinct - 1);
  for (int u = 0; u < map->layers[2]->numNeurons; ++u)
    for (int j = 0; j < n; ++j) Weight(*map, u, j) = pick(gen) * 0.25;
  return map;
}

// The definition, written out plainly: every unit's exact squared distance,
// the best with BestMatch's rule, the second the nearest other unit.
void Brute(TKohonenNetwork& map, const double* input, int& best, int& second) {
  const int units = map.layers[2]->numNeurons;
  const int n = map.layers[1]->numNeurons;
  std::vector<double> d(units);
  for (int u = 0; u < units; ++u) {
    double s = 0.0;
    for (int j = 0; j < n; ++j)
      s = s + (input[j] - Weight(map, u, j)) * (input[j] - Weight(map, u, j));
    d[u] = s;
  }
  best = -1;
  for (int u = 0; u < units; ++u)
    if (!std::isnan(d[u]) && (best < 0 || d[u] < d[best])) best = u;
  second = -1;
  for (int u = 0; u < units; ++u)
    if (u != best && !std::isnan(d[u]) && (second < 0 || d[u] < d[second])) second = u;
}

TEST(KohonenQualityTest, SquaredDistanceIsBestMatchsSum) {
  auto map = MakeMap(3, {1, 2}, {{0.1, 0.2, 0.3}, {1e-3, 7.0, -2.5}});
  const double in[] = {0.7, -0.3, 1.0 / 3.0};
  double expected = 0.0;
  for (int j = 0; j < 3; ++j) {
    const double e = in[j] - Weight(*map, 1, j);
    expected = expected + e * e;
  }
  EXPECT_EQ(SquaredDistance(*map, 1, in), expected);
}

TEST(KohonenQualityTest, TiesGoToTheLowerIndexAndNanNeverWins) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Each case is a 2x2 map of one-weight units and a single one-value input. For "displaced best
  // becomes second", input 1 against weights 3, 4, 1, 9 gives squared distances 4, 9, 0, 64, so
  // best is 2 and second is 0. Infinity is a number rather than NaN, so infinite distances can
  // still win.
  const struct {
    const char* what;
    std::vector<std::vector<double>> units;
    double input;
    int best, second;
  } cases[] = {
      {"all equal", {{1}, {1}, {1}, {1}}, 0, 0, 1},
      {"best later, second its equal", {{5}, {2}, {2}, {9}}, 2, 1, 2},
      {"displaced best becomes second", {{3}, {4}, {1}, {9}}, 1, 2, 0},
      {"second ties go low", {{0}, {2}, {-2}, {2}}, 0, 0, 1},
      {"nan first", {{nan}, {4}, {3}, {nan}}, 0, 2, 1},
      {"only one unit is a number", {{nan}, {4}, {nan}, {nan}}, 0, 1, -1},
      {"infinite distances can win", {{nan}, {inf}, {inf}, {nan}}, 0, 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto map = MakeMap(1, {2, 2}, c.units);
    int best = -2, second = -2;
    BestTwoMatchBatch(*map, &c.input, 1, 1, &best, &second);
    EXPECT_EQ(best, c.best);
    EXPECT_EQ(second, c.second);
    int winner = -2;
    // The plain batch search must pick the same winner as the two-best search.
    map->BestMatchBatch(&c.input, 1, 1, &winner);
    EXPECT_EQ(best, winner);
  }
}

TEST(KohonenQualityTest, SingleUnitHasNoSecond) {
  auto map = MakeMap(2, {1}, {{1, 2}});
  // Two rows of stride 2, (0, 0) and (5, 5); with one unit neither row has a second.
  const double in[] = {0, 0, 5, 5};
  int best[2], second[2];
  BestTwoMatchBatch(*map, in, 2, 2, best, second);
  EXPECT_EQ(best[0], 0);
  EXPECT_EQ(second[0], -1);
  EXPECT_EQ(second[1], -1);
}

TEST(KohonenQualityTest, AgreesWithBestMatchAndTheDefinitionOnRandomMaps) {
  std::mt19937 gen(7);
  for (const auto& shape :
       std::vector<std::vector<int>>{{3, 5}, {9}, {2, 3, 4}, {8, 8}, {40, 41}}) {
    for (int n : {1, 3, 16}) {
      auto map = RandomMap(n, shape, gen, 3);
      const int rows = 37;
      // The two unused values after each row check that the stride, not n, advances between rows.
      const int stride = n + 2;
      std::vector<double> in(rows * stride);
      std::uniform_int_distribution<int> pick(0, 4);
      for (double& x : in) x = pick(gen) * 0.25;
      std::vector<int> best(rows), second(rows), winners(rows);
      BestTwoMatchBatch(*map, in.data(), rows, stride, best.data(), second.data());
      map->BestMatchBatch(in.data(), rows, stride, winners.data());
      for (int r = 0; r < rows; ++r) {
        int b, s;
        Brute(*map, in.data() + r * stride, b, s);
        ASSERT_EQ(best[r], winners[r]) << "row " << r;
        ASSERT_EQ(best[r], b) << "row " << r;
        ASSERT_EQ(second[r], s) << "row " << r;
      }
    }
  }
}

TEST(KohonenQualityTest, RefusesAsBestMatchBatchDoes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto map = MakeMap(1, {2}, {{1}, {2}});
  // Row 1 is NaN, so every unit's distance is NaN; the refusal names that row and BestMatch's
  // location, as BestMatchBatch's refusal does.
  const double in[] = {0.0, nan, 1.0};
  int best[3] = {-7, -7, -7}, second[3] = {-7, -7, -7};
  try {
    BestTwoMatchBatch(*map, in, 3, 1, best, second);
    ADD_FAILURE();
  } catch (const TException& e) {
    EXPECT_STREQ(e.Message(), "No map unit is at a measurable distance from input row 1");
    EXPECT_EQ(e.category.value_or(""), "Bad Parameter");
    EXPECT_EQ(e.location.value_or(""), "TKohonenNetwork::BestMatch");
  }
  EXPECT_EQ(best[0], -7);  // nothing written
  const int none[] = {0};
  // A grid whose only size is 0 has no units, and the two-best search refuses it.
  TKohonenNetwork empty(1, 1, none);
  EXPECT_THROW(BestTwoMatchBatch(empty, in, 1, 1, best, second), TException);
  QualityTotals totals;
  EXPECT_THROW(AccumulateQuality(*map, in, 3, 1, Adjacency::All, totals), TException);
  // The failed accumulation leaves the totals untouched.
  EXPECT_EQ(totals.rows, 0);
}

TEST(KohonenQualityTest, GridNeighboursUnderBothRules) {
  auto map = std::make_unique<TKohonenNetwork>(1, 2, std::vector<int>{3, 4}.data());
  // at(x, y) = x * 4 + y puts x among the 3 rows and y among the 4 columns. The pair (0, 3) and
  // (1, 0) are indices 3 and 4, consecutive but not adjacent. The pair (2, 3) and (0, 3) shows the
  // planar grid does not wrap.
  auto at = [](int x, int y) { return x * 4 + y; };
  const struct {
    int u, v;
    bool all, edges;
  } cases[] = {
      {at(1, 1), at(1, 1), false, false}, {at(1, 1), at(1, 2), true, true},
      {at(1, 1), at(2, 1), true, true},   {at(1, 1), at(2, 2), true, false},
      {at(1, 1), at(0, 0), true, false},  {at(1, 1), at(1, 3), false, false},
      {at(0, 3), at(1, 0), false, false},  // consecutive indices, other row
      {at(2, 3), at(0, 3), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.u << " " << c.v);
    EXPECT_EQ(AreGridNeighbours(*map, c.u, c.v, Adjacency::All), c.all);
    EXPECT_EQ(AreGridNeighbours(*map, c.v, c.u, Adjacency::All), c.all);
    EXPECT_EQ(AreGridNeighbours(*map, c.u, c.v, Adjacency::Edges), c.edges);
  }
  auto cube = std::make_unique<TKohonenNetwork>(1, 3, std::vector<int>{2, 3, 4}.data());
  // 1 * 12 + 1 * 4 + 1 = 17 is (1, 1, 1), diagonal to unit 0 on all three axes: a neighbour under
  // All but not under Edges.
  EXPECT_TRUE(AreGridNeighbours(*cube, 0, 1 * 12 + 1 * 4 + 1, Adjacency::All));
  EXPECT_FALSE(AreGridNeighbours(*cube, 0, 1 * 12 + 1 * 4 + 1, Adjacency::Edges));
  // Units 5 and 17 differ by one on the first axis only, which shares a face.
  EXPECT_TRUE(AreGridNeighbours(*cube, 5, 5 + 12, Adjacency::Edges));
}

TEST(KohonenQualityTest, TotalsMatchTheDefinitionAndMergeBitIdentically) {
  std::mt19937 gen(11);
  auto map = RandomMap(4, {5, 6}, gen, 40);
  // Three full blocks plus 123 rows, so the last block is partial.
  const int rows = 3 * kQualityBlockRows + 123;
  std::vector<double> in(static_cast<std::size_t>(rows) * 4);
  std::normal_distribution<double> normal(2.0, 3.0);
  for (double& x : in) x = normal(gen);

  // Plain definition, row by row, block sums merged in block order.
  QualityTotals expected;
  // Each block's sums start from zero and are added to the totals after the block, the grouping
  // the exact comparisons below rely on.
  for (int start = 0; start < rows; start += kQualityBlockRows) {
    double sumD = 0.0, sumS = 0.0;
    long long errorsAll = 0;
    for (int r = start; r < std::min(rows, start + kQualityBlockRows); ++r) {
      int b, s;
      Brute(*map, &in[r * 4], b, s);
      const double d2 = SquaredDistance(*map, b, &in[r * 4]);
      sumD += std::sqrt(d2);
      sumS += d2;
      // A topographic error is a row whose best and second units are not grid neighbours.
      if (!AreGridNeighbours(*map, b, s, Adjacency::All)) ++errorsAll;
    }
    expected.sum_distance += sumD;
    expected.sum_squared += sumS;
    expected.topographic_errors += errorsAll;
  }

  QualityTotals sequential;
  std::vector<int> winners(rows);
  for (int start = 0; start < rows; start += kQualityBlockRows)
    AccumulateQuality(*map, &in[start * 4], std::min(kQualityBlockRows, rows - start), 4,
                      Adjacency::All, sequential, &winners[start]);
  EXPECT_EQ(sequential.rows, rows);
  EXPECT_EQ(sequential.sum_distance, expected.sum_distance);
  EXPECT_EQ(sequential.sum_squared, expected.sum_squared);
  EXPECT_EQ(sequential.topographic_errors, expected.topographic_errors);
  // Guards against a vacuous comparison where no errors occur.
  EXPECT_GT(sequential.topographic_errors, 0);

  // Blocks gathered out of order into their own totals, merged in block order.
  std::vector<QualityTotals> blocks((rows + kQualityBlockRows - 1) / kQualityBlockRows);
  // Blocks run last to first, so a match shows each block's totals do not depend on when it was
  // gathered.
  for (int b = static_cast<int>(blocks.size()) - 1; b >= 0; --b) {
    const int start = b * kQualityBlockRows;
    AccumulateQuality(*map, &in[start * 4], std::min(kQualityBlockRows, rows - start), 4,
                      Adjacency::All, blocks[b]);
  }
  QualityTotals merged;
  // Merging in block order adds the same partial sums in the same order as the sequential run, so
  // equality is exact.
  for (const auto& b : blocks) merged.Merge(b);
  EXPECT_EQ(merged.sum_distance, sequential.sum_distance);
  EXPECT_EQ(merged.sum_squared, sequential.sum_squared);
  EXPECT_EQ(merged.hits, sequential.hits);
  long long hitSum = 0;
  // 30 is the 5 x 6 units of the map; every row's winner lands in exactly one count.
  for (int u = 0; u < 30; ++u) {
    long long count = 0;
    for (int w : winners) count += (w == u);
    EXPECT_EQ(sequential.hits[u], count);
    hitSum += count;
  }
  EXPECT_EQ(hitSum, rows);
  EXPECT_DOUBLE_EQ(sequential.QuantizationError(), expected.sum_distance / rows);

  QualityTotals edges;
  for (int start = 0; start < rows; start += kQualityBlockRows)
    AccumulateQuality(*map, &in[start * 4], std::min(kQualityBlockRows, rows - start), 4,
                      Adjacency::Edges, edges);
  // Edges neighbours are a subset of All neighbours, so at least as many best and second pairs
  // count as errors.
  EXPECT_GE(edges.topographic_errors, sequential.topographic_errors);
}

TEST(KohonenQualityTest, EmptyTotalsAreZero) {
  QualityTotals t;
  EXPECT_EQ(t.QuantizationError(), 0.0);
  EXPECT_EQ(t.MeanSquaredDistance(), 0.0);
  EXPECT_EQ(t.TopographicError(), 0.0);
  auto map = MakeMap(1, {1}, {{1}});
  const double in[] = {3.0};
  AccumulateQuality(*map, in, 1, 1, Adjacency::All, t);
  EXPECT_EQ(t.topographic_errors, 0);  // a single unit has no second
  // Input 3 against weight 1 gives a squared distance of 4 and a distance of 2; with one row, each
  // mean is that value.
  EXPECT_EQ(t.MeanSquaredDistance(), 4.0);
  EXPECT_EQ(t.QuantizationError(), 2.0);
}

}  // namespace
}  // namespace kohport
