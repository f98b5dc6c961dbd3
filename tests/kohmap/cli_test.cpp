// The kohmap program as a user runs it: exit statuses, standard output and
// standard error, files written or not.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "FileHandler/ParseTools.h"
#include "MapFiles/MapFile.h"
#include "NeuralNets/GridTopology.h"
#include "NeuralNets/MapBuilder.h"
#include "NeuralNets/TKohonenNetwork.h"
#include "TestUtil.h"

namespace {

using kohport::test::ReadFile;
using kohport::test::WriteFile;

// Directory of the bundled example files, given by the KOHPORT_EXAMPLES macro at compile time.
const std::string kExamples = KOHPORT_EXAMPLES;
const std::string kIris = kExamples + "/iris_6x6.kmap";
// The iris map with weights written to more digits; info reports up to 17 significant digits for
// it, and 136 weights that 15 digits would round.
const std::string kIrisFull = kExamples + "/iris_6x6_full.kmap";
const std::string kIrisData = kExamples + "/iris_data.txt";
const std::string kIrisLabels = kExamples + "/iris_labels.txt";

using Result = kohport::test::RunResult;

// Every path handed out by Path is recorded in created and removed in TearDown, so files written
// by one test do not outlive it.
class KohmapTest : public ::testing::Test {
 protected:
  // The path is TempDir plus "kohmap_", the suite, the test and the name, for example
  // kohmap_KohmapTest_LintFindsEachKind_lint.kmap. The same name within a test gives the same
  // path, so a later Write overwrites the earlier file.
  std::string Path(const std::string& name) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string path = ::testing::TempDir() + "kohmap_" + info->test_suite_name() + "_" +
                             info->name() + "_" + name;
    created.push_back(path);
    return path;
  }
  // Writes bytes to a fresh per-test path and returns that path, which can then be passed to the
  // program.
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = Path(name);
    WriteFile(path, bytes);
    return path;
  }
  // The result of std::remove is ignored, so a path that was never written, such as the output of
  // a refused command, or a path recorded twice, causes no error.
  void TearDown() override {
    for (const auto& p : created) std::remove(p.c_str());
  }

  // Runs `program` with `args`, standard input from `input` (a path) or
  // /dev/null.
  Result RunProgram(const std::string& program, const std::vector<std::string>& args,
                    const std::string& input = "/dev/null") {
    return kohport::test::RunProgram(program, args, input);
  }
  Result Run(const std::vector<std::string>& args, const std::string& input = "/dev/null") {
    // KOHMAP_PROGRAM is the kohmap executable under test, given at compile time.
    return RunProgram(KOHMAP_PROGRAM, args, input);
  }

  // A failure: status 1, nothing on standard output, one line on standard
  // error that starts "kohmap: " and holds `part`.
  void ExpectFailure(const Result& r, const std::string& part) {
    // rfind with position 0 checks for a prefix. The newline check passes only when the single
    // newline is the last character, so the message has exactly one line. The absence of
    // "Assertion" shows the failure was reported by the program itself.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("kohmap: ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Assertion"), std::string::npos) << r.err;
  }

  std::vector<std::string> created;
};

// Top-level help (long and short) and --help after each command listed here must exit 0, print
// Usage on standard output and print nothing on standard error.
TEST_F(KohmapTest, HelpOnTheProgramAndEveryCommand) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--help"},
                                             {"-h"},
                                             {"info", "--help"},
                                             {"map", "--help"},
                                             {"quality", "--help"},
                                             {"label", "--help"},
                                             {"verify", "--help"},
                                             {"lint", "--help"},
                                             {"report", "--help"}}) {
    SCOPED_TRACE(args[0]);
    const Result r = Run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Usage:"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
  }
}

// Help must list each command at the start of a line indented two spaces and followed by a blank;
// --version must print exactly "kohmap ", the KOHPORT_VERSION macro and a newline.
TEST_F(KohmapTest, HelpNamesEveryCommandAndVersionNamesThePackage) {
  const Result help = Run({"--help"});
  for (const char* command :
       {"info", "map", "quality", "label", "verify", "lint", "export", "import", "draw", "report"})
    EXPECT_NE(help.out.find(std::string("\n  ") + command + " "), std::string::npos) << command;
  const Result version = Run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("kohmap ") + KOHPORT_VERSION + "\n");
}

// Every malformed call must give status 1, empty standard output and one stderr line containing
// the given part.
TEST_F(KohmapTest, BadInputOfEveryKindIsOneLineAndStatusOne) {
  const std::string data = Write("data.txt", "1 2 3 4\n5 6 7 8\n");
  const std::string shortRow = Write("short.txt", "1 2 3 4\n5 6 7\n");
  const std::string text = Write("text.txt", "1 2 3 4\n5 6 x 8\n");
  const std::string garbage = Write("garbage.kmap", "INPUTS: 2\nMAPSIZE: 2\nX Y W\n0 0 1\n");
  const std::string twoLabels = Write("labels.txt", "a\nb\nc\n");
  const struct {
    std::vector<std::string> args;
    const char* part;
  } cases[] = {
      {{}, "A subcommand is required"},
      {{"frobnicate"}, "unknown command 'frobnicate'"},
      {{"info"}, "MAP is required"},
      {{"info", "/nonexistent/map"}, "/nonexistent/map: Unable to open file"},
      {{"info", garbage}, "garbage.kmap: line 5: end of file in map row 1"},
      {{"quality", kIris, shortRow}, "DATA line 2: 3 values, expected 4"},
      {{"quality", kIris, text}, "DATA line 2: value 3 is not a number: 'x'"},
      {{"map", kIris, "/nonexistent/data"}, "cannot open data file /nonexistent/data"},
      {{"map", kIris, data, "--columns", "1-3"}, "--columns picks 3 columns"},
      {{"map", kIris, data, "--columns", "0-3"}, "--columns"},
      {{"map", kIris, data, "--labels", twoLabels}, "LABELS line 3: more labels"},
      {{"quality", kIris, data, "-j", "0"}, "threads"},
      {{"quality", kIris, data, "--adjacency", "diagonal"}, "diagonal"},
      {{"label", kIris, data}, "label needs labels"},
      {{"verify", "/tmp/x/nonexistent.net"}, "Unable to open file"},
      {{"lint", "/nonexistent/old"}, "cannot open"},
      {{"report", kIris}, "--output is required"},
      {{"draw", kIris, "--umatrix", "-o", "u.PNG"}, "draw writes SVG, not PNG"},
      {{"draw", kIris, "--hits", data, "--labels", twoLabels, "-o", "-"},
       "--hits counts rows and does not use labels"},
      {{"report", kIris, "--labels", twoLabels, "-o", "-"},
       "labels are read with the rows of DATA"},
      {{"report", kIris, shortRow, "-o", "-"}, "DATA line 2: 3 values, expected 4"},
  };
  // The arguments joined with blanks name each case in the failure trace.
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    ExpectFailure(Run(c.args), c.part);
  }
}

// "-" makes map read its data from standard input; the output must not depend on where the rows
// come from.
TEST_F(KohmapTest, MapsAndDataFromStandardInput) {
  const Result fromFile = Run({"map", kIris, kIrisData});
  const Result fromStdin = Run({"map", kIris, "-"}, kIrisData);
  EXPECT_EQ(fromFile.status, 0);
  EXPECT_EQ(fromFile.out, fromStdin.out);
  // The golden of map_rows (the library's MapData over the same files).
  EXPECT_EQ(fromFile.out.substr(0, fromFile.out.find('\n', 40) + 1),
            "row\tunit\tcoord0\tcoord1\tdistance\n1\t29\t4\t5\t0.1772452573126004\n");
}

