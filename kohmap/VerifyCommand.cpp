// kohmap verify OLD [NEW]: did a conversion keep every weight?
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "FileHandler/ParseTools.h"
#include "MapFiles/MapFile.h"
#include "common/Numbers.h"
#include "kohmap/CommandSupport.h"
#include "kohmap/Commands.h"
#include "kohmap/JsonText.h"

namespace kohmap {

namespace {

// An empty newPath means OLD is converted in memory instead of NEW being read.
struct VerifyOptions {
  std::string oldPath;
  std::string newPath;
  std::string newFormat;  // empty: told by the content
  bool json = false;
};

// Bits are compared, so 0.0 and -0.0 count as different. Any two NaNs count as the same, whatever
// their bit patterns.
bool SameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

// What 15 significant digits make of `w`, as the network writer writes it.
double RoundedTo15(double w) {
  // 0.1 comes back as the same double. 0.30000000000000004 comes back as 0.3, because 15 digits
  // cannot hold it.
  const std::string text = kohport::GeneralText(w, 15);
  double back = 0.0;
  kohport::ScanRealText(text.data(), text.data() + text.size(), kohport::kScanfSyntax, back);
  return back;
}

std::string Shape(const kohport::TKohonenNetwork& map) {
  // The description reads like "3 inputs on a 10 x 8 grid".
  std::string s = std::to_string(kohport::MapInputs(map)) + " inputs on a ";
  for (int k = 0; k < map.n_dimensions; ++k)
    s += (k ? " x " : "") + std::to_string(map.dimensions[static_cast<std::size_t>(k)]);
  return s + " grid";
}

// The map kohport would write for `map`, read back, without a file.
std::unique_ptr<kohport::TKohonenNetwork> ConvertInMemory(kohport::TKohonenNetwork& map) {
  // The write and read-back go through a stringstream, so no file is created.
  std::stringstream text;
  try {
    kohport::FileTools tools;
    tools.WriteNetwork(text, &map);
    if (!text) throw CommandError("converting in memory failed");
    auto network = tools.ReadNetwork(text);
    auto* kohonen = dynamic_cast<kohport::TKohonenNetwork*>(network.get());
    if (kohonen == nullptr) throw CommandError("the conversion did not give back a Kohonen map");
    // Ownership moves to the derived pointer only after the cast succeeds. If the cast fails,
    // network still frees the object when the exception leaves this scope.
    network.release();
    return std::unique_ptr<kohport::TKohonenNetwork>(kohonen);
  } catch (const kohport::FileTools::Error& e) {
    throw CommandError("reading the conversion back: " + e.message);
  }
}

}  // namespace

void AddVerifyCommand(CLI::App& app) {
  auto options = std::make_shared<VerifyOptions>();
  auto* command = app.add_subcommand(
      "verify",
      "Check a conversion: convert the legacy map OLD as kohport would (or read NEW), read it "
      "back and compare every weight with the double its source text denotes; status 1 unless "
      "every weight is identical or only rounded to 15 digits from a longer source text");
  command->add_option("OLD", options->oldPath, "Legacy map file")->required();
  command->add_option("NEW", options->newPath,
                      "Its conversion, in any map format (default: convert OLD in memory)");
  AddMapFormatOption(*command, options->newFormat);
  command->add_flag("--json", options->json, "Print one JSON object instead of the summary line");
  command->callback([options] {
    kohport::MapFile old = LoadMap(options->oldPath);
    // OLD must be a legacy map file; any other format is refused with its format named.
    if (old.format != kohport::MapFormat::Legacy)
      throw CommandError(options->oldPath + ": " +
                         (old.format == kohport::MapFormat::Network
                              ? std::string("a network description file")
                              : std::string("a ") + kohport::MapFormatName(old.format) + " file") +
                         "; OLD must be a legacy map file");
    std::unique_ptr<kohport::TKohonenNetwork> converted;
    if (options->newPath.empty()) {
      converted = ConvertInMemory(*old.map);
    } else {
      converted = std::move(LoadMap(options->newPath, options->newFormat).map);
    }
    const auto& a = *old.map;
    const auto& b = *converted;
    const int n = kohport::MapInputs(a);
    const int units = kohport::MapUnits(a);
    nlohmann::json j;
    // Only matching input counts, unit counts and grid dimensions make weights comparable index by
    // index.
    const bool sameShape =
        n == kohport::MapInputs(b) && units == kohport::MapUnits(b) && a.dimensions == b.dimensions;
    j["shape_ok"] = sameShape;
    j["units"] = units;
    j["weights"] = static_cast<long long>(n) * units;
    // With a shape mismatch no weight is compared, and the command exits with status 1.
    if (!sameShape) {
      j["ok"] = false;
      const std::string line =
          "verify: shape differs: OLD has " + Shape(a) + ", NEW has " + Shape(b) + "\n";
      WriteStdout(options->json ? JsonText(j) : line);
      throw ExitStatus{1};
    }
    long long identical = 0, rounded = 0, other = 0;
    double maxAbs = 0.0, maxRel = 0.0;
    const double* const* wa = kohport::MapWeightRows(a);
    const double* const* wb = kohport::MapWeightRows(b);
    // Weights are compared unit by unit and input by input, and only when both weight-row tables
    // are non-null.
    for (int u = 0; u < units && wa && wb; ++u) {
      for (int i = 0; i < n; ++i) {
        const double x = wa[u][i];
        const double y = wb[u][i];
        if (SameBits(x, y)) {
          ++identical;
          continue;
        }
        // A source text of at most 15 significant digits gives back its
        // double through 15 digits; only a longer one may be rounded.
        if (SameBits(y, RoundedTo15(x)) && !SameBits(x, RoundedTo15(x)))
          ++rounded;
        else
          ++other;
        // Both rounded and other weights feed the maxima. The negated comparison lets a NaN
        // difference replace the maximum. A relative difference from x = 0 is infinite.
        const double diff = std::fabs(x - y);
        if (!(diff <= maxAbs)) maxAbs = diff;
        const double rel = x != 0.0 ? diff / std::fabs(x) : INFINITY;
        if (!(rel <= maxRel)) maxRel = rel;
      }
    }
    // Weights rounded from longer source texts still pass; only other differences fail.
    const bool ok = other == 0;
    j["identical"] = identical;
    j["rounded_to_15_digits"] = rounded;
    j["different"] = other;
    j["max_abs_difference"] = maxAbs;
    j["max_rel_difference"] = maxRel;
    j["ok"] = ok;
    const std::string line =
        "verify: " + std::to_string(units) + " units, " +
        std::to_string(j["weights"].get<long long>()) + " weights: " + std::to_string(identical) +
        " bit-identical, " + std::to_string(rounded) +
        " rounded to 15 digits from longer source texts, " + std::to_string(other) +
        " other differences; largest absolute difference " + NumberText(maxAbs) +
        ", largest relative difference " + NumberText(maxRel) + (ok ? ": OK\n" : ": FAILED\n");
    WriteStdout(options->json ? JsonText(j) : line);
    // The JSON object or summary line is written first, so a failing run still reports its counts
    // before exiting with status 1.
    if (!ok) throw ExitStatus{1};
  });
}

}  // namespace kohmap
