#include "kohmap/Blocks.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "common/TException.h"
#include "kohmap/CommandSupport.h"
#include "kohmap/Progress.h"

namespace kohmap {

void RunBlocks(DataReader& reader, int threads, int blockRows, Progress* progress,
               const std::function<void(int, const DataBlock&)>& work,
               const std::function<void(int, const DataBlock&)>& done) {
  if (threads < 1) threads = 1;
  std::vector<DataBlock> blocks(static_cast<std::size_t>(threads));
  std::vector<std::exception_ptr> errors(static_cast<std::size_t>(threads));
  long long rowsDone = 0;
  for (;;) {
    int filled = 0;
    while (filled < threads && reader.Next(blocks[static_cast<std::size_t>(filled)], blockRows))
      ++filled;
    if (filled == 0) break;
    auto run = [&](int slot) {
      const DataBlock& block = blocks[static_cast<std::size_t>(slot)];
      try {
        try {
          work(slot, block);
        } catch (const kohport::TException& e) {
          // The library counts rows within the block it was given.
          throw CommandError("DATA rows " + std::to_string(block.firstRow) + " to " +
                             std::to_string(block.firstRow + block.rows - 1) + ": " + e.Message() +
                             " (counted from 0 within these rows)");
        }
      } catch (...) {
        errors[static_cast<std::size_t>(slot)] = std::current_exception();
      }
    };
    std::vector<std::thread> pool;
    pool.reserve(static_cast<std::size_t>(filled));
    for (int slot = 1; slot < filled; ++slot) pool.emplace_back(run, slot);
    run(0);
    for (auto& t : pool) t.join();
    for (int slot = 0; slot < filled; ++slot) {
      if (errors[static_cast<std::size_t>(slot)])
        std::rethrow_exception(errors[static_cast<std::size_t>(slot)]);
    }
    for (int slot = 0; slot < filled; ++slot) {
      done(slot, blocks[static_cast<std::size_t>(slot)]);
      rowsDone += blocks[static_cast<std::size_t>(slot)].rows;
    }
    if (progress) progress->Update(rowsDone);
    if (filled < threads) break;
  }
}

void ThreadBlockRunner::Run(long long blocks, const std::function<void(long long, int)>& body) {
  const int workers = static_cast<int>(std::min<long long>(threads, blocks));
  if (workers <= 1) {
    for (long long b = 0; b < blocks; ++b) body(b, 0);
    return;
  }
  std::atomic<long long> next{0};
  std::atomic<bool> failed{false};
  std::vector<std::exception_ptr> errors(static_cast<std::size_t>(workers));
  std::vector<long long> errorBlock(static_cast<std::size_t>(workers), blocks);
  const auto run = [&](int slot) {
    while (!failed.load()) {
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
  for (int slot = 1; slot < workers; ++slot) pool.emplace_back(run, slot);
  run(0);
  for (std::thread& t : pool) t.join();
  const auto first = std::min_element(errorBlock.begin(), errorBlock.end());
  if (*first < blocks)
    std::rethrow_exception(errors[static_cast<std::size_t>(first - errorBlock.begin())]);
}

}  // namespace kohmap
