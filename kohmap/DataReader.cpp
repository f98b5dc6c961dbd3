#include "kohmap/DataReader.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <string>
#include <system_error>

#include "MapFiles/TextFields.h"
#include "common/Numbers.h"
#include "kohmap/CommandSupport.h"

namespace kohmap {

namespace {

// The longest line read; a longer one is refused rather than held.
constexpr std::size_t kMaxLineBytes = std::size_t{1} << 24;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// A short, printable quotation of a text for messages.
std::string Quote(std::string_view s) {
  std::string out = "'";
  for (std::size_t i = 0; i < s.size() && i < 40; ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    out += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
  }
  if (s.size() > 40) out += "...";
  return out + "'";
}

enum class NumberStatus { Ok, NotANumber, NotFinite };

NumberStatus ParseValue(std::string_view s, double& value) {
  // One sign at most, as the .cod reader has it: "+-1" is no number.
  if (s.size() > 1 && (s[0] == '+' || s[0] == '-') && (s[1] == '+' || s[1] == '-'))
    return NumberStatus::NotANumber;
  const char* last = s.data() + s.size();
  const kohport::ScanResult r = kohport::ScanRealText(s.data(), last, kohport::kFieldSyntax, value);
  if (r.status != kohport::ScanStatus::kOk || r.end != last) return NumberStatus::NotANumber;
  // Too small is zero (or a subnormal); too large, infinite or NaN is refused.
  return std::isfinite(value) ? NumberStatus::Ok : NumberStatus::NotFinite;
}

// Whether `field` begins as a number does, one sign allowed: a digit, a
// point and a digit, "nan" or "inf" ("1e400", "0x10" and "nan" do; "x1" and
// "sepal.length" do not). A line of which no field does may be a header.
bool BeginsAsNumber(std::string_view field) {
  if (!field.empty() && (field.front() == '+' || field.front() == '-')) field.remove_prefix(1);
  // A "-" after the sign still begins a number, as it always has; a "+" does not.
  if (!field.empty() && field.front() == '+') return false;
  // Whatever starts as a number counts, "1e" included.
  constexpr kohport::NumberSyntax kStart{false, false, true, true, true};
  double ignored;
  return kohport::ScanRealText(field.data(), field.data() + field.size(), kStart, ignored).status !=
         kohport::ScanStatus::kNotANumber;
}

// Splits a line into its values: runs of blanks separate, and so does one
// comma with blanks around it. A value that starts with '"' is quoted (RFC
// 4180): it runs to the next lone '"', blanks and commas inside are part of
// it, "" inside stands for '"', and the quotes are no part of the value
// (unquoted values that need a copy are kept in `store`). Returns what is
// wrong with the quotes, if anything; otherwise `fields` holds every value
// that is not empty and `empty` the 1-based position of the first empty one
// (two commas, a comma at either end, or ""), 0 when there is none.
std::string SplitFields(std::string_view line, std::vector<std::string_view>& fields, int& empty,
                        std::deque<std::string>& store) {
  fields.clear();
  store.clear();
  empty = 0;
  std::size_t i = 0;
  bool commaPending = false;  // a comma seen since the last value
  bool any = false;
  auto value = [&]() { return "value " + std::to_string(fields.size() + 1) + ": "; };
  while (i < line.size()) {
    const char c = line[i];
    if (IsBlank(c)) {
      ++i;
    } else if (c == ',') {
      if ((commaPending || !any) && empty == 0) empty = static_cast<int>(fields.size()) + 1;
      commaPending = true;
      ++i;
    } else if (c == '"') {
      std::string& text = store.emplace_back();
      const std::size_t end = kohport::ReadQuotedField(line, i, text);
      if (end == std::string_view::npos)
        return value() + "a quoted value does not close on its line";
      if (end < line.size() && !IsBlank(line[end]) && line[end] != ',')
        return value() + "text after the closing quote";
      if (text.empty()) {
        if (empty == 0) empty = static_cast<int>(fields.size()) + 1;
      } else if (end - i - 2 == text.size()) {
        fields.push_back(line.substr(i + 1, text.size()));  // no "" inside: no copy
      } else {
        fields.push_back(text);
      }
      i = end;
      commaPending = false;
      any = true;
    } else {
      const std::size_t start = i;
      while (i < line.size() && !IsBlank(line[i]) && line[i] != ',') {
        if (line[i] == '"') return value() + "a quote inside a value that does not start with one";
        ++i;
      }
      fields.push_back(line.substr(start, i - start));
      commaPending = false;
      any = true;
    }
  }
  if (commaPending && empty == 0) empty = static_cast<int>(fields.size()) + 1;
  return {};
}

}  // namespace

// The lines of a file (or of a text in memory), one at a time, without the
// line end. Reads in large pieces; a line stays valid until the next call.
class DataReader::LineSource {
 public:
  LineSource(const std::string& path, const char* what) : name(path) {
    if (path == "-") {
      file = stdin;
    } else {
      file = std::fopen(path.c_str(), "rb");
      if (file == nullptr)
        throw CommandError(std::string("cannot open ") + what + " file " + path + ": " +
                           std::strerror(errno));
      owned = true;
      struct stat st;
      if (fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode)) size = st.st_size;
    }
  }
  explicit LineSource(std::string_view text) : memory(text), inMemory(true) {}
  ~LineSource() {
    if (owned) std::fclose(file);
  }

