/*
 * Checks that label lists sum values under exactly equal names, keep first-added order, and copy
 * deeply. It also checks that Data keeps one list per row, which it fills, copies, empties and
 * hands out during sequential reads. Finally, it checks that a Data built without label lists
 * returns null and refuses label changes with a TException, leaving its change count untouched.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DataObject/Data.h"
#include "common/TException.h"

namespace kohport {
namespace {

// Passes a braced list through as a vector<TLabel>, so EXPECT_EQ can compare it with GetLabels().
std::vector<TLabel> Labels(std::vector<TLabel> labels) {
  return labels;
}

TEST(TLabelListTest, AddLabelSumsExactlyEqualNamesAndKeepsFirstAddedOrder) {
  TLabelList list;
  list.AddLabel("setosa", 1.0);
  list.AddLabel("virginica", 0.5);
  list.AddLabel("setosa", 2.0);
  list.AddLabel("Setosa", 4.0);  // differs in case only: a label of its own
  // Names that match exactly are summed (1.0 + 2.0 = 3.0) and stay in the position where they were
  // first added.
  EXPECT_EQ(list.GetLabels(), Labels({{"setosa", 3.0}, {"virginica", 0.5}, {"Setosa", 4.0}}));
}

// Long lists sum and order labels as short ones do, through copies, moves
// and clearing; counting 300,000 distinct labels takes time linear in them.
TEST(TLabelListTest, ManyDistinctLabelsAreCountedInLinearTime) {
  constexpr int kDistinct = 300000;
  TLabelList list;
  std::vector<TLabel> expected;
  for (int k = 0; k < kDistinct; ++k) {
    const std::string name = "label " + std::to_string(k);
    list.AddLabel(name.c_str(), 1.0);
    expected.emplace_back(name, k % 3 == 0 ? 2.0 : 1.0);
  }
  // Every third label (0, 3, 6, ...) is added a second time, matching the 2.0 expected for it
  // above.
  for (int k = 0; k < kDistinct; k += 3) list.AddLabel(("label " + std::to_string(k)).c_str(), 1.0);
  EXPECT_EQ(list.GetLabels(), expected);

  for (const int size : {15, 16, 17, 40}) {  // around the length where lookups start
    SCOPED_TRACE(size);
    TLabelList shorter;
    for (int k = 0; k < size; ++k) shorter.AddLabel(std::to_string(k).c_str(), 1.0);
    // After a copy, a move or an assignment, each list must still find its existing names: adding
    // 2.0 gives 1.0 + 2.0 = 3.0, and only "new" is appended, at index size.
    TLabelList copy = shorter;
    TLabelList moved = std::move(shorter);
    TLabelList assigned;
    assigned = copy;
    for (TLabelList* l : {&copy, &moved, &assigned}) {
      for (int k = 0; k < size; ++k) l->AddLabel(std::to_string(k).c_str(), 2.0);
      l->AddLabel("new", 1.0);
      ASSERT_EQ(l->GetCount(), size + 1);
      EXPECT_EQ(l->GetLabel(size - 1).value, 3.0);
      EXPECT_EQ(l->GetLabel(size).name, "new");
    }
    // Clearing must also forget the old names, so "0" added twice afterwards gives one label of
    // 2.0.
    copy.Clear();
    copy.AddLabel("0", 1.0);
    copy.AddLabel("0", 1.0);
    EXPECT_EQ(copy.GetLabels(), Labels({{"0", 2.0}}));
  }
}

TEST(TLabelListTest, CopiesAreDeepAndSelfAssignmentChangesNothing) {
  TLabelList original("a", 1.0);
  TLabelList copy = original;
  copy.AddLabel("a", 1.0);
  copy.AddLabel("b", 5.0);
  EXPECT_EQ(original.GetLabels(), Labels({{"a", 1.0}}));

  // The assigned list must outlive the clearing of its source: "a" holds 1.0 + 1.0 = 2.0.
  original = copy;
  copy.Clear();
  EXPECT_EQ(original.GetLabels(), Labels({{"a", 2.0}, {"b", 5.0}}));

  // Assigning through a reference performs a self-assignment, which must leave the list as it was.
  TLabelList& self = original;
  original = self;
  EXPECT_EQ(original.GetLabels(), Labels({{"a", 2.0}, {"b", 5.0}}));
}

class DataLabelsTest : public testing::Test {
 protected:
  // Four slots, rows 0 and 1 hold data.
  DataLabelsTest() {
    data.AppendRow(nullptr, nullptr, nullptr);
    data.AppendRow(nullptr, nullptr, nullptr);
  }
  std::vector<TLabel> LabelsOf(int row) const { return data.GetLabels(row)->GetLabels(); }

  // DataWithoutLabelsTest builds a Data with false as the last argument, and there GetLabels
  // returns null.
  Data data{4, 2, 1, true};
};

TEST_F(DataLabelsTest, AppendLabelOnARowSumsEqualNames) {
  data.AppendLabel(1, 1.0, "x");
  data.AppendLabel(1, 2.0, "x");
  data.AppendLabel(1, 1.0, "X");
  EXPECT_EQ(LabelsOf(1), Labels({{"x", 3.0}, {"X", 1.0}}));
  EXPECT_EQ(LabelsOf(0), Labels({}));
}

TEST_F(DataLabelsTest, GetLabelsGivesTheRowsOwnList) {
  const TLabelList* own = data.GetLabels(0);
  data.AppendLabel(0, 1.5, "seen");
  // The pointer stays the same after an append, so the row's list is changed in place.
  EXPECT_EQ(data.GetLabels(0), own);
  EXPECT_EQ(own->GetLabels(), Labels({{"seen", 1.5}}));
}

TEST_F(DataLabelsTest, SetLabelsCopiesAndNullOrClearEmpties) {
  TLabelList given("a", 1.0);
  data.SetLabels(0, &given);
  // SetLabels copies the list: this later change to `given` must not reach row 0.
  given.AddLabel("b", 1.0);
  EXPECT_EQ(LabelsOf(0), Labels({{"a", 1.0}}));

  // Passing the row's own list must not empty it before it is copied.
  data.SetLabels(0, data.GetLabels(0));  // its own list: unchanged
  EXPECT_EQ(LabelsOf(0), Labels({{"a", 1.0}}));

  data.SetLabels(0, nullptr);
  EXPECT_EQ(LabelsOf(0), Labels({}));

  data.SetLabels(1, &given);
  data.ClearLabels(1);
  EXPECT_EQ(LabelsOf(1), Labels({}));
}

TEST_F(DataLabelsTest, SetRowWithNullLabelsEmptiesTheRowsLabels) {
  data.AppendLabel(1, 1.0, "gone");
  const double in[2] = {7.0, 8.0};
  data.SetRow(1, in, nullptr, nullptr);
  EXPECT_EQ(LabelsOf(1), Labels({}));
  // The row's inputs are still written: column 1 reads back 8.0.
  EXPECT_EQ(data.GetInputDatum(1, 1), 8.0);
}

TEST_F(DataLabelsTest, AppendRowCopiesTheGivenLabels) {
  TLabelList given("new", 2.0);
  data.AppendRow(nullptr, nullptr, &given);
  given.Clear();
  // The new row is row 2, after the two rows from the fixture, and keeps its copy after `given` is
  // cleared.
  EXPECT_EQ(LabelsOf(2), Labels({{"new", 2.0}}));
}

TEST_F(DataLabelsTest, SequentialReadsGiveTheRowsLabelsWithOrWithoutASelection) {
  data.AppendLabel(0, 1.0, "first");
  data.AppendLabel(1, 1.0, "second");
  const int column = 1;
  for (bool selected : {false, true}) {
    SCOPED_TRACE(selected ? "with an input selection" : "without a selection");
    // With or without a one-column input selection, sequential reads must return a pointer to the
    // row's own list.
    data.SetInputSelection(1, selected ? &column : nullptr);
    data.Rewind();
    double in[2];
    double out[1];
    const TLabelList* labels = nullptr;
    data.GetNextRow(in, out, &labels);
    EXPECT_EQ(labels, data.GetLabels(0));
    data.GetNextRow(in, out, &labels);
    EXPECT_EQ(labels, data.GetLabels(1));
    labels = nullptr;
    data.GetCurrentRow(nullptr, nullptr, &labels);
    EXPECT_EQ(labels, data.GetLabels(1));
  }
}

TEST(DataWithoutLabelsTest, GetLabelsGivesNullAndChangesAreRefused) {
  Data data(3, 1, 0, false);
  data.AppendRow(nullptr, nullptr, nullptr);
  EXPECT_EQ(data.GetLabels(0), nullptr);
  // The non-null starting value shows that GetNextRow really writes null.
  const TLabelList sentinel;
  const TLabelList* labels = &sentinel;
  data.GetNextRow(nullptr, nullptr, &labels);
  EXPECT_EQ(labels, nullptr);

  TLabelList given("a", 1.0);
  data.SetRow(0, nullptr, nullptr, &given);  // labels ignored without label lists
  data.AppendRow(nullptr, nullptr, &given);
  // SetRow and AppendRow ignore the labels silently; the count is read after them, so the check at
  // the end covers only the refused calls.
  const int changes = data.GetChanges();

  struct Case {
    const char* location;
    void (*call)(Data&);
  };
  const Case cases[] = {
      {"Data::SetLabels", [](Data& d) { d.SetLabels(0, nullptr); }},
      {"Data::ClearLabels", [](Data& d) { d.ClearLabels(0); }},
      {"Data::AppendLabel", [](Data& d) { d.AppendLabel(0, 1.0, "a"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    try {
      c.call(data);
      // This is reached only if the call returns instead of throwing.
      ADD_FAILURE() << "no exception";
    } catch (const TException& e) {
      EXPECT_STREQ(e.Message(), "Data Set Has No Labels");
      EXPECT_EQ(*e.category, "Bad Parameter");
      EXPECT_EQ(*e.location, c.location);
    }
  }
  EXPECT_EQ(data.GetChanges(), changes);
}

}  // namespace
}  // namespace kohport
