// The commands of kohmap. Each lives in its own source file and is registered
// on the program's CLI11 app by one function here; main() calls them all.
// A command's callback does its work and throws kohmap::CommandError (or
// kohmap::DataError, or kohmap::ExitStatus for a result that is a failure
// already printed), which main() turns into the exit status.
#ifndef KOHPORT_KOHMAP_COMMANDS_H
#define KOHPORT_KOHMAP_COMMANDS_H

#include <CLI/CLI.hpp>
#include <string>

namespace kohmap {

// info MAP: format, grid, inputs, weight statistics, digits; legacy details.
void AddInfoCommand(CLI::App& app);
// map MAP DATA: each row's unit, coordinates and distance.
void AddMapCommand(CLI::App& app);
// quality MAP DATA: quantisation and topographic error, hits, labels.
void AddQualityCommand(CLI::App& app);
// label MAP DATA --labels L -o OUT: the labelled map as a table.
void AddLabelCommand(CLI::App& app);
// verify OLD [NEW]: a conversion kept every weight.
void AddVerifyCommand(CLI::App& app);
// lint OLD: line-numbered findings on a legacy map file.
void AddLintCommand(CLI::App& app);
// export MAP --to FORMAT -o OUT: the map as .cod, .npy, .csv, legacy or network.
void AddExportCommand(CLI::App& app);
// import IN -o OUT [--to network|legacy]: a .cod, .npy or map CSV as a map file.
void AddImportCommand(CLI::App& app);
// draw MAP -o OUT.svg: the U-matrix, component planes, hits or majority labels.
void AddDrawCommand(CLI::App& app);
// train DATA -o OUT: a new map trained on data, or an existing one trained further.
void AddTrainCommand(CLI::App& app);
// report MAP [DATA] -o OUT.html: one offline page of the map's pictures and facts.
void AddReportCommand(CLI::App& app);

// The findings of lint on the text of a legacy map file, one line each,
// ordered by line; `errors` tells whether any is an error. Unless `all`, a
// kind of finding (the same text but for its numbers and quoted words) seen
// more than kLintShownPerKind times is shown that many times, and then summed
// up in one line at the end.
constexpr int kLintShownPerKind = 3;
std::string LintText(const std::string& text, bool& errors, bool all = false);

}  // namespace kohmap

#endif
