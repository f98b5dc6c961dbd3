// kohmap info MAP: what is in a map file.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "MapFiles/MapFile.h"
#include "MapFiles/TextFields.h"
#include "common/Numbers.h"
#include "kohmap/CommandSupport.h"
#include "kohmap/Commands.h"
#include "kohmap/JsonText.h"
#include "legacy/LegacyScan.h"

namespace kohmap {

namespace {

// NaN stays in each field while no weight has been seen, for example with zero units or no weight
// rows.
struct InputStats {
  double min = NAN, max = NAN, mean = NAN;
};

// The significant digits of the longest number among the fields of a text
// map file (.cod or CSV).
int LongestNumberText(std::string_view text) {
  // Only fields that parse as doubles count, so words and labels on the same lines never raise the
  // result. Fields are split at blanks, tabs and commas.
  int best = 0;
  kohport::LineScanner lines(text);
  std::string_view line;
  while (lines.Next(line))
    for (const std::string_view field : kohport::SplitFields(line, " \t,"))
      if (kohport::ParseDouble(field)) best = std::max(best, kohport::SignificantDigits(field));
  return best;
}

// Whether the network format's 15 significant digits give `w` back exactly.
bool KeptBy15Digits(double w) {
  // NaN has many bit patterns, so it is not put through the text round trip; it counts as kept.
  if (std::isnan(w)) return true;
  const std::string text = kohport::GeneralText(w, 15);
  double back = 0.0;
  kohport::ScanRealText(text.data(), text.data() + text.size(), kohport::kScanfSyntax, back);
  // Compares bit patterns instead of using ==, so a value that comes back as a different but equal
  // double still counts as changed.
  return std::memcmp(&back, &w, sizeof w) == 0;
}

struct Info {
  std::vector<InputStats> inputs;
  long long weights = 0;
  long long changedBy15 = 0;  // weights that 15 digits do not keep
  int maxDigits = 0;
  kohport::LegacyScan scan;  // legacy files only
};

// `text` must be the same text `file` was parsed from, because the digit counts and the legacy
// scan read it again.
Info Gather(const kohport::MapFile& file, const std::string& text) {
  const auto& map = *file.map;
  Info info;
  const int n = kohport::MapInputs(map);
  const int units = kohport::MapUnits(map);
  const double* const* rows = kohport::MapWeightRows(map);
  info.inputs.resize(static_cast<std::size_t>(n));
  // Without weight rows, every input keeps NaN statistics and `weights` stays 0.
  for (int j = 0; j < n && rows != nullptr; ++j) {
    InputStats& s = info.inputs[static_cast<std::size_t>(j)];
    double sum = 0.0;
    for (int u = 0; u < units; ++u) {
      const double w = rows[u][j];
      // The first weight replaces the NaN start, because `w >= NaN` is false. A later NaN weight
      // leaves min and max unchanged, but it still enters `sum`, so the mean becomes NaN. Example:
      // weights 2, NaN, 1 give min 1, max 2, mean NaN.
      if (!(w >= s.min)) s.min = std::isnan(s.min) || w < s.min ? w : s.min;
      if (!(w <= s.max)) s.max = std::isnan(s.max) || w > s.max ? w : s.max;
      sum += w;
      ++info.weights;
      if (!KeptBy15Digits(w)) ++info.changedBy15;
    }
    s.mean = units > 0 ? sum / units : NAN;
  }
  // The digit count depends on the format. Legacy text also fills `scan`, which InfoText reports
  // only for legacy files.
  switch (file.format) {
    case kohport::MapFormat::Legacy:
      info.scan = kohport::ScanLegacyText(text);
      info.maxDigits = info.scan.maxDigits;
      break;
    case kohport::MapFormat::Network:
      info.maxDigits = kohport::NetworkMatrixDigits(text);
      break;
    case kohport::MapFormat::Npy:
      info.maxDigits = 17;  // binary doubles: every one as it is
      break;
    case kohport::MapFormat::Cod:
    case kohport::MapFormat::Csv:
      info.maxDigits = LongestNumberText(text);
      break;
  }
  return info;
}

// Sizes joined by " x ", for example dimensions {10, 8} give "10 x 8".
std::string Grid(const kohport::TKohonenNetwork& map) {
  std::string s;
  for (int k = 0; k < map.n_dimensions; ++k)
    s += (k ? " x " : "") + std::to_string(map.dimensions[static_cast<std::size_t>(k)]);
  return s;
}

std::string InfoText(const kohport::MapFile& file, const Info& info) {
  const auto& map = *file.map;
  std::ostringstream out;
  out << "format: " << kohport::MapFormatDescription(file.format) << '\n';
  out << "grid: " << Grid(map) << " (" << map.n_dimensions
      << (map.n_dimensions == 1 ? " dimension)\n" : " dimensions)\n");
  out << "topology: " << kohport::TopologyName(map.GetTopology()) << '\n';
  out << "inputs: " << kohport::MapInputs(map) << '\n';
  out << "units: " << kohport::MapUnits(map) << '\n';
  // `file.info` holds the title and description; when it is absent, neither line is printed.
  if (file.info) {
    // The reader keeps the blanks after the tag; they are not part of the text.
    auto shown = [](const std::optional<std::string>& text) {
      if (!text) return std::string("(none)");
      const std::size_t start = text->find_first_not_of(" \t");
      return start == std::string::npos ? std::string() : text->substr(start);
    };
    out << "title: " << shown(file.info->title) << '\n';
    out << "description: " << shown(file.info->description) << '\n';
  }
  // The inputs' names, when the file has them, in a last column.
  const bool named = file.names.size() == info.inputs.size() && !file.names.empty();
  out << "input\tmin\tmax\tmean" << (named ? "\tname\n" : "\n");
  for (std::size_t j = 0; j < info.inputs.size(); ++j) {
    out << j + 1 << '\t' << NumberText(info.inputs[j].min) << '\t' << NumberText(info.inputs[j].max)
        << '\t' << NumberText(info.inputs[j].mean);
    if (named) {
      // A control byte (a tab) in a name would break the table's columns.
      std::string shown = file.names[j];
      for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
      out << '\t' << shown;
    }
    out << '\n';
  }
  out << "digits: up to " << info.maxDigits << " significant digits in a weight text; ";
  if (info.changedBy15 == 0)
    out << "15 digits keep every weight exactly\n";
  else
    out << "15 digits keep " << info.weights - info.changedBy15 << " of " << info.weights
        << " weights exactly, " << info.changedBy15 << " would be rounded\n";
  if (file.format == kohport::MapFormat::Legacy) {
    out << "units never given: " << info.scan.missingUnits << " (their weights stay 0)\n";
    out << "duplicate rows: " << info.scan.duplicateRows << " (the last row of a unit counts)\n";
  }
  return out.str();
}

// nlohmann::json writes NaN as null, so an input with no weights or a NaN mean shows null in the
// statistic arrays.
nlohmann::json InfoJson(const kohport::MapFile& file, const Info& info) {
  const auto& map = *file.map;
  nlohmann::json j;
  j["format"] = kohport::MapFormatName(file.format);
  j["dimensions"] = map.dimensions;
  j["topology"] = kohport::GridShapeName(map.GetTopology().shape);
  j["toroidal"] = map.GetTopology().toroidal;
  j["inputs"] = kohport::MapInputs(map);
  j["units"] = kohport::MapUnits(map);
  // No names give null instead of an empty array. Unlike the text table, names are written
  // whatever their count.
  j["names"] = file.names.empty() ? nlohmann::json(nullptr) : nlohmann::json(file.names);
  nlohmann::json mins = nlohmann::json::array(), maxs = nlohmann::json::array(),
                 means = nlohmann::json::array();
  for (const InputStats& s : info.inputs) {
    mins.push_back(s.min);
    maxs.push_back(s.max);
    means.push_back(s.mean);
  }
  j["weight_min"] = mins;
  j["weight_max"] = maxs;
  j["weight_mean"] = means;
  j["max_significant_digits"] = info.maxDigits;
  j["weights"] = info.weights;
  j["weights_rounded_by_15_digits"] = info.changedBy15;
  j["kept_by_15_digits"] = info.changedBy15 == 0;
  // The scan counts are written whenever the file has info, using `scan` as Gather left it for
  // formats other than legacy.
  if (file.info) {
    j["title"] = file.info->title ? nlohmann::json(*file.info->title) : nlohmann::json(nullptr);
    j["description"] =
        file.info->description ? nlohmann::json(*file.info->description) : nlohmann::json(nullptr);
    j["units_never_given"] = info.scan.missingUnits;
    j["duplicate_rows"] = info.scan.duplicateRows;
  }
  return j;
}

struct InfoOptions {
  std::string mapPath;
  std::string format;  // empty: told by the content
  bool json = false;
};

}  // namespace

void AddInfoCommand(CLI::App& app) {
  // The options live in a shared_ptr so they stay alive after this function returns, until CLI11
  // runs the callback that fills and reads them.
  auto options = std::make_shared<InfoOptions>();
  auto* command = app.add_subcommand(
      "info",
      "Describe a map: format, grid, inputs, units, title, weight statistics per input, "
      "significant digits, and for legacy files units never given and duplicate rows");
  AddMapArgument(*command, options->mapPath, options->format);
  command->add_flag("--json", options->json, "Print one JSON object instead of text");
  command->callback([options] {
    // Read once: a pipe (/dev/stdin) cannot be read again.
    const std::string text = ReadMapText(options->mapPath);
    const kohport::MapFile file = LoadMapText(options->mapPath, text, options->format);
    // Statistics are gathered once and shared by both output forms.
    const Info info = Gather(file, text);
    WriteStdout(options->json ? JsonText(InfoJson(file, info)) : InfoText(file, info));
  });
}

}  // namespace kohmap