TEST_F(KohmapTest, NothingPartialIsWrittenForALateBadRow) {
  std::string rows;
  for (int r = 0; r < 10000; ++r) rows += "0.1 0.2 0.3 0.4\n";
  const std::string bad = Write("bad.txt", rows + "1 2 3\n");
  const std::string out = Path("out.tsv");
  ExpectFailure(Run({"map", kIris, bad, "-o", out}), "DATA line 10001");
  EXPECT_FALSE(std::ifstream(out).good());
  ExpectFailure(Run({"map", kIris, bad}), "DATA line 10001");
  ExpectFailure(Run({"label", kIris, bad, "--label-column", "5", "-o", out}), "DATA line 1:");
  EXPECT_FALSE(std::ifstream(out).good());
}

TEST_F(KohmapTest, LabelsWithBlanksOrEqualSignsAreQuoted) {
  // Three rows that the iris map puts on one unit (29), under awkward labels.
  const std::string data =
      Write("rows.txt", "-1.0 1.1 -1.4 -1.3\n-1.0 1.1 -1.4 -1.3\n-1.0 1.1 -1.4 -1.3\n");
  // The third label ends in a blank after the backslash; the expected output shows that blank is
  // not kept, and shows the label's quotes escaped as \" and its backslash doubled.
  const std::string labels = Write("labels.txt", "Iris setosa\na=b\nsay \"hi\" \\ \n");
  const Result r = Run({"label", kIris, data, "--labels", labels});
  EXPECT_EQ(r.status, 0) << r.err;
  // Each unit's line ends with its labels as name=count pairs separated by blanks; a label with a
  // blank, an equal sign or a quote is written in double quotes.
  EXPECT_NE(r.out.find("\t\"Iris setosa\"=1 \"a=b\"=1 \"say \\\"hi\\\" \\\\\"=1\n"),
            std::string::npos)
      << r.out;
  const Result quality = Run({"quality", kIris, data, "--labels", labels});
  // The quality table gives the unit's 3 hits, then the majority label: all three labels have 1,
  // and the first one seen, "Iris setosa", wins the tie.
  EXPECT_NE(quality.out.find("\t3\t\"Iris setosa\"\t\"Iris setosa\"=1 \"a=b\"=1 "),
            std::string::npos)
      << quality.out;
}

// A labels file's line in quotes is the label without them; a quote that
// never closes is refused with the line.
TEST_F(KohmapTest, QuotedLabelsLoseTheirQuotes) {
  const std::string data =
      Write("rows.txt", "-1.0 1.1 -1.4 -1.3\n-1.0 1.1 -1.4 -1.3\n-1.0 1.1 -1.4 -1.3\n");
  const std::string labels =
      Write("labels.txt", "\"setosa\"\n  \"setosa\"  \r\n\"say \"\"hi\"\"\"\n");
  const Result r = Run({"label", kIris, data, "--labels", labels});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\tsetosa=2 \"say \\\"hi\\\"\"=1\n"), std::string::npos) << r.out;
  for (const char* bad : {"setosa\n\"open\nx\n", "setosa\n\"a\"b\nx\n"}) {
    const Result refused = Run({"label", kIris, data, "--labels", Write("bad.txt", bad)});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err.rfind("kohmap: LABELS line 2: ", 0), 0u) << refused.err;
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1);
  }
}

// With -o the table goes to the file and standard output stays empty. Unit 0 at (0, 0) got three
// virginica rows, and unit 11, at (1, 5), got none, so its labels column is empty.
TEST_F(KohmapTest, LabelWritesTheLabelSums) {
  const std::string out = Path("labelled.tsv");
  const Result r = Run({"label", kIris, kIrisData, "--labels", kIrisLabels, "-o", out});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  const std::string table = ReadFile(out);
  EXPECT_EQ(table.rfind("unit\tcoord0\tcoord1\tlabels\n0\t0\t0\tvirginica=3\n", 0), 0u) << table;
  EXPECT_NE(table.find("\n11\t1\t5\t\n"), std::string::npos);  // a unit no row won
  // CSV with the label in a column of its own gives the same table.
  std::string csv = "a,b,c,d,species\n";
  std::ifstream data(kIrisData), labels(kIrisLabels);
  std::string line, label;
  // The loop stops at the end of the shorter file.
  while (std::getline(data, line) && std::getline(labels, label)) {
    for (char& c : line)
      if (c == ' ') c = ',';
    csv += line + "," + label + "\n";
  }
  const Result fromCsv =
      Run({"label", kIris, Write("iris.csv", csv), "--label-column", "5", "--columns", "1-4"});
  EXPECT_EQ(fromCsv.out, table);
}

TEST_F(KohmapTest, OneAndTwoThreadsGiveIdenticalOutput) {
  // Enough rows for several blocks; the 6 x 6 iris map, random rows.
  std::mt19937 gen(3);
  std::normal_distribution<double> normal(0.0, 1.2);
  std::string rows;
  char buf[64];
  // Three blocks of 4096 rows and 517 more, four normal values each, then label b for every third
  // row (r % 3 == 0) and a otherwise.
  for (int r = 0; r < 3 * 4096 + 517; ++r) {
    for (int j = 0; j < 4; ++j) {
      // %.17g writes each value so that it reads back unchanged; only values after the first get a
      // leading blank.
      std::snprintf(buf, sizeof buf, j ? " %.17g" : "%.17g", normal(gen));
      rows += buf;
    }
    rows += r % 3 ? " a\n" : " b\n";
  }
  const std::string data = Write("big.txt", rows);
  // Each command, run with -j 1 and with -j 2, must give the same bytes on standard output.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"quality", kIris, data, "--label-column", "5", "--json"},
           {"quality", kIris, data, "--label-column", "5", "--adjacency", "edges"},
           {"map", kIris, data, "--label-column", "5"},
           {"label", kIris, data, "--label-column", "5"}}) {
    SCOPED_TRACE(args[0]);
    auto one = args, two = args;
    one.insert(one.end(), {"-j", "1"});
    two.insert(two.end(), {"-j", "2"});
    const Result a = Run(one);
    const Result b = Run(two);
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(b.status, 0) << b.err;
    // Output longer than 100 bytes makes sure that two empty outputs cannot pass as equal.
    EXPECT_GT(a.out.size(), 100u);
    EXPECT_EQ(a.out, b.out);
  }
}