  // The next line, or false at the end; a UTF-8 byte order mark before the
  // first line is not part of it. Throws DataError for an overlong line.
  bool Next(std::string_view& line, const char* tag) {
    if (!Line(line, tag)) return false;
    if (number == 1 && line.substr(0, 3) == "\xef\xbb\xbf") line.remove_prefix(3);
    return true;
  }

  long long Number() const noexcept { return number; }
  long long BytesRead() const noexcept { return bytes; }
  long long Size() const noexcept { return size; }

 private:
  bool Line(std::string_view& line, const char* tag) {
    for (;;) {
      const std::size_t nl = buffer.find('\n', scan);
      if (nl != std::string::npos) {
        line = std::string_view(buffer).substr(start, nl - start);
        start = nl + 1;
        scan = start;
        ++number;
        return true;
      }
      scan = buffer.size();
      if (scan - start > kMaxLineBytes)
        throw DataError(std::string(tag) + " line " + std::to_string(number + 1) +
                        ": line longer than " + std::to_string(kMaxLineBytes) + " bytes");
      if (eof) {
        if (start == buffer.size()) return false;
        line = std::string_view(buffer).substr(start);
        start = scan = buffer.size();
        ++number;
        return true;
      }
      Fill();
    }
  }

  void Fill() {
    buffer.erase(0, start);
    scan -= start;
    start = 0;
    if (inMemory) {
      buffer.append(memory);
      bytes += static_cast<long long>(memory.size());
      eof = true;
      return;
    }
    char piece[1 << 16];
    const std::size_t got = std::fread(piece, 1, sizeof piece, file);
    if (got == 0) {
      if (std::ferror(file))
        throw CommandError("cannot read " + (name == "-" ? std::string("standard input") : name) +
                           ": " + std::strerror(errno));
      eof = true;
    }
    buffer.append(piece, got);
    bytes += static_cast<long long>(got);
  }

  std::string name;
  std::FILE* file = nullptr;
  bool owned = false;
  std::string_view memory;
  bool inMemory = false;
  std::string buffer;
  std::size_t start = 0;  // the first byte of the next line
  std::size_t scan = 0;   // bytes before this hold no line end
  bool eof = false;
  long long number = 0;
  long long bytes = 0;
  long long size = -1;
};

std::vector<int> ParseColumnList(std::string_view text) {
  std::vector<int> columns;
  auto fail = [&]() -> std::vector<int> {
    throw CommandError("--columns: expected a list such as 1-4,7 of columns from 1, not " +
                       Quote(text));
  };
  auto number = [&](std::string_view s) {
    int v = 0;
    const char* last = s.data() + s.size();
    if (s.empty() || s[0] < '0' || s[0] > '9') fail();  // digits alone
    const kohport::ScanResult r =
        kohport::ScanIntegerText(s.data(), last, kohport::kFieldSyntax, v);
    if (r.status != kohport::ScanStatus::kOk || r.end != last || v < 1) fail();
    return v;
  };
  std::size_t pos = 0;
  if (text.empty()) fail();
  while (pos <= text.size()) {
    std::size_t comma = text.find(',', pos);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view item = Trim(text.substr(pos, comma - pos));
    const std::size_t dash = item.find('-');
    if (dash == std::string_view::npos) {
      columns.push_back(number(item));
    } else {
      const int from = number(Trim(item.substr(0, dash)));
      const int to = number(Trim(item.substr(dash + 1)));
      if (to < from || to - from > 1000000) fail();
      for (int c = from; c <= to; ++c) columns.push_back(c);
    }
    if (columns.size() > 1000000) fail();
    pos = comma + 1;
  }
  return columns;
}

