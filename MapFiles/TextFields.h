// Line and field scanning shared by the text map formats (.cod and .csv).
#ifndef KOHPORT_MAPFILES_TEXTFIELDS_H
#define KOHPORT_MAPFILES_TEXTFIELDS_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kohport {

// Hands out the lines of a text one by one, without their line end (LF or
// CR LF), counting them from 1.
class LineScanner {
 public:
  explicit LineScanner(std::string_view text) : rest(text) {}
  // The next line into `line`; false at the end of the text.
  bool Next(std::string_view& line);
  std::int64_t Number() const { return number; }

 private:
  std::string_view rest;
  std::int64_t number = 0;
  bool done = false;
};

// The fields of `line` separated by runs of the characters in `separators`
// (leading and trailing separators ignored).
std::vector<std::string_view> SplitFields(std::string_view line, std::string_view separators);

// A whole field as a double ("1.5", "-2e-3", "+4", "inf", "nan"), without
// locale; nothing when the field is not entirely one number.
std::optional<double> ParseDouble(std::string_view field);
// A whole field as a non-negative decimal integer; nothing when it is not
// one or exceeds INT64_MAX.
std::optional<std::int64_t> ParseCount(std::string_view field);

// "line N: " + what.
std::string AtLine(std::int64_t line, const std::string& what);
// A field quoted for a message, cut to 40 bytes and with control bytes as '?'.
std::string Quoted(std::string_view field);

}  // namespace kohport

#endif
