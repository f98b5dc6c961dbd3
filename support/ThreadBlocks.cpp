/*
 * Runs numbered blocks of work on a pool of threads that includes the calling thread. Run hands
 * out block numbers through one shared atomic counter, keeps at most one exception per thread
 * slot, and rethrows the one from the lowest block after all threads are joined. ForEachRowBlock
 * turns block numbers into row ranges for Run. QualityOfRows computes totals per block in
 * parallel, then merges them under a mutex strictly in block order.
 */
#include "support/ThreadBlocks.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace kohport {

void ThreadBlockRunner::Run(long long blocks, const std::function<void(long long, int)>& body) {
  // Workers are capped at the block count so no thread starts without a block; with at most one
  // worker (including zero blocks) every block runs inline on the caller as slot 0, and any
  // exception leaves directly.
  const int workers = static_cast<int>(std::min<long long>(threads, blocks));
  if (workers <= 1) {
    for (long long b = 0; b < blocks; ++b) body(b, 0);
    return;
  }
  std::atomic<long long> next{0};
  std::atomic<bool> failed{false};
  std::vector<std::exception_ptr> errors(static_cast<std::size_t>(workers));
  // The value `blocks` marks a slot with no failure; a slot records at most one failure, since it
  // returns right after catching.
  std::vector<long long> errorBlock(static_cast<std::size_t>(workers), blocks);
  const auto run = [&](int slot) {
    // The flag only stops new blocks from being taken; a block fetched just before another thread
    // fails still runs to its end.
    while (!failed.load()) {
      // fetch_add gives each block number to exactly one thread, in increasing order across
      // threads.
      const long long b = next.fetch_add(1);
      if (b >= blocks) return;
      try {
        body(b, slot);
      } catch (...) {
        errors[static_cast<std::size_t>(slot)] = std::current_exception();
        errorBlock[static_cast<std::size_t>(slot)] = b;
        failed.store(true);
        return;
      }
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(static_cast<std::size_t>(workers - 1));
  // If the system refuses a thread, no more are created; the started threads and the caller share
  // all blocks, and the remaining slots stay unused.
  for (int slot = 1; slot < workers; ++slot) {
    try {
      pool.emplace_back(run, slot);
    } catch (const std::system_error&) {
      break;
    }
  }
  // The caller works as slot 0 before joining, so it is never idle while the pool runs.
  run(0);
  for (std::thread& t : pool) t.join();
  // The lowest recorded block wins: if slot 2 failed on block 7 and slot 1 on block 5, block 5's
  // exception is rethrown; if every entry still equals `blocks`, nothing failed.
  const auto first = std::min_element(errorBlock.begin(), errorBlock.end());
  if (*first < blocks)
    std::rethrow_exception(errors[static_cast<std::size_t>(first - errorBlock.begin())]);
}

void ForEachRowBlock(std::ptrdiff_t rows, std::ptrdiff_t blockRows, int threads,
                     const std::function<void(std::ptrdiff_t, std::ptrdiff_t, int)>& work) {
  // Ceiling division, which needs blockRows above zero: 10 rows in blocks of 4 give 3 blocks.
  const std::ptrdiff_t blocks = (rows + blockRows - 1) / blockRows;
  ThreadBlockRunner(threads).Run(blocks, [&](long long block, int) {
    const std::ptrdiff_t first = static_cast<std::ptrdiff_t>(block) * blockRows;
    // The last block may be short: with 10 rows and blocks of 4, block 2 starts at row 8 and has
    // min(4, 2) = 2 rows.
    work(static_cast<std::ptrdiff_t>(block), first,
         static_cast<int>(std::min(blockRows, rows - first)));
  });
}

QualityTotals QualityOfRows(const TKohonenNetwork& map, const double* rows, std::ptrdiff_t count,
                            int inputs, Adjacency adjacency, int threads) {
  QualityTotals total;
  // Blocks finished out of order wait here until every block before them is
  // merged, which bounds the waiting totals by the blocks in flight.
  std::mutex mutex;
  std::map<std::ptrdiff_t, QualityTotals> waiting;
  std::ptrdiff_t nextBlock = 0;
  ForEachRowBlock(
      count, kQualityBlockRows, threads,
      [&](std::ptrdiff_t block, std::ptrdiff_t first, int rowsInBlock) {
        QualityTotals totals;
        // The rows are measured before the lock is taken, so only the merging is serialized.
        AccumulateQuality(map, rows + first * inputs, rowsInBlock, inputs, adjacency, totals);
        const std::lock_guard<std::mutex> lock(mutex);
        waiting.emplace(block, std::move(totals));
        // This drains every consecutive finished block: if block 1 arrives before block 0, it
        // waits; when block 0 arrives, both merge, 0 then 1, and nextBlock becomes 2.
        for (auto it = waiting.find(nextBlock); it != waiting.end(); it = waiting.find(nextBlock)) {
          total.Merge(it->second);
          waiting.erase(it);
          ++nextBlock;
        }
      });
  return total;
}

}  // namespace kohport
