// kohmap import IN -o OUT [--to network|legacy] [--topology SHAPE] [--toroidal]
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "FileHandler/OutputFile.h"
#include "FileHandler/ParseTools.h"
#include "MapFiles/CsvFormat.h"
#include "MapFiles/MapFile.h"
#include "NeuralNets/GridTopology.h"
#include "common/TException.h"
#include "kohmap/CommandSupport.h"
#include "kohmap/Commands.h"
#include "kohmap/DataOptions.h"
#include "kohmap/Exchange.h"
#include "legacy/KohonenText.h"
#include "legacy/OndKohonenFiler.h"

namespace kohmap {

namespace {

// Import settings from the command line. Empty strings mean an option was not given.
struct ImportOptions {
  std::string in;
  std::string out;
  std::string to = "network";
  std::string grid;    // empty: not asked for
  std::string format;  // empty: told by the content
  int digits = kNetworkDigits;
  std::string topology;  // empty: not asked for
  bool toroidal = false;
};

// Refuses, before anything is written, a map that the map readers would
// refuse (more grid dimensions, units or weights than their limits allow):
// its text is read back in memory as the file would be read.
void CheckReadable(const kohport::TKohonenNetwork& map, bool legacy,
                   const kohport::TOndKohFileInfo& info, const std::string& name) {
  // An empty refusal means the map read back without complaint.
  std::string refusal;
  if (legacy) {
    std::string text;
    try {
      // The legacy text is built in memory, piece by piece, exactly as it would be written.
      kohport::TOndKohonenFiler::WriteKohonen(
          map, info, [&text](std::string_view piece) { text.append(piece); });
    } catch (const kohport::TException&) {
      return;  // a map the legacy format cannot hold: SaveMap says why
    }
    try {
      kohport::legacy::ParseKohonenText(text);
    } catch (const kohport::TException& e) {
      refusal = e.Message();
    }
  } else {
    // The network text is written to a string stream and parsed by the same FileTools. Any
    // FileTools::Error message becomes the refusal.
    kohport::FileTools tools;
    std::ostringstream text;
    tools.WriteNetwork(text, const_cast<kohport::TKohonenNetwork*>(&map));
    std::istringstream in(text.str());
    try {
      tools.ReadNetwork(in);
    } catch (const kohport::FileTools::Error& e) {
      refusal = e.message;
    }
  }
  // RunImport calls this before SaveMap, so a refused map leaves no output file.
  if (!refusal.empty())
    throw CommandError(name + ": not imported: the map file would be refused when read (" +
                       refusal + ")");
}

// A bare (units, inputs) matrix, an .npy array of two dimensions or an R
// kohonen codebook, says nothing of its grid: --grid gives it, and without
// it the matrix is refused rather than taken for a chain of units. Any other
// file has its grid, which --grid must then repeat.
void GiveGrid(kohport::ExchangeContent& imported, const std::vector<int>& grid,
              const std::string& name) {
  kohport::MapArray& map = imported.map;
  const bool bare = imported.bare;
  const std::string units = std::to_string(map.Units());
  // With no --grid, a bare matrix is refused, with its own message for an R codebook. A file that
  // has its grid keeps it.
  if (grid.empty()) {
    if (bare && imported.rCodebook)
      throw CommandError(name + ": an R kohonen codebook of " + units +
                         " units has no grid: give it with --grid YDIMxXDIM for R's "
                         "somgrid(XDIM, YDIM) (and --topology hexagonal for a hexagonal one)");
    if (bare)
      throw CommandError(name + ": a (" + units + ", " + std::to_string(map.inputs) +
                         ") array has no grid: give it with --grid, e.g. --grid " + units +
                         " for a one-dimensional map or --grid AxB with A x B = " + units);
    return;
  }
  std::int64_t product = 1;
  // The running product is capped at 2^40, so a long --grid cannot overflow. 7x5 gives 35.
  for (int size : grid) product = std::min<std::int64_t>(product * size, std::int64_t{1} << 40);
  if (!bare) {
    // A file with a grid must be repeated exactly, in order, so --grid 5x7 for a 7x5 map is
    // refused.
    if (grid != map.sizes)
      throw CommandError("--grid " + GridText(grid) + " disagrees with the grid " +
                         GridText(map.sizes) + " of " + name);
    return;
  }
  // A bare matrix needs matching unit counts. 35 rows accept --grid 7x5 or 35, while 6x6 (36) is
  // refused.
  if (product != map.Units())
    throw CommandError("--grid " + GridText(grid) + " has " + std::to_string(product) +
                       " units, but " + name + " holds " + units);
  map.sizes = grid;  // the rows are the units in unit-index order
}

void RunImport(const ImportOptions& o) {
  const std::string name = o.in == "-" ? "standard input" : o.in;
  std::optional<kohport::GridShape> shape;
  if (!o.topology.empty()) {
    kohport::GridShape parsed;
    // An unknown shape name is refused before the input is read.
    if (!kohport::ParseGridShape(o.topology.c_str(), parsed))
      throw CommandError("--topology: unknown topology '" + o.topology +
                         "' (rectangular or hexagonal)");
    shape = parsed;
  }
  std::optional<kohport::MapFormat> format;
  if (!o.format.empty()) format = kohport::ParseMapFormat(o.format);
  // The order matters. The grid is set before GiveTopology, because CheckTopology checks the
  // sizes, and PlaceRUnits runs on the finished grid.
  kohport::ExchangeContent imported = ReadImport(ReadExchangeFile(o.in), name, format);
  GiveGrid(imported, o.grid.empty() ? std::vector<int>{} : ParseGrid(o.grid), name);
  GiveTopology(imported, shape, o.toroidal, name);
  if (imported.rCodebook) kohport::PlaceRUnits(imported.map);
  // Warnings from reading and from the topology are printed before anything is written.
  for (const std::string& w : imported.warnings)
    std::cerr << "kohmap: warning: " << kohport::PrintablePath(w) << "\n";
  const std::unique_ptr<kohport::TKohonenNetwork> map = kohport::ToNetwork(imported.map);
  const bool legacy = o.to == "legacy";
  // The legacy header info is used by the readability check as well. It is passed to SaveMap only
  // for legacy output.
  kohport::TOndKohFileInfo info(o.out.c_str());
  info.title = "imported from " + name;
  // Checked before SaveMap, so a map the readers would refuse is never written.
  CheckReadable(*map, legacy, info, name);
  const kohport::MapFormat to = legacy ? kohport::MapFormat::Legacy : kohport::MapFormat::Network;
  SaveMap(o.out, *map, to, legacy ? &info : nullptr, o.digits, imported.map.names);
  const std::string lost = DigitsWarning(*map, to, o.digits);
  // Digit loss and dropped names are reported after the write, each as its own warning line.
  if (!lost.empty()) std::cerr << "kohmap: warning: " << lost << "\n";
  const std::string dropped = kohport::NamesLost(imported.map.names, to);
  if (!dropped.empty()) std::cerr << "kohmap: warning: " << dropped << "\n";
}

}  // namespace

void AddImportCommand(CLI::App& app) {
  // A shared_ptr keeps the options alive for the callback.
  auto options = std::make_shared<ImportOptions>();
  CLI::App* cmd = app.add_subcommand(
      "import", "Read a SOM_PAK .cod, NumPy .npy or map CSV file and write a map file");
  cmd->footer(
      "Read a SOM_PAK .cod codebook, a NumPy .npy array of shape (sizes..., inputs), a map "
      "CSV (as export writes it) or an R kohonen codebook (write.csv(getCodes(s), "
      "\"codes.csv\"), with --grid), recognised by content, and write a map file.\n"
      "A .cod file's labels are dropped with a warning and 'x' (missing) components are "
      "refused; its header gives the grid's shape (hexa or rect). A .npy or CSV file holds no "
      "topology: --topology and --toroidal give it. A .cod header has no place for a torus: "
      "--toroidal gives it, with a warning that says so; a --topology that differs from the "
      "header is refused.");
  cmd->add_option("IN", options->in, "file to import ('-': standard input)")->required();
  cmd->add_option("-o,--output", options->out, "map file to write ('-': standard output)")
      ->required();
  cmd->add_option("--to", options->to,
                  "network (default) or legacy (lossy: 6 significant digits; square 2-D maps)")
      ->check(CLI::IsMember({"network", "legacy"}));
  cmd->add_option("--grid", options->grid,
                  "the grid of a bare (units, inputs) .npy matrix or of an R kohonen codebook, "
                  "sizes in X x Y order: 7x5, or 35 for a one-dimensional map (required for "
                  "such a file); R's somgrid(XDIM, YDIM) is --grid YDIMxXDIM");
  // Only the exchange formats may be forced here. Map formats are refused by ReadImport as well.
  cmd->add_option("--format", options->format,
                  "cod, npy or csv: read IN as this format (by default its content tells)")
      ->check(CLI::IsMember({"cod", "npy", "csv"}));
  AddDigitsOption(*cmd, options->digits);
  cmd->add_option("--topology", options->topology,
                  "rectangular or hexagonal: the grid's shape (default: a .cod header's, or "
                  "rectangular)");
  cmd->add_flag("--toroidal", options->toroidal, "the grid wraps round every axis");
  cmd->callback([options] { RunImport(*options); });
}

}  // namespace kohmap