// verify checks each bundled map on its own, then against its conversion to a network file, and
// must report the same both ways. After one weight in the converted file is changed, verify fails,
// and a 2 x 2 map cannot match the 6 x 6 one.
TEST_F(KohmapTest, VerifyPassesOnTheBundledMapsAndFailsOnACorruptedConversion) {
  for (const std::string& map :
       {kIris, kIrisFull, std::string(KOHPORT_TEST_DATA) + "/legacy/map_2x2.kmap"}) {
    SCOPED_TRACE(map);
    const Result inMemory = Run({"verify", map});
    EXPECT_EQ(inMemory.status, 0) << inMemory.out << inMemory.err;
    EXPECT_NE(inMemory.out.find(": OK"), std::string::npos);
    const std::string converted = Path("converted.net");
    // KOHPORT_PROGRAM converts the map given first into the network file given second.
    ASSERT_EQ(RunProgram(KOHPORT_PROGRAM, {map, converted}).status, 0);
    const Result fromFile = Run({"verify", map, converted});
    EXPECT_EQ(fromFile.status, 0) << fromFile.out;
    EXPECT_EQ(fromFile.out, inMemory.out);
  }
  const Result full = Run({"verify", kIrisFull, "--json"});
  EXPECT_NE(full.out.find("\"rounded_to_15_digits\": 136"), std::string::npos) << full.out;

  // One weight changed in the network file.
  const std::string converted = Path("iris.net");
  ASSERT_EQ(RunProgram(KOHPORT_PROGRAM, {kIris, converted}).status, 0);
  std::string text = ReadFile(converted);
  // The assertion makes sure the weight text is in the file before it is changed; the replacement
  // keeps its seven characters and changes only the last digit.
  const std::size_t at = text.find("2.11255");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 7, "2.11256");
  const Result corrupted = Run({"verify", kIris, Write("corrupted.net", text)});
  EXPECT_EQ(corrupted.status, 1);
  // 143 identical and 1 different make 144 values, the 36 units times 4 inputs of the iris map.
  EXPECT_NE(corrupted.out.find("143 bit-identical"), std::string::npos) << corrupted.out;
  EXPECT_NE(corrupted.out.find("1 other differences"), std::string::npos) << corrupted.out;
  EXPECT_NE(corrupted.out.find("FAILED"), std::string::npos);

  // Another shape.
  const Result shape =
      Run({"verify", kIris, std::string(KOHPORT_TEST_DATA) + "/legacy/map_2x2.kmap"});
  EXPECT_EQ(shape.status, 1);
  EXPECT_NE(shape.out.find("shape differs"), std::string::npos);
}

