/*
 * Splits text into lines and fields and turns fields into numbers and message fragments for the
 * text map readers. LineScanner consumes its view from the front. SplitCsvLine hands each field
 * that opens with a quote to ReadQuotedField and copies other fields as they stand. ParseDouble
 * and ParseCount accept a field only when the scanner stops exactly at its end. AtLine and Quoted
 * build the pieces of error messages.
 */
#include "MapFiles/TextFields.h"

#include "common/Numbers.h"

namespace kohport {

// A text ending in '\n' gives no extra empty line: "a\nb\n" yields "a" and "b", then the empty
// rest sets done and returns false. "a\n\nb" yields "a", "" and "b". Number counts only the lines
// returned.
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
  // Only one trailing CR is stripped, so "x\r\r" becomes "x\r".
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  ++number;
  return true;
}

// Each pass skips a run of separators and then takes the run up to the next one: "  a  b " split
// on " " gives "a" and "b", and a blank line gives no fields.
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

// For "a""b",x with open 0, "a" is appended and the doubled quote at 2 and 3 adds one '"'. Then
// "b" is appended, and 6, the position of the ',', is returned.
std::size_t ReadQuotedField(std::string_view line, std::size_t open, std::string& out) {
  std::size_t pos = open + 1;
  while (true) {
    const std::size_t quote = line.find('"', pos);
    if (quote == std::string_view::npos) return std::string_view::npos;
    out.append(line.substr(pos, quote - pos));
    if (quote + 1 < line.size() && line[quote + 1] == '"') {
      out += '"';
      pos = quote + 2;
    } else {
      return quote + 1;
    }
  }
}

// A field is added before each one is read, so "a," gives "a" and "", and error messages number
// fields from 1 through fields.size().
std::string SplitCsvLine(std::string_view line, char separator, std::vector<std::string>& fields) {
  fields.clear();
  std::size_t pos = 0;
  while (true) {
    fields.emplace_back();
    std::string& field = fields.back();
    if (pos < line.size() && line[pos] == '"') {
      pos = ReadQuotedField(line, pos, field);
      if (pos == std::string_view::npos)
        return "field " + std::to_string(fields.size()) +
               ": a quoted field does not close on its line";
      if (pos < line.size() && line[pos] != separator)
        return "field " + std::to_string(fields.size()) + ": text after the closing quote";
    } else {
      std::size_t end = line.find(separator, pos);
      if (end == std::string_view::npos) end = line.size();
      field.assign(line.substr(pos, end - pos));
      if (field.find('"') != std::string::npos)
        return "field " + std::to_string(fields.size()) +
               ": a quote inside a field that does not start with one";
      pos = end;
    }
    // The line is finished only when a field ends at its end; otherwise pos steps over one
    // separator and the loop reads the next field, which may be empty.
    if (pos >= line.size()) return {};
    ++pos;  // the separator
  }
}

// Quoting doubles every '"': say "hi" becomes "say ""hi""" inside outer quotes.
std::string CsvQuoted(std::string_view field, char separator) {
  const bool plain =
      field.find_first_of(std::string{separator, '"', '\n', '\r'}) == std::string_view::npos &&
      (field.empty() || (field.front() != ' ' && field.back() != ' '));
  if (plain) return std::string(field);
  std::string out = "\"";
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

std::optional<double> ParseDouble(std::string_view field) {
  // One sign at most: "+-1" is no number.
  if (field.size() > 1 && field[0] == '+' && field[1] == '-') return std::nullopt;
  double value = 0.0;
  const char* last = field.data() + field.size();
  // A status other than kOk, or text left after the number, rejects the whole field.
  const ScanResult r = ScanRealText(field.data(), last, kFieldSyntax, value);
  if (r.status != ScanStatus::kOk || r.end != last) return std::nullopt;
  return value;
}

std::optional<std::int64_t> ParseCount(std::string_view field) {
  // Digits alone: no sign, no blanks.
  if (field.empty() || field[0] < '0' || field[0] > '9') return std::nullopt;
  static_assert(sizeof(long) >= sizeof(std::int64_t), "a count is read as a long");
  long value = 0;
  const char* last = field.data() + field.size();
  const ScanResult r = ScanIntegerText(field.data(), last, kFieldSyntax, value);
  if (r.status != ScanStatus::kOk || r.end != last) return std::nullopt;
  return std::int64_t{value};
}

std::string AtLine(std::int64_t line, const std::string& what) {
  return "line " + std::to_string(line) + ": " + what;
}

std::string Quoted(std::string_view field) {
  std::string out = "'";
  // The cut counts bytes, and "..." is added only when bytes were dropped. Bytes from 0x80 up pass
  // through unchanged.
  const std::size_t n = field.size() < 40 ? field.size() : 40;
  for (std::size_t k = 0; k < n; ++k) {
    const unsigned char c = static_cast<unsigned char>(field[k]);
    out += (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
  }
  if (field.size() > 40) out += "...";
  return out + "'";
}

}  // namespace kohport
