/*
 * Tests DataReader, which turns delimited text into DataBlocks of numbers and optional labels,
 * handing out at most a given number of rows per Next call. Most tests go through ReadAll, which
 * drains the reader and joins the blocks, checking that each block's firstRow continues where the
 * last one ended, so a reader that skips or repeats rows fails there. The cases cover separators,
 * comments, the header rule, RFC 4180 quotes, picked and label columns, the exact DataError
 * wording for bad rows, the header's input names, and specs refused with CommandError.
 */
#include "kohmap/DataReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kohmap/CommandSupport.h"

namespace kohmap {
namespace {

// All rows of `text` read in blocks of `blockRows`.
DataBlock ReadAll(const std::string& text, int inputs, DataSource source = {}, int blockRows = 2) {
  DataReader reader(source, inputs, text);
  DataBlock all, block;
  all.width = inputs;
  while (reader.Next(block, blockRows)) {
    // firstRow counts from 1: the first block must start at row 1 because all.rows is 0 then, and
    // with blockRows 2 and four rows the blocks start at rows 1 and 3.
    EXPECT_EQ(block.firstRow, all.rows + 1);
    all.rows += block.rows;
    all.values.insert(all.values.end(), block.values.begin(), block.values.end());
    all.labels.insert(all.labels.end(), block.labels.begin(), block.labels.end());
  }
  return all;
}

TEST(DataReaderTest, BlanksTabsCommasCommentsAndAHeader) {
  // A comma header, a comment, a blank line, tabs, a CRLF ending, spaces around commas, an
  // indented comment and signed, exponent and leading-dot numbers all read as separators or
  // skipped lines, leaving four rows of three values.
  const DataBlock all = ReadAll(
      "a,b,c\n# comment\n\n1 2 3\n  4\t5,6\r\n7 , 8 ,9\n   # indented comment\n+1e2 -0 .5", 3);
  EXPECT_EQ(all.rows, 4);
  // -0.0 compares equal to 0 under ==, so this checks the value and not the sign.
  EXPECT_EQ(all.values, (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 100, -0.0, 0.5}));
  EXPECT_TRUE(all.labels.empty());
}

TEST(DataReaderTest, ColumnsAndLabelColumn) {
  DataSource source;
  // "3,1-2" picks columns in the listed order, so each row yields column 3, then 1, then 2; the
  // header is dropped and column 5 becomes the label.
  source.columns = ParseColumnList("3,1-2");
  source.labelColumn = 5;
  const DataBlock all = ReadAll("x y z w species\n1 2 3 9 setosa\n4 5 6 9 virginica\n", 3, source);
  EXPECT_EQ(all.values, (std::vector<double>{3, 1, 2, 6, 4, 5}));
  EXPECT_EQ(all.labels, (std::vector<std::string>{"setosa", "virginica"}));

  DataSource labelFirst;
  labelFirst.labelColumn = 1;
  // A label in column 1 leaves the other two columns to fill the two inputs in order.
  const DataBlock b = ReadAll("a 1 2\nb 3 4\n", 2, labelFirst);
  EXPECT_EQ(b.values, (std::vector<double>{1, 2, 3, 4}));
  EXPECT_EQ(b.labels, (std::vector<std::string>{"a", "b"}));
}

TEST(DataReaderTest, ColumnLists) {
  EXPECT_EQ(ParseColumnList("1-4,7"), (std::vector<int>{1, 2, 3, 4, 7}));
  EXPECT_EQ(ParseColumnList(" 2 "), (std::vector<int>{2}));
  // Refused: an empty list, column 0, open-ended or descending ranges, an empty item, non-integers
  // and a range end far too large.
  for (const char* bad : {"", "0", "1-", "-3", "4-2", "1,,2", "a", "1.5", "2-99999999"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(ParseColumnList(bad), CommandError);
  }
}

TEST(DataReaderTest, BadRowsNameTheirLine) {
  DataSource withLabel;
  withLabel.labelColumn = 3;
  DataSource picked;
  picked.columns = {1, 4};
  const struct {
    const char* text;
    DataSource source;
    const char* message;
  } cases[] = {
      {"1 2\n3\n", {}, "DATA line 2: 1 values, expected 2 as in the first row"},
      {"1 2 3\n", {}, "DATA line 1: 3 values, expected 2 (the map's inputs)"},
      {"1 2\n3 x\n", {}, "DATA line 2: value 2 is not a number: 'x'"},
      {"1 2\n3 nan\n", {}, "DATA line 2: value 2 is not a finite number: 'nan'"},
      {"1 2\n3 1e999\n", {}, "DATA line 2: value 2 is not a finite number: '1e999'"},
      {"1 2\n3,,4\n", {}, "DATA line 2: value 2 is empty"},
      {"1 2\n3,4,\n", {}, "DATA line 2: value 3 is empty"},
      {"# c\nh1 h2\n1 2\n1 0x10\n", {}, "DATA line 4: value 2 is not a number: '0x10'"},
      {"1 2\n", withLabel, "DATA line 1: 2 values, expected 3 (the map's inputs and the label)"},
      {"1 2 3\n", picked, "DATA line 1: no column 4, the row has 3 values"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      ReadAll(c.text, 2, c.source);
      ADD_FAILURE() << "read";
    } catch (const DataError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// The first line is a header only when it holds no number: a bad first row
// is refused as the second would be, never dropped as a header.
TEST(DataReaderTest, OnlyALineWithoutNumbersIsAHeader) {
  // A NUL byte glued to a value shows as '?' in the message, while a NUL followed by a space
  // stands as a value of its own, giving five values.
  const std::string kNul(1, '\0');
  const std::string kBom = "\xef\xbb\xbf";
  const struct {
    std::string first;
    const char* message;  // for the first line as data; nullptr: a header
  } cases[] = {
      {"1 1e400 2 3", "DATA line 1: value 2 is not a finite number: '1e400'"},
      {"1 nan 2 3", "DATA line 1: value 2 is not a finite number: 'nan'"},
      {"inf 1 2 3", "DATA line 1: value 1 is not a finite number: 'inf'"},
      {"-inf 1 2 3", "DATA line 1: value 1 is not a finite number: '-inf'"},
      {"0x10 1 2 3", "DATA line 1: value 1 is not a number: '0x10'"},
      {"1,,2,3", "DATA line 1: value 2 is empty"},
      {"1,2,3,", "DATA line 1: value 4 is empty"},
      {"+-1 2 3 4", "DATA line 1: value 1 is not a number: '+-1'"},
      {kNul + " 1 2 3 4", "DATA line 1: 5 values, expected 4 (the map's inputs)"},
      {kNul + "1 2 3 4", "DATA line 1: value 1 is not a number: '?1'"},
      {kBom + "1 2 3 x", "DATA line 1: value 4 is not a number: 'x'"},
      {"a b c d", nullptr},
      {"sepal.length,sepal.width,petal.length,petal.width", nullptr},
      {"x1 x2 x3 x4", nullptr},
      {"a,,c,d", nullptr},
      {kBom + "a b c d", nullptr},
      {"- . e5 +", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    // Each candidate first line is followed by one good row, so a header leaves exactly one row,
    // while a first line read as data must fail.
    const std::string text = c.first + "\n0.1 0.2 0.3 0.4\n";
    if (c.message == nullptr) {
      const DataBlock all = ReadAll(text, 4);
      EXPECT_EQ(all.rows, 1);
      continue;
    }
    try {
      ReadAll(text, 4);
      ADD_FAILURE() << "read";
    } catch (const DataError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    // The same value in row 2 gets the same words.
    try {
      // After a real header the same line must fail with the same words, only the line number
      // changed from 1 to 2.
      ReadAll("a b c d\n" + c.first + "\n", 4);
      ADD_FAILURE() << "read as row 2";
    } catch (const DataError& e) {
      std::string second = c.message;
      second.replace(second.find("line 1"), 6, "line 2");
      // The row-2 message is not compared when the line starts with a byte order mark, since the
      // mark is only special at the start of the first line.
      if (c.first.rfind(kBom, 0) != 0) {
        EXPECT_EQ(e.what(), second);
      }
    }
  }
  // A byte order mark starts the first line only: the first row reads as numbers.
  const DataBlock bom = ReadAll(kBom + "1 2 3 4\n", 4);
  EXPECT_EQ(bom.values, (std::vector<double>{1, 2, 3, 4}));
}

// Quotes as RFC 4180 has them: a quoted value loses its quotes, separators
// inside are part of it, "" stands for '"'; broken quotes are refused with
// the line.
TEST(DataReaderTest, QuotedValuesAndLabels) {
  // With label column 3 and two inputs, each row is two numbers and then a label.
  DataSource label;
  label.labelColumn = 3;
  const struct {
    const char* text;
    std::vector<double> values;
    std::vector<std::string> labels;
  } good[] = {
      {"\"x\",\"y\",\"class\"\n1,2,\"class_2\"\n", {1, 2}, {"class_2"}},
      {"1,2,\"a, b\"\n3 4 \"c d\"\n", {1, 2, 3, 4}, {"a, b", "c d"}},
      {"\"1.5\",\"-2\",\"say \"\"hi\"\"\"\n", {1.5, -2}, {"say \"hi\""}},
      {"1,2,\"\"\"\"\n", {1, 2}, {"\""}},
      {"\"\",\"V1\",\"V2\"\n1,2,\"#3\"\n", {1, 2}, {"#3"}},  // R's header
  };
  for (const auto& c : good) {
    SCOPED_TRACE(c.text);
    const DataBlock all = ReadAll(c.text, 2, label);
    EXPECT_EQ(all.values, c.values);
    EXPECT_EQ(all.labels, c.labels);
  }
  // Quote errors name the value's position; a quote left open to the end of the line is refused
  // rather than joined with the next line, and an empty quoted value counts as empty just like
  // ",,".
  const struct {
    const char* text;
    const char* message;
  } bad[] = {
      {"1,2,\"open\n", "DATA line 1: value 3: a quoted value does not close on its line"},
      {"1,2,\"two\nlines\"\n", "DATA line 1: value 3: a quoted value does not close on its line"},
      {"1,2,x\n1,\"2\"x,y\n", "DATA line 2: value 2: text after the closing quote"},
      {"1,2,x\n1,2,5'11\"\n",
       "DATA line 2: value 3: a quote inside a value that does not start with one"},
      {"1,\"\",x\n", "DATA line 1: value 2 is empty"},
      {"1,\"a\",x\n", "DATA line 1: value 2 is not a number: 'a'"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.text);
    try {
      ReadAll(c.text, 2, label);
      ADD_FAILURE() << "read";
    } catch (const DataError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// The header names the inputs picked from it, once a row has been read.
TEST(DataReaderTest, InputNamesFromTheHeader) {
  DataSource label;
  label.labelColumn = 1;
  DataSource picked;
  picked.columns = {3, 1};
  const struct {
    const char* text;
    DataSource source;
    std::vector<std::string> names;
  } cases[] = {
      {"a,\"b, c\",d\n1,2,3\n", {}, {"a", "b, c", "d"}},
      {"kind x y\nk 1 2\n", label, {"x", "y"}},
      {"a b c\n1 2 3\n", picked, {"c", "a"}},
      {"1 2 3\n", {}, {}},        // no header
      {"a,,c\n1,2,3\n", {}, {}},  // an empty name
      {"a b\n1 2 3\n", {}, {}},   // fewer names than values
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Without a column list, rows hold 3 values, one of them the label when a label column is set;
    // with picks, two inputs, e.g. "kind x y" with label column 1 gives 2 inputs.
    const int inputs = c.source.columns.empty() ? 3 - (c.source.labelColumn > 0) : 2;
    DataReader reader(c.source, inputs, c.text);
    DataBlock block;
    // Any DataError is ignored so that InputNames is checked whatever the rows do.
    try {
      while (reader.Next(block, 10)) {
      }
    } catch (const DataError&) {
    }
    // Names come only from a header with one nonempty name per value; no header, an empty name or
    // too few names all give an empty list.
    EXPECT_EQ(reader.InputNames(), c.names);
  }
}

TEST(DataReaderTest, TinyValuesReadAsStrtodDoes) {
  // 1e-400 underflows to 0 and 4.9e-324 reads as the smallest subnormal, neither refused as not
  // finite.
  const DataBlock all = ReadAll("1e-400 4.9e-324\n", 2);
  EXPECT_EQ(all.values[0], 0.0);
  EXPECT_EQ(all.values[1], 4.9e-324);
}

TEST(DataReaderTest, SpecsThatCannotWork) {
  DataSource both;
  both.labelColumn = 2;
  both.columns = {1, 2};
  // Each spec fails at construction, before any Next: a label column that is also picked, fewer
  // picked columns than inputs, and a path that cannot be opened.
  EXPECT_THROW(DataReader(both, 2, "1 2 3"), CommandError);
  DataSource tooFew;
  tooFew.columns = {1};
  EXPECT_THROW(DataReader(tooFew, 2, "1 2"), CommandError);
  DataSource absent;
  absent.path = "/nonexistent/data.txt";
  EXPECT_THROW(DataReader(absent, 2), CommandError);
}

TEST(DataReaderTest, ManyRowsInBoundedBlocks) {
  std::string text;
  for (int r = 0; r < 1000; ++r) text += std::to_string(r) + "," + std::to_string(-r) + "\n";
  DataReader reader({}, 2, text);
  DataBlock block;
  long long rows = 0;
  while (reader.Next(block, 64)) {
    EXPECT_LE(block.rows, 64);
    // Row r holds r, so each block's first value equals the rows read before it, showing the
    // blocks follow on without gaps.
    EXPECT_EQ(block.values[0], static_cast<double>(rows));
    rows += block.rows;
  }
  EXPECT_EQ(rows, 1000);
  // ReadAllRows counts the same 1000 rows from the same text.
  EXPECT_EQ(ReadAllRows(text, 2, {}, 0), 1000);
}

}  // namespace
}  // namespace kohmap
