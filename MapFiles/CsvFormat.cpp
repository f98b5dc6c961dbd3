/*
 * Writes a map as CSV, one line per unit with its index, grid coordinates and weights, and reads
 * that back or an R kohonen codebook. ReadCsvContent takes the first non-blank record as the
 * header and takes the R path when its first field is empty; otherwise it counts the coord columns
 * and treats the rest as input names. Each unit line is checked for column count, index and
 * coordinates; the grid sizes come from the largest coordinates and are bounded before the grid is
 * rebuilt and compared with the lines read. PlaceRUnits reorders an R codebook's units once its
 * grid is known.
 */
#include "MapFiles/CsvFormat.h"

#include <algorithm>
#include <vector>

#include "MapFiles/TextFields.h"
#include "common/Numbers.h"

namespace kohport {

namespace {

// Whether `names` are the placeholders w1, ..., wn of a map without names.
bool Placeholders(const std::vector<std::string>& names) {
  // {"w1", "w2"} matches, while {"w2", "w1"} or {"w1", "x"} does not; an empty list matches, but
  // the caller rejects zero inputs before calling.
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] != "w" + std::to_string(i + 1)) return false;
  return true;
}

// The next line that is not blank into `fields`; false at the end.
bool NextRecord(LineScanner& lines, std::vector<std::string>& fields) {
  std::string_view line;
  while (lines.Next(line)) {
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    // SplitCsvLine reports a malformed line as a non-empty message, raised here with that line's
    // number.
    const std::string problem = SplitCsvLine(line, ',', fields);
    if (!problem.empty()) throw FormatError(AtLine(lines.Number(), problem));
    return true;
  }
  return false;
}

void ReadWeights(const std::vector<std::string>& fields, std::size_t first, std::int64_t at,
                 std::vector<double>& weights) {
  for (std::size_t k = first; k < fields.size(); ++k) {
    const std::optional<double> w = ParseDouble(fields[k]);
    if (!w) throw FormatError(AtLine(at, "weight " + Quoted(fields[k]) + " is not a number"));
    weights.push_back(*w);
  }
}

void CheckColumns(const std::vector<std::string>& fields, std::size_t columns, std::int64_t at) {
  if (fields.size() != columns)
    throw FormatError(AtLine(
        at, std::to_string(columns) + " columns expected, found " + std::to_string(fields.size())));
}

// The lines after an R codebook's header: a row name and the weights each.
CsvContent ReadRCodebook(LineScanner& lines, std::vector<std::string> head) {
  CsvContent out;
  out.rCodebook = true;
  MapArray& map = out.map;
  // The header's first field is empty, so the names start at its second; each line's first field,
  // the row name, is only counted as a column and never checked.
  map.names.assign(head.begin() + 1, head.end());
  const std::size_t columns = head.size();
  std::vector<std::string> fields;
  std::int64_t units = 0;
  while (NextRecord(lines, fields)) {
    CheckColumns(fields, columns, lines.Number());
    ReadWeights(fields, 1, lines.Number(), map.weights);
    ++units;
  }
  if (units == 0) throw FormatError("no unit lines after the header");
  // Checked after all lines are read, with INT64_MAX as the file size, so only the limits on unit
  // and weight counts apply.
  CheckDeclaredShape({units}, static_cast<std::int64_t>(columns - 1), INT64_MAX, 1);
  map.sizes = {static_cast<int>(units)};
  map.inputs = static_cast<int>(columns - 1);
  return out;
}

}  // namespace

std::string WriteCsv(const MapArray& map) {
  // A first name that reads as the next coordinate's column would change the
  // grid when read back: such names are not written.
  const std::string nextCoord = "coord" + std::to_string(map.sizes.size());
  // Names are written only when there is one per input and the first cannot be misread; otherwise
  // the placeholders w1, ..., wn go out, which ReadCsvContent turns back into no names. A
  // two-dimensional map's nextCoord is "coord2".
  const bool named = map.names.size() == static_cast<std::size_t>(map.inputs) &&
                     !map.names.empty() && map.names[0] != nextCoord;
  std::string out = "unit";
  for (std::size_t d = 0; d < map.sizes.size(); ++d) out += ",coord" + std::to_string(d);
  for (int i = 0; i < map.inputs; ++i)
    out += "," + (named ? CsvQuoted(map.names[i]) : "w" + std::to_string(i + 1));
  out += '\n';
  char buf[kNumberBufferSize];
  const std::int64_t units = map.Units();
  for (std::int64_t u = 0; u < units; ++u) {
    out += std::to_string(u);
    for (int c : map.Coordinates(u)) out += "," + std::to_string(c);
    for (int i = 0; i < map.inputs; ++i) {
      out += ',';
      out.append(buf, FormatGeneral(buf, map.Weight(u, i), 17));
    }
    out += '\n';
  }
  return out;
}

