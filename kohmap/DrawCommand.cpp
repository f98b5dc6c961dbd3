// kohmap draw MAP -o OUT.svg with one of --umatrix, --plane K, --planes,
// --hits DATA, --majority DATA, --mapping DATA.
#include <CLI/CLI.hpp>
#include <cctype>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "MapFiles/MapArray.h"
#include "NeuralNets/KohonenQuality.h"
#include "kohmap/Analysis.h"
#include "kohmap/CommandSupport.h"
#include "kohmap/Commands.h"
#include "kohmap/DataOptions.h"
#include "kohmap/DataReader.h"
#include "kohmap/Pictures.h"
#include "kohmap/Progress.h"

namespace kohmap {

namespace {

// Options that CLI11 fills for one draw run. RunDraw accepts exactly one picture among umatrix,
// plane, planes, hits, majority and mapping. plane stays 0 when --plane is not given, because the
// option only takes positive numbers.
struct DrawOptions {
  std::string map;
  std::string format;  // empty: told by the content
  std::string out;
  bool umatrix = false;
  int plane = 0;
  bool planes = false;
  // The most inputs --planes may draw as panels. A map with more inputs is refused, not cut short.
  int maxPanels = 256;
  std::string hits;
  std::string majority;
  std::string mapping;
  // Passed to DrawMapping as the most rows the --mapping picture shows.
  std::int64_t maxPoints = 100000;
  std::string origin = "top";
  std::string adjacency = "all";
  DataOptions data;
};

// Returns the text after the last '/', or the whole path when it has none: "maps/a.net" gives
// "a.net". RunDraw uses it as the picture's name.
std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A reader of the rows of `path` with the shared data options.
std::unique_ptr<DataReader> OpenRows(const kohport::TKohonenNetwork& map, DataOptions options,
                                     const std::string& path) {
  // The options arrive by value, so setting path here leaves the caller's shared data options
  // untouched. Each data picture opens its own reader on its own path.
  options.path = path;
  return std::make_unique<DataReader>(options.Source(), kohport::MapInputs(map));
}

// Checks the choice of picture and the output name before the map is loaded. It then builds the
// SVG in exactly one branch and writes it last. Any refusal above the ResultSink therefore throws
// before an output sink exists.
void RunDraw(const DrawOptions& o) {
  // Counts the pictures asked for. --umatrix with --hits d gives 2 and no picture gives 0, and
  // both are refused.
  const int chosen = int{o.umatrix} + int{o.plane != 0} + int{o.planes} + int{!o.hits.empty()} +
                     int{!o.majority.empty()} + int{!o.mapping.empty()};
  if (chosen != 1)
    throw CommandError(
        "draw one picture: --umatrix, --plane K, --planes, --hits DATA, --majority DATA or "
        "--mapping DATA");
  // Any value other than "bottom" gives Top. The CLI check limits --origin to top or bottom.
  const Origin origin = o.origin == "bottom" ? Origin::Bottom : Origin::Top;
  // Takes the last four characters, lowercased by the loop below, so "OUT.PNG" is caught as well
  // as "out.png". Shorter names such as "-" give an empty suffix and pass.
  std::string suffix = o.out.size() >= 4 ? o.out.substr(o.out.size() - 4) : "";
  for (char& c : suffix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (suffix == ".png")
    throw CommandError(o.out +
                       ": draw writes SVG, not PNG; write a .svg file and convert it, e.g. "
                       "rsvg-convert -o picture.png picture.svg");
  // Refused before the map is read, so a labelled --hits run fails without any loading.
  if (!o.hits.empty() && (o.data.labelColumn != 0 || !o.data.labelsPath.empty()))
    throw CommandError(
        "--hits counts rows and does not use labels: drop --labels / --label-column, or draw "
        "--majority DATA");
  const kohport::MapFile file = LoadMap(o.map, o.format);
  const kohport::TKohonenNetwork& net = *file.map;
  kohport::MapArray map;
  // A FormatError from the conversion is reported as a CommandError that starts with the map's
  // path.
  try {
    map = kohport::FromNetwork(net);
    // The input names loaded with the file are carried onto the array that the pictures are drawn
    // from.
    map.names = file.names;
  } catch (const kohport::FormatError& e) {
    throw CommandError(o.map + ": " + e.what());
  }
  // Only one or two grid dimensions are drawn. A map of sizes {4,4,4} is refused with the count 3.
  if (map.sizes.size() > 2)
    throw CommandError(o.map +
                       ": pictures are drawn of maps of one or two dimensions; this map "
                       "has " +
                       std::to_string(map.sizes.size()));
  const std::string name = BaseName(o.map);
  std::string svg;
  if (o.umatrix) {
    // Dereferenced without a check. The value relies on the CLI's IsMember check limiting
    // --adjacency to all or edges.
    const kohport::Adjacency rule = *kohport::ParseAdjacency(o.adjacency);
    svg = DrawUMatrix(map, name, UMatrix(map, rule), o.adjacency, origin);
  } else if (o.plane != 0 || o.planes) {
    // K counts from 1, so K equal to the number of inputs is the last input, and any larger K is
    // refused.
    if (o.plane > map.inputs)
      throw CommandError("--plane " + std::to_string(o.plane) + ": the map has " +
                         std::to_string(map.inputs) + " inputs");
    std::vector<int> planes;
    if (o.planes) {
      if (map.inputs > o.maxPanels)
        throw CommandError("--planes: the map has " + std::to_string(map.inputs) +
                           " inputs, more panels than --max-panels " + std::to_string(o.maxPanels) +
                           " allows; raise --max-panels, or draw one input with --plane K");
      // --planes draws every input, as 0-based indices 0 to inputs-1.
      for (int k = 0; k < map.inputs; ++k) planes.push_back(k);
    } else {
      // Converts the 1-based K to a 0-based index: --plane 1 gives index 0.
      planes.push_back(o.plane - 1);
    }
    svg = DrawPlanes(map, name, planes, origin);
  } else if (!o.hits.empty()) {
    // The hits quality counts, from the same computation.
    const std::unique_ptr<DataReader> reader = OpenRows(net, o.data, o.hits);
    Progress progress(*reader, o.data.quiet);
    // Uses Adjacency::All whatever --adjacency says. Only the per-unit hit totals of the report
    // are drawn, copied into a vector of int64.
    const QualityReport report =
        ComputeQuality(net, *reader, kohport::Adjacency::All, o.data.Threads(), &progress);
    // Progress reporting ends before drawing starts.
    progress.Finish();
    svg = DrawHits(map, name,
                   std::vector<std::int64_t>(report.totals.hits.begin(), report.totals.hits.end()),
                   origin);
  } else if (!o.mapping.empty()) {
    const std::unique_ptr<DataReader> reader = OpenRows(net, o.data, o.mapping);
    Progress progress(*reader, o.data.quiet);
    RowMapping rows;
    // Labels are collected only when the reader has them, so dots are coloured only then.
    ComputeRowWinners(net, *reader, o.data.Threads(), &progress, rows.winners,
                      reader->HasLabels() ? &rows.labels : nullptr);
    progress.Finish();
    svg = DrawMapping(map, name, rows, o.maxPoints, origin);
  } else {
    const std::unique_ptr<DataReader> reader = OpenRows(net, o.data, o.majority);
    // Checked before any row is read, so an unlabelled --majority run fails without computing
    // winners.
    if (!reader->HasLabels())
      throw CommandError("--majority needs labels: --labels FILE or --label-column K");
    Progress progress(*reader, o.data.quiet);
    const std::vector<LabelCounts> labels =
        ComputeUnitLabels(net, *reader, o.data.Threads(), &progress);
    progress.Finish();
    std::vector<std::string> majority;
    // One label per unit, in the order ComputeUnitLabels returns the counts.
    for (const LabelCounts& counts : labels) majority.push_back(MajorityLabel(counts));
    svg = DrawMajority(map, name, majority, origin);
  }
  ResultSink sink(o.out);
  sink.Stream() << svg;
  // Commit comes only after the whole SVG has been streamed into the sink.
  sink.Commit();
}

}  // namespace

void AddDrawCommand(CLI::App& app) {
  // The options live in a shared_ptr, so the callback lambda keeps them alive after this function
  // returns. CLI11 fills them during parsing and then runs RunDraw.
  auto options = std::make_shared<DrawOptions>();
  CLI::App* cmd = app.add_subcommand(
      "draw", "Draw the U-matrix, component planes, hits or majority labels as SVG");
  cmd->footer(
      "Draw a map as an SVG picture: units as cells laid out as on the grid, X down and Y\n"
      "across (--origin bottom: X up, as R draws maps), coloured on the viridis scale with a\n"
      "labelled colour bar. Maps of more than 4096 units draw each panel as one embedded\n"
      "image.");
  AddMapArgument(*cmd, options->map, options->format);
  cmd->add_option("-o,--output", options->out, "SVG file to write ('-': standard output)")
      ->required();
  cmd->add_flag("--umatrix", options->umatrix,
                "each unit's mean distance to its grid neighbours (see --adjacency)");
  // The positive-number check keeps 0 free to mean "no --plane".
  cmd->add_option("--plane", options->plane, "input K's weight on each unit (K from 1)")
      ->check(CLI::PositiveNumber);
  cmd->add_flag("--planes", options->planes, "every input's plane, in a grid of panels");
  cmd->add_option("--max-panels", options->maxPanels,
                  "the most panels --planes draws (default 256); a map of more inputs is "
                  "refused")
      ->check(CLI::PositiveNumber);
  cmd->add_option("--hits", options->hits, "the number of rows of DATA each unit wins");
  cmd->add_option("--majority", options->majority,
                  "each unit's majority label over the rows of DATA it wins (needs --labels or "
                  "--label-column)");
  cmd->add_option("--mapping", options->mapping,
                  "every row of DATA as a dot in the unit it maps to, coloured by its label when "
                  "--labels or --label-column gives one");
  cmd->add_option("--max-points", options->maxPoints,
                  "the most rows --mapping draws (default 100000), evenly spread over the data")
      ->check(CLI::PositiveNumber);
  cmd->add_option("--origin", options->origin,
                  "where row X = 0 is drawn: top (default) or bottom (X grows upward, as in R)")
      ->check(CLI::IsMember({"top", "bottom"}));
  cmd->add_option("--adjacency", options->adjacency,
                  "neighbours for --umatrix: all (8 on a 2-D grid, default) or edges (4)")
      ->check(CLI::IsMember({"all", "edges"}));
  AddDataOptions(*cmd, options->data, false);
  // The DATA positional that comes with the shared data options is removed. Each data picture
  // takes its data path as the value of its own option instead.
  cmd->remove_option(cmd->get_option("DATA"));
  cmd->callback([options] { RunDraw(*options); });
}

}  // namespace kohmap
