// kohmap export MAP --to FORMAT -o OUT
#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <string>

#include "FileHandler/OutputFile.h"
#include "MapFiles/MapFile.h"
#include "kohmap/CommandSupport.h"
#include "kohmap/Commands.h"
#include "kohmap/DataOptions.h"
#include "kohmap/Exchange.h"

namespace kohmap {

namespace {

// Export settings from the command line. to is one of the five names the CLI check allows, and
// format is the input map's format.
struct ExportOptions {
  std::string map;
  std::string to;
  std::string out;
  std::string format;  // empty: told by the content
  int digits = kNetworkDigits;
};

void RunExport(const ExportOptions& o) {
  // Loads the map, exports it and prints each warning line to standard error. The dereference of
  // ParseMapFormat relies on the IsMember check on --to.
  const kohport::MapFile file = LoadMap(o.map, o.format);
  for (const std::string& w : ExportMap(file, *kohport::ParseMapFormat(o.to), o.out, o.digits))
    std::cerr << "kohmap: warning: " << kohport::PrintablePath(w) << "\n";
}

}  // namespace

void AddExportCommand(CLI::App& app) {
  // A shared_ptr keeps the options alive for the callback, which runs after CLI11 has filled them.
  auto options = std::make_shared<ExportOptions>();
  CLI::App* cmd = app.add_subcommand(
      "export", "Write a map as SOM_PAK .cod, NumPy .npy, CSV, legacy (lossy) or network file");
  cmd->footer(
      "Formats:\n"
      "  cod      SOM_PAK codebook text (hexa or rect, bubble), for SOM_PAK and the MATLAB SOM\n"
      "           Toolbox; our Y is SOM_PAK's x, lines in unit-index order (X * m + Y), 17 digits\n"
      "  npy      NumPy array, float64, shape (sizes..., inputs), indexed [X, Y, i]\n"
      "  csv      unit, coord0.., w1..wn, 17 digits, for R and spreadsheets\n"
      "  legacy   the old tools' map file: LOSSY, keeps 6 significant digits; rectangular\n"
      "           planar maps only\n"
      "  network  the network description file, with the topology; 17 significant digits\n"
      "           (every double kept), or --digits 15 for the canonical layout kohport writes\n"
      "npy and csv hold no topology, cod no torus: a map that loses its grid's topology\n"
      "is written with a warning on standard error that says what is lost; so is a write\n"
      "that drops digits (legacy, --digits below 17), with a count of the weights it changes.");
  AddMapArgument(*cmd, options->map, options->format);
  cmd->add_option("--to", options->to, "output format: cod, npy, csv, legacy (lossy), network")
      ->required()
      ->check(CLI::IsMember({"cod", "npy", "csv", "legacy", "network"}));
  cmd->add_option("-o,--output", options->out, "output file ('-': standard output)")->required();
  // The digits default to kNetworkDigits unless --digits asks for fewer.
  AddDigitsOption(*cmd, options->digits);
  cmd->callback([options] { RunExport(*options); });
}

}  // namespace kohmap
