// Every best-match kernel the processor has, forced one by one, against the
// scalar definition; and the batch form of the map against single calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "NeuralNets/BestMatchKernels.h"
#include "NeuralNets/TKohonenNetwork.h"
#include "TestUtil.h"
#include "common/TException.h"

namespace kohport {
namespace {

using detail::MatchKernel;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Unit i's weights are row i; the definition as it reads, unit by unit.
struct Weights {
  Weights(int units, int n) : n(n), data(static_cast<std::size_t>(units) * n) {
    for (int u = 0; u < units; ++u) rows.push_back(data.data() + static_cast<std::size_t>(u) * n);
  }
  int Units() const { return static_cast<int>(rows.size()); }
  int Reference(const double* input) const {
    int best = -1;
    double bestDist = 0.0;
    for (int i = 0; i < Units(); ++i) {
      double d = 0.0;
      for (int j = 0; j < n; ++j) {
        const double e = input[j] - rows[i][j];
        d = d + e * e;
      }
      if (best < 0 ? !std::isnan(d) : d < bestDist) {
        best = i;
        bestDist = d;
      }
    }
    return best;
  }
  // The nearest unit other than Reference's, ties to the lower index (-1
  // when there is none), as BestTwoMatchBatch defines it.
  int ReferenceSecond(const double* input) const {
    const int best = Reference(input);
    int second = -1;
    double secondDist = 0.0;
    for (int i = 0; i < Units(); ++i) {
      double d = 0.0;
      for (int j = 0; j < n; ++j) {
        const double e = input[j] - rows[i][j];
        d = d + e * e;
      }
      if (i != best && !std::isnan(d) && (second < 0 || d < secondDist)) {
        second = i;
        secondDist = d;
      }
    }
    return second;
  }
  int n;
  std::vector<double> data;
  std::vector<double*> rows;
};

// A set of inputs, `stride` apart, for one map.
struct Inputs {
  Inputs(int n, int stride) : n(n), stride(stride) {}
  // Room for one more row; with stride 0 every row is the same (empty) one.
  double* Add() {
    ++count;
    data.resize(static_cast<std::size_t>(count) * stride + n, -777.0);  // gaps hold junk
    return data.data() + static_cast<std::size_t>(count - 1) * stride;
  }
  int Rows() const { return count; }
  const double* Row(int r) const { return data.data() + static_cast<std::size_t>(r) * stride; }
  int n;
  int stride;
  int count = 0;
  std::vector<double> data;
};

// Random weights with duplicated units (exact ties), and inputs that are
// random, equal to a unit, or midway between two units.
void FillRandom(Weights& w, Inputs& in, std::mt19937& gen, int count) {
  std::uniform_real_distribution<double> uni(-1.0, 1.0);
  for (double& x : w.data) x = uni(gen);
  const int u = w.Units();
  for (int k = 0; k < u / 3; ++k) {
    const int a = static_cast<int>(gen() % u), b = static_cast<int>(gen() % u);
    for (int j = 0; j < w.n; ++j) w.rows[b][j] = w.rows[a][j];
  }
  for (int r = 0; r < count; ++r) {
    double* x = in.Add();
    const int a = static_cast<int>(gen() % u), b = static_cast<int>(gen() % u);
    for (int j = 0; j < w.n; ++j) {
      switch (r % 3) {
        case 0:
          x[j] = uni(gen);
          break;
        case 1:
          x[j] = w.rows[a][j];
          break;
        default:
          x[j] = (w.rows[a][j] + w.rows[b][j]) / 2;
      }
    }
  }
}

// Both entry points of one kernel against the definition, row by row.
void ExpectAgrees(MatchKernel kernel, const Weights& w, const Inputs& in) {
  std::vector<int> winners(in.Rows(), -5);
  detail::BestMatchRows(kernel, w.rows.data(), w.Units(), w.n, in.data.data(), in.Rows(), in.stride,
                        winners.data());
  for (int r = 0; r < in.Rows(); ++r) {
    SCOPED_TRACE(testing::Message() << "row " << r);
    const int expected = w.Reference(in.Row(r));
    ASSERT_EQ(detail::BestMatchOne(kernel, w.rows.data(), w.Units(), w.n, in.Row(r)), expected);
    ASSERT_EQ(winners[r], expected);
  }
}

class KernelTest : public testing::TestWithParam<MatchKernel> {};

TEST_P(KernelTest, AgreesWithTheDefinitionOnRandomMaps) {
  std::mt19937 gen(2024);
  // Unit counts around the 8-unit blocks; input counts around the 4-input
  // steps of the single-input kernel; enough inputs for long cache runs.
  for (int units : {1, 2, 7, 8, 9, 16, 23, 67}) {
    for (int n : {0, 1, 3, 4, 5, 8, 13, 64, 700}) {
      for (int rows : {1, 3, 4, 9, 13}) {
        SCOPED_TRACE(testing::Message()
                     << units << " units, " << n << " inputs, " << rows << " rows");
        Weights w(units, n);
        Inputs in(n, n + rows % 2);
        FillRandom(w, in, gen, rows);
        ExpectAgrees(GetParam(), w, in);
      }
    }
  }
}

TEST_P(KernelTest, NotANumberAndInfinity) {
  struct Case {
    const char* name;
    std::vector<std::vector<double>> units;
    std::vector<double> input;
  };
  const Case cases[] = {
      {"a unit with a NaN weight never wins",
       {{kNaN, 0}, {5, 5}, {1, kNaN}, {4, 4}, {9, 9}, {0, 0}, {1, 1}, {2, 2}, {kNaN, kNaN}},
       {0, 0}},
      {"an infinite distance wins when it is the first number",
       {{kNaN, 0}, {kInf, 0}, {kNaN, 1}, {kInf, 2}},
       {0, 0}},
      {"a finite distance replaces an infinite one",
       {{kInf, 0}, {kNaN, 0}, {1, 0}, {1, 0}, {2, 0}, {kInf, 0}, {0, 0}, {0, 0}, {0.5, 0}},
       {1, 0}},
      {"every distance overflows: the first unit wins",
       {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}, {11, 12}, {13, 14}, {15, 16}, {0, 0}},
       {1e300, -1e300}},
      {"huge distances below overflow still compare",
       {{0, 0}, {1e16, 0}, {3e16, 0}, {2.5e16, 0}, {2e16, 1}, {2e16, 0}, {0, 0}, {0, 0}, {0, 0}},
       {2e16, 0}},
      {"an infinite input: inf - inf is NaN for infinite weights",
       {{kInf, 0}, {0, 0}, {1, 0}, {kInf, 0}},
       {kInf, 0}},
      {"a NaN input: no unit is at a measurable distance",
       {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}},
       {kNaN, 0}},
      {"all units NaN",
       {{kNaN, 0}, {kNaN, 0}, {kNaN, 0}, {kNaN, 0}, {kNaN, 0}, {kNaN, 0}, {kNaN, 0}, {kNaN, 0}},
       {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int units = static_cast<int>(c.units.size());
    Weights w(units, 2);
    for (int u = 0; u < units; ++u) {
      w.rows[u][0] = c.units[u][0];
      w.rows[u][1] = c.units[u][1];
    }
    // The same input in several rows, so every tile width sees it, and once
    // after rows that already have a winner.
    Inputs in(2, 2);
    for (int r = 0; r < 11; ++r) {
      double* x = in.Add();
      x[0] = c.input[0];
      x[1] = c.input[1];
    }
    ExpectAgrees(GetParam(), w, in);
  }
}

// ---- The filtered search --------------------------------------------------
//
// The filter engages from 64 units, 16 inputs and 4 rows on; below, the
// maps above already cover the exact kernels.

// A map whose units vary slowly across a side x side grid, as a trained
// map's do (scaled by `scale`).
void FillSmooth(Weights& w, int side, double scale, std::mt19937& gen) {
  std::uniform_real_distribution<double> freq(-1.0, 1.0), phase(0.0, 6.28);
  for (int j = 0; j < w.n; ++j) {
    const double a = freq(gen), b = freq(gen), p = phase(gen);
    for (int u = 0; u < w.Units(); ++u)
      w.rows[u][j] =
          scale * (0.5 + 0.35 * std::sin(6.28 * (a * (u / side) + b * (u % side)) / side + p));
  }
}

// Rows of the kinds that stress the filter's decision: near a unit (noise
// of `noise`), equal to a unit, midway between two units, a unit with one
// weight moved by one ulp (a near tie), or far from every unit.
enum class RowKind { kNear, kEqual, kMidway, kUlp, kFar };

void AddRows(const Weights& w, Inputs& in, std::mt19937& gen, int count, RowKind kind,
             double noise) {
  std::normal_distribution<double> gauss(0.0, noise);
  for (int r = 0; r < count; ++r) {
    double* x = in.Add();
    const double* a = w.rows[gen() % w.Units()];
    const double* b = w.rows[gen() % w.Units()];
    const int moved = static_cast<int>(gen() % w.n);
    for (int j = 0; j < w.n; ++j) {
      switch (kind) {
        case RowKind::kNear:
          x[j] = a[j] + gauss(gen);
          break;
        case RowKind::kEqual:
          x[j] = a[j];
          break;
        case RowKind::kMidway:
          x[j] = (a[j] + b[j]) / 2;
          break;
        case RowKind::kUlp:
          x[j] = j == moved ? std::nextafter(a[j], 1e300) : a[j];
          break;
        case RowKind::kFar:
          x[j] = a[j] + 1e6 * (1.0 + noise);
          break;
      }
    }
  }
}

// Copies of units at other indices, both lower and higher: exact ties that a
// guess or a late block may meet before the lower index.
void Duplicate(Weights& w, std::mt19937& gen, int count) {
  for (int k = 0; k < count; ++k) {
    const int a = static_cast<int>(gen() % w.Units()), b = static_cast<int>(gen() % w.Units());
    for (int j = 0; j < w.n; ++j) w.rows[b][j] = w.rows[a][j];
  }
}

// A unit with one weight one ulp away from another unit's: near ties.
void NearTwins(Weights& w, std::mt19937& gen, int count) {
  for (int k = 0; k < count; ++k) {
    const int a = static_cast<int>(gen() % w.Units()), b = static_cast<int>(gen() % w.Units());
    for (int j = 0; j < w.n; ++j) w.rows[b][j] = w.rows[a][j];
    double& moved = w.rows[b][gen() % w.n];
    moved = std::nextafter(moved, gen() % 2 ? 1e300 : -1e300);
  }
}

// How many rows of the filtered search (with `options`) differ from the
// definition: in the winner, and, where the filter takes the best two, in
// the second-best unit.
int Mismatches(MatchKernel kernel, const Weights& w, const Inputs& in,
               const detail::MatchOptions& options) {
  std::vector<int> winners(in.Rows(), -5), best(in.Rows(), -5), second(in.Rows(), -5);
  detail::BestMatchRows(kernel, w.rows.data(), w.Units(), w.n, in.data.data(), in.Rows(), in.stride,
                        winners.data(), options);
  const bool two = detail::BestTwoRows(kernel, w.rows.data(), w.Units(), w.n, in.data.data(),
                                       in.Rows(), in.stride, best.data(), second.data(), options);
  int wrong = 0;
  for (int r = 0; r < in.Rows(); ++r) {
    const int expected = w.Reference(in.Row(r));
    wrong += winners[r] != expected;
    if (two) wrong += best[r] != expected || second[r] != w.ReferenceSecond(in.Row(r));
  }
  return wrong;
}

// The filtered search against the definition: the winners; the best two
// where the filter takes them; and the winners again from guesses good,
// bad and out of range (guesses change speed only).
// With `columns`, the units lie on a grid of that many columns and the
// search is told so (see MatchOptions::columns).
detail::MatchStats ExpectBatchAgrees(MatchKernel kernel, const Weights& w, const Inputs& in,
                                     int columns = 0) {
  std::vector<int> winners(in.Rows(), -5);
  detail::MatchStats stats;
  detail::MatchOptions plain;
  plain.stats = &stats;
  plain.columns = columns;
  detail::BestMatchRows(kernel, w.rows.data(), w.Units(), w.n, in.data.data(), in.Rows(), in.stride,
                        winners.data(), plain);
  std::vector<int> expected(in.Rows());
  for (int r = 0; r < in.Rows(); ++r) {
    SCOPED_TRACE(testing::Message() << "row " << r);
    expected[r] = w.Reference(in.Row(r));
    EXPECT_EQ(winners[r], expected[r]);
  }

  std::vector<int> best(in.Rows(), -5), second(in.Rows(), -5);
  detail::MatchOptions grid;
  grid.columns = columns;
  if (detail::BestTwoRows(kernel, w.rows.data(), w.Units(), w.n, in.data.data(), in.Rows(),
                          in.stride, best.data(), second.data(), grid)) {
    for (int r = 0; r < in.Rows(); ++r) {
      SCOPED_TRACE(testing::Message() << "best two, row " << r);
      EXPECT_EQ(best[r], expected[r]);
      EXPECT_EQ(second[r], w.ReferenceSecond(in.Row(r)));
    }
  }

  std::vector<int> guesses(in.Rows());
  for (int r = 0; r < in.Rows(); ++r) {
    switch (r % 4) {
      case 0:
        guesses[r] = expected[r];
        break;
      case 1:
        guesses[r] = (expected[r] * 7 + 3) % w.Units();
        break;
      case 2:
        guesses[r] = r % 3 == 0 ? -1 : w.Units() + r;
        break;
      default:
        guesses[r] = w.ReferenceSecond(in.Row(r));
    }
  }
  detail::MatchOptions options;
  options.guesses = guesses.data();
  options.columns = columns;
  std::vector<int> guided(in.Rows(), -5);
  detail::BestMatchRows(kernel, w.rows.data(), w.Units(), w.n, in.data.data(), in.Rows(), in.stride,
                        guided.data(), options);
  EXPECT_EQ(guided, expected) << "from guesses";
  return stats;
}

class FilteredSearchTest : public testing::TestWithParam<MatchKernel> {};

TEST_P(FilteredSearchTest, SmoothMapsTakeThePruningSearchAndAgree) {
  std::mt19937 gen(11);
  struct Shape {
    int side, n, rows;
  };
  for (const Shape& shape : {Shape{16, 16, 40}, Shape{24, 37, 33}, Shape{32, 64, 40}}) {
    for (RowKind kind : {RowKind::kNear, RowKind::kEqual, RowKind::kMidway, RowKind::kUlp}) {
      SCOPED_TRACE(testing::Message() << shape.side << " x " << shape.side << " units, " << shape.n
                                      << " inputs, row kind " << static_cast<int>(kind));
      Weights w(shape.side * shape.side, shape.n);
      FillSmooth(w, shape.side, 1.0, gen);
      Duplicate(w, gen, 5);
      NearTwins(w, gen, 5);
      Inputs in(shape.n, shape.n + 1);
      AddRows(w, in, gen, shape.rows, kind, 0.02);
      const detail::MatchStats stats = ExpectBatchAgrees(GetParam(), w, in, shape.side);
      // Midway points are far from both units: the pruning search does not
      // pay there, and the call scans.
      if ((GetParam() == MatchKernel::kAvx2 || GetParam() == MatchKernel::kAvx512) &&
          kind != RowKind::kMidway) {
        EXPECT_EQ(stats.exactRows, 0);
        EXPECT_LT(stats.filtered, stats.pairs / 2) << "the pruning search was not taken";
      }
    }
  }
}

// Rows near their units with noise on every input, as real data lies on a
// trained map: the first inputs rule out little, so the call takes the
// scan, and the balls round the blocks leave most blocks out. Ties (copies
// of units, near twins, rows equal to a unit or one ulp off) sit among
// them, in more than one chunk of rows, at scales where the balls' margins
// matter.
TEST_P(FilteredSearchTest, NoisyRowsTakeTheBallsAndAgree) {
  std::mt19937 gen(17);
  for (double scale : {1.0, 1e-150, 1e100}) {
    SCOPED_TRACE(testing::Message() << "scale " << scale);
    Weights w(32 * 32, 40);
    FillSmooth(w, 32, scale, gen);
    Duplicate(w, gen, 6);
    NearTwins(w, gen, 6);
    Inputs in(40, 40);
    // Two chunks of rows at scale 1; the other scales check the margins.
    AddRows(w, in, gen, scale == 1.0 ? 280 : 40, RowKind::kNear, 0.1 * scale);
    AddRows(w, in, gen, 12, RowKind::kEqual, 0.0);
    AddRows(w, in, gen, 12, RowKind::kUlp, 0.0);
    // At scale 1 the units are packed in patches of the grid; the other
    // scales keep their index order.
    const detail::MatchStats stats = ExpectBatchAgrees(GetParam(), w, in, scale == 1.0 ? 32 : 0);
    if (GetParam() == MatchKernel::kAvx2 || GetParam() == MatchKernel::kAvx512) {
      // Single precision takes the rows of its range, and only those.
      EXPECT_EQ(stats.singles > 0, scale == 1.0);
      if (scale == 1.0) {
        EXPECT_EQ(stats.exactRows, 0);
        EXPECT_GT(stats.skipped, stats.pairs / 4) << "the balls left out too little";
      }
    }
  }
}

// Two units at the same distance, the higher-indexed one nearer over the
// first inputs, so that the guesses meet it first: the lower index still
// wins. Every square and sum is a small integer, so the distances are
// exactly equal.
// Grids whose rows and columns leave patches of 4 x 2 units part empty, and
// grids too small for a patch: the padding never wins and never counts.
TEST_P(FilteredSearchTest, GridPatchesWithPaddingAgree) {
  std::mt19937 gen(19);
  struct Grid {
    int columns, rows;
  };
  for (const Grid& g :
       {Grid{10, 7}, Grid{5, 3}, Grid{4, 2}, Grid{2, 4}, Grid{3, 9}, Grid{9, 11}, Grid{13, 1}}) {
    SCOPED_TRACE(testing::Message() << g.columns << " x " << g.rows << " grid");
    Weights w(g.columns * g.rows, 40);
    FillSmooth(w, g.columns, 1.0, gen);
    NearTwins(w, gen, 3);
    Inputs in(40, 40);
    AddRows(w, in, gen, 40, RowKind::kNear, 0.1);
    AddRows(w, in, gen, 8, RowKind::kEqual, 0.0);
    AddRows(w, in, gen, 8, RowKind::kUlp, 0.0);
    AddRows(w, in, gen, 8, RowKind::kFar, 0.0);
    const detail::MatchStats stats = ExpectBatchAgrees(GetParam(), w, in, g.columns);
    EXPECT_LE(stats.filtered + stats.skipped, stats.pairs);
  }
}

TEST_P(FilteredSearchTest, ATieMetFirstAtTheHigherIndexGoesToTheLowerIndex) {
  for (int n : {16, 40}) {
    SCOPED_TRACE(testing::Message() << n << " inputs");
    Weights w(96, n);
    for (int u = 0; u < w.Units(); ++u)
      for (int j = 0; j < n; ++j) w.rows[u][j] = 10.0 + (u * 7 + j * 3) % 11;
    for (int j = 0; j < n; ++j) w.rows[10][j] = w.rows[50][j] = 0.0;
    w.rows[10][0] = 2.0;      // far over the first inputs
    w.rows[50][n - 1] = 2.0;  // near over them; the same distance, 4
    Inputs in(n, n);
    for (int r = 0; r < 9; ++r) std::fill_n(in.Add(), n, 0.0);
    ASSERT_EQ(w.Reference(in.Row(0)), 10);
    ExpectBatchAgrees(GetParam(), w, in);
  }
}

TEST_P(FilteredSearchTest, RandomMapsTakeTheScanAndAgree) {
  std::mt19937 gen(12);
  for (int units : {64, 67, 200, 521}) {
    for (int n : {16, 17, 33, 64, 130}) {
      for (double scale : {1.0, 1e100}) {
        if (scale != 1.0 && units != 200) continue;
        SCOPED_TRACE(testing::Message() << units << " units, " << n << " inputs, scale " << scale);
        Weights w(units, n);
        Inputs in(n, n);
        FillRandom(w, in, gen, 23);
        NearTwins(w, gen, units / 8);
        AddRows(w, in, gen, 6, RowKind::kUlp, 0.0);
        AddRows(w, in, gen, 6, RowKind::kFar, 0.0);
        for (double& v : w.data) v *= scale;
        for (double& v : in.data) v *= scale;
        const detail::MatchStats stats = ExpectBatchAgrees(GetParam(), w, in);
        // Random rows prune little. The scan in single precision beats the
        // exact kernels even with few inputs; in doubles, the exact kernels
        // scan faster below 32 inputs and take the call.
        if (GetParam() == MatchKernel::kAvx2 || GetParam() == MatchKernel::kAvx512) {
          EXPECT_EQ(stats.exactRows, n >= 32 || scale == 1.0 ? 0 : in.Rows());
          EXPECT_EQ(stats.singles > 0, scale == 1.0);
        }
      }
    }
  }
}

TEST_P(FilteredSearchTest, FarRowsAndLargeOrTinyScales) {
  std::mt19937 gen(13);
  for (double scale : {1e-300, 1e-150, 1e-20, 1.0, 1e20, 1e100, 0x1p390}) {
    SCOPED_TRACE(testing::Message() << "scale " << scale);
    Weights w(16 * 16, 24);
    FillSmooth(w, 16, scale, gen);
    Duplicate(w, gen, 4);
    Inputs in(24, 24);
    AddRows(w, in, gen, 20, RowKind::kNear, 0.02 * scale);
    AddRows(w, in, gen, 12, RowKind::kMidway, 0.0);
    AddRows(w, in, gen, 12, RowKind::kUlp, 0.0);
    ExpectBatchAgrees(GetParam(), w, in);
  }
  // Rows far from every unit, alone in a batch (the scan) and mixed.
  Weights w(20 * 20, 16);
  FillSmooth(w, 20, 1.0, gen);
  Inputs far(16, 16);
  AddRows(w, far, gen, 30, RowKind::kFar, 0.0);
  ExpectBatchAgrees(GetParam(), w, far);
  AddRows(w, far, gen, 30, RowKind::kNear, 0.01);
  ExpectBatchAgrees(GetParam(), w, far);
}

// Rows the bound cannot serve (not numbers, infinite, beyond 2^400) go to
// the exact kernels, in a batch whose other rows are filtered; weights of
// that kind send the whole call there.
TEST_P(FilteredSearchTest, WildRowsAndWeightsTakeTheExactPath) {
  std::mt19937 gen(14);
  Weights w(12 * 12, 20);
  FillSmooth(w, 12, 1.0, gen);
  Inputs in(20, 20);
  AddRows(w, in, gen, 40, RowKind::kNear, 0.02);
  const double wild[] = {kNaN, kInf, -kInf, 0x1p401, 1e300, -1e200};
  for (int k = 0; k < 6; ++k) in.data[static_cast<std::size_t>(5 * k + 1) * 20 + 3] = wild[k];
  const detail::MatchStats rows = ExpectBatchAgrees(GetParam(), w, in);
  if (GetParam() == MatchKernel::kAvx2 || GetParam() == MatchKernel::kAvx512) {
    EXPECT_EQ(rows.exactRows, 6);
  }
  for (double weight : {kNaN, kInf, 1e300}) {
    SCOPED_TRACE(testing::Message() << "a weight of " << weight);
    Weights edited = w;
    for (int u = 0; u < edited.Units(); ++u)
      edited.rows[u] = edited.data.data() + static_cast<std::size_t>(u) * edited.n;
    edited.rows[77][5] = weight;
    const detail::MatchStats all = ExpectBatchAgrees(GetParam(), edited, in);
    EXPECT_EQ(all.exactRows, in.Rows());
  }
}

// The workloads above are sharp enough to catch a bound that is too tight:
// with the filter's error bound c shrunk to nothing (the filter then trusts
// its approximate distances), or the balls' reach shrunk, some winner or
// second-best unit goes wrong, while the proven bounds keep every one.
TEST_P(FilteredSearchTest, ABoundTooTightIsCaught) {
  if (GetParam() != MatchKernel::kAvx2 && GetParam() != MatchKernel::kAvx512)
    GTEST_SKIP() << "no filter in this kernel";
  std::mt19937 gen(16);
  detail::MatchOptions proven, shrunk;
  shrunk.boundScale = 0.0;
  int caught = 0;
  for (int side : {16, 24}) {
    for (RowKind kind : {RowKind::kEqual, RowKind::kUlp, RowKind::kNear}) {
      SCOPED_TRACE(testing::Message()
                   << side << " x " << side << " units, row kind " << static_cast<int>(kind));
      Weights w(side * side, 37);
      FillSmooth(w, side, 1.0, gen);
      Duplicate(w, gen, 5);
      NearTwins(w, gen, side);
      Inputs in(37, 37);
      AddRows(w, in, gen, 48, kind, 1e-9);
      EXPECT_EQ(Mismatches(GetParam(), w, in, proven), 0);
      caught += Mismatches(GetParam(), w, in, shrunk);
      // The best two went through the filter too.
      std::vector<int> best(in.Rows()), second(in.Rows());
      EXPECT_TRUE(detail::BestTwoRows(GetParam(), w.rows.data(), w.Units(), w.n, in.data.data(),
                                      in.Rows(), in.stride, best.data(), second.data()));
    }
  }
  EXPECT_GT(caught, 0) << "no workload noticed a filter without its error bound";

  // The balls round the blocks: with their reach halved, rows near
  // the edge of a ball lose their winner.
  detail::MatchOptions smaller;
  smaller.boundScale = 0.5;
  Weights w(32 * 32, 40);
  FillSmooth(w, 32, 1.0, gen);
  Inputs in(40, 40);
  AddRows(w, in, gen, 150, RowKind::kNear, 0.1);
  EXPECT_EQ(Mismatches(GetParam(), w, in, proven), 0);
  EXPECT_GT(Mismatches(GetParam(), w, in, smaller), 0)
      << "no row noticed balls smaller than their units";
  // Patches are rounder than rows of 8: only balls of a quarter of their
  // reach miss winners here (the proven ones, with patches, are checked by
  // the noisy workload above).
  smaller.columns = 32;
  smaller.boundScale = 0.25;
  EXPECT_GT(Mismatches(GetParam(), w, in, smaller), 0)
      << "no row noticed balls smaller than their patches";
}

// The filter's bounds against the definition's own sums, on inputs made to
// hurt: cancellation between large norms, mixed and tiny magnitudes, values
// at the limit of the bound, long rows, rows one ulp from a unit. Also
// checks against long double that the width of the bounds stays within
// what the derivation promises, so the filter rules units out.
class FilterBoundsTest : public testing::TestWithParam<MatchKernel> {};

// Every unit's bounds hold its distance as the definition sums it, and
// their width stays within the derivation's promise, (5n + 32)u (xx + ww)
// on each side, with `tiny` for what underflows.
void ExpectBoundsHold(const Weights& w, const std::vector<double>& x,
                      const std::vector<double>& lower, const std::vector<double>& upper,
                      long double roundoff, long double tiny) {
  const long double slack = (5.0L * w.n + 32.0L) * roundoff;
  for (int u = 0; u < w.Units(); ++u) {
    double d = 0.0;
    long double xx = 0.0L, ww = 0.0L;
    for (int j = 0; j < w.n; ++j) {
      const double e = x[j] - w.rows[u][j];
      d = d + e * e;
      xx += static_cast<long double>(x[j]) * x[j];
      ww += static_cast<long double>(w.rows[u][j]) * w.rows[u][j];
    }
    SCOPED_TRACE(testing::Message() << "unit " << u << ", distance " << d);
    ASSERT_LE(lower[u], d);
    ASSERT_GE(upper[u], d);
    EXPECT_LE(static_cast<long double>(upper[u]) - lower[u], 2.2L * slack * (xx + ww) + tiny);
  }
}

TEST_P(FilterBoundsTest, HoldAgainstTheDefinitionsSums) {
  std::mt19937 gen(15);
  std::uniform_real_distribution<double> uni(-1.0, 1.0);
  struct Case {
    const char* name;
    int units, n;
    std::function<double(int, int)> weight;    // (unit, input)
    std::function<double(int, double)> input;  // (input, weight of unit 0 there)
  };
  const Case cases[] = {
      {"random", 70, 64, [&](int, int) { return uni(gen); }, [&](int, double) { return uni(gen); }},
      {"cancellation at 1e100", 70, 64, [&](int, int) { return 1e100 * (1.0 + 1e-15 * uni(gen)); },
       [&](int, double w0) { return w0 * (1.0 + 1e-15 * uni(gen)); }},
      {"one ulp from unit 0", 70, 33, [&](int, int) { return uni(gen); },
       [&](int j, double w0) { return j == 7 ? std::nextafter(w0, 2.0) : w0; }},
      {"mixed magnitudes", 70, 40, [&](int, int j) { return (j % 2 ? 1e150 : 1e-150) * uni(gen); },
       [&](int j, double) { return (j % 3 ? 1e150 : 1e-150) * uni(gen); }},
      {"subnormal", 70, 20, [&](int, int) { return 1e-310 * uni(gen); },
       [&](int, double) { return 1e-310 * uni(gen); }},
      {"at the limit", 70, 16, [&](int, int) { return 0x1p400 * uni(gen); },
       [&](int, double w0) { return -w0; }},
      {"long rows", 9, 5000, [&](int, int) { return uni(gen); },
       [&](int, double w0) { return w0 + 1e-9 * uni(gen); }},
      {"zeros", 70, 16, [](int, int) { return 0.0; }, [](int, double) { return 0.0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Weights w(c.units, c.n);
    for (int u = 0; u < c.units; ++u)
      for (int j = 0; j < c.n; ++j) w.rows[u][j] = c.weight(u, j);
    std::vector<double> x(c.n);
    for (int j = 0; j < c.n; ++j) x[j] = c.input(j, w.rows[0][j]);
    std::vector<double> lower(c.units), upper(c.units);
    if (!detail::FilterBounds(GetParam(), w.rows.data(), c.units, c.n, x.data(), lower.data(),
                              upper.data()))
      GTEST_SKIP() << "no filter in this kernel";
    ExpectBoundsHold(w, x, lower, upper, 0x1p-53L, 0x1p-990L);
  }
}

// The single-precision pass's bounds, in its range (magnitudes up to 2^40,
// floats that underflow, rows up to 1024 inputs), and where it must refuse.
TEST_P(FilterBoundsTest, SinglePrecisionHoldsAgainstTheDefinitionsSums) {
  std::mt19937 gen(18);
  std::uniform_real_distribution<double> uni(-1.0, 1.0);
  struct Case {
    const char* name;
    int units, n;
    std::function<double(int, int)> weight;    // (unit, input)
    std::function<double(int, double)> input;  // (input, weight of unit 0 there)
    bool taken;                                // whether the pass takes it
  };
  const Case cases[] = {
      {"random", 40, 64, [&](int, int) { return uni(gen); }, [&](int, double) { return uni(gen); },
       true},
      {"cancellation near 2^40", 40, 64, [&](int, int) { return 0x1p39 * (1.0 + 1e-7 * uni(gen)); },
       [&](int, double w0) { return w0 * (1.0 + 1e-7 * uni(gen)); }, true},
      {"one ulp from unit 0", 40, 33, [&](int, int) { return uni(gen); },
       [&](int j, double w0) { return j == 7 ? std::nextafter(w0, 2.0) : w0; }, true},
      {"below the floats' normal range", 40, 40,
       [&](int, int j) { return j == 0 ? 1.0 : 1e-39 * uni(gen); },
       [&](int j, double w0) { return j == 0 ? w0 : 1e-41 * uni(gen); }, true},
      {"mixed magnitudes", 40, 40, [&](int, int j) { return (j % 2 ? 1e10 : 1e-30) * uni(gen); },
       [&](int j, double) { return (j % 3 ? 1e10 : 1e-30) * uni(gen); }, true},
      {"longest rows", 5, 1024, [&](int, int) { return uni(gen); },
       [&](int, double w0) { return w0 + 1e-4 * uni(gen); }, true},
      {"beyond 2^40", 4, 16, [&](int, int) { return 0x1p41; }, [&](int, double) { return 0.0; },
       false},
      {"a row beyond 2^40", 4, 16, [&](int, int) { return 1.0; },
       [&](int, double) { return 0x1p41; }, false},
      {"weights too small", 4, 16, [&](int, int) { return 1e-7 * uni(gen); },
       [&](int, double) { return 0.0; }, false},
      {"too many inputs", 4, 1025, [&](int, int) { return uni(gen); },
       [&](int, double) { return 0.0; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Weights w(c.units, c.n);
    for (int u = 0; u < c.units; ++u)
      for (int j = 0; j < c.n; ++j) w.rows[u][j] = c.weight(u, j);
    std::vector<double> x(c.n);
    for (int j = 0; j < c.n; ++j) x[j] = c.input(j, w.rows[0][j]);
    std::vector<double> lower(c.units), upper(c.units);
    const bool taken = detail::FloatFilterBounds(GetParam(), w.rows.data(), c.units, c.n, x.data(),
                                                 lower.data(), upper.data());
    ASSERT_EQ(taken, c.taken);
    if (!taken) continue;
    ExpectBoundsHold(w, x, lower, upper, 0x1p-24L, 0x1p-78L);
  }
}

std::vector<MatchKernel> Kernels() {
  return detail::SupportedMatchKernels();
}

INSTANTIATE_TEST_SUITE_P(Supported, KernelTest, testing::ValuesIn(Kernels()),
                         [](const testing::TestParamInfo<MatchKernel>& info) {
                           return std::string(detail::MatchKernelName(info.param));
                         });
INSTANTIATE_TEST_SUITE_P(Supported, FilteredSearchTest, testing::ValuesIn(Kernels()),
                         [](const testing::TestParamInfo<MatchKernel>& info) {
                           return std::string(detail::MatchKernelName(info.param));
                         });

// The kernels with a filter (fused multiply-add).
std::vector<MatchKernel> FilterKernels() {
  std::vector<MatchKernel> kernels;
  for (MatchKernel k : {MatchKernel::kAvx2, MatchKernel::kAvx512})
    if (detail::MatchKernelSupported(k)) kernels.push_back(k);
  return kernels;
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FilterBoundsTest);
INSTANTIATE_TEST_SUITE_P(Supported, FilterBoundsTest, testing::ValuesIn(FilterKernels()),
                         [](const testing::TestParamInfo<MatchKernel>& info) {
                           return std::string(detail::MatchKernelName(info.param));
                         });

TEST(MatchKernelTest, PortableAlwaysAndTheWidestLast) {
  const std::vector<MatchKernel> kernels = detail::SupportedMatchKernels();
  ASSERT_FALSE(kernels.empty());
  EXPECT_EQ(kernels.front(), MatchKernel::kPortable);
  EXPECT_EQ(kernels.back(), detail::WidestMatchKernel());
  for (MatchKernel k : kernels) std::printf("best-match kernel: %s\n", detail::MatchKernelName(k));
}

// The map's batch form against its single calls, with weights edited between
// two batches (nothing may be cached).
TEST(BestMatchBatchTest, SameWinnersAsSingleCallsAndSeesWeightEdits) {
  const int sizes[] = {5, 7};
  TKohonenNetwork map(6, 2, sizes);
  map.RandomizeWeights(-1.0, 1.0);
  double* const* rows = map.priv_conns_index[2][1]->GetWeightRows();
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> uni(-1.0, 1.0);
  const int stride = 9;
  for (int count : {1, 2, 3, 4, 5, 50}) {
    SCOPED_TRACE(testing::Message() << count << " rows");
    std::vector<double> data(static_cast<std::size_t>(count) * stride);
    for (double& x : data) x = uni(gen);
    std::vector<int> winners(count, -1);
    map.BestMatchBatch(data.data(), count, stride, winners.data());
    std::vector<double> w(6);
    for (int r = 0; r < count; ++r)
      ASSERT_EQ(winners[r], map.BestMatch(&data[r * stride], w.data()));

    // Move unit 34 onto the last row's input: it wins that row now.
    for (int j = 0; j < 6; ++j) rows[34][j] = data[(count - 1) * stride + j];
    map.BestMatchBatch(data.data(), count, stride, winners.data());
    EXPECT_EQ(winners[count - 1], map.BestMatch(&data[(count - 1) * stride], w.data()));
  }
}

// A map large enough for the filtered search: several threads match their
// own rows on it at once; each gets what a lone call gives. Then a weight
// edit: the next call sees it (nothing is kept between calls).
TEST(BestMatchBatchTest, ConcurrentCallsOnOneMapAndWeightEdits) {
  const int sizes[] = {24, 24};
  const int n = 20;
  TKohonenNetwork map(n, 2, sizes);
  double* const* rows = map.priv_conns_index[2][1]->GetWeightRows();
  std::mt19937 gen(21);
  std::uniform_real_distribution<double> freq(-1.0, 1.0);
  for (int j = 0; j < n; ++j) {
    const double a = freq(gen), b = freq(gen);
    for (int u = 0; u < 24 * 24; ++u)
      rows[u][j] = std::sin(0.26 * (a * (u / 24) + b * (u % 24)) + j);
  }
  constexpr int kThreads = 4;
  constexpr int kRows = 300;
  std::normal_distribution<double> noise(0.0, 0.02);
  std::vector<std::vector<double>> data(kThreads, std::vector<double>(kRows * n));
  for (int t = 0; t < kThreads; ++t)
    for (int r = 0; r < kRows; ++r) {
      const double* unit = rows[gen() % (24 * 24)];
      // Half the threads get rows near units, half random rows.
      for (int j = 0; j < n; ++j) data[t][r * n + j] = t % 2 ? freq(gen) : unit[j] + noise(gen);
    }
  std::vector<std::vector<int>> alone(kThreads, std::vector<int>(kRows));
  for (int t = 0; t < kThreads; ++t) map.BestMatchBatch(data[t].data(), kRows, n, alone[t].data());
  std::vector<std::vector<int>> together(kThreads, std::vector<int>(kRows, -1));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int repeat = 0; repeat < 3; ++repeat)
        map.BestMatchBatch(data[t].data(), kRows, n, together[t].data());
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(together, alone);
  std::vector<double> w(n);
  for (int r = 0; r < kRows; ++r) ASSERT_EQ(alone[0][r], map.BestMatch(&data[0][r * n], w.data()));

  // Unit 500 moves onto row 7 of thread 0's rows: it wins that row now.
  for (int j = 0; j < n; ++j) rows[500][j] = data[0][7 * n + j];
  map.BestMatchBatch(data[0].data(), kRows, n, together[0].data());
  EXPECT_EQ(together[0][7], 500);
  EXPECT_EQ(together[0][7], map.BestMatch(&data[0][7 * n], w.data()));
}

// `call` throws TException with this category, location KOHPORT_KERNEL and
// this message.
void ExpectThrows(const std::function<void()>& call, const std::string& category,
                  const std::string& message) {
  try {
    call();
    ADD_FAILURE() << "no exception";
  } catch (const TException& e) {
    EXPECT_EQ(e.category, category);
    EXPECT_EQ(e.location, std::string("KOHPORT_KERNEL"));
    EXPECT_EQ(std::string(e.Message()), message);
  }
}

// KOHPORT_KERNEL: unset or empty, the widest kernel; a supported kernel's
// name, that kernel; anything else refused with the value in the message.
TEST(MatchKernelTest, TheChoiceIsTheWidestUnlessForced) {
  EXPECT_EQ(detail::ChooseMatchKernel(nullptr), detail::WidestMatchKernel());
  EXPECT_EQ(detail::ChooseMatchKernel(""), detail::WidestMatchKernel());
  for (MatchKernel k :
       {MatchKernel::kPortable, MatchKernel::kSse2, MatchKernel::kAvx2, MatchKernel::kAvx512}) {
    const std::string name = detail::MatchKernelName(k);
    SCOPED_TRACE(name);
    MatchKernel parsed = MatchKernel::kPortable;
    ASSERT_TRUE(detail::MatchKernelFromName(name.c_str(), parsed));
    EXPECT_EQ(parsed, k);
    if (detail::MatchKernelSupported(k)) {
      EXPECT_EQ(detail::ChooseMatchKernel(name.c_str()), k);
    } else {
      ExpectThrows(
          [&] { detail::ChooseMatchKernel(name.c_str()); }, "Bad Parameter",
          "KOHPORT_KERNEL=" + name + ": this build or processor cannot run that best-match kernel");
    }
  }
  for (const char* wrong : {"AVX2", "avx", "fastest", " sse2"}) {
    SCOPED_TRACE(wrong);
    MatchKernel parsed = MatchKernel::kAvx2;
    EXPECT_FALSE(detail::MatchKernelFromName(wrong, parsed));
    EXPECT_EQ(parsed, MatchKernel::kAvx2);
    ExpectThrows([&] { detail::ChooseMatchKernel(wrong); }, "Bad Parameter",
                 std::string("KOHPORT_KERNEL=") + wrong +
                     " names no best-match kernel (portable, sse2, avx2 or avx512)");
  }
}

TEST(MatchKernelTest, FastestIsSupportedAndDecidedOnce) {
  std::vector<MatchKernel> seen(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&seen, t] { seen[t] = detail::FastestMatchKernel(); });
  for (std::thread& t : threads) t.join();
  EXPECT_TRUE(detail::MatchKernelSupported(seen[0]));
  EXPECT_EQ(seen, std::vector<MatchKernel>(4, seen[0]));
  std::printf("fastest best-match kernel here: %s\n", detail::MatchKernelName(seen[0]));
}

TEST(BestMatchBatchTest, RefusedBeforeAnyWinnerIsWritten) {
  const int none[] = {0, 4};
  TKohonenNetwork empty(2, 2, none);
  const int sizes[] = {3};
  TKohonenNetwork map(2, 1, sizes);
  TKohonenNetwork unconnected;
  unconnected.layers[0].reset(new TSimpleLayer(&unconnected, 0, 0));
  unconnected.layers[1].reset(new TSimpleInputLayer(&unconnected, 1, 2));
  unconnected.layers[2].reset(new TSimpleLayer(&unconnected, 2, 3));
  // Row 5 of 7 has no unit at a measurable distance.
  std::vector<double> data(14, 0.25);
  data[10] = kNaN;
  struct Case {
    const char* name;
    const TKohonenNetwork* map;
    int rows;
    const char* message;
  };
  const Case cases[] = {
      {"no units", &empty, 7, nullptr},
      {"no block from inputs to units", &unconnected, 7, nullptr},
      {"a row without a winner", &map, 7, "row 5"},
      {"a single row without a winner", &map, 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> winners(7, -9);
    const double* first = c.rows == 1 ? &data[10] : data.data();
    try {
      c.map->BestMatchBatch(first, c.rows, 2, winners.data());
      ADD_FAILURE() << "no exception";
    } catch (const TException& e) {
      EXPECT_EQ(e.category, std::string("Bad Parameter"));
      EXPECT_EQ(e.location, std::string("TKohonenNetwork::BestMatch"));
      if (c.message != nullptr) {
        EXPECT_NE(std::string(e.Message()).find(c.message), std::string::npos) << e.Message();
      }
    }
    EXPECT_EQ(winners, std::vector<int>(7, -9));
  }
  // No rows: nothing to match, nothing refused, nothing written.
  int untouched = -9;
  empty.BestMatchBatch(nullptr, 0, 0, &untouched);
  EXPECT_EQ(untouched, -9);
}

TEST(BestMatchBatchDeathTest, CallerErrors) {
  const int sizes[] = {3};
  TKohonenNetwork map(4, 1, sizes);
  std::vector<double> data(8);
  int winners[2];
  EXPECT_EXIT(map.BestMatchBatch(data.data(), 2, 3, winners), testing::ExitedWithCode(3),
              test::AssertionReportAnyPlace("stride>=number of inputs"));
  EXPECT_EXIT(map.BestMatchBatch(data.data(), -1, 4, winners), testing::ExitedWithCode(3),
              test::AssertionReportAnyPlace("rows>=0"));
}

}  // namespace
}  // namespace kohport
