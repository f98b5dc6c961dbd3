/*
 * Tests for the block-threading helpers. ThreadBlockRunner must run each block index exactly once,
 * pass a slot in [0, Slots()), and rethrow the exception from the lowest-numbered failing block
 * for any thread count. ForEachRowBlock must cut a row count into fixed-size blocks with a shorter
 * last block. QualityOfRows must yield bit-identical totals whether run on one thread or several.
 */
#include "support/ThreadBlocks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "NeuralNets/MapBuilder.h"

namespace kohport {
namespace {

TEST(ThreadBlockRunnerTest, EveryBlockOnceAndTheLowestFailureWhateverTheThreads) {
  for (const int threads : {1, 2, 3, 8}) {
    SCOPED_TRACE(threads);
    // The counters are atomic because blocks run concurrently.
    std::vector<std::atomic<int>> runs(100);
    ThreadBlockRunner runner(threads);
    runner.Run(100, [&](long long b, int slot) {
      ASSERT_GE(slot, 0);
      ASSERT_LT(slot, runner.Slots());
      ++runs[static_cast<std::size_t>(b)];
    });
    for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
    // Blocks 37 and 61 fail: 37's exception comes back, for any thread count.
    try {
      // With two failing blocks, the exception from the lower-numbered one is expected whatever
      // order the threads finish in.
      runner.Run(100, [](long long b, int) {
        if (b == 37 || b == 61) throw std::runtime_error("block " + std::to_string(b));
      });
      FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "block 37");
    }
  }
}

TEST(ForEachRowBlockTest, CutsTheRowsIntoBlocksWithAShorterLast) {
  std::vector<int> seen(10, 0);
  ForEachRowBlock(10, 4, 3, [&](std::ptrdiff_t block, std::ptrdiff_t first, int count) {
    EXPECT_EQ(first, block * 4);
    EXPECT_EQ(count, block == 2 ? 2 : 4);
    for (int r = 0; r < count; ++r) ++seen[static_cast<std::size_t>(first + r)];
  });
  EXPECT_EQ(seen, std::vector<int>(10, 1));
  // With zero rows the callback must never be called.
  ForEachRowBlock(0, 4, 2, [](std::ptrdiff_t, std::ptrdiff_t, int) { FAIL(); });
}

TEST(QualityOfRowsTest, TheSameBitsForAnyThreadCount) {
  // Enough rows for several blocks, with sums whose order shows in the bits.
  std::mt19937_64 random(7);
  std::normal_distribution<double> normal;
  std::vector<double> weights(6 * 5 * 3);
  for (double& w : weights) w = normal(random);
  const auto map = MakeMap({6, 5}, 3, weights);
  // This makes three full quality blocks plus a partial block of 123 rows.
  const std::ptrdiff_t rows = 3 * kQualityBlockRows + 123;
  std::vector<double> data(static_cast<std::size_t>(rows) * 3);
  // Scaling by 1e3 makes sums large enough that a different summation order would change the low
  // bits.
  for (double& x : data) x = normal(random) * 1e3;
  const QualityTotals one = QualityOfRows(*map, data.data(), rows, 3, Adjacency::All, 1);
  EXPECT_EQ(one.rows, rows);
  for (const int threads : {2, 3, 5}) {
    const QualityTotals many = QualityOfRows(*map, data.data(), rows, 3, Adjacency::All, threads);
    // memcmp requires identical bits, not merely close values.
    EXPECT_EQ(std::memcmp(&many.sum_distance, &one.sum_distance, sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(&many.sum_squared, &one.sum_squared, sizeof(double)), 0);
    EXPECT_EQ(many.topographic_errors, one.topographic_errors);
    EXPECT_EQ(many.hits, one.hits);
  }
}

}  // namespace
}  // namespace kohport
