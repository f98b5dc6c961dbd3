// Runs the rows of a data file through work on several threads, block by
// block, with results handed back in block order, so that what a command
// prints is the same for any number of threads.
#ifndef KOHPORT_KOHMAP_BLOCKS_H
#define KOHPORT_KOHMAP_BLOCKS_H

#include <functional>

#include "NeuralNets/KohonenTraining.h"
#include "kohmap/DataReader.h"

namespace kohmap {

class Progress;

// Reads blocks of `blockRows` rows from `reader`, `threads` blocks at a time
// (memory stays bounded by threads x blockRows rows); `work(slot, block)`
// runs for each on a thread of its own (slot in [0, threads), one block per
// slot per round), then `done(slot, block)` runs on the calling thread for
// each block in block order. An exception from `work` is rethrown on the
// calling thread once the round's threads have ended (the earliest block's
// first); then no later `done` runs. `progress`, when given, is told the rows
// done after every round.
void RunBlocks(DataReader& reader, int threads, int blockRows, Progress* progress,
               const std::function<void(int slot, const DataBlock& block)>& work,
               const std::function<void(int slot, const DataBlock& block)>& done);

// Blocks of rows in memory on up to `threads` threads (the calling one
// among them), each thread with a slot of its own; blocks are handed out in
// order, and the exception of the lowest failed block is rethrown once every
// thread has ended.
class ThreadBlockRunner : public kohport::BlockRunner {
 public:
  explicit ThreadBlockRunner(int threads) : threads(threads < 1 ? 1 : threads) {}
  int Slots() const override { return threads; }
  void Run(long long blocks, const std::function<void(long long, int)>& body) override;

 private:
  int threads;
};

}  // namespace kohmap

#endif
