// Progress: the line kohmap shows on standard error while it works through
// a large data file: rows done, rows per second and, when the data file's
// size is known, the time left. Shown only when standard error is a terminal,
// not with --quiet, and only once the work has run for about a second; the
// line is cleared when the work ends.
#ifndef KOHPORT_KOHMAP_PROGRESS_H
#define KOHPORT_KOHMAP_PROGRESS_H

#include <chrono>

namespace kohmap {

class DataReader;

class Progress {
 public:
  // Enabled when `quiet` is false and standard error is a terminal.
  Progress(const DataReader& reader, bool quiet);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void Update(long long rows);
  // Clears the line (also done by the destructor).
  void Finish();

 private:
  using Clock = std::chrono::steady_clock;
  const DataReader& reader;
  bool enabled;
  bool shown = false;
  Clock::time_point start;
  Clock::time_point last;
};

}  // namespace kohmap

#endif
