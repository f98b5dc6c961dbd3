// kohmap label MAP DATA --labels L -o OUT: the labelled map as a table.
#include <memory>
#include <string>

#include "kohmap/Analysis.h"
#include "kohmap/CommandSupport.h"
#include "kohmap/Commands.h"
#include "kohmap/DataOptions.h"
#include "kohmap/Progress.h"

namespace kohmap {

namespace {

// Filled by CLI11 from the command line; `output` "-" means standard output.
struct LabelOptions {
  std::string mapPath;
  std::string format;  // empty: told by the content
  DataOptions data;
  std::string output = "-";
};

void Run(const LabelOptions& o) {
  const kohport::MapFile file = LoadMap(o.mapPath, o.format);
  const auto& map = *file.map;
  const DataSource source = o.data.Source();
  // Checked before any data is read, so the command fails fast when no label source is given.
  if (source.labelColumn == 0 && source.labelsPath.empty())
    throw CommandError("label needs labels: --labels FILE or --label-column K");
  DataReader reader(source, kohport::MapInputs(map));
  // The progress display reads from the same reader that the label computation consumes.
  Progress progress(reader, o.data.quiet);
  const std::vector<LabelCounts> labels =
      ComputeUnitLabels(map, reader, o.data.Threads(), &progress);
  progress.Finish();
  // Output is written to the sink and reaches `output` only at Commit, after every unit's row is
  // written.
  ResultSink sink(o.output);
  std::ostream& out = sink.Stream();
  out << "unit";
  for (int k = 0; k < map.n_dimensions; ++k) out << "\tcoord" << k;
  out << "\tlabels\n";
  // One line per unit in unit-index order. `labels` holds an entry for each unit.
  for (int u = 0; u < kohport::MapUnits(map); ++u) {
    out << u;
    for (int c : UnitCoordinates(map, u)) out << '\t' << c;
    out << '\t';
    const LabelCounts& counts = labels[static_cast<std::size_t>(u)];
    // Labels are joined by single spaces, each as label=count in the order ComputeUnitLabels
    // gives, so a unit no row won ends with an empty field.
    for (std::size_t i = 0; i < counts.size(); ++i)
      out << (i ? " " : "") << LabelField(counts[i].first) << '=' << counts[i].second;
    out << '\n';
  }
  sink.Commit();
}

}  // namespace

void AddLabelCommand(CLI::App& app) {
  auto options = std::make_shared<LabelOptions>();
  auto* command = app.add_subcommand(
      "label",
      "Write the labelled map: for each unit, its coordinates and the labels of the rows it "
      "wins, as label=count");
  AddMapArgument(*command, options->mapPath, options->format);
  AddDataOptions(*command, options->data);
  command->add_option("-o,--output", options->output, "Output file (default: - standard output)");
  command->callback([options] { Run(*options); });
}

}  // namespace kohmap
