/*
 * Progress draws one carriage-return-led status line on standard error. Update redraws it at most
 * every 200 ms once a second has passed, and only when enabled. Finish, also run by the
 * destructor, clears the line only if Update drew it.
 */
#include "kohmap/Progress.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "kohmap/DataReader.h"

namespace kohmap {

Progress::Progress(const DataReader& reader_, bool quiet)
    : reader(reader_),
      enabled(!quiet && isatty(STDERR_FILENO) == 1),
      start(Clock::now()),
      last(start) {}

Progress::~Progress() {
  Finish();
}

void Progress::Update(long long rows) {
  if (!enabled) return;
  const auto now = Clock::now();
  const double elapsed = std::chrono::duration<double>(now - start).count();
  // Lines are not drawn during the first second, and redraws are spaced at least 200 ms apart.
  if (elapsed < 1.0 || now - last < std::chrono::milliseconds(200)) return;
  last = now;
  const double rate = rows / elapsed;
  std::string line = "\rkohmap: " + std::to_string(rows) + " rows, " +
                     std::to_string(static_cast<long long>(rate)) + " rows/s";
  const long long total = reader.TotalBytes();
  const long long read = reader.BytesRead();
  if (total > 0 && read > 0 && read <= total) {
    // The time left assumes the read rate stays the same. Example: 10 s elapsed with 25 of 100
    // bytes read gives 30 s, shown as "0:30 left".
    const long long left = static_cast<long long>(elapsed * (total - read) / read);
    char buf[32];
    std::snprintf(buf, sizeof buf, ", %lld:%02lld left", left / 60, left % 60);
    line += buf;
  }
  // This clears what is left of a longer earlier line.
  line += "\033[K";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  shown = true;
}

void Progress::Finish() {
  if (!shown) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  shown = false;
}

}  // namespace kohmap
