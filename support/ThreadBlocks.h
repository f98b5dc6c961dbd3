// Blocks of work on several threads, for the programs and the Python module
// (the library itself stays single-threaded): the one thread pool that
// kohmap's commands, training and the Python module's calls share.
#ifndef KOHPORT_SUPPORT_THREADBLOCKS_H
#define KOHPORT_SUPPORT_THREADBLOCKS_H

#include <cstddef>
#include <functional>

#include "NeuralNets/KohonenQuality.h"
#include "NeuralNets/KohonenTraining.h"
#include "NeuralNets/TKohonenNetwork.h"

namespace kohport {

// Runs body(block, slot) for every block in [0, blocks) on up to `threads`
// threads (the calling one among them); blocks are handed out in order, and
// `slot` in [0, Slots()) is the thread's own, so a body may keep an
// accumulator per slot. A block once taken always runs, so when bodies
// throw, the exception of the lowest failed block is rethrown, the same for
// any thread count, once every thread has ended; no block after the first
// failure is started. When the system refuses a thread, the threads that
// did start share the blocks.
class ThreadBlockRunner : public BlockRunner {
 public:
  explicit ThreadBlockRunner(int threads) : threads(threads < 1 ? 1 : threads) {}
  int Slots() const override { return threads; }
  void Run(long long blocks, const std::function<void(long long, int)>& body) override;

 private:
  int threads;
};

// Cuts [0, rows) into blocks of `blockRows` rows (the last may be shorter)
// and runs work(block, first, count) for each as ThreadBlockRunner runs
// bodies.
void ForEachRowBlock(
    std::ptrdiff_t rows, std::ptrdiff_t blockRows, int threads,
    const std::function<void(std::ptrdiff_t block, std::ptrdiff_t first, int count)>& work);

// The quality totals of `count` rows (`inputs` doubles each, one after the
// other) against `map`, gathered over blocks of kQualityBlockRows rows on up
// to `threads` threads and merged in block order, so the sums take the same
// order, and give the same bits, for any thread count. Throws the library's
// TException for the first block it refuses (its row counted within that
// block).
QualityTotals QualityOfRows(const TKohonenNetwork& map, const double* rows, std::ptrdiff_t count,
                            int inputs, Adjacency adjacency, int threads);

}  // namespace kohport

#endif
