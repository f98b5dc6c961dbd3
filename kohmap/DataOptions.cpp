/*
 * Turns a command's parsed options into what the data reader and the workers need, and registers
 * those options on a CLI11 command. AddDataOptions binds each option to a field of a caller-owned
 * DataOptions, so Source() and Threads() give meaningful results only after the app has parsed.
 */
#include "kohmap/DataOptions.h"

#include <thread>

namespace kohmap {

DataSource DataOptions::Source() const {
  DataSource source;
  // An absent DATA, possible when it is not required, reads standard input.
  source.path = path.empty() ? "-" : path;
  // An empty --columns leaves columns empty, which the reader takes as every column but the label
  // column; a bad list throws from ParseColumnList.
  if (!columns.empty()) source.columns = ParseColumnList(columns);
  source.labelColumn = labelColumn;
  source.labelsPath = labelsPath;
  return source;
}

int DataOptions::Threads() const {
  if (threads > 0) return threads;
  // hardware_concurrency() returns 0 when the count is unknown, hence the fallback to 1.
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(n);
}

void AddDataOptions(CLI::App& command, DataOptions& options, bool dataRequired) {
  auto* data = command.add_option("DATA", options.path,
                                  "Data file: one row of numbers a line, separated by blanks, "
                                  "tabs or commas; - for standard input");
  if (dataRequired) data->required();
  command.add_option("--columns", options.columns,
                     "Input columns, counted from 1, e.g. 1-4,7 (default: every column but the "
                     "label column)");
  command
      .add_option("--label-column", options.labelColumn,
                  "Take each row's label from this column of DATA (from 1)")
      ->check(CLI::PositiveNumber);
  command.add_option("--labels", options.labelsPath,
                     "File of labels, one a line, for the data rows in order");
  command
      .add_option("-j,--threads", options.threads,
                  "Threads to use (default: as many as the machine has)")
      ->check(CLI::Range(1, 1024));
  command.add_flag("-q,--quiet", options.quiet, "No progress line on standard error");
}

void AddDigitsOption(CLI::App& command, int& digits) {
  command
      .add_option("--digits", digits,
                  "significant digits of a network file's weights: 17 (default) gives every "
                  "double back bit for bit; 15 is the canonical layout, and warns how many "
                  "weights it changes")
      ->check(CLI::Range(15, 17));
}

}  // namespace kohmap