TEST_F(KohmapTest, LintFindsEachKind) {
  const std::string head = "TITLE: t\nINPUTS: 2\nMAPSIZE: 2\nX Y Input Weights\n";
  const std::string good = "0 0 1 2 .\n0 1 3 4 .\n1 0 5 6 .\n1 1 7 8 .\n";
  const struct {
    const char* what;
    std::string text;
    int status;
    std::string finding;
  } cases[] = {
      {"clean", head + good, 0, ""},
      {"reader refusal", head + "0 0 1 2 .\n0 1 3 x .\n", 1,
       "6: error: number expected for weight 2 in map row 2"},
      {"outside the grid", head + "0 0 1 2 .\n0 1 3 4 .\n1 0 5 6 .\n1 2 7 8 .\n", 1,
       "8: error: Y 2 outside 0 to 1 in map row 4"},
      {"outside the grid, later", head + good + "2 2 1 1 .\n", 0,
       "9: warning: row after the 4 rows"},
      {"duplicate unit", head + "0 0 1 2 .\n0 1 3 4 .\n0 0 5 6 .\n1 1 7 8 .\n", 0,
       "7: warning: unit (0, 0) again, after line 5"},
      {"unit never given", head + "0 0 1 2 .\n0 1 3 4 .\n0 0 5 6 .\n1 1 7 8 .\n", 0,
       "4: warning: unit (1, 0) is never given"},
      {"weights per row", head + "0 0 1 2 .\n0 1 3 4 5\n1 0 5 6 .\n1 1 7 8 .\n", 1,
       "6: warning: row has 3 weights, INPUTS: 2 would need 2"},
      {"misspelt tag", "MAPSZE: 3\n" + head + good, 0,
       "1: warning: header word 'MAPSZE:' looks like a misspelt MAPSIZE: tag"},
      {"misspelt INPUTS", "INPUT: 3\n" + head + good, 0, "looks like a misspelt INPUTS: tag"},
      {"mixed end marks", head + "0 0 1 2 .\n0 1 3 4\n1 0 5 6 .\n1 1 7 8 .\n", 0,
       "6: warning: row without the end mark '.', unlike the row on line 5"},
      {"non-finite weight", head + "0 0 1 2 .\n0 1 3 -inf .\n1 0 nan 6 .\n1 1 7 8 .\n", 0,
       "6: warning: weight 2 is not finite: '-inf'"},
      {"long weight", head + "0 0 1 0.12345678901234567 .\n0 1 3 4 .\n1 0 5 6 .\n1 1 7 8 .\n", 0,
       "5: warning: 1 weight has more than 15 significant digits (up to 17)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Result r = Run({"lint", Write("lint.kmap", c.text)});
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    // Findings go to standard output only, whatever the status.
    EXPECT_EQ(r.err, "");
    if (c.finding.empty())
      EXPECT_EQ(r.out, "");
    else
      EXPECT_NE(r.out.find(c.finding), std::string::npos) << r.out;
  }
  // A network description file given to lint is refused as a whole, with a one-line failure and no
  // list of findings.
  ExpectFailure(Run({"lint", Write("map.net", ReadFile(std::string(KOHPORT_TEST_DATA) +
                                                       "/Kohonen/iris_6x6.net"))}),
                "lint reads legacy map files");
}

TEST_F(KohmapTest, LintSumsUpRepeatedFindings) {
  std::string text = "TITLE: t\nINPUTS: 1\nMAPSIZE: 6\nX Y Input Weights\n";
  for (int x = 0; x < 6; ++x)
    for (int y = 0; y < 6; ++y)
      text += std::to_string(x) + " " + std::to_string(y) + " 0.123456789012345678 .\n";
  const std::string path = Write("long.kmap", text);
  const Result r = Run({"lint", path});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string what =
      "1 weight has more than 15 significant digits (up to 18); the network format keeps 15\n";
  const std::string finding = ": warning: " + what;
  EXPECT_EQ(r.out, "5" + finding + "6" + finding + "7" + finding +
                       "5: warning: 36 lines in all, 5 to 40, have this finding (the first 3 are "
                       "shown above; --all lists every one): " +
                       what);
  const Result all = Run({"lint", path, "--all"});
  EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\n'), 36);
}

TEST_F(KohmapTest, DataFarOutsideTheWeightsAreWarnedAbout) {
  // Iris rows unscaled, in millimetres: every row lies beyond the weights;
  // the scaled rows the map was trained on do not.
  std::string rows;
  // Iris measurements not scaled to the map's range; all three rows must draw the single warning,
  // which states the count as 3 of 3.
  for (const char* row : {"51 35 14 2\n", "70 32 47 14\n", "63 33 60 25\n"}) rows += row;
  const std::string raw = Write("raw.txt", rows);
  const std::string warning =
      "kohmap: warning: 3 of 3 rows lie far outside the map's weights (an input more than the "
      "input's weight range beyond its smallest or largest weight); the data may need the "
      "scaling the map was trained with\n";
  // quality and map both still succeed and write their output when the data lie outside the
  // weights; the warning is the only text on standard error, and the bundled scaled rows draw
  // none.
  for (const char* command : {"quality", "map"}) {
    SCOPED_TRACE(command);
    const Result far = Run({command, kIris, raw});
    EXPECT_EQ(far.status, 0);
    EXPECT_EQ(far.err, warning);
    EXPECT_NE(far.out, "");
    const Result scaled = Run({command, kIris, kIrisData});
    EXPECT_EQ(scaled.err, "");
    EXPECT_NE(Run({command, "--help"}).out.find("one weight range"), std::string::npos);
  }
}

TEST_F(KohmapTest, InfoOnBothFormats) {
  // Facts info gives on the legacy iris map: its format, shape, title, digits of the weights, and
  // the counts of missing and duplicate units.
  const Result legacy = Run({"info", kIris});
  EXPECT_EQ(legacy.status, 0);
  for (const char* part :
       {"format: legacy map file\n", "grid: 6 x 6", "inputs: 4", "units: 36",
        "title: iris 6x6 trained by kohonen", "up to 6 significant digits",
        "15 digits keep every weight exactly", "units never given: 0", "duplicate rows: 0"})
    EXPECT_NE(legacy.out.find(part), std::string::npos) << part << "\n" << legacy.out;
  const Result networkText =
      Run({"info", std::string(KOHPORT_TEST_DATA) + "/Kohonen/iris_6x6.net"});
  // On a network description file the text output starts with its format line.
  EXPECT_EQ(networkText.out.rfind("format: network description file\n", 0), 0u) << networkText.out;
  const Result network =
      Run({"info", std::string(KOHPORT_TEST_DATA) + "/Kohonen/iris_6x6.net", "--json"});
  EXPECT_EQ(network.status, 0);
  for (const char* key :
       {"\"format\": \"network\"", "\"inputs\": 4", "\"units\": 36", "\"dimensions\": [",
        "\"weight_min\": [", "\"weight_max\": [", "\"weight_mean\": ["})
    EXPECT_NE(network.out.find(key), std::string::npos) << key << "\n" << network.out;
  // The iris map with more digits needs up to 17, and 136 of its weights would change if written
  // at 15.
  const Result full = Run({"info", kIrisFull});
  EXPECT_NE(full.out.find("up to 17 significant digits"), std::string::npos) << full.out;
  EXPECT_NE(full.out.find("136 would be rounded"), std::string::npos) << full.out;
}

// A map CSV's names are the inputs' names in info, its JSON and the plane
// pictures' titles; export keeps them in CSV and warns that other formats
// drop them.
TEST_F(KohmapTest, InputNamesInInfoAndPictures) {
  // A 2 x 2 map as CSV: the header names three inputs, one quoted because it holds a comma, one
  // holding < and &. Input 1 has 1, 4, 7 and 1, so its minimum is 1, its maximum 7 and its mean 13
  // / 4 = 3.25.
  const std::string named = Write("named.csv",
                                  "unit,coord0,coord1,Alcohol,\"Color, intensity\",a<b&c\n"
                                  "0,0,0,1,2,3\n1,0,1,4,5,6\n2,1,0,7,8,9\n3,1,1,1,2,4\n");
  const Result text = Run({"info", named});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("input\tmin\tmax\tmean\tname\n1\t1\t7\t3.25\tAlcohol\n2\t"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("\tColor, intensity\n3\t"), std::string::npos) << text.out;
  const Result json = Run({"info", named, "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(nlohmann::json::parse(json.out)["names"],
            nlohmann::json({"Alcohol", "Color, intensity", "a<b&c"}));
  // A legacy map has no input names: the JSON names field is null, and the text table has no name
  // column.
  EXPECT_TRUE(nlohmann::json::parse(Run({"info", kIris, "--json"}).out)["names"].is_null());
  EXPECT_EQ(Run({"info", kIris}).out.find("\tname"), std::string::npos);

  const std::string planes = Path("planes.svg"), plane = Path("plane.svg");
  ASSERT_EQ(Run({"draw", named, "--planes", "-o", planes}).status, 0);
  ASSERT_EQ(Run({"draw", named, "--plane", "2", "-o", plane}).status, 0);
  const std::string all = ReadFile(planes), two = ReadFile(plane);
  // In the SVG, each panel title is the input's name with < and & escaped as entities, and the
  // "input 1" title used for unnamed inputs does not appear.
  for (const char* title : {">Alcohol<", ">Color, intensity<", ">a&lt;b&amp;c<"})
    EXPECT_NE(all.find(title), std::string::npos) << title;
  EXPECT_EQ(all.find("input 1"), std::string::npos);
  // --plane 2 counts from 1, so it draws the plane of the second name.
  EXPECT_NE(two.find("component plane of Color, intensity"), std::string::npos);
  const std::string page = Path("report.html");
  ASSERT_EQ(Run({"report", named, "-o", page}).status, 0);
  // The HTML report carries the names in its embedded JSON as they are, without entity escapes.
  EXPECT_NE(ReadFile(page).find("\"inputNames\":[\"Alcohol\",\"Color, intensity\",\"a<b&c\"]"),
            std::string::npos);

  const std::string csv = Path("back.csv"), net = Path("named.net");
  const Result keep = Run({"export", named, "--to", "csv", "-o", csv});
  EXPECT_EQ(keep.err, "");
  // Export to CSV keeps the header exactly as it was read, quoting included, and prints no
  // warning.
  EXPECT_EQ(ReadFile(csv).substr(0, ReadFile(csv).find('\n')),
            "unit,coord0,coord1,Alcohol,\"Color, intensity\",a<b&c");
  // A network file keeps them in a comment after the network; a legacy file drops them.
  ASSERT_EQ(Run({"export", named, "--to", "network", "-o", net}).err, "");
  // info on the network file gives back the three names that export wrote into it.
  EXPECT_EQ(nlohmann::json::parse(Run({"info", net, "--json"}).out)["names"],
            nlohmann::json({"Alcohol", "Color, intensity", "a<b&c"}));
  // Import to the legacy format still succeeds, and the warning counts the names that are dropped.
  const Result drop = Run({"import", named, "--to", "legacy", "-o", Path("named.kmap")});
  EXPECT_EQ(drop.status, 0) << drop.err;
  EXPECT_EQ(drop.err,
            "kohmap: warning: the legacy format has no place for the inputs' names: 3 names are "
            "dropped\n");
}

// The quality text on the iris data and labels with the edges adjacency must show these values and
// the unit table header.
TEST_F(KohmapTest, QualityText) {
  const Result r =
      Run({"quality", kIris, kIrisData, "--labels", kIrisLabels, "--adjacency", "edges"});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* part : {"rows: 150", "quantization error: 0.3160639022356", "adjacency edges",
                           "label purity: 0.97333", "unit\tcoord0\tcoord1\thits\tmajority\tlabels"})
    EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
}

// The hexagonal 7 x 5 map that R kohonen trained on its wines data, as a
// network description file: kohmap's topographic error is R's.
TEST_F(KohmapTest, TopologyInInfoAndQuality) {
  const std::string fixtures = std::string(KOHPORT_TEST_DATA) + "/NeuralNets/topology/";
  std::ifstream codes(fixtures + "wine_codes.txt");
  const int sizes[] = {5, 7};
  // A 13-input map on a two-dimensional grid of sizes 5 and 7, 35 units; each unit's 13 weights
  // are read in turn from R's codes file.
  kohport::TKohonenNetwork map(13, 2, sizes);
  for (int u = 0; u < 35; ++u)
    for (int j = 0; j < 13; ++j) codes >> kohport::MapWeightRows(map)[u][j];
  // The stream is still good only if all 35 times 13 weights were read.
  ASSERT_TRUE(codes);
  // Hexagonal, not toroidal.
  map.SetTopology({kohport::GridShape::Hexagonal, false});
  const std::string net = Path("wine.net");
  kohport::FileTools().SaveNetwork(net.c_str(), &map);

  const Result info = Run({"info", net});
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("\ntopology: hexagonal\n"), std::string::npos) << info.out;
  const Result infoJson = Run({"info", net, "--json"});
  EXPECT_NE(infoJson.out.find("\"topology\": \"hexagonal\""), std::string::npos) << infoJson.out;
  EXPECT_NE(infoJson.out.find("\"toroidal\": false"), std::string::npos) << infoJson.out;
  const Result iris = Run({"info", kIris});
  EXPECT_NE(iris.out.find("\ntopology: rectangular\n"), std::string::npos) << iris.out;

  std::ifstream expected(fixtures + "wine_quality.txt");
  double rError = -1.0;
  expected >> rError;
  // The topographic error must equal R's under both adjacency rules.
  for (const char* rule : {"all", "edges"}) {
    const Result q =
        Run({"quality", net, fixtures + "wine_data.txt", "--json", "--adjacency", rule});
    EXPECT_EQ(q.status, 0) << q.err;
    EXPECT_NE(q.out.find("\"topology\": \"hexagonal\""), std::string::npos) << q.out;
    const std::size_t at = q.out.find("\"topographic_error\": ");
    ASSERT_NE(at, std::string::npos) << q.out;
    // 21 is the length of "\"topographic_error\": ", so strtod starts at the number.
    EXPECT_DOUBLE_EQ(std::strtod(q.out.c_str() + at + 21, nullptr), rError) << q.out;
  }

  // A toroidal hexagonal map of the worked example's 2 x 1 grid.
  std::string text = ReadFile(std::string(KOHPORT_TEST_DATA) + "/FileHandler/worked_example.net");
  // 14 is the length of "[~Dimensions]\n", so end is just after that line; the topology line is
  // inserted there.
  const std::size_t end = text.find("[~Dimensions]\n") + 14;
  const std::string torus = Write(
      "torus.net", text.substr(0, end) + "[Topology=hexagonal Toroidal=yes ]\n" + text.substr(end));
  EXPECT_NE(Run({"info", torus}).out.find("\ntopology: hexagonal, toroidal\n"), std::string::npos);
  EXPECT_NE(Run({"info", torus, "--json"}).out.find("\"toroidal\": true"), std::string::npos);
  // A topology word other than the two accepted ones is refused, and the message names the word
  // and the accepted ones.
  ExpectFailure(Run({"info", Write("bad.net", text.substr(0, end) + "[Topology = hexa]\n" +
                                                  text.substr(end))}),
                "Unknown topology 'hexa' (rectangular or hexagonal)");
}

