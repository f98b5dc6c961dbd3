// The options shared by the commands that read data (quality, map, label,
// and draw's --hits / --majority): the DATA argument, --columns,
// --label-column, --labels, -j and --quiet, added by one helper so that they
// read the same everywhere; and --digits, shared by the commands that write
// network files.
#ifndef KOHPORT_KOHMAP_DATAOPTIONS_H
#define KOHPORT_KOHMAP_DATAOPTIONS_H

#include <CLI/CLI.hpp>
#include <string>

#include "kohmap/DataReader.h"

namespace kohmap {

struct DataOptions {
  std::string path;        // DATA, "-" for standard input
  std::string columns;     // --columns as given, empty when absent
  int labelColumn = 0;     // --label-column
  std::string labelsPath;  // --labels
  int threads = 0;         // -j; 0: as many as the machine has
  bool quiet = false;      // --quiet: no progress line

  // The DataSource these options describe (--columns parsed). Throws CommandError.
  DataSource Source() const;
  // -j resolved: at least 1.
  int Threads() const;
};

// Adds the positional DATA argument (required unless `dataRequired` is
// false) and the data options to `command`, storing into `options`, which
// must outlive the app.
void AddDataOptions(CLI::App& command, DataOptions& options, bool dataRequired = true);

// --digits N (15 to 17): the significant digits of a network file's weights.
void AddDigitsOption(CLI::App& command, int& digits);

}  // namespace kohmap

#endif
