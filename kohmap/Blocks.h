// Runs the rows of a data file through work on several threads, block by
// block, with results handed back in block order, so that what a command
// prints is the same for any number of threads.
#ifndef KOHPORT_KOHMAP_BLOCKS_H
#define KOHPORT_KOHMAP_BLOCKS_H

#include <functional>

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

}  // namespace kohmap

#endif
