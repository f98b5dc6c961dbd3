/*
 * Carries out RunBlocks in rounds: it fills up to `threads` blocks from the reader, runs `work` on
 * them in parallel with one slot per block, then calls `done` for each block in order on this
 * thread and reports progress. A round that fills fewer blocks than there are threads ends the
 * loop without another read.
 */
#include "kohmap/Blocks.h"

#include <string>
#include <vector>

#include "common/TException.h"
#include "kohmap/CommandSupport.h"
#include "kohmap/Progress.h"
#include "support/ThreadBlocks.h"

namespace kohmap {

void RunBlocks(DataReader& reader, int threads, int blockRows, Progress* progress,
               const std::function<void(int, const DataBlock&)>& work,
               const std::function<void(int, const DataBlock&)>& done) {
  // A thread count below one is treated as one.
  if (threads < 1) threads = 1;
  std::vector<DataBlock> blocks(static_cast<std::size_t>(threads));
  long long rowsDone = 0;
  for (;;) {
    int filled = 0;
    while (filled < threads && reader.Next(blocks[static_cast<std::size_t>(filled)], blockRows))
      ++filled;
    if (filled == 0) break;
    // Each block of the round is a slot of its own, whichever thread runs it.
    kohport::ThreadBlockRunner(filled).Run(filled, [&](long long b, int) {
      const int slot = static_cast<int>(b);
      const DataBlock& block = blocks[static_cast<std::size_t>(slot)];
      try {
        work(slot, block);
      } catch (const kohport::TException& e) {
        // The library counts rows within the block it was given.
        throw CommandError("DATA rows " + std::to_string(block.firstRow) + " to " +
                           std::to_string(block.firstRow + block.rows - 1) + ": " + e.Message() +
                           " (counted from 0 within these rows)");
      }
    });
    for (int slot = 0; slot < filled; ++slot) {
      done(slot, blocks[static_cast<std::size_t>(slot)]);
      rowsDone += blocks[static_cast<std::size_t>(slot)].rows;
    }
    if (progress) progress->Update(rowsDone);
    if (filled < threads) break;
  }
}

}  // namespace kohmap
