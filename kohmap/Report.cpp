/*
 * RenderReport checks that the map has one or two dimensions. It then builds the page's JSON with
 * PageData, escapes every "</" in it and fills the built-in page template's markers in a single
 * pass. PageData gathers the map's facts, the weight ranges per input and the colour lists. It
 * packs weights and U-matrix with Float32Base64, then adds quality, hits and labels only when data
 * was given. Keys that do not apply are left as null.
 */
#include "kohmap/Report.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <string_view>

#include "kohmap/Pictures.h"
#include "kohmap/Png.h"
#include "kohmap/ReportAssets.h"
#include "kohmap/Svg.h"
#include "kohmap/Viridis.h"

namespace kohmap {

namespace {

// Values as little-endian IEEE float32, base64: compact, and decoded in the
// page with a DataView.
std::string Float32Base64(const std::vector<double>& values) {
  // Four bytes per value. The float's bits are written low byte first whatever the host's byte
  // order, so the page can read them as little-endian.
  std::string bytes(values.size() * 4, '\0');
  for (std::size_t k = 0; k < values.size(); ++k) {
    const float f = static_cast<float>(values[k]);
    std::uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    for (int b = 0; b < 4; ++b) bytes[4 * k + b] = static_cast<char>((bits >> (8 * b)) & 0xff);
  }
  return Base64(bytes);
}

// The search resumes after the inserted text, so a replacement that contains the marker is never
// matched again. For example, "</" becomes "<\/" and the search continues past those 3 characters.
void FillAll(std::string& page, std::string_view marker, const std::string& text) {
  for (std::size_t at = page.find(marker); at != std::string::npos;
       at = page.find(marker, at + text.size()))
    page.replace(at, marker.size(), text);
}

nlohmann::json PageData(const ReportInput& in) {
  const kohport::MapArray& map = in.map;
  const std::int64_t units = map.Units();
  nlohmann::json j;
  j["file"] = in.fileName;
  j["format"] = in.format;
  j["title"] = in.title;
  j["grid"] = map.sizes;
  j["topology"] = in.topology;
  j["toroidal"] = in.toroidal;
  j["units"] = units;
  j["inputs"] = map.inputs;
  nlohmann::json names = nlohmann::json::array();
  nlohmann::json ranges = nlohmann::json::array();
  for (int i = 0; i < map.inputs; ++i) {
    // Missing names are numbered from 1, so input 0 without a name is shown as "input 1".
    names.push_back(static_cast<std::size_t>(i) < in.inputNames.size()
                        ? in.inputNames[static_cast<std::size_t>(i)]
                        : "input " + std::to_string(i + 1));
    // Starting at plus and minus HUGE_VAL lets the first unit's weight set both bounds.
    double low = HUGE_VAL, high = -HUGE_VAL;
    for (std::int64_t u = 0; u < units; ++u) {
      low = std::min(low, map.Weight(u, i));
      high = std::max(high, map.Weight(u, i));
    }
    ranges.push_back({low, high});
  }
  j["inputNames"] = names;
  j["weightRange"] = ranges;
  j["weights"] = Float32Base64(map.weights);
  j["umatrix"] = Float32Base64(in.umatrix);
  j["adjacency"] = in.adjacency;
  nlohmann::json viridis = nlohmann::json::array();
  for (const Rgb& c : kViridisAnchors) viridis.push_back(HexColour(c));
  j["viridis"] = viridis;
  nlohmann::json palette = nlohmann::json::array();
  for (const Rgb& c : CategoryPalette()) palette.push_back(HexColour(c));
  j["palette"] = palette;
  // These keys are always written, as null without data, so the page finds every key whether or
  // not data was given.
  j["quality"] = nullptr;
  j["hits"] = nullptr;
  j["labels"] = nullptr;
  if (!in.hasData) return j;
  const QualityReport& q = in.quality;
  nlohmann::json quality;
  quality["data"] = in.dataName;
  quality["rows"] = q.totals.rows;
  quality["quantization_error"] = q.totals.QuantizationError();
  quality["mean_squared_distance"] = q.totals.MeanSquaredDistance();
  quality["topographic_error"] = q.totals.TopographicError();
  quality["topographic_errors"] = q.totals.topographic_errors;
  quality["adjacency"] = kohport::AdjacencyName(q.adjacency);
  if (q.labelled) quality["label_purity"] = q.LabelPurity();
  j["quality"] = quality;
  j["hits"] = q.totals.hits;
  // Without labels, "labels" stays null while quality and hits are filled.
  if (!q.labelled) return j;
  // Label names sorted, so colours follow the legend's order; each unit's
  // labels as [name index, count] in the order they came.
  std::map<std::string, int> index;
  // std::map keeps the distinct names sorted. The indices are given out in that order, so labels
  // "b" and "a" become a=0 and b=1.
  for (const LabelCounts& counts : q.unitLabels)
    for (const auto& entry : counts) index.emplace(entry.first, 0);
  nlohmann::json labelNames = nlohmann::json::array();
  int next = 0;
  for (auto& [name, k] : index) {
    k = next++;
    labelNames.push_back(name);
  }
  nlohmann::json perUnit = nlohmann::json::array();
  nlohmann::json majority = nlohmann::json::array();
  for (const LabelCounts& counts : q.unitLabels) {
    nlohmann::json unit = nlohmann::json::array();
    for (const auto& [name, count] : counts) unit.push_back({index[name], count});
    perUnit.push_back(unit);
    const std::string m = MajorityLabel(counts);
    // A unit without a majority label gets -1 instead of an index.
    majority.push_back(m.empty() ? -1 : index[m]);
  }
  j["labels"] = {{"names", labelNames}, {"units", perUnit}, {"majority", majority}};
  return j;
}

}  // namespace

std::string RenderReport(const ReportInput& input) {
  // Both zero dimensions and more than two are refused here, before any JSON is built.
  if (input.map.sizes.empty() || input.map.sizes.size() > 2)
    throw kohport::FormatError("reports are drawn of maps of one or two dimensions; this map has " +
                               std::to_string(input.map.sizes.size()));
  // JSON inside a script element: "</" could end the element early, so it
  // is written "<\/", which JSON reads back the same. Text that is not UTF-8
  // (a label from a Latin-1 file) is replaced, never refused.
  std::string json = PageData(input).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // "</" is escaped in the JSON text alone, before it goes into the template.
  FillAll(json, "</", "<\\/");
  const std::map<std::string_view, std::string> fills = {
      {"@TITLE@", XmlText("Map report: " + input.fileName)},
      {"@CSS@", std::string(ReportStyle())},
      {"@DATA@", json},
      {"@SCRIPT@", std::string(ReportScript())}};
  // One pass over the template, so that no filled text is searched again.
  const std::string_view page = ReportPage();
  std::string out;
  std::size_t from = 0;
  // The loop tries each pair of '@' as a marker. For "x@y@TITLE@", "@y@" is no marker, so
  // `continue` moves on to the next '@', and "@TITLE@" then matches. After a match, the search
  // starts past the closing '@'.
  for (std::size_t at = page.find('@'); at != std::string_view::npos; at = page.find('@', at + 1)) {
    const std::size_t end = page.find('@', at + 1);
    if (end == std::string_view::npos) break;
    const auto fill = fills.find(page.substr(at, end - at + 1));
    if (fill == fills.end()) continue;
    out.append(page.substr(from, at - from));
    out += fill->second;
    from = end + 1;
    at = end;
  }
  // Text after the last marker, including any unpaired '@', is copied unchanged.
  out.append(page.substr(from));
  return out;
}

}  // namespace kohmap