// --json stays valid JSON when a title or a label holds bytes that are not
// UTF-8: each such byte becomes U+FFFD, and the output says which strings.
TEST_F(KohmapTest, JsonOfTextThatIsNotUtf8) {
  std::string map = ReadFile(kIris);
  // The map's first line becomes a title with two bytes that are not valid UTF-8; in the JSON each
  // one must come out as U+FFFD, written as the bytes EF BF BD, and the blank after TITLE: stays
  // part of the title.
  map.replace(0, map.find('\n'), "TITLE: caf\xe9 \xff");
  const std::string latin1 = Write("latin1.kmap", map);
  const Result info = Run({"info", latin1, "--json"});
  ASSERT_EQ(info.status, 0) << info.err;
  const nlohmann::json j = nlohmann::json::parse(info.out);
  EXPECT_EQ(j["title"], " caf\xef\xbf\xbd \xef\xbf\xbd");
  // replaced_invalid_utf8 lists JSON pointers to the strings that were changed, here only the
  // title.
  EXPECT_EQ(j["replaced_invalid_utf8"], nlohmann::json::array({"/title"}));

  std::string labels;
  // Every odd-numbered row gets a label whose two bytes are not valid UTF-8, and every
  // even-numbered row gets ok; each pointer listed must lead to the label with both bytes
  // replaced.
  for (int r = 0; r < 150; ++r) labels += r % 2 ? "\xe9t\xe9\n" : "ok\n";
  const std::string labelFile = Write("labels.txt", labels);
  const Result quality = Run({"quality", kIris, kIrisData, "--labels", labelFile, "--json"});
  ASSERT_EQ(quality.status, 0) << quality.err;
  const nlohmann::json q = nlohmann::json::parse(quality.out);
  ASSERT_TRUE(q.contains("replaced_invalid_utf8"));
  for (const auto& pointer : q["replaced_invalid_utf8"]) {
    SCOPED_TRACE(pointer.get<std::string>());
    EXPECT_EQ(q.at(nlohmann::json::json_pointer(pointer.get<std::string>())),
              "\xef\xbf\xbdt\xef\xbf\xbd");
  }
  // UTF-8 text is kept as it is, and nothing is added.
  const Result utf8 = Run({"quality", kIris, kIrisData, "--labels", kIrisLabels, "--json"});
  ASSERT_EQ(utf8.status, 0) << utf8.err;
  EXPECT_FALSE(nlohmann::json::parse(utf8.out).contains("replaced_invalid_utf8"));
}

// Paths in messages have their control characters escaped: the message is
// one line and no escape sequence reaches the terminal.
TEST_F(KohmapTest, PathsInMessagesAreEscaped) {
  // The path holds a newline and an escape byte; the message must show them as \n and \x1b, so
  // ExpectFailure's one-line check holds and no raw escape byte is printed.
  const std::string odd = "/nonexistent/a\nb\x1b[31mc";
  const std::string shown = "/nonexistent/a\\nb\\x1b[31mc";
  const std::vector<std::vector<std::string>> commands = {
      {"info", odd},
      {"map", kIris, odd},
      {"export", kIris, "--to", "csv", "-o", odd},
      {"export", kIris, "--to", "network", "-o", odd},
      {"import", odd, "-o", Path("out.net")},
      {"draw", kIris, "--umatrix", "-o", odd},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0] + " " + args.back());
    const Result r = Run(args);
    ExpectFailure(r, shown);
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
  }
}

// A destination that cannot be written is named, with the system's reason.
TEST_F(KohmapTest, WriteFailuresNameTheFileAndTheReason) {
  // The temporary directory is a directory, so opening it as an output file fails with "Is a
  // directory"; a path under a missing directory fails with "No such file or directory".
  const std::string dir = ::testing::TempDir();
  const std::string cod = Path("iris.cod");
  // A .cod export of the iris map gives import a valid input for its cases.
  ASSERT_EQ(Run({"export", kIris, "--to", "cod", "-o", cod}).status, 0);
  const std::string missing = "/nonexistent/dir/out";
  const struct {
    std::vector<std::string> args;
    std::string part;
  } cases[] = {
      {{"export", kIris, "--to", "network", "-o", dir},
       "cannot open " + dir + " for writing: Is a directory"},
      {{"export", kIris, "--to", "csv", "-o", dir},
       "cannot open " + dir + " for writing: Is a directory"},
      {{"import", cod, "-o", dir}, "cannot open " + dir + " for writing: Is a directory"},
      {{"import", cod, "--to", "legacy", "-o", missing},
       "cannot open " + missing + " for writing: No such file or directory"},
      {{"map", kIris, kIrisData, "-o", dir}, "cannot open " + dir + " for writing: Is a directory"},
      {{"draw", kIris, "--umatrix", "-o", missing},
       "cannot open " + missing + " for writing: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " -o " + c.args.back());
    ExpectFailure(Run(c.args), c.part);
  }
}

// import refuses a map that kohmap could not read back: a CSV of 2,000
// coordinate columns is more grid dimensions than the map readers take.
TEST_F(KohmapTest, ImportRefusesWhatTheReadersRefuse) {
  // A header of unit, 2000 coordinates and one weight, and one row of zeros with weight 0.5.
  std::string header = "unit", row = "0";
  for (int k = 0; k < 2000; ++k) {
    header += ",coord" + std::to_string(k);
    row += ",0";
  }
  const std::string csv = Write("wide.csv", header + ",w1\n" + row + ",0.5\n");
  const std::string out = Path("wide.net");
  ExpectFailure(Run({"import", csv, "-o", out}),
                "not imported: the map file would be refused when read");
  // The refused import must leave the output path empty.
  EXPECT_EQ(ReadFile(out), "");
  // Within the limits the same shape imports and reads back.
  std::string small = "unit", smallRow = "0";
  // The same layout with 20 coordinates is within the readers' limits: it imports, and info reads
  // the result.
  for (int k = 0; k < 20; ++k) {
    small += ",coord" + std::to_string(k);
    smallRow += ",0";
  }
  const std::string fine = Write("fine.csv", small + ",w1\n" + smallRow + ",0.5\n");
  ASSERT_EQ(Run({"import", fine, "-o", out}).status, 0);
  EXPECT_EQ(Run({"info", out}).status, 0);
}

// A byte order mark before a .cod or CSV file is skipped: the format is told
// and read as without it.
TEST_F(KohmapTest, ByteOrderMarksBeforeExchangeFilesAreSkipped) {
  // The three bytes of the UTF-8 byte order mark; the network files imported from the marked and
  // the plain files must be byte for byte the same.
  const std::string bom = "\xef\xbb\xbf";
  for (const char* format : {"cod", "csv"}) {
    SCOPED_TRACE(format);
    const std::string plain = Path(std::string("plain.") + format);
    ASSERT_EQ(Run({"export", kIris, "--to", format, "-o", plain}).status, 0);
    const std::string marked = Write(std::string("marked.") + format, bom + ReadFile(plain));
    const std::string fromPlain = Path("plain.net"), fromMarked = Path("marked.net");
    ASSERT_EQ(Run({"import", plain, "-o", fromPlain}).status, 0);
    const Result r = Run({"import", marked, "-o", fromMarked});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(fromMarked), ReadFile(fromPlain));
  }
}