DataReader::DataReader(const DataSource& source_, int inputs_)
    : source(source_),
      inputs(inputs_),
      hasLabels(source_.labelColumn > 0 || !source_.labelsPath.empty()) {
  CheckSpec();
  data = std::make_unique<LineSource>(source.path, "data");
  totalBytes = data->Size();
  if (!source.labelsPath.empty()) {
    if (source.labelsPath == "-" && source.path == "-")
      throw CommandError("data and labels cannot both come from standard input");
    labelFile = std::make_unique<LineSource>(source.labelsPath, "labels");
  }
}

DataReader::DataReader(const DataSource& source_, int inputs_, std::string_view text)
    : source(source_), inputs(inputs_), hasLabels(source_.labelColumn > 0) {
  source.labelsPath.clear();
  CheckSpec();
  data = std::make_unique<LineSource>(text);
}

void DataReader::CheckSpec() const {
  if (source.labelColumn > 0 && !source.labelsPath.empty())
    throw CommandError("--label-column and --labels cannot be used together");
  if (!source.columns.empty() && static_cast<int>(source.columns.size()) != inputs)
    throw CommandError("--columns picks " + std::to_string(source.columns.size()) +
                       " columns, the map has " + std::to_string(inputs) + " inputs");
  for (int c : source.columns)
    if (c == source.labelColumn)
      throw CommandError("--columns and --label-column both use column " + std::to_string(c));
}

DataReader::~DataReader() = default;

long long DataReader::BytesRead() const noexcept {
  return data ? data->BytesRead() : 0;
}

void DataReader::Fail(long long line, const std::string& what) const {
  throw DataError("DATA line " + std::to_string(line) + ": " + what);
}

std::string DataReader::NextLabel(long long dataLine) {
  std::string_view line;
  while (labelFile->Next(line, "LABELS")) {
    const std::string_view label = Trim(line);
    if (label.empty()) continue;
    if (label.front() != '"') return std::string(label);
    // A label in quotes (RFC 4180) loses them.
    std::string text;
    const std::size_t end = kohport::ReadQuotedField(label, 0, text);
    if (end != label.size())
      throw DataError("LABELS line " + std::to_string(labelFile->Number()) + ": " +
                      (end == std::string_view::npos ? "a quoted label does not close on its line"
                                                     : "text after the closing quote"));
    return text;
  }
  Fail(dataLine,
       "no label left in " + source.labelsPath + " for row " + std::to_string(rowsRead + 1));
}

