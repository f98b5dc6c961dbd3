/*
 * Dispatches among the exchange formats: it guesses a format from a file's first bytes, routes
 * reading and writing to the .npy, CSV and .cod code, and lists what writing a map loses of its
 * grid. Reading strips a UTF-8 byte order mark before text formats and records whether the result
 * is bare and any warnings. Legacy and Network reach NotExchange in both directions and raise a
 * FormatError.
 */
#include "MapFiles/Exchange.h"

#include "MapFiles/CodFormat.h"
#include "MapFiles/CsvFormat.h"
#include "MapFiles/NpyFormat.h"
#include "MapFiles/TextFields.h"

namespace kohport {

namespace {

[[noreturn]] void NotExchange(MapFormat format) {
  throw FormatError(std::string("the ") + MapFormatName(format) +
                    " format is not an exchange format");
}

}  // namespace

std::optional<MapFormat> DetectExchangeFormat(std::string_view head) {
  // The .npy magic is checked on the raw bytes, before any byte order mark is removed.
  if (head.substr(0, 6) == "\x93NUMPY") return MapFormat::Npy;
  if (head.substr(0, 3) == "\xef\xbb\xbf") head.remove_prefix(3);
  LineScanner lines(head);
  std::string_view line;
  // Blank lines and lines whose first field starts with '#' are passed over; the first other line
  // decides, and one matching no format gives nothing.
  while (lines.Next(line)) {
    const std::vector<std::string_view> fields = SplitFields(line, " \t");
    if (fields.empty()) continue;
    const std::string_view start = line.substr(line.find_first_not_of(" \t"));
    // The map CSV's header, quoted or not, or the empty first field of R's
    // write.csv header.
    for (std::string_view csv : {"unit,", "\"unit\",", "\"\","})
      if (start.substr(0, csv.size()) == csv) return MapFormat::Csv;
    if (fields[0][0] == '#') continue;
    // "4 rect 6 6 bubble" qualifies as a count followed by an all lower-case word, while "INPUTS:
    // 4" fails at its first field.
    if (fields.size() >= 2 && ParseCount(fields[0]) &&
        fields[1].find_first_not_of("abcdefghijklmnopqrstuvwxyz") == std::string_view::npos)
      return MapFormat::Cod;
    return std::nullopt;
  }
  return std::nullopt;
}

ExchangeContent ReadExchange(std::string_view bytes, MapFormat format) {
  // A UTF-8 byte order mark, as editors and spreadsheets write one, is no
  // part of a text format.
  if (format != MapFormat::Npy && bytes.substr(0, 3) == "\xef\xbb\xbf") bytes.remove_prefix(3);
  ExchangeContent out;
  out.format = format;
  switch (format) {
    case MapFormat::Npy:
      out.map = ReadNpy(bytes);
      // An array of one dimension of units is a bare (units, inputs) matrix whose grid the caller
      // must supply.
      out.bare = out.map.sizes.size() == 1;
      break;
    case MapFormat::Csv: {
      CsvContent csv = ReadCsvContent(bytes);
      out.map = std::move(csv.map);
      // R codebooks carry no grid, so they are bare too.
      out.bare = out.rCodebook = csv.rCodebook;
      break;
    }
    case MapFormat::Cod: {
      CodContent cod = ReadCod(bytes);
      out.map = std::move(cod.map);
      if (cod.labelledUnits > 0)
        out.warnings.push_back("labels of " + std::to_string(cod.labelledUnits) +
                               " units dropped (a map here holds weights only)");
      break;
    }
    case MapFormat::Legacy:
    case MapFormat::Network:
      NotExchange(format);
  }
  return out;
}

std::string WriteExchange(const MapArray& map, MapFormat format) {
  switch (format) {
    case MapFormat::Npy:
      return WriteNpy(map);
    case MapFormat::Csv:
      return WriteCsv(map);
    case MapFormat::Cod:
      return WriteCod(map);
    case MapFormat::Legacy:
    case MapFormat::Network:
      break;
  }
  NotExchange(format);
}

std::vector<std::string> GridLost(const MapArray& map, MapFormat format) {
  std::vector<std::string> lost;
  const Topology topology = map.topology;
  const std::string grid = std::string("the map's grid (") + TopologyName(topology) + ")";
  // A .cod header keeps the grid's shape, so only a torus is reported; WriteCod refuses maps not
  // of two dimensions.
  if (format == MapFormat::Cod) {
    if (topology.toroidal)
      lost.push_back("the cod format has no place for a torus: " + grid +
                     " is written as planar; import --toroidal gives it back");
    return lost;
  }
  // Any topology other than Topology{} is reported with the import options that restore it; a
  // hexagonal toroidal map written as CSV suggests "import --topology hexagonal --toroidal".
  if (!(topology == Topology{})) {
    std::string restore = "import";
    if (topology.shape == GridShape::Hexagonal) restore += " --topology hexagonal";
    if (topology.toroidal) restore += " --toroidal";
    lost.push_back(std::string("the ") + MapFormatName(format) + " format holds no topology: " +
                   grid + " is lost; " + restore + " gives it back");
  }
  if (format == MapFormat::Npy && map.sizes.size() == 1)
    lost.push_back(
        "a one-dimensional map's .npy is a bare (units, inputs) matrix: import gives it its "
        "grid back with --grid " +
        std::to_string(map.sizes[0]));
  return lost;
}

}  // namespace kohport