// A map of `sizes` whose weights (two inputs, each a multiple of 1/4) all
// differ, with `topology`, saved as a network description file.
std::string SaveGrid(const std::string& path, std::vector<int> sizes, kohport::Topology topology) {
  kohport::TKohonenNetwork map(2, static_cast<int>(sizes.size()), sizes.data());
  int units = 1;
  for (int s : sizes) units *= s;
  for (int u = 0; u < units; ++u)
    for (int j = 0; j < 2; ++j) kohport::MapWeightRows(map)[u][j] = u + j * 0.25;
  map.SetTopology(topology);
  kohport::FileTools().SaveNetwork(path.c_str(), &map);
  return path;
}

// The four combinations of grid shape and torus used by the import and export cases.
const kohport::Topology kRect{kohport::GridShape::Rectangular, false};
const kohport::Topology kHex{kohport::GridShape::Hexagonal, false};
const kohport::Topology kRectTorus{kohport::GridShape::Rectangular, true};
const kohport::Topology kHexTorus{kohport::GridShape::Hexagonal, true};

// import takes the shape from a .cod header and --topology / --toroidal
// for what the file cannot say; it refuses a grid that cannot have the
// topology and a --topology that contradicts a .cod header.
TEST_F(KohmapTest, ImportGivesTheTopology) {
  // Runs export and returns the output path; it uses EXPECT rather than ASSERT because gtest's
  // ASSERT macros can only be used in functions that return void.
  const auto exported = [&](const std::string& net, const char* format, const std::string& name) {
    const std::string out = Path(name);
    const Result r = Run({"export", net, "--to", format, "-o", out});
    EXPECT_EQ(r.status, 0) << r.err;
    return out;
  };
  const std::string rect = SaveGrid(Path("rect.net"), {4, 3}, kRect);
  const std::string rect5 = SaveGrid(Path("rect5.net"), {5, 3}, kRect);
  const std::string rectCod = exported(rect, "cod", "rect.cod");
  const std::string rectNpy = exported(rect, "npy", "rect.npy");
  const std::string rectCsv = exported(rect, "csv", "rect.csv");
  const std::string rect5Npy = exported(rect5, "npy", "rect5.npy");
  const std::string rect5Csv = exported(rect5, "csv", "rect5.csv");
  const std::string hexCod = exported(SaveGrid(Path("hex.net"), {4, 3}, kHex), "cod", "hex.cod");
  const std::string hex5Cod = exported(SaveGrid(Path("hex5.net"), {5, 3}, kHex), "cod", "hex5.cod");
  const std::string cubeNpy =
      exported(SaveGrid(Path("cube.net"), {2, 2, 2}, kRect), "npy", "cube.npy");
  // For a grid made as {4, 3}, the .cod header gives 2 inputs, hexa, 3 and 4, and bubble, 18
  // characters with the newline.
  ASSERT_EQ(ReadFile(hexCod).substr(0, 18), "2 hexa 3 4 bubble\n");

  const std::string torusWarning =
      ": a .cod header has no place for a torus: the map is toroidal "
      "because --toroidal says so\n";
  // A null topology marks a refused import; otherwise err is the exact standard error expected,
  // empty when there is no warning.
  const struct {
    std::vector<std::string> args;
    const char* topology;  // as info names it; null: refused
    std::string err;       // the warning, or a part of the refusal
  } cases[] = {
      {{rectCod}, "rectangular", ""},
      {{hexCod}, "hexagonal", ""},
      {{hexCod, "--topology", "hexagonal"}, "hexagonal", ""},
      {{rectCod, "--topology", "rectangular"}, "rectangular", ""},
      {{hexCod, "--toroidal"}, "hexagonal, toroidal", "kohmap: warning: " + hexCod + torusWarning},
      {{rectCod, "--toroidal"},
       "rectangular, toroidal",
       "kohmap: warning: " + rectCod + torusWarning},
      {{rectNpy}, "rectangular", ""},
      {{rectNpy, "--topology", "hexagonal"}, "hexagonal", ""},
      {{rectNpy, "--toroidal"}, "rectangular, toroidal", ""},
      {{rectNpy, "--topology", "hexagonal", "--toroidal"}, "hexagonal, toroidal", ""},
      {{rectCsv, "--topology", "hexagonal"}, "hexagonal", ""},
      {{rectCsv, "--topology", "hexagonal", "--toroidal"}, "hexagonal, toroidal", ""},
      {{rectCsv, "--topology", "rectangular", "--toroidal"}, "rectangular, toroidal", ""},
      {{rectCod, "--topology", "hexagonal"},
       nullptr,
       rectCod + ": --topology hexagonal disagrees with the .cod header, which says 'rect' (a "
                 "rectangular grid)"},
      {{hexCod, "--topology", "rectangular"},
       nullptr,
       hexCod + ": --topology rectangular disagrees with the .cod header, which says 'hexa' (a "
                "hexagonal grid)"},
      {{hex5Cod, "--toroidal"},
       nullptr,
       hex5Cod + ": A toroidal hexagonal grid needs an even number of rows, not 5"},
      {{rect5Npy, "--topology", "hexagonal", "--toroidal"},
       nullptr,
       rect5Npy + ": A toroidal hexagonal grid needs an even number of rows, not 5"},
      {{rect5Csv, "--topology", "hexagonal", "--toroidal"},
       nullptr,
       rect5Csv + ": A toroidal hexagonal grid needs an even number of rows, not 5"},
      {{cubeNpy, "--topology", "hexagonal"},
       nullptr,
       cubeNpy + ": A hexagonal grid has 2 dimensions, not 3"},
      {{rectNpy, "--topology", "round"},
       nullptr,
       "--topology: unknown topology 'round' (rectangular or hexagonal)"},
      {{hexCod, "--to", "legacy"}, nullptr, "Only rectangular planar maps"},
      {{rectNpy, "--toroidal", "--to", "legacy"}, nullptr, "Only rectangular planar maps"},
  };
  // out is removed before each case, so a refused import can be checked to have left nothing, and
  // a successful one is read fresh by info.
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    const std::string out = Path("out.net");
    std::remove(out.c_str());
    // "import -o out" comes first and the case's file and options follow.
    std::vector<std::string> args = {"import", "-o", out};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = Run(args);
    if (c.topology == nullptr) {
      ExpectFailure(r, c.err);
      EXPECT_EQ(ReadFile(out), "");
      continue;
    }
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.err);
    const Result info = Run({"info", out});
    EXPECT_NE(info.out.find(std::string("\ntopology: ") + c.topology + "\n"), std::string::npos)
        << info.out;
  }
}