bool DataReader::ParseLine(std::string_view line, long long lineNumber, DataBlock& block) {
  const std::string_view content = Trim(line);
  if (content.empty() || content.front() == '#') return false;
  int empty = 0;
  const std::string quotes = SplitFields(content, fields, empty, unquoted);
  if (!quotes.empty()) Fail(lineNumber, quotes);
  const bool complete = empty == 0;
  if (firstLine) {
    firstLine = false;
    // Only a line that holds no number is a header: any other first line is
    // data, refused as any later row would be.
    bool number = false;
    for (std::size_t f = 0; f < fields.size() && !number; ++f)
      number = static_cast<int>(f) != source.labelColumn - 1 && BeginsAsNumber(fields[f]);
    if (!number) {
      if (complete) header.assign(fields.begin(), fields.end());
      return false;
    }
  }
  if (!complete) Fail(lineNumber, "value " + std::to_string(empty) + " is empty");
  const int count = static_cast<int>(fields.size());

  // Which fields are inputs.
  auto inputField = [&](int k) -> int {  // the field index of input k, or -1
    if (!source.columns.empty()) return source.columns[static_cast<std::size_t>(k)] - 1;
    int field = k;
    if (source.labelColumn > 0 && field >= source.labelColumn - 1) ++field;
    return field;
  };
  const std::size_t base = block.values.size();
  block.values.resize(base + static_cast<std::size_t>(inputs));
  bool numeric = true;
  std::string problem;
  for (int k = 0; k < inputs && numeric; ++k) {
    const int f = inputField(k);
    if (f >= count) break;  // counted below
    const NumberStatus status = ParseValue(fields[static_cast<std::size_t>(f)],
                                           block.values[base + static_cast<std::size_t>(k)]);
    if (status != NumberStatus::Ok) {
      numeric = false;
      problem =
          "value " + std::to_string(f + 1) + " " +
          (status == NumberStatus::NotFinite ? "is not a finite number: " : "is not a number: ") +
          Quote(fields[static_cast<std::size_t>(f)]);
    }
  }
  if (rowWidth < 0) rowWidth = count;
  if (count != rowWidth)
    Fail(lineNumber, std::to_string(count) + " values, expected " + std::to_string(rowWidth) +
                         " as in the first row");
  const int expected = inputs + (source.labelColumn > 0 ? 1 : 0);
  if (source.columns.empty() && count != expected)
    Fail(lineNumber, std::to_string(count) + " values, expected " + std::to_string(expected) +
                         (source.labelColumn > 0 ? " (the map's inputs and the label)"
                                                 : " (the map's inputs)"));
  for (int k = 0; k < inputs; ++k)
    if (inputField(k) >= count)
      Fail(lineNumber, "no column " + std::to_string(inputField(k) + 1) + ", the row has " +
                           std::to_string(count) + " values");
  if (source.labelColumn > count)
    Fail(lineNumber, "no label column " + std::to_string(source.labelColumn) + ", the row has " +
                         std::to_string(count) + " values");
  if (!numeric) Fail(lineNumber, problem);
  if (source.labelColumn > 0)
    block.labels.emplace_back(fields[static_cast<std::size_t>(source.labelColumn - 1)]);
  else if (labelFile)
    block.labels.push_back(NextLabel(lineNumber));
  return true;
}

std::vector<std::string> DataReader::InputNames() const {
  if (header.empty() || static_cast<int>(header.size()) != rowWidth) return {};
  std::vector<std::string> names;
  for (int k = 0; k < inputs; ++k) {
    int field = k;
    if (!source.columns.empty())
      field = source.columns[static_cast<std::size_t>(k)] - 1;
    else if (source.labelColumn > 0 && field >= source.labelColumn - 1)
      ++field;
    names.push_back(header[static_cast<std::size_t>(field)]);
  }
  return names;
}

bool DataReader::Next(DataBlock& block, int maxRows) {
  block.firstRow = rowsRead + 1;
  block.rows = 0;
  block.width = inputs;
  block.values.clear();
  block.labels.clear();
  std::string_view line;
  while (block.rows < maxRows && data->Next(line, "DATA")) {
    if (ParseLine(line, data->Number(), block)) {
      ++block.rows;
      ++rowsRead;
    }
  }
  if (block.rows == 0 && labelFile) {
    std::string_view extra;
    while (labelFile->Next(extra, "LABELS")) {
      if (!Trim(extra).empty())
        throw DataError("LABELS line " + std::to_string(labelFile->Number()) +
                        ": more labels than the " + std::to_string(rowsRead) + " data rows");
    }
  }
  return block.rows > 0;
}

int FirstRowWidth(std::string_view text, int labelColumn) {
  if (text.substr(0, 3) == "\xef\xbb\xbf") text.remove_prefix(3);  // a byte order mark
  kohport::LineScanner lines(text);
  std::string_view line;
  std::vector<std::string_view> fields;
  std::deque<std::string> store;
  bool first = true;
  while (lines.Next(line)) {
    const std::string_view content = Trim(line);
    if (content.empty() || content.front() == '#') continue;
    int empty = 0;
    const std::string quotes = SplitFields(content, fields, empty, store);
    if (!quotes.empty())
      throw DataError("DATA line " + std::to_string(lines.Number()) + ": " + quotes);
    bool number = !first;
    for (std::size_t f = 0; f < fields.size() && !number; ++f)
      number = static_cast<int>(f) != labelColumn - 1 && BeginsAsNumber(fields[f]);
    if (number) return static_cast<int>(fields.size());
    first = false;
  }
  return 0;
}

long long ReadAllRows(std::string_view text, int inputs, const std::vector<int>& columns,
                      int labelColumn) {
  DataSource source;
  source.columns = columns;
  source.labelColumn = labelColumn;
  DataReader reader(source, inputs, text);
  DataBlock block;
  long long rows = 0;
  while (reader.Next(block, 7)) rows += block.rows;
  return rows;
}

}  // namespace kohmap
