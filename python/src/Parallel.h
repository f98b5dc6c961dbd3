// Splitting rows across threads. The caller releases the GIL around a call;
// the work function only reads the map and the rows and writes its own part
// of the results, so any number of threads gives the same results.
#ifndef KOHPORT_PYTHON_PARALLEL_H
#define KOHPORT_PYTHON_PARALLEL_H

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace kohport::python {

// Calls work(piece, begin, count) for every piece of [0, total) cut into
// pieces of `pieceRows` rows (the last may be shorter), on up to `threads`
// threads (the calling one among them); pieces are handed out in order. If
// any call throws, the remaining pieces are skipped and the exception of the
// lowest-numbered failed piece is rethrown here, once every thread is done.
template <typename Work>
void ForEachPiece(std::ptrdiff_t total, std::ptrdiff_t pieceRows, int threads, Work work) {
  const std::ptrdiff_t pieces = (total + pieceRows - 1) / pieceRows;
  if (pieces == 0) return;
  const int workers = static_cast<int>(std::min<std::ptrdiff_t>(std::max(threads, 1), pieces));
  std::atomic<std::ptrdiff_t> next{0};
  std::atomic<bool> failed{false};
  std::vector<std::exception_ptr> errors(static_cast<std::size_t>(workers));
  std::vector<std::ptrdiff_t> errorPiece(static_cast<std::size_t>(workers), pieces);
  const auto run = [&](int worker) {
    for (;;) {
      // A piece once taken is always worked, so every piece below a failed
      // one runs and the lowest failure is the same for any thread count.
      if (failed.load()) return;
      const std::ptrdiff_t piece = next.fetch_add(1);
      if (piece >= pieces) return;
      const std::ptrdiff_t begin = piece * pieceRows;
      try {
        work(piece, begin, static_cast<int>(std::min(pieceRows, total - begin)));
      } catch (...) {
        errors[static_cast<std::size_t>(worker)] = std::current_exception();
        errorPiece[static_cast<std::size_t>(worker)] = piece;
        failed.store(true);
        return;
      }
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(static_cast<std::size_t>(workers - 1));
  for (int w = 1; w < workers; ++w) {
    try {
      pool.emplace_back(run, w);
    } catch (const std::system_error&) {
      break;  // the threads that did start share the pieces
    }
  }
  run(0);
  for (std::thread& t : pool) t.join();
  const auto first = std::min_element(errorPiece.begin(), errorPiece.end());
  if (*first < pieces)
    std::rethrow_exception(errors[static_cast<std::size_t>(first - errorPiece.begin())]);
}

}  // namespace kohport::python

#endif