// An export to a format without a place for the map's topology writes the
// file and warns what is lost; importing with the options the warning names
// gives the topology back. The legacy format refuses such a map.
TEST_F(KohmapTest, ExportWarnsWhatTopologyIsLost) {
  // The warning tails for formats that keep no topology; each names the import options that give
  // it back.
  const std::string lostHex =
      "the map's grid (hexagonal) is lost; import --topology hexagonal "
      "gives it back\n";
  const std::string lostRectTorus =
      "the map's grid (rectangular, toroidal) is lost; import --toroidal gives it back\n";
  const std::string lostHexTorus =
      "the map's grid (hexagonal, toroidal) is lost; import "
      "--topology hexagonal --toroidal gives it back\n";
  // A .cod file can say hexa or rect but not torus, so a toroidal map is written as planar.
  const std::string codTorus = "kohmap: warning: the cod format has no place for a torus: ";
  const struct {
    kohport::Topology topology;
    const char* format;
    std::string err;  // the warning; for legacy with a topology, a part of the refusal
    std::vector<std::string> restore;
  } cases[] = {
      {kRect, "cod", "", {}},
      {kRect, "npy", "", {}},
      {kRect, "csv", "", {}},
      {kRect, "legacy", "", {}},
      {kHex, "cod", "", {}},
      {kHex,
       "npy",
       "kohmap: warning: the npy format holds no topology: " + lostHex,
       {"--topology", "hexagonal"}},
      {kHex,
       "csv",
       "kohmap: warning: the csv format holds no topology: " + lostHex,
       {"--topology", "hexagonal"}},
      {kHex, "network", "", {}},
      {kHex, "legacy", "Only rectangular planar maps", {}},
      {kRectTorus,
       "cod",
       codTorus + "the map's grid (rectangular, toroidal) is written as planar; import "
                  "--toroidal gives it back\n",
       {"--toroidal"}},
      {kRectTorus,
       "npy",
       "kohmap: warning: the npy format holds no topology: " + lostRectTorus,
       {"--toroidal"}},
      {kRectTorus,
       "csv",
       "kohmap: warning: the csv format holds no topology: " + lostRectTorus,
       {"--toroidal"}},
      {kRectTorus, "legacy", "Only rectangular planar maps", {}},
      {kHexTorus,
       "cod",
       codTorus + "the map's grid (hexagonal, toroidal) is written as planar; import "
                  "--toroidal gives it back\n",
       {"--toroidal"}},
      {kHexTorus,
       "npy",
       "kohmap: warning: the npy format holds no topology: " + lostHexTorus,
       {"--topology", "hexagonal", "--toroidal"}},
      {kHexTorus,
       "csv",
       "kohmap: warning: the csv format holds no topology: " + lostHexTorus,
       {"--topology", "hexagonal", "--toroidal"}},
      {kHexTorus, "network", "", {}},
      {kHexTorus, "legacy", "Only rectangular planar maps", {}},
  };
  // Every shape on a 4 x 4 grid goes to every format. A legacy export of any shape other than
  // planar rectangular is refused and writes nothing. A network file keeps the topology. A warned
  // export imported with the options in restore must show the original topology in info.
  for (const auto& c : cases) {
    const std::string name = kohport::TopologyName(c.topology);
    SCOPED_TRACE(name + " to " + c.format);
    const std::string net = SaveGrid(Path("map.net"), {4, 4}, c.topology);
    const std::string out = Path(std::string("out.") + c.format);
    std::remove(out.c_str());
    const Result r = Run({"export", net, "--to", c.format, "-o", out});
    // Comparing through std::string compares the format's text rather than the pointer.
    if (c.format == std::string("legacy") && c.topology != kRect) {
      ExpectFailure(r, c.err);
      EXPECT_EQ(ReadFile(out), "");
      continue;
    }
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    if (c.format == std::string("network")) {
      EXPECT_NE(Run({"info", out}).out.find("\ntopology: " + name + "\n"), std::string::npos);
      continue;
    }
    // With no warning there is nothing to give back, so the round trip is skipped.
    if (c.err.empty()) continue;
    const std::string back = Path("back.net");
    std::vector<std::string> args = {"import", out, "-o", back};
    args.insert(args.end(), c.restore.begin(), c.restore.end());
    const Result restored = Run(args);
    EXPECT_EQ(restored.status, 0) << restored.err;
    EXPECT_NE(Run({"info", back}).out.find("\ntopology: " + name + "\n"), std::string::npos);
  }
}

// A hexagonal map R kohonen trained, as a .cod file (R's weights at the 15
// significant digits of a network description file, written as export
// writes them): it imports as a hexagonal map whose topographic error is
// R's, and exports again byte for byte. R's own 17-digit weights give the
// same file through a network description file.
TEST_F(KohmapTest, HexagonalCodOfAnRMapRoundTrips) {
  // R's hexagonal wine map as a .cod file: it imports with no warning as a hexagonal network file,
  // its topographic error on the wine data equals R's, and exporting it to .cod again gives the
  // golden file byte for byte.
  const std::string fixtures = std::string(KOHPORT_TEST_DATA) + "/NeuralNets/topology/";
  const std::string golden = fixtures + "wine_map.cod";
  const std::string net = Path("wine.net");
  const Result imported = Run({"import", golden, "-o", net});
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(imported.err, "");
  EXPECT_NE(ReadFile(net).find("[Topology=hexagonal Toroidal=no ]"), std::string::npos);

  std::ifstream expected(fixtures + "wine_quality.txt");
  double rError = -1.0;
  expected >> rError;
  const Result q = Run({"quality", net, fixtures + "wine_data.txt", "--json"});
  ASSERT_EQ(q.status, 0) << q.err;
  const nlohmann::json j = nlohmann::json::parse(q.out);
  EXPECT_EQ(j["topology"], "hexagonal");
  EXPECT_DOUBLE_EQ(j["topographic_error"].get<double>(), rError);

  const std::string back = Path("back.cod");
  const Result exported = Run({"export", net, "--to", "cod", "-o", back});
  EXPECT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(exported.err, "");
  EXPECT_EQ(ReadFile(back), ReadFile(golden));

  // R's own weights, with all their digits, come back through a network
  // file bit for bit.
  const std::string fromR =
      Write("r.cod", "13 hexa 7 5 bubble\n" + ReadFile(fixtures + "wine_codes.txt"));
  const std::string rNet = Path("r.net");
  ASSERT_EQ(Run({"import", fromR, "-o", rNet}).status, 0);
  ASSERT_EQ(Run({"export", rNet, "--to", "cod", "-o", back}).status, 0);
  std::istringstream r(ReadFile(fixtures + "wine_codes.txt"));
  std::istringstream ours(ReadFile(back));
  std::string header;
  std::getline(ours, header);
  EXPECT_EQ(header, "13 hexa 7 5 bubble");
  int count = 0;
  // Each of R's numbers must equal the one read from the exported file in the same place; 35 units
  // of 13 weights give 455 numbers.
  for (double a = 0, b = 0; r >> a; ++count) {
    ASSERT_TRUE(ours >> b);
    EXPECT_EQ(a, b) << count;
  }
  EXPECT_EQ(count, 35 * 13);
}

