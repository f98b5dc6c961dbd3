/*
 * Writes and reads SOM_PAK codebook text for two-dimensional maps: a MapArray becomes a header
 * line and one line of weights per unit, and back. ReadCod finds the header past blank and '#'
 * lines, validates its five fields, and checks the declared shape against the text length before
 * reserving any weights. It then reads the unit lines in order, counting and dropping trailing
 * labels, and requires exactly xdim * ydim of them. Every failure is a FormatError, prefixed with
 * its line number where there is one.
 */
#include "MapFiles/CodFormat.h"

#include <string>
#include <vector>

#include "MapFiles/TextFields.h"
#include "common/Numbers.h"

namespace kohport {

namespace {

constexpr std::string_view kBlanks = " \t\v\f\r";

// A line is skipped when it is empty, holds only blanks, or its first non-blank byte is '#'; the
// header search and the unit loop both use this.
bool IsSkipped(std::string_view line) {
  const std::size_t first = line.find_first_not_of(kBlanks);
  return first == std::string_view::npos || line[first] == '#';
}

}  // namespace

std::string WriteCod(const MapArray& map) {
  if (map.sizes.size() != 2)
    throw FormatError("the cod format holds two-dimensional maps only; this map has " +
                      std::to_string(map.sizes.size()) + " dimensions");
  const bool hexagonal = map.topology.shape == GridShape::Hexagonal;
  // sizes[1] goes in the xdim slot and sizes[0] in ydim, so a rectangular map of sizes {3, 5} with
  // 4 inputs writes the header "4 rect 5 3 bubble".
  std::string out = std::to_string(map.inputs) + (hexagonal ? " hexa " : " rect ") +
                    std::to_string(map.sizes[1]) + " " + std::to_string(map.sizes[0]) + " bubble\n";
  char buf[kNumberBufferSize];
  const std::int64_t units = map.Units();
  for (std::int64_t u = 0; u < units; ++u) {
    for (int i = 0; i < map.inputs; ++i) {
      if (i > 0) out += ' ';
      // The value FormatGeneral returns is used as the number of characters of buf to append.
      out.append(buf, FormatGeneral(buf, map.Weight(u, i), 17));
    }
    out += '\n';
  }
  return out;
}

CodContent ReadCod(std::string_view text) {
  LineScanner lines(text);
  std::string_view line;
  bool header = false;
  while (lines.Next(line)) {
    if (!IsSkipped(line)) {
      header = true;
      break;
    }
  }
  if (!header) throw FormatError("no header line \"dim topology xdim ydim neighbourhood\"");
  const std::int64_t headerLine = lines.Number();
  const std::vector<std::string_view> head = SplitFields(line, kBlanks);
  if (head.size() < 5)
    throw FormatError(AtLine(headerLine,
                             "the header needs five fields \"dim topology xdim ydim "
                             "neighbourhood\", found " +
                                 std::to_string(head.size())));
  // All three counts are parsed first but reported in field order: dim, topology, xdim, ydim.
  // Values that parse but are below 1 are left to CheckDeclaredShape.
  const std::optional<std::int64_t> dim = ParseCount(head[0]);
  const std::optional<std::int64_t> xdim = ParseCount(head[2]);
  const std::optional<std::int64_t> ydim = ParseCount(head[3]);
  if (!dim) throw FormatError(AtLine(headerLine, "dim " + Quoted(head[0]) + " is not a count"));
  if (head[1] != "rect" && head[1] != "hexa")
    throw FormatError(AtLine(
        headerLine, "unknown topology " + Quoted(head[1]) + ", \"rect\" or \"hexa\" expected"));
  if (!xdim) throw FormatError(AtLine(headerLine, "xdim " + Quoted(head[2]) + " is not a count"));
  if (!ydim) throw FormatError(AtLine(headerLine, "ydim " + Quoted(head[3]) + " is not a count"));
  if (head.size() > 5)
    throw FormatError(AtLine(headerLine, "unexpected " + Quoted(head[5]) + " after the header"));
  // A unit line holds dim numbers and dim - 1 separators: two bytes a weight.
  try {
    // The +1 allows for a last unit line with no line end: with dim 3, "1 2 3" is 5 bytes, and 5 +
    // 1 covers 3 weights at 2 bytes each. A failure is rethrown with the header's line number.
    CheckDeclaredShape({*ydim, *xdim}, *dim, static_cast<std::int64_t>(text.size()) + 1, 2);
  } catch (const FormatError& e) {
    throw FormatError(AtLine(headerLine, e.what()));
  }

  CodContent out;
  out.neighbourhood = std::string(head[4]);
  out.map.sizes = {static_cast<int>(*ydim), static_cast<int>(*xdim)};
  out.map.inputs = static_cast<int>(*dim);
  if (head[1] == "hexa") out.map.topology.shape = GridShape::Hexagonal;
  const std::int64_t units = out.map.Units();
  out.map.weights.reserve(static_cast<std::size_t>(units * out.map.inputs));
  std::int64_t found = 0;
  while (lines.Next(line)) {
    if (IsSkipped(line)) continue;
    const std::int64_t at = lines.Number();
    // A unit line beyond xdim * ydim is rejected as soon as it is seen.
    if (found == units)
      throw FormatError(AtLine(at, "more unit lines than xdim x ydim = " + std::to_string(units)));
    const std::vector<std::string_view> fields = SplitFields(line, kBlanks);
    // Only the first dim fields are read as weights; a non-number among them reports how many came
    // before it, e.g. "1 2 a" with dim 3 reports 2 found before "a".
    for (std::size_t k = 0; k < fields.size() && k < static_cast<std::size_t>(*dim); ++k) {
      if (fields[k] == "x")
        throw FormatError(AtLine(at, "weight " + std::to_string(k + 1) +
                                         " is missing ('x'); a map here has no missing weights"));
      const std::optional<double> w = ParseDouble(fields[k]);
      if (!w) {
        throw FormatError(AtLine(at, std::to_string(*dim) + " weights expected, found " +
                                         std::to_string(k) + " before " + Quoted(fields[k])));
      }
      out.map.weights.push_back(*w);
    }
    if (fields.size() < static_cast<std::size_t>(*dim))
      throw FormatError(AtLine(
          at, std::to_string(*dim) + " weights expected, found " + std::to_string(fields.size())));
    // A further field that parses as a number means too many weights; anything else starts a
    // label, counted in labelledUnits and discarded.
    if (fields.size() > static_cast<std::size_t>(*dim)) {
      if (ParseDouble(fields[*dim]))
        throw FormatError(AtLine(at, std::to_string(*dim) + " weights expected, found more"));
      ++out.labelledUnits;
    }
    ++found;
  }
  if (found != units)
    throw FormatError("the header declares xdim x ydim = " + std::to_string(units) +
                      " units, the file holds " + std::to_string(found));
  return out;
}

}  // namespace kohport
