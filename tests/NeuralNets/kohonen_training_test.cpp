/*
 * Tests Kohonen map training by checking its results against values worked out by hand or
 * recomputed directly in the test. Batch and online steps are compared with hand-derived numbers,
 * and the batch smoothing with a brute-force sum over every pair of units. Other tests cover
 * independence from block partitioning, seeding, the radius and rate schedules, the PCA start, the
 * default start radius and the refusal of bad input. Rows wraps a flat vector as a row view, and
 * Weights reads unit weights back from the map. OneBatchEpoch runs one serial batch epoch from a
 * given start, which most checks compare against.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "NeuralNets/KohonenQuality.h"
#include "NeuralNets/KohonenTraining.h"
#include "common/TException.h"

namespace kohport {
namespace {

// Copies the layer-1 to layer-2 weight rows, one row per unit of layer 2 with one value per neuron
// of layer 1. Units are concatenated in order, so the result indexes as unit * inputs + input, the
// same layout as the start vectors passed to NewTrainingMap.
std::vector<double> Weights(const TKohonenNetwork& map) {
  const int units = map.layers[2]->numNeurons;
  const int n = map.layers[1]->numNeurons;
  double* const* rows = map.priv_conns_index[2][1]->GetWeightRows();
  std::vector<double> out;
  for (int u = 0; u < units; ++u) out.insert(out.end(), rows[u], rows[u] + n);
  return out;
}

// Builds a view over packed row-major data without copying it, so data must outlive the view. The
// count uses truncating division, so a trailing partial row is dropped.
TrainingRows Rows(const std::vector<double>& data, int inputs) {
  TrainingRows rows;
  rows.rows = data.data();
  rows.inputs = inputs;
  rows.stride = inputs;
  rows.count = static_cast<long long>(data.size()) / inputs;
  return rows;
}

// The fixed seed gives the same data on every run, which the exact-equality tests depend on. The
// first column is then shifted by 0, 4 or 8 according to the row's index mod 3.
std::vector<double> RandomData(int rows, int inputs, unsigned seed, double scale = 1.0) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> normal(0.0, scale);
  std::vector<double> data(static_cast<std::size_t>(rows) * inputs);
  for (double& x : data) x = normal(gen);
  // A cluster structure, so that maps have something to find.
  for (int r = 0; r < rows; ++r) data[static_cast<std::size_t>(r) * inputs] += 4.0 * (r % 3);
  return data;
}

// Blocks run in reverse order on three accumulators: a different partition
// and order of the sums than the serial runner's.
class ReversedRunner : public BlockRunner {
 public:
  // Three accumulator slots; Run hands block b to slot b % 3, so 5 blocks visit 4, 3, 2, 1, 0 with
  // slots 1, 0, 2, 1, 0.
  int Slots() const override { return 3; }
  void Run(long long blocks, const std::function<void(long long, int)>& body) override {
    for (long long b = blocks - 1; b >= 0; --b) body(b, static_cast<int>(b % 3));
  }
};

// A map trained one batch epoch from `start` (units x inputs) on `data`.
std::vector<double> OneBatchEpoch(const std::vector<int>& sizes, const std::vector<double>& start,
                                  const std::vector<double>& data, int inputs,
                                  Neighbourhood neighbourhood, double radius) {
  // Initialisation::Map makes training start from these weights rather than from a PCA or
  // random-row start.
  auto initial = NewTrainingMap(sizes, Topology{}, inputs, start);
  TrainingSetup setup;
  setup.init = Initialisation::Map;
  setup.initialMap = initial.get();
  setup.options.epochs = 1;
  // With one epoch only epoch 0 runs, and SchedulesEndWhereTheyAreTold shows that epoch 0 uses the
  // start radius unchanged.
  setup.options.radius0 = radius;
  setup.options.neighbourhood = neighbourhood;
  BlockRunner serial;
  return Weights(*TrainMap(Rows(data, inputs), setup, serial));
}

TEST(KohonenTrainingTest, TwoUnitsThreeRowsOneBatchEpoch) {
  // Units at 0 and 10, one apart on the grid; rows 0 and 1 go to unit 0,
  // row 10 to unit 1.
  const std::vector<double> data = {0.0, 1.0, 10.0};
  const double e = std::exp(-0.5);  // the gaussian at distance 1, radius 1
  struct Case {
    Neighbourhood neighbourhood;
    double radius;
    double unit0, unit1;
  };
  // Gaussian r=1: unit 0 gets h=1 from rows 0 and 1 and h=e from row 10, giving (0 + 1 + 10e) / (2
  // + e). Bubble r=1 reaches both units, so both take the plain mean 11/3. The cut Gaussian at 1
  // still includes the neighbour at distance 1, but at 0.9 it drops it. Radius 0 leaves each unit
  // with only its own rows: 0.5 and 10.
  const Case cases[] = {
      {Neighbourhood::Gaussian, 1.0, (1.0 + 10.0 * e) / (2.0 + e),
       (1.0 * e + 10.0) / (2.0 * e + 1.0)},
      {Neighbourhood::Bubble, 1.0, 11.0 / 3.0, 11.0 / 3.0},
      {Neighbourhood::CutGaussian, 1.0, (1.0 + 10.0 * e) / (2.0 + e),
       (1.0 * e + 10.0) / (2.0 * e + 1.0)},
      {Neighbourhood::CutGaussian, 0.9, 0.5, 10.0},
      {Neighbourhood::Bubble, 0.0, 0.5, 10.0},
      {Neighbourhood::Gaussian, 0.0, 0.5, 10.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(NeighbourhoodName(c.neighbourhood)) +
                 " r=" + std::to_string(c.radius));
    // Sizes {2, 1} give two neighbouring units, and the map has one input.
    const std::vector<double> w =
        OneBatchEpoch({2, 1}, {0.0, 10.0}, data, 1, c.neighbourhood, c.radius);
    EXPECT_DOUBLE_EQ(w[0], c.unit0);
    EXPECT_DOUBLE_EQ(w[1], c.unit1);
  }
}

// Units sit at 0, 5 and 100. Row 1 is nearest 0, row 2 is nearest 0 (2 against 3) and row 5.5 is
// nearest 5, so the means are 1.5 and 5.5, and unit 2 keeps 100.
TEST(KohonenTrainingTest, UnitWithoutWeightKeepsItsWeights) {
  // Bubble at radius 0: unit 2 wins nothing and keeps its weights.
  const std::vector<double> w =
      OneBatchEpoch({1, 3}, {0.0, 5.0, 100.0}, {1.0, 2.0, 5.5}, 1, Neighbourhood::Bubble, 0.0);
  EXPECT_EQ(w, (std::vector<double>{1.5, 5.5, 100.0}));
}

TEST(KohonenTrainingTest, OneOnlineStep) {
  auto map = NewTrainingMap({2, 1}, Topology{}, 2, {0.0, 0.0, 10.0, 10.0});
  const BatchSmoother grid(GridGeometry({2, 1}, Topology{}));
  const double row[] = {2.0, 1.0};
  // Row (2, 1) is at squared distance 5 from unit 0 and 145 from unit 1, so OnlineStep returns
  // winner 0. The arguments give radius 1 and rate 0.5.
  EXPECT_EQ(OnlineStep(*map, grid, row, Neighbourhood::Gaussian, 1.0, 0.5), 0);
  const double e = std::exp(-0.5);
  const std::vector<double> w = Weights(*map);
  // The winner has h=1, so it moves halfway: 0 + 0.5 * (2 - 0) = 1. The neighbour at grid distance
  // 1 moves by 0.5 * e of its gap.
  EXPECT_DOUBLE_EQ(w[0], 1.0);
  EXPECT_DOUBLE_EQ(w[1], 0.5);
  EXPECT_DOUBLE_EQ(w[2], 10.0 + 0.5 * e * (2.0 - 10.0));
  EXPECT_DOUBLE_EQ(w[3], 10.0 + 0.5 * e * (1.0 - 10.0));
}

TEST(KohonenTrainingTest, BubbleAtRadiusZeroIsOneKMeansStep) {
  const int inputs = 3;
  const std::vector<double> data = RandomData(300, inputs, 7);
  // The nine centres start at the first nine data rows.
  std::vector<double> start(data.begin(), data.begin() + 9 * inputs);
  start[8 * inputs] = 1e6;  // a centre far away wins no row
  const std::vector<double> w =
      OneBatchEpoch({3, 3}, start, data, inputs, Neighbourhood::Bubble, 0.0);
  // k-means: each row to its nearest centre, each centre to its rows' mean.
  std::vector<double> sum(start.size(), 0.0);
  std::vector<int> count(9, 0);
  for (std::size_t r = 0; r < data.size() / inputs; ++r) {
    int best = 0;
    double bestD = std::numeric_limits<double>::infinity();
    for (int c = 0; c < 9; ++c) {
      double d = 0.0;
      for (int i = 0; i < inputs; ++i) {
        const double g = data[r * inputs + i] - start[static_cast<std::size_t>(c) * inputs + i];
        d += g * g;
      }
      // The strict comparison keeps the lowest-numbered centre on a tie.
      if (d < bestD) bestD = d, best = c;
    }
    ++count[best];
    for (int i = 0; i < inputs; ++i)
      sum[static_cast<std::size_t>(best) * inputs + i] += data[r * inputs + i];
  }
  // Confirms that the moved centre won no row, so the check below tests that an empty centre keeps
  // its start weights.
  EXPECT_EQ(count[8], 0);
  for (int c = 0; c < 9; ++c)
    for (int i = 0; i < inputs; ++i) {
      const std::size_t k = static_cast<std::size_t>(c) * inputs + i;
      const double expected = count[c] ? sum[k] / count[c] : start[k];
      // The relative tolerance allows for the training summing in a different order from this
      // loop.
      EXPECT_NEAR(w[k], expected, 1e-14 * (1.0 + std::fabs(expected))) << "centre " << c;
    }
}

// The smoothing, written out as its definition over every pair of units.
std::vector<double> SmoothByDefinition(const GridGeometry& grid, const std::vector<double>& start,
                                       const std::vector<double>& data, int inputs,
                                       const std::vector<int>& winners, Neighbourhood neighbourhood,
                                       double radius) {
  // Every row contributes h(grid distance from its winner to u) to unit u's weight and h times the
  // row to u's sum. Long double keeps the reference's own rounding below the tolerance used by the
  // caller. A unit whose total weight is zero keeps its start weights, matching the training rule
  // checked in UnitWithoutWeightKeepsItsWeights.
  const int units = grid.Units();
  std::vector<long double> sum(static_cast<std::size_t>(units) * inputs, 0.0L);
  std::vector<long double> weight(static_cast<std::size_t>(units), 0.0L);
  for (std::size_t r = 0; r < winners.size(); ++r)
    for (int u = 0; u < units; ++u) {
      const double h = NeighbourhoodWeight(neighbourhood, grid.Distance(winners[r], u), radius);
      weight[static_cast<std::size_t>(u)] += h;
      for (int i = 0; i < inputs; ++i)
        sum[static_cast<std::size_t>(u) * inputs + i] += h * data[r * inputs + i];
    }
  std::vector<double> out = start;
  for (int u = 0; u < units; ++u)
    if (weight[static_cast<std::size_t>(u)] > 0)
      for (int i = 0; i < inputs; ++i)
        out[static_cast<std::size_t>(u) * inputs + i] = static_cast<double>(
            sum[static_cast<std::size_t>(u) * inputs + i] / weight[static_cast<std::size_t>(u)]);
  return out;
}

TEST(KohonenTrainingTest, SmoothingFollowsItsDefinitionOnEveryGrid) {
  const int inputs = 2;
  const std::vector<double> data = RandomData(400, inputs, 11);
  struct Grid {
    std::vector<int> sizes;
    Topology topology;
  };
  const Grid grids[] = {
      {{6, 5}, {GridShape::Rectangular, false}},  {{6, 5}, {GridShape::Rectangular, true}},
      {{7, 5}, {GridShape::Hexagonal, false}},    {{8, 6}, {GridShape::Hexagonal, true}},
      {{9}, {GridShape::Rectangular, false}},     {{3, 4, 2}, {GridShape::Rectangular, false}},
      {{3, 4, 2}, {GridShape::Rectangular, true}}};
  for (const Grid& g : grids) {
    const GridGeometry grid(g.sizes, g.topology);
    // The start is the first Units() rows of the data, so every grid size has a distinct start.
    const std::vector<double> start(data.begin(), data.begin() + grid.Units() * inputs);
    auto map = NewTrainingMap(g.sizes, g.topology, inputs, start);
    TrainingScale scale(inputs);
    // The scale is built from all the data before any sums, because AddBatchBlock and Apply both
    // read it.
    scale.Add(Rows(data, inputs), 0);
    BatchSums sums(grid.Units(), inputs);
    // All guesses start at -1, so the first AddBatchBlock gets no usable hint and its winners
    // serve as the reference.
    std::vector<int> winners(data.size() / inputs, -1);
    AddBatchBlock(*map, Rows(data, inputs), scale, sums, winners.data());
    // Guesses steer the search, never its result: wrong and out-of-range
    // guesses give the same winners and sums.
    std::vector<int> guessed(winners.size());
    for (std::size_t r = 0; r < guessed.size(); ++r)
      guessed[r] = static_cast<int>(r * 7 % (grid.Units() + 2)) - 1;
    BatchSums guessedSums(grid.Units(), inputs);
    AddBatchBlock(*map, Rows(data, inputs), scale, guessedSums, guessed.data());
    // AddBatchBlock overwrites the guesses with the winners it found, so equality here means the
    // same winners were found.
    EXPECT_EQ(guessed, winners);
    EXPECT_EQ(guessedSums.sums, sums.sums);
    EXPECT_EQ(guessedSums.counts, sums.counts);
    const BatchSmoother smoother(grid);
    for (Neighbourhood nb :
         {Neighbourhood::Gaussian, Neighbourhood::Bubble, Neighbourhood::CutGaussian})
      for (double radius : {0.0, 1.0, 1.7320508075688772, 2.5, 40.0}) {
        SCOPED_TRACE(std::string(TopologyName(g.topology)) + " " + std::to_string(g.sizes.size()) +
                     "-D " + NeighbourhoodName(nb) + " r=" + std::to_string(radius));
        // A fresh map for each case, because Apply writes the smoothed weights into the map in
        // place.
        auto trained = NewTrainingMap(g.sizes, g.topology, inputs, start);
        smoother.Apply(*trained, sums, scale, nb, radius);
        const std::vector<double> expected =
            SmoothByDefinition(grid, start, data, inputs, winners, nb, radius);
        const std::vector<double> got = Weights(*trained);
        // ASSERT stops at the first differing value instead of reporting every value of a bad
        // case.
        for (std::size_t k = 0; k < got.size(); ++k)
          ASSERT_NEAR(got[k], expected[k], 1e-12 * (1.0 + std::fabs(expected[k]))) << "value " << k;
        // On grids of one and two dimensions, the bubble's means are the
        // exact window sums rounded once, then divided by the count: to the
        // bit. (Grids of more dimensions take the sums in doubles.)
        if (nb != Neighbourhood::Bubble || g.sizes.size() > 2) continue;
        // Rebuilds each unit's bubble mean from the fixed-point per-unit sums: it adds the counts
        // and FixedSum totals of every unit inside the bubble, converts once to double, scales by
        // FromFixed and divides by the count.
        for (int u = 0; u < grid.Units(); ++u) {
          long long count = 0;
          std::vector<FixedSum> total(inputs, 0);
          for (int w = 0; w < grid.Units(); ++w) {
            if (NeighbourhoodWeight(nb, smoother.Distance(w, u), radius) == 0.0) continue;
            count += sums.counts[static_cast<std::size_t>(w)];
            for (int i = 0; i < inputs; ++i)
              total[static_cast<std::size_t>(i)] +=
                  sums.sums[static_cast<std::size_t>(w) * inputs + i];
          }
          // Units whose bubble holds no rows are skipped, because they keep their start weights
          // rather than taking a mean.
          for (int i = 0; count > 0 && i < inputs; ++i)
            ASSERT_EQ(got[static_cast<std::size_t>(u) * inputs + i],
                      static_cast<double>(total[static_cast<std::size_t>(i)]) * scale.FromFixed(i) /
                          static_cast<double>(count))
                << "unit " << u << " input " << i;
        }
      }
  }
}

TEST(KohonenTrainingTest, TheMapDoesNotDependOnBlocksOrThreads) {
  const int inputs = 4;
  // A scale of 1e3 makes rounding differences from a changed summation order large enough to fail
  // the exact comparisons below.
  const std::vector<double> data = RandomData(1000, inputs, 3, 1e3);
  for (Initialisation init : {Initialisation::Pca, Initialisation::Random})
    for (Neighbourhood nb : {Neighbourhood::Gaussian, Neighbourhood::Bubble})
      for (Topology topology : {Topology{}, Topology{GridShape::Hexagonal, true}}) {
        SCOPED_TRACE(std::string(NeighbourhoodName(nb)) + " " + TopologyName(topology));
        TrainingSetup setup;
        setup.init = init;
        setup.sizes = {6, 5};
        setup.topology = topology;
        setup.options.epochs = 4;
        setup.options.neighbourhood = nb;
        setup.options.seed = 42;
        BlockRunner serial;
        // The reference run puts all 1000 rows in one block on the serial runner.
        setup.blockRows = 1000;
        const std::vector<double> one = Weights(*TrainMap(Rows(data, inputs), setup, serial));
        ReversedRunner reversed;
        // The reversed runner changes both the partition and the order of the sums, yet the
        // weights must match bit for bit; 5000 rows per block gives one block, so slots 1 and 2
        // get nothing.
        for (int blockRows : {1, 7, 128, 5000}) {  // 5000: slots that see no block
          setup.blockRows = blockRows;
          EXPECT_EQ(Weights(*TrainMap(Rows(data, inputs), setup, reversed)), one)
              << "blocks of " << blockRows;
        }
      }
}

TEST(KohonenTrainingTest, OnlineTrainingFollowsTheSeed) {
  const int inputs = 2;
  const std::vector<double> data = RandomData(200, inputs, 5);
  TrainingSetup setup;
  setup.sizes = {4, 4};
  setup.options.mode = TrainingMode::Online;
  setup.options.epochs = 3;
  BlockRunner serial;
  // This run uses the default seed. Repeating it must give identical weights, and seed 1 must give
  // different ones.
  const std::vector<double> a = Weights(*TrainMap(Rows(data, inputs), setup, serial));
  EXPECT_EQ(Weights(*TrainMap(Rows(data, inputs), setup, serial)), a);
  setup.options.seed = 1;
  EXPECT_NE(Weights(*TrainMap(Rows(data, inputs), setup, serial)), a);
}

TEST(KohonenTrainingTest, TrainingLowersTheQuantisationError) {
  const int inputs = 3;
  const std::vector<double> data = RandomData(600, inputs, 9);
  for (TrainingMode mode : {TrainingMode::Batch, TrainingMode::Online}) {
    SCOPED_TRACE(TrainingModeName(mode));
    TrainingSetup setup;
    setup.sizes = {5, 4};
    setup.options.mode = mode;
    setup.options.epochs = 10;
    // measure makes each epoch report carry a quantisation error, and the callback collects one
    // report per epoch.
    setup.measure = true;
    std::vector<EpochReport> reports;
    BlockRunner serial;
    TrainMap(Rows(data, inputs), setup, serial,
             [&](const EpochReport& r) { reports.push_back(r); });
    ASSERT_EQ(reports.size(), 10u);
    EXPECT_TRUE(reports.back().measured);
    EXPECT_LT(reports.back().quantisationError, reports.front().quantisationError);
    // With the default options the last epoch runs at radius 1.
    EXPECT_DOUBLE_EQ(reports.back().radius, 1.0);
  }
}

TEST(KohonenTrainingTest, PcaStartLiesAlongTheData) {
  // Rows on a line through (1, 2, 3) along (3, 4, 0) / 5: the start's units
  // lie on that line, spread along the grid's longer axis.
  std::vector<double> data;
  for (int r = 0; r < 101; ++r) {
    // t runs from -5 to 5 in steps of 0.1. Its population variance is 2 * (50 * 51 * 101 / 6) /
    // 100 / 101 = 8.5, the value used below.
    const double t = (r - 50) / 10.0;
    data.insert(data.end(), {1.0 + 0.6 * t, 2.0 + 0.8 * t, 3.0});
  }
  // The call order matters: the scale first, then the means, then the products centred on those
  // means, and only then the weights.
  TrainingScale scale(3);
  scale.Add(Rows(data, 3), 0);
  PcaSums means;
  AddPcaMeans(Rows(data, 3), scale, means);
  const std::vector<double> mean = PcaMean(means, scale);
  EXPECT_NEAR(mean[0], 1.0, 1e-15);
  EXPECT_NEAR(mean[1], 2.0, 1e-15);
  PcaSums products;
  AddPcaProducts(Rows(data, 3), scale, mean, products);
  // The grid is 2 x 5, so its longer axis is the second one. Units (0, 0) and (0, 4) are indices 0
  // and 4, and the second grid row starts at index 5, which is offset 15 in the weights.
  const GridGeometry grid({2, 5}, Topology{});
  const std::vector<double> w = PcaInitialWeights(products, mean, scale, grid);
  // Unit (0, 0) and (0, 4) at the ends: mean -/+ sqrt(variance) along the line.
  const double sd = std::sqrt(8.5);  // the variance of (r - 50) / 10
  EXPECT_NEAR(w[0], 1.0 - 0.6 * sd, 1e-6);
  EXPECT_NEAR(w[1], 2.0 - 0.8 * sd, 1e-6);
  EXPECT_NEAR(w[4 * 3 + 0], 1.0 + 0.6 * sd, 1e-6);
  EXPECT_NEAR(w[4 * 3 + 2], 3.0, 1e-6);
  // Both rows of the grid agree: the data have no second direction (what
  // is left of the covariance after the first is rounding, whose square
  // root is near 1e-8).
  for (int k = 0; k < 15; ++k) EXPECT_NEAR(w[k], w[15 + k], 1e-6);
}

TEST(KohonenTrainingTest, DefaultStartRadiusIsTheTwoThirdsQuantile) {
  struct Grid {
    std::vector<int> sizes;
    Topology topology;
  };
  const Grid grids[] = {{{5, 4}, {}},
                        {{7, 5}, {GridShape::Hexagonal, false}},
                        {{8, 6}, {GridShape::Hexagonal, true}},
                        {{8, 6}, {GridShape::Rectangular, true}},
                        {{3, 3, 2}, {}},
                        {{1}, {}}};
  for (const Grid& g : grids) {
    const GridGeometry grid(g.sizes, g.topology);
    std::vector<double> all;
    for (int u = 0; u < grid.Units(); ++u)
      for (int v = 0; v < grid.Units(); ++v) all.push_back(grid.Distance(u, v));
    std::sort(all.begin(), all.end());
    // A linear-interpolated quantile at 2/3 over all ordered pairs, self-pairs with distance 0
    // included. The one-unit grid gives all = {0}, h = 0 and j = 0, where the guard below falls
    // back to all[0] = 0.
    const double h = (all.size() - 1) * 2.0 / 3.0;
    const std::size_t j = static_cast<std::size_t>(h);
    const double expected = j + 1 < all.size() ? all[j] + (h - j) * (all[j + 1] - all[j]) : all[j];
    EXPECT_NEAR(DefaultStartRadius(grid), expected, 1e-12) << TopologyName(g.topology);
  }
}

TEST(KohonenTrainingTest, SchedulesEndWhereTheyAreTold) {
  TrainingOptions o;
  o.epochs = 5;
  o.radius1 = 1.0;
  // The linear schedule: epoch 0 keeps the start radius, and the last epoch of 5 (epoch 4) reaches
  // radius1. Epoch 2 of 5 from 3 lies halfway, at 2.
  EXPECT_EQ(ScheduledRadius(o, 3.7, 0), 3.7);
  EXPECT_EQ(ScheduledRadius(o, 3.7, 4), 1.0);
  EXPECT_DOUBLE_EQ(ScheduledRadius(o, 3.0, 2), 2.0);
  o.schedule = Schedule::Exponential;
  EXPECT_EQ(ScheduledRadius(o, 4.0, 4), 1.0);
  // The exponential schedule, halfway from 4 to 1, gives the geometric mean: sqrt(4 * 1) = 2.
  EXPECT_DOUBLE_EQ(ScheduledRadius(o, 4.0, 2), 2.0);
  // Under the default options the rate goes from 0.05 at step 0 to 0.01 at the last of 101 steps.
  // The linear schedule gives the midpoint 0.03 at step 50.
  EXPECT_DOUBLE_EQ(ScheduledRate(o, 0, 101), 0.05);
  EXPECT_DOUBLE_EQ(ScheduledRate(o, 100, 101), 0.01);
  o.schedule = Schedule::Linear;
  EXPECT_DOUBLE_EQ(ScheduledRate(o, 50, 101), 0.03);
}

TEST(KohonenTrainingTest, RandomStartTakesDistinctRows) {
  const std::vector<long long> rows = RandomInitialRows(50, 50, 3);
  std::vector<long long> sorted = rows;
  std::sort(sorted.begin(), sorted.end());
  // Drawing 50 rows from 50 must yield a permutation of 0 to 49, so no row is repeated.
  for (long long r = 0; r < 50; ++r) EXPECT_EQ(sorted[static_cast<std::size_t>(r)], r);
  // A row count of 1e12 must still give the same draws for the same seed; a different seed must
  // give different draws.
  EXPECT_EQ(RandomInitialRows(1000000000000LL, 20, 3), RandomInitialRows(1000000000000LL, 20, 3));
  EXPECT_NE(RandomInitialRows(1000, 20, 3), RandomInitialRows(1000, 20, 4));
}

TEST(KohonenTrainingTest, BadInputIsRefusedWithAClearMessage) {
  const int inputs = 2;
  std::vector<double> data = RandomData(30, inputs, 1);
  std::vector<double> bad = data;
  // The NaN is put in row 17, column index 1. The expected message numbers that row 17 and that
  // column 2.
  bad[17 * inputs + 1] = std::numeric_limits<double>::quiet_NaN();
  // A 2 x 2 map with 3 inputs, which the 2-column data cannot fit.
  auto narrow = NewTrainingMap({2, 2}, Topology{}, 3, std::vector<double>(12, 0.0));
  struct Case {
    const char* what;
    std::function<void(TrainingSetup&)> edit;
    const std::vector<double>* rows;
    const char* message;
  };
  const Case cases[] = {
      {"nan", [](TrainingSetup&) {}, &bad, "Row 17 holds a value that is not finite (column 2)"},
      {"random",
       [](TrainingSetup& s) {
         s.init = Initialisation::Random;
         s.sizes = {6, 6};
       },
       &data, "at least as many rows as units: 30 rows for 36 units"},
      {"width",
       [&](TrainingSetup& s) {
         s.init = Initialisation::Map;
         s.initialMap = narrow.get();
       },
       &data, "The data have 2 columns but the initial map has 3 inputs"},
      {"size",
       [](TrainingSetup& s) {
         s.sizes = {3, 0};
       },
       &data, "at least 1, not 0"},
      {"radius", [](TrainingSetup& s) { s.options.radius0 = -1.0; }, &data, "start radius"},
      {"epochs", [](TrainingSetup& s) { s.options.epochs = 0; }, &data,
       "epochs must be at least 1"},
      {"exponential",
       [](TrainingSetup& s) {
         s.options.schedule = Schedule::Exponential;
         s.options.radius1 = 0.0;
       },
       &data, "radii above 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TrainingSetup setup;
    // Each case starts from a 3 x 3 grid, whose 9 units fit the 30 rows, so only the edited
    // setting is wrong.
    setup.sizes = {3, 3};
    c.edit(setup);
    BlockRunner serial;
    try {
      TrainMap(Rows(*c.rows, inputs), setup, serial);
      ADD_FAILURE() << "not refused";
    } catch (const TException& e) {
      // Only a key phrase is matched, so the message can carry more text around it.
      EXPECT_NE(std::string(e.Message()).find(c.message), std::string::npos) << e.Message();
    }
  }
  // The parsers reject a capitalised word, an unrelated word and the empty string, while the
  // lowercase "cutgaussian" is accepted.
  for (const char* word : {"Batch", "kohonen", ""}) {
    EXPECT_THROW(ParseTrainingMode(word), TException);
    EXPECT_THROW(ParseNeighbourhood(word), TException);
    EXPECT_THROW(ParseSchedule(word), TException);
  }
  EXPECT_EQ(ParseNeighbourhood("cutgaussian"), Neighbourhood::CutGaussian);
}

}  // namespace
}  // namespace kohport
