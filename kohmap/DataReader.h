// DataReader: streams a data file of rows in blocks, so memory stays bounded
// whatever the file's size.
//
// The text: one row per line; numbers separated by blanks, tabs or commas
// (so CSV works; two commas with nothing between are an empty value); a
// carriage return before the line end is dropped; blank lines and lines
// whose first non-blank character is '#' are skipped; a UTF-8 byte order
// mark at the start of a file is skipped. The first remaining line is a
// header, and skipped, when no value of it (the label column aside) begins as
// a number does ("sepal.length" does not; "1e400", "nan" and "0x10" do, and
// are refused in the first row as in any other). Every data row must have as
// many values as the first one.
//
// Quotes as RFC 4180 has them: a value in double quotes loses them ("1.5"
// is the number 1.5, "class 2" the label class 2); blanks and commas inside
// are part of it and "" inside stands for one '"'. A quoted value must close
// on its line: a line break inside quotes is refused, as are a quote inside
// a value that does not start with one and text right after a closing quote.
// A labels file's line may be one quoted label likewise.
//
// Columns: by default every value of a row is an input, except the label
// column; `columns` picks input columns instead, counted from 1, in the order
// given. `labelColumn` (from 1) takes each row's label from that column of
// the same file; `labelsPath` takes one label per line from another file
// (blank lines skipped, blanks around a label dropped), the label of the
// data row of the same rank. Values must be finite numbers.
//
// Every refusal of the data is a DataError "DATA line N: what" (N counts the
// file's lines from 1; "LABELS line N: ..." for the labels file); files that
// cannot be opened or read are CommandError. Nothing is returned for a block
// holding a bad row, so callers that write only after the last block write
// nothing partial.
#ifndef KOHPORT_KOHMAP_DATAREADER_H
#define KOHPORT_KOHMAP_DATAREADER_H

#include <cstdio>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kohmap {

class DataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where the rows come from and which columns they use.
struct DataSource {
  std::string path = "-";    // "-" is standard input
  std::vector<int> columns;  // input columns from 1, in order; empty: all but the label column
  int labelColumn = 0;       // 0: none
  std::string labelsPath;    // empty: none
};

// Parses a column list such as "1-4,7" (columns from 1, ranges inclusive).
// Throws CommandError "--columns: ..." for anything else.
std::vector<int> ParseColumnList(std::string_view text);

// A block of consecutive rows: row r's `width` inputs at values[r * width],
// its label at labels[r] (labels empty when the data have none).
struct DataBlock {
  long long firstRow = 0;  // the number of the block's first row, from 1
  int rows = 0;
  int width = 0;
  std::vector<double> values;
  std::vector<std::string> labels;
};

class DataReader {
 public:
  // Opens the data (and labels) files; rows must deliver `inputs` values.
  // Throws CommandError when a file cannot be opened.
  DataReader(const DataSource& source, int inputs);
  // The same over `text` (which must outlive the reader) in place of
  // source.path; source.labelsPath is not used.
  DataReader(const DataSource& source, int inputs, std::string_view text);
  ~DataReader();
  DataReader(const DataReader&) = delete;
  DataReader& operator=(const DataReader&) = delete;

  // Fills `block` with the next rows, at most `maxRows` (above 0), and
  // returns whether it holds any. At the end of the data, with labels from a
  // file, a label left over is refused. Throws DataError, CommandError.
  bool Next(DataBlock& block, int maxRows);

  bool HasLabels() const noexcept { return hasLabels; }
  int Inputs() const noexcept { return inputs; }
  // Bytes of the data file read so far, and its size when it is a regular
  // file (else -1): for progress reports.
  long long BytesRead() const noexcept;
  // The names of the inputs, in input order, from the header line once a
  // data row has been read: nothing when there is no header, or when it has
  // an empty value or not as many values as the rows.
  std::vector<std::string> InputNames() const;
  long long TotalBytes() const noexcept { return totalBytes; }

 private:
  class LineSource;
  void CheckSpec() const;
  bool ParseLine(std::string_view line, long long lineNumber, DataBlock& block);
  [[noreturn]] void Fail(long long line, const std::string& what) const;
  std::string NextLabel(long long dataLine);

  DataSource source;
  int inputs;
  bool hasLabels;
  std::unique_ptr<LineSource> data;
  std::unique_ptr<LineSource> labelFile;
  bool firstLine = true;
  int rowWidth = -1;                // values of the first data row
  std::vector<std::string> header;  // the header line's values, if any
  long long rowsRead = 0;
  long long totalBytes = -1;
  std::vector<std::string_view> fields;  // scratch
  std::deque<std::string> unquoted;      // scratch: quoted values with "" inside
};

// The number of values in the first data row of `text`, split and told
// from a header as the reader does (quotes included; `labelColumn`, from 1,
// is left out of the header test); 0 when there is no data row. Throws
// DataError for a line whose quotes the reader refuses.
int FirstRowWidth(std::string_view text, int labelColumn);

// Runs the reader over a whole text (for the fuzzer and tests): every row
// with `inputs` values, `columns` and `labelColumn` as DataSource says, no
// labels file. Returns the rows read; throws as Next does.
long long ReadAllRows(std::string_view text, int inputs, const std::vector<int>& columns,
                      int labelColumn);

}  // namespace kohmap

#endif
