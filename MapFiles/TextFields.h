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

// Comma-separated values with quotes, as RFC 4180 has them: a field that
// starts with '"' runs to the next lone '"', and inside it a separator is
// part of the field and "" stands for one '"'. A quoted field must close on
// its line: a line break inside quotes is refused, as is a quote that never
// closes, text between a closing quote and the next separator, and a quote
// inside a field that does not start with one.

// Reads the quoted field whose opening quote is at line[open], appending its
// content to `out`. Returns the position just past the closing quote, or
// npos when the line ends inside the quotes.
std::size_t ReadQuotedField(std::string_view line, std::size_t open, std::string& out);

// Splits one line of comma-separated values into `fields` (every separator
// separates: "a,,b" has an empty middle field, "" gives one empty field).
// Returns an empty string, or what is wrong with the line as one phrase
// ("a quoted field does not close on its line"); `fields` then holds the
// fields read so far.
std::string SplitCsvLine(std::string_view line, char separator, std::vector<std::string>& fields);

// `field` quoted for a CSV file when it must be (a separator, a quote, a
// line break, or blanks at either end): "a, b" -> "\"a, b\"".
std::string CsvQuoted(std::string_view field, char separator = ',');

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
