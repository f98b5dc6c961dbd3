// kohmap map MAP DATA: where each row of data lands on the map.
#include <memory>
#include <string>

#include "kohmap/Analysis.h"
#include "kohmap/CommandSupport.h"
#include "kohmap/Commands.h"
#include "kohmap/DataOptions.h"
#include "kohmap/Progress.h"

namespace kohmap {

namespace {

struct MapOptions {
  std::string mapPath;
  std::string format;  // empty: told by the content
  DataOptions data;
  std::string output = "-";
};

void Run(const MapOptions& o) {
  const kohport::MapFile file = LoadMap(o.mapPath, o.format);
  DataReader reader(o.data.Source(), kohport::MapInputs(*file.map));
  // Every row goes to the sink before anything reaches the destination, so
  // a bad row late in the data leaves nothing written.
  ResultSink sink(o.output);
  Progress progress(reader, o.data.quiet);
  ScaleCheck scale(*file.map);
  WriteRowTable(*file.map, reader, o.data.Threads(), &progress, sink.Stream(), &scale);
  progress.Finish();
  sink.Commit();
  WarnAbout(scale);
}

}  // namespace

void AddMapCommand(CLI::App& app) {
  auto options = std::make_shared<MapOptions>();
  auto* command = app.add_subcommand(
      "map",
      "Print each data row's best-matching unit, its grid coordinates and the Euclidean distance, "
      "one tab-separated line per row");
  AddMapArgument(*command, options->mapPath, options->format);
  AddDataOptions(*command, options->data);
  command->add_option("-o,--output", options->output, "Output file (default: - standard output)");
  command->footer(kScaleWarningNote);
  command->callback([options] { Run(*options); });
}

}  // namespace kohmap