// R kohonen maps of the wine data (tests/data/kohmap/rkohonen/make_fixtures.R:
// somgrid(5, 4), rectangular and hexagonal), written by R's write.csv, come
// in with --grid 4x5: every row's winner here is R's winner's unit, at R's
// (squared) distance, and every unit has the neighbours of its R unit.
TEST_F(KohmapTest, RKohonenCodebooksComeInOnTheirGrid) {
  const std::string dir = std::string(KOHPORT_TEST_DATA) + "/kohmap/rkohonen/";
  std::vector<std::vector<double>> data;
  {
    // The wine data, one row of 13 comma-separated values per line; commas become blanks so the
    // stream can read each row as doubles.
    std::istringstream in(ReadFile(std::string(KOHPORT_TEST_DATA) + "/../../bench/data/wine.csv"));
    for (std::string line; std::getline(in, line);) {
      std::replace(line.begin(), line.end(), ',', ' ');
      std::istringstream fields(line);
      data.emplace_back(std::istream_iterator<double>(fields), std::istream_iterator<double>());
    }
  }
  ASSERT_EQ(data.size(), 178u);
  const int xdim = 5, ydim = 4;
  for (const std::string topology : {"rectangular", "hexagonal"}) {
    SCOPED_TRACE(topology);
    const bool hexagonal = topology == "hexagonal";
    // R's unit r (from 1) is row j = (r-1) / xdim, place i = (r-1) % xdim;
    // ours is (j, i), or (j, xdim-1-i) on a hexagonal grid (mirrored rows).
    auto ours = [&](int r) {
      // R's unit 7 is j = 1 and i = 1: position 6 on the rectangular grid and 1 * 5 + 3 = 8 on the
      // hexagonal one.
      const int j = (r - 1) / xdim, i = (r - 1) % xdim;
      return j * xdim + (hexagonal ? xdim - 1 - i : i);
    };
    const std::string codes = dir + topology + "_codes.csv";
    const std::string net = Path(topology + ".net");
    // Without --grid the import is refused, and the message says how to give the grid and the
    // topology.
    const Result refused = Run({"import", codes, "-o", net});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "kohmap: " + codes +
                               ": an R kohonen codebook of 20 units has no grid: give it with "
                               "--grid YDIMxXDIM for R's somgrid(XDIM, YDIM) (and --topology "
                               "hexagonal for a hexagonal one)\n");
    // 4x5 is YDIMxXDIM, that is 4 rows of 5 units, R's somgrid(5, 4).
    const Result imported =
        Run({"import", codes, "--grid", "4x5", "--topology", topology, "-o", net});
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.err, "");
    const kohport::MapFile map = kohport::LoadMapFile(net);
    ASSERT_EQ(kohport::MapUnits(*map.map), xdim * ydim);
    ASSERT_EQ(kohport::MapInputs(*map.map), 13);
    const double* const* w = kohport::MapWeightRows(*map.map);
    // The 13 input names are taken from the CSV's header.
    ASSERT_EQ(map.names.size(), 13u);
    EXPECT_EQ(map.names[6], "Flavanoids");
    EXPECT_EQ(map.names[9], "Color, intensity");

    std::istringstream winners(ReadFile(dir + topology + "_winners.txt"));
    // For each data row the nearest unit is found by squared distance; with a strict less-than the
    // lowest unit index wins a tie. The winner must be R's unit as mapped by ours, at R's distance
    // within a relative 1e-8.
    for (std::size_t row = 0; row < data.size(); ++row) {
      int rUnit = 0;
      double rDistance = 0;
      ASSERT_TRUE(winners >> rUnit >> rDistance);
      int best = -1;
      double bestDistance = 0;
      for (int u = 0; u < xdim * ydim; ++u) {
        double d = 0;
        for (int i = 0; i < 13; ++i) d += (data[row][i] - w[u][i]) * (data[row][i] - w[u][i]);
        if (best < 0 || d < bestDistance) best = u, bestDistance = d;
      }
      EXPECT_EQ(best, ours(rUnit)) << "row " << row + 1;
      EXPECT_NEAR(bestDistance, rDistance, 1e-8 * (1 + rDistance)) << "row " << row + 1;
    }
    // The grid, given as rows then units per row, with the shape of this pass and no torus.
    const kohport::GridGeometry grid(
        {ydim, xdim},
        {hexagonal ? kohport::GridShape::Hexagonal : kohport::GridShape::Rectangular, false});
    std::istringstream neighbours(ReadFile(dir + topology + "_neighbours.txt"));
    std::string line;
    for (int r = 1; std::getline(neighbours, line); ++r) {
      std::istringstream in(line);
      std::vector<int> expected;
      // R's neighbours of each unit are mapped to our units and sorted, so the list from
      // Neighbours, compared by vector equality, must be in ascending order.
      for (int n = 0; in >> n;) expected.push_back(ours(n));
      std::sort(expected.begin(), expected.end());
      // R's rectangular grid distance is the maximum norm: all 8 around are at 1.
      EXPECT_EQ(grid.Neighbours(ours(r), kohport::Adjacency::All), expected) << "R unit " << r;
    }
  }
}

// A directory given as an input file is named with the system's reason.
TEST_F(KohmapTest, DirectoriesAsInputsAreRefusedWithTheReason) {
  // Both commands name the directory and the system's reason; import and lint put the path in
  // different places in the message.
  const std::string dir = ::testing::TempDir();
  ExpectFailure(Run({"import", dir, "-o", Path("out.net")}),
                "cannot read " + dir + ": Is a directory");
  ExpectFailure(Run({"lint", dir}), dir + ": cannot read: Is a directory");
}

// draw --planes draws at most --max-panels panels (256 unless raised): a map
// of more inputs is refused with a message that says how to go on.
TEST_F(KohmapTest, PlanesAreCappedByMaxPanels) {
  // A one-unit map of 300 inputs, all weights 0.5. --planes needs one panel per input and is
  // refused above the default of 256, leaving the SVG empty; raising --max-panels to 300 allows
  // it, and a single --plane 300 is not capped.
  std::string weights;
  for (int i = 0; i < 300; ++i) weights += " 0.5";
  const std::string wide =
      Write("wide.kmap", "TITLE: wide\nINPUTS: 300\nMAPSIZE: 1\n\nX Y W\n0 0" + weights + " .\n");
  const std::string svg = Path("planes.svg");
  ExpectFailure(Run({"draw", wide, "--planes", "-o", svg}),
                "--planes: the map has 300 inputs, more panels than --max-panels 256 allows");
  EXPECT_EQ(ReadFile(svg), "");
  const Result raised = Run({"draw", wide, "--planes", "--max-panels", "300", "-o", svg});
  EXPECT_EQ(raised.status, 0) << raised.err;
  EXPECT_NE(ReadFile(svg).find("</svg>"), std::string::npos);
  const Result one = Run({"draw", wide, "--plane", "300", "-o", svg});
  EXPECT_EQ(one.status, 0) << one.err;
}

// A value has one sign at most, in data rows as in .cod files.
TEST_F(KohmapTest, DataValuesHaveOneSignAtMost) {
  for (const char* value : {"+-1", "-+1", "++1", "--1"}) {
    SCOPED_TRACE(value);
    const std::string data =
        Write("data.txt", std::string("0.1 0.2 0.3 0.4\n") + value + " 0.2 0.3 0.4\n");
    ExpectFailure(Run({"map", kIris, data}),
                  std::string("DATA line 2: value 1 is not a number: '") + value + "'");
  }
  // One sign before a value, plus or minus, is accepted.
  const std::string signs = Write("signs.txt", "+1 -1 +0.5 -0.5\n");
  EXPECT_EQ(Run({"map", kIris, signs}).status, 0);
}

}  // namespace
