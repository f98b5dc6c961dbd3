// kohmap report MAP [DATA] -o OUT.html: the map, and with data its quality,
// hits and labels, as one HTML page that works offline (kohmap/Report.h).
#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "MapFiles/MapArray.h"
#include "NeuralNets/KohonenQuality.h"
#include "kohmap/Analysis.h"
#include "kohmap/CommandSupport.h"
#include "kohmap/Commands.h"
#include "kohmap/DataOptions.h"
#include "kohmap/Pictures.h"
#include "kohmap/Progress.h"
#include "kohmap/Report.h"

namespace kohmap {

namespace {

// The settings of `kohmap report`. `format` left empty lets LoadMap judge the format from the
// content. `out` is required by its option. `data` comes from the shared data options.
struct ReportOptions {
  std::string map;
  std::string format;  // empty: told by the content
  std::string out;
  std::string adjacency = "all";
  DataOptions data;
};

// Only '/' is taken as a separator. "a/b/map.cod" gives "map.cod", and a path without a slash is
// returned whole.
std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Format errors from converting the map or rendering the page become CommandErrors prefixed with
// the map's path. The dimension check runs before the U-matrix is computed, so a map of more than
// two dimensions is refused before that work.
void RunReport(const ReportOptions& o) {
  const kohport::MapFile file = LoadMap(o.map, o.format);
  const kohport::TKohonenNetwork& net = *file.map;
  const kohport::Adjacency rule = *kohport::ParseAdjacency(o.adjacency);
  ReportInput in;
  try {
    in.map = kohport::FromNetwork(net);
  } catch (const kohport::FormatError& e) {
    throw CommandError(o.map + ": " + e.what());
  }
  if (in.map.sizes.size() > 2)
    throw CommandError(o.map +
                       ": reports are drawn of maps of one or two dimensions; this map has " +
                       std::to_string(in.map.sizes.size()));
  in.inputNames = file.names;
  in.fileName = BaseName(o.map);
  in.format = kohport::MapFormatDescription(file.format);
  // The title is set only when the file has info and that info has a title. Otherwise it stays
  // empty.
  if (file.info && file.info->title) in.title = *file.info->title;
  in.topology = kohport::GridShapeName(net.GetTopology().shape);
  in.adjacency = kohport::AdjacencyName(rule);
  in.toroidal = net.GetTopology().toroidal;
  in.umatrix = UMatrix(in.map, rule);
  // Data is optional. Without DATA, asking for labels is refused, because labels are read only
  // together with the rows.
  if (!o.data.path.empty()) {
    DataReader reader(o.data.Source(), kohport::MapInputs(net));
    Progress progress(reader, o.data.quiet);
    ScaleCheck scale(net);
    in.quality = ComputeQuality(net, reader, rule, o.data.Threads(), &progress, &scale);
    progress.Finish();
    WarnAbout(scale);
    in.hasData = true;
    // The path "-" means standard input and is named that way on the page.
    in.dataName = o.data.path == "-" ? "standard input" : BaseName(o.data.path);
  } else if (!o.data.labelsPath.empty() || o.data.labelColumn != 0) {
    throw CommandError("labels are read with the rows of DATA: give DATA too");
  }
  std::string page;
  try {
    page = RenderReport(in);
  } catch (const kohport::FormatError& e) {
    throw CommandError(o.map + ": " + e.what());
  }
  // The page is written to the sink's stream and then Commit is called on it.
  ResultSink sink(o.out);
  sink.Stream() << page;
  sink.Commit();
}

}  // namespace

void AddReportCommand(CLI::App& app) {
  auto options = std::make_shared<ReportOptions>();
  CLI::App* cmd = app.add_subcommand(
      "report", "Write one HTML page showing the map, and with DATA its quality, hits and labels");
  cmd->footer(
      "The page works offline (its styles, script and pictures are inside it) and shows the\n"
      "map's facts, the quality measures, the U-matrix, hits, majority labels and component\n"
      "planes. Pointing at a unit marks it in every picture; clicking it shows its index,\n"
      "coordinates, hits, labels and weights. Maps of more than 4096 units are drawn as\n"
      "images, so a 256 x 256 map gives a page of a few megabytes.");
  AddMapArgument(*cmd, options->map, options->format);
  cmd->add_option("-o,--output", options->out, "HTML file to write ('-': standard output)")
      ->required();
  cmd->add_option("--adjacency", options->adjacency,
                  "neighbours for the U-matrix and the topographic error: all (8 on a 2-D grid, "
                  "default) or edges (4)")
      ->check(CLI::IsMember({"all", "edges"}));
  // The data options are added with a third argument of false, unlike the quality command, which
  // uses the default.
  AddDataOptions(*cmd, options->data, false);
  cmd->callback([options] { RunReport(*options); });
}

}  // namespace kohmap