CsvContent ReadCsvContent(std::string_view text) {
  LineScanner lines(text);
  std::vector<std::string> head;
  // An empty text leaves head empty, which fails the header check below.
  NextRecord(lines, head);
  if (head.size() > 1 && head[0].empty()) {
    for (std::size_t k = 1; k < head.size(); ++k)
      if (head[k].empty())
        throw FormatError(AtLine(lines.Number(),
                                 "column " + std::to_string(k + 1) + " of the header has no name"));
    return ReadRCodebook(lines, std::move(head));
  }
  const bool unit = !head.empty() && head[0] == "unit";
  std::size_t dims = 0;
  while (unit && 1 + dims < head.size() && head[1 + dims] == "coord" + std::to_string(dims)) ++dims;
  std::vector<std::string> names;
  if (unit) names.assign(head.begin() + static_cast<std::ptrdiff_t>(1 + dims), head.end());
  const std::size_t inputs = names.size();
  if (!unit || dims == 0 || inputs == 0 ||
      std::find(names.begin(), names.end(), std::string()) != names.end())
    throw FormatError(
        AtLine(lines.Number(), "header \"unit,coord0,...,coordD-1,w1,...,wn\" expected"));
  if (Placeholders(names)) names.clear();
  const std::size_t columns = 1 + dims + inputs;

  std::vector<std::int64_t> coords;
  std::vector<double> weights;
  std::vector<std::int64_t> maxCoord(dims, 0);
  std::int64_t units = 0;
  std::vector<std::string> fields;
  while (NextRecord(lines, fields)) {
    const std::int64_t at = lines.Number();
    CheckColumns(fields, columns, at);
    const std::optional<std::int64_t> unit = ParseCount(fields[0]);
    // Unit indices must start at 0 and rise by one from line to line.
    if (!unit || *unit != units)
      throw FormatError(
          AtLine(at, "unit " + std::to_string(units) + " expected, found " + Quoted(fields[0])));
    for (std::size_t d = 0; d < dims; ++d) {
      const std::optional<std::int64_t> c = ParseCount(fields[1 + d]);
      // Keeping each coordinate below kMaxCount lets the +1 that turns it into a size not
      // overflow.
      if (!c || *c >= kMaxCount)
        throw FormatError(AtLine(at, "coordinate " + Quoted(fields[1 + d]) + " is not a count"));
      maxCoord[d] = std::max(maxCoord[d], *c);
      coords.push_back(*c);
    }
    ReadWeights(fields, 1 + dims, at, weights);
    ++units;
  }
  if (units == 0) throw FormatError("no unit lines after the header");
  std::vector<std::int64_t> sizes(dims);
  for (std::size_t d = 0; d < dims; ++d) sizes[d] = maxCoord[d] + 1;
  // The derived sizes and input count pass CheckDeclaredShape before Units() multiplies them.
  CheckDeclaredShape(sizes, static_cast<std::int64_t>(inputs), INT64_MAX, 1);
  CsvContent out;
  MapArray& map = out.map;
  map.sizes.assign(sizes.begin(), sizes.end());
  map.inputs = static_cast<int>(inputs);
  map.names = std::move(names);
  if (map.Units() != units)
    throw FormatError("the coordinates span a grid of " + std::to_string(map.Units()) +
                      " units, the file holds " + std::to_string(units));
  // Each unit's stated coordinates must equal Coordinates(u), last coordinate fastest: on sizes
  // {2, 3}, unit 4 must be at (1, 1).
  for (std::int64_t u = 0; u < units; ++u) {
    const std::vector<int> expected = map.Coordinates(u);
    for (std::size_t d = 0; d < dims; ++d)
      if (coords[u * dims + d] != expected[d])
        throw FormatError("unit " + std::to_string(u) +
                          " is not at its grid place in row-major "
                          "order");
  }
  map.weights = std::move(weights);
  return out;
}

MapArray ReadCsv(std::string_view text) {
  return ReadCsvContent(text).map;
}

void PlaceRUnits(MapArray& map) {
  // R's order already matches on a rectangular grid, and maps not of two dimensions are left as
  // they are, so only hexagonal two-dimensional maps are rearranged.
  if (map.topology.shape != GridShape::Hexagonal || map.sizes.size() != 2) return;
  const std::int64_t rows = map.sizes[0], row = map.sizes[1];
  const std::size_t n = static_cast<std::size_t>(map.inputs);
  std::vector<double> placed(map.weights.size());
  // Each row is mirrored: on sizes {2, 3}, R's unit 0 goes to slot 2 and R's unit 3 to slot 5,
  // while the middle units 1 and 4 stay put.
  for (std::int64_t j = 0; j < rows; ++j)
    for (std::int64_t i = 0; i < row; ++i)
      std::copy_n(map.weights.begin() + static_cast<std::ptrdiff_t>((j * row + i) * n), n,
                  placed.begin() + static_cast<std::ptrdiff_t>((j * row + row - 1 - i) * n));
  map.weights = std::move(placed);
}

}  // namespace kohport
