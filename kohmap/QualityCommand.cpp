// kohmap quality MAP DATA: how well the map fits the data.
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "kohmap/Analysis.h"
#include "kohmap/CommandSupport.h"
#include "kohmap/Commands.h"
#include "kohmap/DataOptions.h"
#include "kohmap/JsonText.h"
#include "kohmap/Progress.h"

namespace kohmap {

namespace {

// The command's settings. CLI11 writes into them while parsing, and Run reads them afterwards. The
// --adjacency check keeps `adjacency` to "all" or "edges", the names that Run passes to
// ParseAdjacency.
struct QualityOptions {
  std::string mapPath;
  std::string format;  // empty: told by the content
  DataOptions data;
  std::string adjacency = "all";
  bool json = false;
};

// Every rule other than Edges is described as "all".
std::string RuleText(kohport::Adjacency adjacency) {
  return adjacency == kohport::Adjacency::Edges
             ? "edges: units whose coordinates differ by 1 in one dimension are neighbours, 4 on "
               "a 2-D grid"
             : "all: units whose coordinates differ by at most 1 in every dimension are "
               "neighbours, 8 on a 2-D grid";
}

// The text form has summary lines first, then a tab-separated table with one row per unit: its
// coordinates, its hits and, when labelled, the majority label and the label=count pairs. A unit
// with no majority label shows "-", and so does a unit with no labels.
std::string QualityText(const kohport::MapFile& file, const QualityReport& report) {
  const auto& map = *file.map;
  const auto& t = report.totals;
  std::ostringstream out;
  out << "map: " << kohport::MapFormatName(file.format) << ", grid";
  // For a 3 x 4 grid this prints "grid 3 x 4".
  for (int k = 0; k < map.n_dimensions; ++k) out << (k ? " x " : " ") << map.dimensions[k];
  out << ", " << kohport::MapInputs(map) << " inputs, " << kohport::MapUnits(map) << " units\n";
  out << "rows: " << t.rows << '\n';
  out << "quantization error: " << NumberText(t.QuantizationError())
      << " (mean Euclidean distance to the winner)\n";
  out << "mean squared distance: " << NumberText(t.MeanSquaredDistance()) << '\n';
  out << "topographic error: " << NumberText(t.TopographicError()) << " (" << t.topographic_errors
      << " rows; adjacency " << RuleText(report.adjacency) << ")\n";
  if (report.labelled) out << "label purity: " << NumberText(report.LabelPurity()) << '\n';
  out << "unit";
  for (int k = 0; k < map.n_dimensions; ++k) out << "\tcoord" << k;
  out << "\thits";
  if (report.labelled) out << "\tmajority\tlabels";
  out << '\n';
  for (int u = 0; u < kohport::MapUnits(map); ++u) {
    out << u;
    for (int c : UnitCoordinates(map, u)) out << '\t' << c;
    out << '\t' << t.hits[static_cast<std::size_t>(u)];
    if (report.labelled) {
      const LabelCounts& counts = report.unitLabels[static_cast<std::size_t>(u)];
      const std::string majority = MajorityLabel(counts);
      out << '\t' << (majority.empty() ? "-" : LabelField(majority)) << '\t';
      if (counts.empty()) out << '-';
      for (std::size_t i = 0; i < counts.size(); ++i)
        out << (i ? " " : "") << LabelField(counts[i].first) << '=' << counts[i].second;
    }
    out << '\n';
  }
  return out.str();
}

// These are the same numbers as the text form. When labelled, unit_labels and unit_label_counts
// have one entry per unit, in unit order. The entry is null when a unit has no majority label.
nlohmann::json QualityJson(const kohport::MapFile& file, const QualityReport& report) {
  const auto& map = *file.map;
  const auto& t = report.totals;
  nlohmann::json j;
  j["format"] = kohport::MapFormatName(file.format);
  j["dimensions"] = map.dimensions;
  j["topology"] = kohport::GridShapeName(map.GetTopology().shape);
  j["toroidal"] = map.GetTopology().toroidal;
  j["inputs"] = kohport::MapInputs(map);
  j["rows"] = t.rows;
  j["units"] = kohport::MapUnits(map);
  j["quantization_error"] = t.QuantizationError();
  j["mean_squared_distance"] = t.MeanSquaredDistance();
  j["topographic_error"] = t.TopographicError();
  j["topographic_errors"] = t.topographic_errors;
  j["adjacency"] = kohport::AdjacencyName(report.adjacency);
  j["hits"] = t.hits;
  if (report.labelled) {
    nlohmann::json majority = nlohmann::json::array();
    nlohmann::json counts = nlohmann::json::array();
    for (const LabelCounts& c : report.unitLabels) {
      const std::string m = MajorityLabel(c);
      // An empty majority string becomes JSON null rather than "".
      majority.push_back(m.empty() ? nlohmann::json(nullptr) : nlohmann::json(m));
      nlohmann::json unit = nlohmann::json::array();
      for (const auto& [name, count] : c) unit.push_back({{"label", name}, {"count", count}});
      counts.push_back(unit);
    }
    j["unit_labels"] = majority;
    j["unit_label_counts"] = counts;
    j["label_purity"] = report.LabelPurity();
  }
  return j;
}

// The reader is made before Progress, which keeps a reference to it. Progress is therefore
// destroyed first. Finish clears the progress line before the scale warnings and the result are
// written.
void Run(const QualityOptions& o) {
  const kohport::MapFile file = LoadMap(o.mapPath, o.format);
  DataReader reader(o.data.Source(), kohport::MapInputs(*file.map));
  Progress progress(reader, o.data.quiet);
  ScaleCheck scale(*file.map);
  // The adjacency name has already been limited to "all" or "edges" by the option's check, so the
  // parsed value is dereferenced directly.
  const QualityReport report =
      ComputeQuality(*file.map, reader, *kohport::ParseAdjacency(o.adjacency), o.data.Threads(),
                     &progress, &scale);
  progress.Finish();
  WarnAbout(scale);
  WriteStdout(o.json ? JsonText(QualityJson(file, report)) : QualityText(file, report));
}

}  // namespace

// The options live in a shared_ptr captured by the callback, so the object CLI11 fills while
// parsing is the same one Run reads afterwards.
void AddQualityCommand(CLI::App& app) {
  auto options = std::make_shared<QualityOptions>();
  auto* command = app.add_subcommand(
      "quality",
      "Measure the map against data: quantization error, mean squared distance, topographic "
      "error, hits per unit and, with labels, each unit's labels and the label purity");
  AddMapArgument(*command, options->mapPath, options->format);
  AddDataOptions(*command, options->data);
  command
      ->add_option("--adjacency", options->adjacency,
                   "Neighbour rule of the topographic error: all (8 neighbours on a 2-D grid) "
                   "or edges (4)")
      ->check(CLI::IsMember({"all", "edges"}));
  command->add_flag("--json", options->json, "Print one JSON object instead of text");
  // The help footer carries kScaleWarningNote, matching the ScaleCheck warnings that Run may
  // print.
  command->footer(kScaleWarningNote);
  command->callback([options] { Run(*options); });
}

}  // namespace kohmap
