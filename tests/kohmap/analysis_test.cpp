// The computations behind quality, map and label, in process: the same
// answers for any number of threads, and the label sums of the library's
// LabelMap.
#include "kohmap/Analysis.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "DataObject/Data.h"
#include "MapFiles/MapFile.h"
#include "TestUtil.h"

namespace kohmap {
namespace {

// Directory of the bundled example files, fixed at compile time by the KOHPORT_EXAMPLES macro;
// every map and data path in this file is built on it.
const std::string kExamples = KOHPORT_EXAMPLES;

// Each test builds its own Iris, so the 6 x 6 iris map is loaded once per test; the struct also
// knows where the iris rows and their separate labels file are.
struct Iris {
  kohport::MapFile file = kohport::LoadMapFile(kExamples + "/iris_6x6.kmap");
  // Returns a new DataSource on each call, so every reader starts from the same settings; only the
  // data path and the labels path are set, and the other fields keep their defaults.
  DataSource Source() const {
    DataSource source;
    source.path = kExamples + "/iris_data.txt";
    source.labelsPath = kExamples + "/iris_labels.txt";
    return source;
  }
};

// ComputeUnitLabels must give, unit by unit, the same labels in the same order with the same sums
// as the library's LabelMap, where each row's label weighs 1.0.
TEST(AnalysisTest, LabelSumsAreThoseOfLabelMap) {
  Iris iris;
  // Four values per row, the number of inputs the iris map has.
  DataReader reader(iris.Source(), 4);
  const std::vector<LabelCounts> ours = ComputeUnitLabels(*iris.file.map, reader, 3, nullptr);

  // The library's labelled map over the same rows, each label worth 1.
  kohport::Data data(150, 4, 0, true);
  // A second reader over the same files feeds the rows into the library's Data.
  DataReader again(iris.Source(), 4);
  DataBlock block;
  // Next is asked for up to 64 rows at a time until it returns false; values are stored row by
  // row, 4 to a row, so row r starts at index r * 4 (row 2 at 8).
  while (again.Next(block, 64))
    for (int r = 0; r < block.rows; ++r) {
      // Weight 1.0 makes the library's label sums plain counts, which can be compared with our
      // integer counts.
      const kohport::TLabelList label(block.labels[r].c_str(), 1.0);
      data.AppendRow(&block.values[static_cast<std::size_t>(r) * 4], nullptr, &label);
    }
  const auto labelled = iris.file.map->LabelMap(&data, nullptr);
  // One labelled row per unit of the 6 x 6 grid.
  ASSERT_EQ(labelled->GetNumRows(), 36);
  for (int u = 0; u < 36; ++u) {
    SCOPED_TRACE(u);
    const auto& theirs = labelled->GetLabels(u)->GetLabels();
    // Labels are compared by position, so a unit's labels must also come in the same order in both
    // lists.
    ASSERT_EQ(theirs.size(), ours[u].size());
    for (std::size_t i = 0; i < theirs.size(); ++i) {
      EXPECT_EQ(theirs[i].name, ours[u][i].first);
      // Sums of 1.0 over at most 150 rows are exact in a double, so the test compares them with
      // exact equality.
      EXPECT_EQ(theirs[i].value, static_cast<double>(ours[u][i].second));
    }
  }
}

// Both the quality report and the row table must be bit for bit the same for 1, 2, 3 and 5
// threads; the sums are compared with exact equality, so any change in the order of addition would
// show.
TEST(AnalysisTest, ThreadsChangeNothing) {
  Iris iris;
  // A fixed seed makes the rows the same on every run.
  std::mt19937 gen(5);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::ostringstream rows;
  // Seventeen digits make each double, once written as text, read back as the same value.
  rows.precision(17);
  // More than two quality blocks of rows. Rows whose index is a multiple of 7 (0, 7, 14, ...) get
  // label "y" and the rest get "x", so units receive mixed labels.
  for (int r = 0; r < 2 * kohport::kQualityBlockRows + 99; ++r)
    rows << normal(gen) << ' ' << normal(gen) << ' ' << normal(gen) << ' ' << normal(gen) << ' '
         << (r % 7 ? "x" : "y") << '\n';
  const std::string text = rows.str();
  DataSource source;
  // The label is the fifth column, after the four values.
  source.labelColumn = 5;
  std::vector<QualityReport> reports;
  std::vector<std::string> tables;
  for (int threads : {1, 2, 3, 5}) {
    // This reader takes its rows from the string text instead of from a file.
    DataReader reader(source, 4, text);
    reports.push_back(
        ComputeQuality(*iris.file.map, reader, kohport::Adjacency::Edges, threads, nullptr));
    // WriteRowTable gets a fresh reader over the same text.
    DataReader again(source, 4, text);
    std::ostringstream table;
    WriteRowTable(*iris.file.map, again, threads, nullptr, table);
    tables.push_back(table.str());
  }
  for (std::size_t i = 1; i < reports.size(); ++i) {
    EXPECT_EQ(reports[i].totals.rows, reports[0].totals.rows);
    EXPECT_EQ(reports[i].totals.sum_distance, reports[0].totals.sum_distance);
    EXPECT_EQ(reports[i].totals.sum_squared, reports[0].totals.sum_squared);
    EXPECT_EQ(reports[i].totals.topographic_errors, reports[0].totals.topographic_errors);
    EXPECT_EQ(reports[i].totals.hits, reports[0].totals.hits);
    EXPECT_EQ(reports[i].unitLabels, reports[0].unitLabels);
    EXPECT_EQ(reports[i].majorityRows, reports[0].majorityRows);
    EXPECT_EQ(tables[i], tables[0]);
  }
}

// After b, a, a, b, c both a and b have 2; b wins because it came first. One more a gives a 3, and
// a wins. Empty counts give an empty label.
TEST(AnalysisTest, MajorityTiesGoToTheLabelThatCameFirst) {
  LabelCounts counts;
  for (const char* l : {"b", "a", "a", "b", "c"}) AddLabel(counts, l);
  EXPECT_EQ(MajorityLabel(counts), "b");
  AddLabel(counts, "a");
  EXPECT_EQ(MajorityLabel(counts), "a");
  EXPECT_EQ(MajorityLabel({}), "");
}

// A unit that wins rows of 300,000 distinct labels: each counted once, in the
// order they came, in time linear in the rows.
TEST(AnalysisTest, ManyDistinctLabelsAreCountedInLinearTime) {
  // AddLabel must keep labels in first-seen order and merge a repeat into the existing entry
  // without scanning the whole list each time, or 300,000 adds would take quadratic time.
  constexpr int kDistinct = 300000;
  LabelCounts counts;
  for (int k = 0; k < kDistinct; ++k) AddLabel(counts, "label " + std::to_string(k));
  // A repeat of a label seen long before must raise its count in place (index 7, to 2) and must
  // not append an entry.
  AddLabel(counts, "label 7");
  ASSERT_EQ(counts.size(), static_cast<std::size_t>(kDistinct));
  for (int k = 0; k < kDistinct; ++k) {
    ASSERT_EQ(counts[static_cast<std::size_t>(k)].first, "label " + std::to_string(k));
    ASSERT_EQ(counts[static_cast<std::size_t>(k)].second, k == 7 ? 2 : 1);
  }
  // "label 7" is the only count of 2, so it is the majority.
  EXPECT_EQ(MajorityLabel(counts), "label 7");
}

}  // namespace
}  // namespace kohmap
