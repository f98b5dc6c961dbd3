#include "MapFiles/TextFields.h"

#include <charconv>
#include <cmath>

namespace kohport {

bool LineScanner::Next(std::string_view& line) {
  if (done) return false;
  const std::size_t end = rest.find('\n');
  if (end == std::string_view::npos) {
    done = true;
    if (rest.empty()) return false;
    line = rest;
    rest = {};
  } else {
    line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
  }
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  ++number;
  return true;
}

std::vector<std::string_view> SplitFields(std::string_view line, std::string_view separators) {
  std::vector<std::string_view> fields;
  std::size_t pos = 0;
  while (true) {
    pos = line.find_first_not_of(separators, pos);
    if (pos == std::string_view::npos) break;
    std::size_t end = line.find_first_of(separators, pos);
    if (end == std::string_view::npos) end = line.size();
    fields.push_back(line.substr(pos, end - pos));
    pos = end;
  }
  return fields;
}

std::optional<double> ParseDouble(std::string_view field) {
  if (field.size() > 1 && field[0] == '+' && field[1] != '-') field.remove_prefix(1);
  if (field.empty()) return std::nullopt;
  double value = 0.0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  // Out of range: from_chars leaves the value alone; a number too large is
  // still a number (infinite), one too small is 0.
  if (ec == std::errc::result_out_of_range && end == field.data() + field.size()) {
    const std::size_t e = field.find_first_of("eE");
    const bool negativeExponent =
        e != std::string_view::npos && e + 1 < field.size() && field[e + 1] == '-';
    const bool negative = field[0] == '-';
    if (negativeExponent) return negative ? -0.0 : 0.0;
    return negative ? -HUGE_VAL : HUGE_VAL;
  }
  if (ec != std::errc() || end != field.data() + field.size()) return std::nullopt;
  return value;
}

std::optional<std::int64_t> ParseCount(std::string_view field) {
  std::int64_t value = 0;
  if (field.empty() || field[0] < '0' || field[0] > '9') return std::nullopt;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (ec != std::errc() || end != field.data() + field.size()) return std::nullopt;
  return value;
}

std::string AtLine(std::int64_t line, const std::string& what) {
  return "line " + std::to_string(line) + ": " + what;
}

std::string Quoted(std::string_view field) {
  std::string out = "'";
  const std::size_t n = field.size() < 40 ? field.size() : 40;
  for (std::size_t k = 0; k < n; ++k) {
    const unsigned char c = static_cast<unsigned char>(field[k]);
    out += (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
  }
  if (field.size() > 40) out += "...";
  return out + "'";
}

}  // namespace kohport
