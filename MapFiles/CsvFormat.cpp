#include "MapFiles/CsvFormat.h"

#include <algorithm>
#include <vector>

#include "MapFiles/TextFields.h"
#include "common/Numbers.h"

namespace kohport {

std::string WriteCsv(const MapArray& map) {
  std::string out = "unit";
  for (std::size_t d = 0; d < map.sizes.size(); ++d) out += ",coord" + std::to_string(d);
  for (int i = 0; i < map.inputs; ++i) out += ",w" + std::to_string(i + 1);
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

MapArray ReadCsv(std::string_view text) {
  LineScanner lines(text);
  std::string_view line;
  while (lines.Next(line) && line.find_first_not_of(" \t") == std::string_view::npos) {
  }
  const std::vector<std::string_view> head = SplitFields(line, ",");
  std::size_t dims = 0;
  std::size_t inputs = 0;
  bool good = !head.empty() && head[0] == "unit";
  for (std::size_t k = 1; good && k < head.size(); ++k) {
    const std::string coord = "coord" + std::to_string(dims);
    const std::string weight = "w" + std::to_string(inputs + 1);
    if (inputs == 0 && head[k] == coord) {
      ++dims;
    } else if (head[k] == weight) {
      ++inputs;
    } else {
      good = false;
    }
  }
  if (!good || dims == 0 || inputs == 0)
    throw FormatError(
        AtLine(lines.Number(), "header \"unit,coord0,...,coordD-1,w1,...,wn\" expected"));
  const std::size_t columns = 1 + dims + inputs;

  std::vector<std::int64_t> coords;
  std::vector<double> weights;
  std::vector<std::int64_t> maxCoord(dims, 0);
  std::int64_t units = 0;
  while (lines.Next(line)) {
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    const std::int64_t at = lines.Number();
    const std::vector<std::string_view> fields = SplitFields(line, ",");
    if (fields.size() != columns)
      throw FormatError(AtLine(at, std::to_string(columns) + " columns expected, found " +
                                       std::to_string(fields.size())));
    const std::optional<std::int64_t> unit = ParseCount(fields[0]);
    if (!unit || *unit != units)
      throw FormatError(
          AtLine(at, "unit " + std::to_string(units) + " expected, found " + Quoted(fields[0])));
    for (std::size_t d = 0; d < dims; ++d) {
      const std::optional<std::int64_t> c = ParseCount(fields[1 + d]);
      if (!c || *c >= kMaxCount)
        throw FormatError(AtLine(at, "coordinate " + Quoted(fields[1 + d]) + " is not a count"));
      maxCoord[d] = std::max(maxCoord[d], *c);
      coords.push_back(*c);
    }
    for (std::size_t i = 0; i < inputs; ++i) {
      const std::optional<double> w = ParseDouble(fields[1 + dims + i]);
      if (!w)
        throw FormatError(
            AtLine(at, "weight " + Quoted(fields[1 + dims + i]) + " is not a number"));
      weights.push_back(*w);
    }
    ++units;
  }
  if (units == 0) throw FormatError("no unit lines after the header");
  std::vector<std::int64_t> sizes(dims);
  for (std::size_t d = 0; d < dims; ++d) sizes[d] = maxCoord[d] + 1;
  CheckDeclaredShape(sizes, static_cast<std::int64_t>(inputs), INT64_MAX, 1);
  MapArray map;
  map.sizes.assign(sizes.begin(), sizes.end());
  map.inputs = static_cast<int>(inputs);
  if (map.Units() != units)
    throw FormatError("the coordinates span a grid of " + std::to_string(map.Units()) +
                      " units, the file holds " + std::to_string(units));
  for (std::int64_t u = 0; u < units; ++u) {
    const std::vector<int> expected = map.Coordinates(u);
    for (std::size_t d = 0; d < dims; ++d)
      if (coords[u * dims + d] != expected[d])
        throw FormatError("unit " + std::to_string(u) +
                          " is not at its grid place in row-major "
                          "order");
  }
  map.weights = std::move(weights);
  return map;
}

}  // namespace kohport
