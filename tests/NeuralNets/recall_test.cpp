/*
 * Exercises the recall side of a Kohonen map: recalling winner weights, feeding rows to an error
 * accumulator, mapping rows to grid coordinates, labelling units, and measuring and looking up
 * labelled maps. Most tests build a map whose unit u holds weights 10 * u + j, so each row's
 * winner can be worked out by hand, and read results back through small Data helpers. A
 * parameterised suite runs every operation over tens of thousands of rows, with duplicated units,
 * ties and infinite distances, and demands agreement with BestMatch row by row. Table-driven
 * refusal tests pin the exception category, location and message of each rejected argument. An
 * iris fixture loads a bundled 6 x 6 map and 150 labelled rows from the example files and checks
 * that the species separate.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "DataObject/Data.h"
#include "KQmessage/KQML.h"
#include "NeuralNets/TKohonenNetwork.h"
#include "TestUtil.h"
#include "common/TException.h"

namespace kohport {
namespace {

using Rows = std::vector<std::vector<double>>;

// Writes through this reference change the map itself; the weight comes from the connection block
// at priv_conns_index[2][1], which GetWeightPtr indexes input first, unit second.
double& Weight(TKohonenNetwork& map, int unit, int input) {
  return *map.priv_conns_index[2][1]->GetWeightPtr(input, unit);
}

// The vector is sized by layer 1's neuron count (the map's inputs), so it is one unit's whole
// weight vector: a row every test expects that unit to win, and the output recall should give
// back.
std::vector<double> UnitWeights(TKohonenNetwork& map, int unit) {
  std::vector<double> w(static_cast<std::size_t>(map.layers[1]->numNeurons));
  for (int j = 0; j < static_cast<int>(w.size()); ++j) w[j] = Weight(map, unit, j);
  return w;
}

// A map of n inputs on the given grid; unit u's weight j is 10 * u + j, so
// every unit is nearest to itself and units are far apart.
std::unique_ptr<TKohonenNetwork> NumberedMap(int n, std::vector<int> sizes) {
  // For sizes {3, 4} layer 2 has 12 units, and unit 9's weights are (90, 91); neighbouring units
  // are 10 apart in every weight, so a row within a few units of a weight vector can only go to
  // that unit.
  auto map = std::make_unique<TKohonenNetwork>(n, static_cast<int>(sizes.size()), sizes.data());
  for (int u = 0; u < map->layers[2]->numNeurons; ++u)
    for (int j = 0; j < n; ++j) Weight(*map, u, j) = 10.0 * u + j;
  return map;
}

// A data set holding `rows` (all of one width) with `outputs` output columns
// of zeros, filled to capacity unless a larger capacity is given.
std::unique_ptr<Data> MakeData(const Rows& rows, int outputs = 0, bool labels = false,
                               int capacity = -1) {
  // An empty row list gives zero input columns; otherwise every row is assumed to be as wide as
  // the first.
  const int width = rows.empty() ? 0 : static_cast<int>(rows[0].size());
  auto data = std::make_unique<Data>(capacity < 0 ? static_cast<int>(rows.size()) : capacity, width,
                                     outputs, labels);
  // Rows beyond the capacity are still appended; the capacity test shows that only the last ones
  // are kept.
  for (const auto& row : rows) data->AppendRow(row.data(), nullptr, nullptr);
  return data;
}

// The same, each row labelled with the given lists.
std::unique_ptr<Data> MakeLabelled(const Rows& rows, const std::vector<TLabelList>& labels,
                                   int outputs = 0) {
  // rows must be non-empty, since the width comes from rows[0], and labels needs at least one
  // entry per row.
  auto data = std::make_unique<Data>(static_cast<int>(rows.size()),
                                     static_cast<int>(rows[0].size()), outputs, true);
  for (std::size_t r = 0; r < rows.size(); ++r)
    data->AppendRow(rows[r].data(), nullptr, &labels[r]);
  return data;
}

// Sized by GetNumInputs, so when the data set has a column selection this reads what the selection
// delivers.
std::vector<double> InputRow(const Data& data, int row) {
  std::vector<double> v(static_cast<std::size_t>(data.GetNumInputs()));
  data.GetInputRow(row, v.data());
  return v;
}

std::vector<double> OutputRow(const Data& data, int row) {
  std::vector<double> v(static_cast<std::size_t>(data.GetNumOutputs()));
  data.GetOutputRow(row, v.data());
  return v;
}

// The list keeps the order given, which matters: LabelMap uses only a row's first label, and lists
// are compared in order.
TLabelList List(std::vector<std::pair<const char*, double>> labels) {
  TLabelList list;
  for (const auto& l : labels) list.AddLabel(l.first, l.second);
  return list;
}

// Both row counts must match, so a result is expected to be filled to its capacity, with no empty
// slots.
void ExpectShape(const Data& data, int rows, int inputs, int outputs, bool labels) {
  EXPECT_EQ(data.GetNumRows(), rows);
  EXPECT_EQ(data.GetNumDataRows(), rows);
  EXPECT_EQ(data.GetNumInputs(), inputs);
  EXPECT_EQ(data.GetNumOutputs(), outputs);
  EXPECT_EQ(data.HasLabels(), labels);
}

// Records what TestData hands it; its result is a fixed number.
class Recorder : public TErrorAccumulator {
 public:
  explicit Recorder(int n_) : n(n_) {}
  // Copies n values from each pointer; n must be the map's input count, since the answer is a
  // winner's weight vector.
  void Accumulate(const double* input, const double* answer) override {
    inputs.emplace_back(input, input + n);
    answers.emplace_back(answer, answer + n);
  }
  // A fixed value lets the tests check that TestData returns whatever the accumulator reports.
  double GetResult() const override { return 42.5; }

  int n;
  Rows inputs;
  Rows answers;
};

// ---- Recall ----------------------------------------------------------------

TEST(RecallDataTest, RowsEqualToUnitWeightsAnswerThemselves) {
  // Three inputs on a 3 x 4 grid give 12 units; the chosen rows include unit 4 twice, so a
  // repeated row must win again.
  auto map = NumberedMap(3, {3, 4});
  Rows rows;
  for (int u : {9, 0, 11, 4, 4, 7}) rows.push_back(UnitWeights(*map, u));
  auto in = MakeData(rows);

  auto out = map->RecallData(in.get());
  ASSERT_NE(out, nullptr);
  // The result has one row per input row, the map's 3 inputs as its inputs, and the winner's 3
  // weights as its outputs.
  ExpectShape(*out, 6, 3, 3, false);
  for (int r = 0; r < 6; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(InputRow(*out, r), rows[r]);
    EXPECT_EQ(OutputRow(*out, r), rows[r]);
  }
}

// RecallData reads as many rows as the data set can hold, wrapping back to the first kept row
// after the last; for example, two rows in five slots give winners 1, 2, 1, 2, 1.
TEST(RecallDataTest, ReadsTheCapacityThroughTheCursorWrapping) {
  auto map = NumberedMap(2, {2, 2});
  const Rows units = {UnitWeights(*map, 0), UnitWeights(*map, 1), UnitWeights(*map, 2),
                      UnitWeights(*map, 3)};
  struct Case {
    const char* name;
    Rows appended;
    int capacity;
    std::vector<int> expected;  // winners in result order
  };
  // With four rows appended to three slots, unit 0's row is no longer held and the result starts
  // at unit 1; with no rows every slot reads zeros, whose nearest unit is unit 0 at (0, 1).
  const Case cases[] = {
      {"two rows in five slots", {units[1], units[2]}, 5, {1, 2, 1, 2, 1}},
      {"four rows in three slots", {units[0], units[1], units[2], units[3]}, 3, {1, 2, 3}},
      {"one row in four slots", {units[3]}, 4, {3, 3, 3, 3}},
      {"no rows in two slots", {}, 2, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto in = std::make_unique<Data>(c.capacity, 2, 0, false);
    for (const auto& row : c.appended) in->AppendRow(row.data(), nullptr, nullptr);
    // Moving the cursor first shows that the result still starts at the first held row and not at
    // the cursor.
    in->MoveCursor(+1);  // the operations rewind first
    auto out = map->RecallData(in.get());
    ExpectShape(*out, c.capacity, 2, 2, false);
    for (int r = 0; r < c.capacity; ++r) {
      // An empty data set reads as rows of zeros, so the inputs compared are zeros while the
      // outputs are unit 0's weights.
      const std::vector<double> expected =
          c.appended.empty() ? std::vector<double>{0.0, 0.0} : units[c.expected[r]];
      EXPECT_EQ(InputRow(*out, r), expected) << "row " << r;
      EXPECT_EQ(OutputRow(*out, r), units[c.expected[r]]) << "row " << r;
    }
  }
}

TEST(RecallDataTest, AnInputSelectionDeliversTheMapsInputs) {
  // Three inputs on a 2 x 3 grid give 6 units; unit 5 holds (50, 51, 52).
  auto map = NumberedMap(3, {2, 3});
  // Columns 4, 0 and 2 of each row hold unit 5's weights (50, 51, 52).
  auto in = MakeData({{51, -1, 52, -1, 50}, {0, 0, 2, 0, 1}});
  const int columns[] = {4, 0, 2};
  // The selection makes each row deliver columns 4, 0 and 2 in that order; the second row then
  // delivers (1, 0, 2), at squared distance 2 from unit 0's (0, 1, 2).
  in->SetInputSelection(3, columns);
  auto out = map->RecallData(in.get());
  // The result's inputs are the selected values in selection order, not the row's five raw
  // columns.
  EXPECT_EQ(InputRow(*out, 0), (std::vector<double>{50, 51, 52}));
  EXPECT_EQ(OutputRow(*out, 0), UnitWeights(*map, 5));
  EXPECT_EQ(OutputRow(*out, 1), UnitWeights(*map, 0));
}

TEST(RecallDataTest, AZeroRowDataSetGivesAnEmptyResult) {
  auto map = NumberedMap(2, {2, 2});
  // A capacity of zero gives no rows, and RecallData returns an empty result rather than refusing.
  Data in(0, 2, 0, false);
  auto out = map->RecallData(&in);
  EXPECT_EQ(out->GetNumRows(), 0);
  // LabelMap still lists every unit of the 2 x 2 grid, one row each, with empty label lists.
  auto labelled = map->LabelMap(std::make_unique<Data>(0, 2, 0, true).get(), nullptr);
  EXPECT_EQ(labelled->GetNumRows(), 4);
  EXPECT_EQ(labelled->GetLabels(3)->GetCount(), 0);
}

// ---- Identity with the row-by-row best match ---------------------------------

// A map of 64 inputs with a duplicated unit and two units equally far from
// a row of ones, run over random rows, unit copies, tie rows and rows so
// large that every distance is infinite. On the 2 x 3 map the data set spans
// several chunks of the batch search; the 12 x 12 map is large enough for
// its filter (the units beyond the sixth lie in [-1, 0], farther from the
// row of ones than units 2 and 5).
struct IdentityShape {
  // m0 and m1 are the grid sizes, and rows is how many data rows SetUp appends.
  int m0, m1, rows;
};

class RecallIdentityTest : public testing::TestWithParam<IdentityShape> {
 protected:
  static constexpr int kInputs = 64;

  void SetUp() override {
    // A fixed seed makes the weights, the random rows and so every reference winner the same on
    // each run.
    const int sizes[] = {GetParam().m0, GetParam().m1};
    rowCount = GetParam().rows;
    units = sizes[0] * sizes[1];
    map = std::make_unique<TKohonenNetwork>(kInputs, 2, sizes);
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    // Units from the sixth on lie in [-1, 0], so each is at squared distance at least 64 from a
    // row of ones and cannot beat the tie between units 2 and 5.
    for (int u = 0; u < units; ++u)
      for (int j = 0; j < kInputs; ++j)
        Weight(*map, u, j) = u < 6 ? dist(gen) : -std::fabs(dist(gen));
    for (int j = 0; j < kInputs; ++j) {
      Weight(*map, 4, j) = Weight(*map, 1, j);  // unit 4 never wins over unit 1
      // A row of ones is at squared distance 64 * 1 from both unit 2 and unit 5; the assertions in
      // the test expect unit 2, the lower index, to take the tie.
      Weight(*map, 2, j) = 2.0;                 // units 2 and 5 tie for a row of ones
      Weight(*map, 5, j) = 0.0;
    }
    const char* names[] = {"x", "y", "z"};
    in = std::make_unique<Data>(rowCount, kInputs, 0, true);
    std::vector<double> row(kInputs);
    for (int r = 0; r < rowCount; ++r) {
      // The rows cycle through five kinds: copies of units 0 to 5, rows of ones, huge rows, and
      // two kinds of random rows in [-1.5, 1.5].
      switch (r % 5) {
        case 0:
          row = UnitWeights(*map, r % 6);
          break;
        case 1:
          row.assign(kInputs, 1.0);
          break;
        case 2:
          // Squaring a difference near 1e200 overflows to infinity, so every unit is infinitely
          // far away; the test expects unit 0 to win those rows.
          row.assign(kInputs, r % 2 ? 1e200 : -1e200);
          break;
        default:
          for (double& x : row) x = dist(gen) * 1.5;
      }
      // Each row carries one label, its name cycling through x, y and z and its value through 1 to
      // 4, so sums per unit are checkable.
      const TLabelList labels(names[r % 3], 1.0 + r % 4);
      in->AppendRow(row.data(), nullptr, &labels);
      // BestMatch returns the winner's index and writes its weights into the scratch buffer; the
      // index is kept as the expected winner for that row.
      reference.push_back(map->BestMatch(row.data(), scratch(kInputs)));
    }
  }

  // The pointer stays valid only until the next call, which may reallocate.
  double* scratch(int n) {
    buffer.resize(static_cast<std::size_t>(n));
    return buffer.data();
  }

  int rowCount = 0;
  int units = 0;
  std::unique_ptr<TKohonenNetwork> map;
  std::unique_ptr<Data> in;
  std::vector<int> reference;  // BestMatch of every row
  std::vector<double> buffer;
};

TEST_P(RecallIdentityTest, EveryOperationAgreesWithBestMatchRowByRow) {
  std::map<int, int> wins;
  // Counting wins first confirms that the data really contains the duplicate, tie and infinite
  // cases before the operations are compared.
  for (int w : reference) ++wins[w];
  ASSERT_EQ(wins.count(4), 0u);      // the copy of unit 1
  ASSERT_GT(wins[2], rowCount / 5);  // the rows of ones, tied with unit 5
  ASSERT_GT(wins[0], rowCount / 5);  // the rows at infinite distance from every unit

  // All four operations read the same data set, so each must rewind it and must not depend on
  // where the others left the cursor.
  auto recalled = map->RecallData(in.get());
  auto mapped = map->MapData(in.get(), nullptr);
  Recorder recorder(kInputs);
  EXPECT_EQ(map->TestData(in.get(), &recorder), 42.5);
  ASSERT_EQ(recorder.answers.size(), static_cast<std::size_t>(rowCount));
  int coords[2];
  for (int r = 0; r < rowCount; ++r) {
    const std::vector<double> winner = UnitWeights(*map, reference[r]);
    map->IndexToCoordinates(coords, reference[r]);
    // A row agrees only if recall's output and the accumulator's answer are the winner's weights,
    // the accumulator saw the row's own inputs, and MapData gave the winner's grid coordinates.
    if (OutputRow(*recalled, r) != winner || recorder.answers[r] != winner ||
        recorder.inputs[r] != InputRow(*in, r) ||
        OutputRow(*mapped, r) != std::vector<double>{double(coords[0]), double(coords[1])})
      FAIL() << "row " << r << " differs from BestMatch (unit " << reference[r] << ")";
  }

  // LabelMap: the sum of each name's values over the rows each unit won.
  std::vector<TLabelList> expected(static_cast<std::size_t>(units));
  // Only each row's first label is added to its winner's list; AddLabel on an existing name adds
  // to its value, as the LabelMap test shows.
  for (int r = 0; r < rowCount; ++r)
    expected[reference[r]].AddLabel(in->GetLabels(r)->GetLabel(0).name.c_str(),
                                    in->GetLabels(r)->GetLabel(0).value);
  // A non-null parameter structure is passed here, while the other calls pass null; both must give
  // the same labelling.
  auto labelled = map->LabelMap(in.get(), std::make_unique<TKQstructure>("labels"));
  for (int u = 0; u < units; ++u) EXPECT_EQ(*labelled->GetLabels(u), expected[u]) << "unit " << u;
}

// The suffix names each instance after its grid, for example 2x3 and 12x12.
INSTANTIATE_TEST_SUITE_P(Maps, RecallIdentityTest,
                         testing::Values(IdentityShape{2, 3, 40000}, IdentityShape{12, 12, 6000}),
                         [](const testing::TestParamInfo<IdentityShape>& info) {
                           return std::to_string(info.param.m0) + "x" +
                                  std::to_string(info.param.m1);
                         });

// ---- TestData and the accumulator --------------------------------------------

TEST(TestDataTest, FeedsEveryRowAndItsAnswerAndReturnsTheResult) {
  // With 3 rows in 4 slots, the fourth read wraps back to the first row.
  auto map = NumberedMap(2, {3, 4});
  const Rows rows = {{1.0, 2.5}, {90.5, 91.0}, {0.0, 1.0}};
  auto in = MakeData(rows, 0, false, 4);  // the fourth read starts again
  Recorder recorder(2);
  EXPECT_EQ(map->TestData(in.get(), &recorder), 42.5);
  EXPECT_EQ(recorder.inputs, (Rows{rows[0], rows[1], rows[2], rows[0]}));
  // Winners: (1, 2.5) goes to unit 0 at (0, 1), (90.5, 91) to unit 9 at (90, 91), and (0, 1) to
  // unit 0 exactly.
  EXPECT_EQ(recorder.answers, (Rows{{0, 1}, {90, 91}, {0, 1}, {0, 1}}));
}

TEST(TestDataTest, MeanSquaredQuantizationErrorOfRecall) {
  auto map = NumberedMap(2, {3, 4});
  // Squared distances to the winners: 1 + 2.25, 0.25 + 0, 0 + 0.
  auto in = MakeData({{1.0, 2.5}, {90.5, 91.0}, {30.0, 31.0}});
  TMeanSquaredQuantizationError err(2);
  EXPECT_EQ(err.GetResult(), 0.0);
  EXPECT_DOUBLE_EQ(map->TestData(in.get(), &err), 3.5 / 3.0);
  // The count shows one accumulation per data row; a second pass over the same rows keeps the mean
  // and doubles the count.
  EXPECT_EQ(err.GetNumAccumulated(), 3);
  // Accumulation goes on until Reset.
  EXPECT_DOUBLE_EQ(map->TestData(in.get(), &err), 3.5 / 3.0);
  EXPECT_EQ(err.GetNumAccumulated(), 6);
  err.Reset();
  EXPECT_EQ(err.GetResult(), 0.0);
  // Rows equal to units 3 and 8 are at distance zero, so after Reset the result is exactly zero.
  auto exact = MakeData({UnitWeights(*map, 3), UnitWeights(*map, 8)});
  EXPECT_EQ(map->TestData(exact.get(), &err), 0.0);
}

// ---- MapData -------------------------------------------------------------------

TEST(MapDataTest, GivesTheWinnersGridCoordinates) {
  auto map = NumberedMap(2, {3, 4});
  // The two output columns of the input are replaced by the winner's coordinates.
  auto in = MakeData({{90.2, 91.4}, {0, 0}, {111, 111}, {40, 42}}, 2);  // units 9, 0, 11, 4
  auto out = map->MapData(in.get(), std::make_unique<TKQstructure>("params"));
  ExpectShape(*out, 4, 2, 2, false);
  EXPECT_EQ(InputRow(*out, 0), (std::vector<double>{90.2, 91.4}));
  // On a 3 x 4 grid the index is x * 4 + y, so unit 9 is (2, 1), unit 11 is (2, 3) and unit 4 is
  // (1, 0).
  EXPECT_EQ(OutputRow(*out, 0), (std::vector<double>{2, 1}));
  EXPECT_EQ(OutputRow(*out, 1), (std::vector<double>{0, 0}));
  EXPECT_EQ(OutputRow(*out, 2), (std::vector<double>{2, 3}));
  EXPECT_EQ(OutputRow(*out, 3), (std::vector<double>{1, 0}));
  // Parameters are optional: a null structure still gives a result.
  EXPECT_NE(map->MapData(in.get(), nullptr), nullptr);

  // A one-input 2 x 3 x 4 map has 24 units with weights 10 * u; 230.0 is unit 23 = 1 * 12 + 2 * 4
  // + 3, so the last coordinate runs fastest.
  auto cube = NumberedMap(1, {2, 3, 4});
  auto one = MakeData({{230.0}});
  EXPECT_EQ(OutputRow(*cube->MapData(one.get(), nullptr), 0), (std::vector<double>{1, 2, 3}));
}

// ---- LabelMap ------------------------------------------------------------------

TEST(LabelMapTest, SumsEqualNamesOnTheWinnerAndListsUnitsInOdometerOrder) {
  auto map = NumberedMap(2, {3, 4});
  // Winners: (90, 91), (91, 90) and (89, 92) go to unit 9, (0, 1) and (0, 0) to unit 0, and (50,
  // 51) to unit 5.
  const Rows rows = {{90, 91}, {0, 1}, {91, 90}, {50, 51}, {89, 92}, {0, 0}};
  const std::vector<TLabelList> labels = {
      List({{"a", 1.0}}), List({{"A", 1.0}}),
      List({{"a", 2.0}}), List({{"c", 1.0}, {"a", 7.0}}),  // only the first label counts
      List({{"b", 0.5}}), List({{"a", 0.25}}),
  };
  // The single output column does not carry over: the result has 0 outputs.
  auto in = MakeLabelled(rows, labels, 1);
  auto out = map->LabelMap(in.get(), nullptr);
  // One row per unit of the 3 x 4 grid, its inputs the unit's coordinates, its labels what the
  // unit won.
  ExpectShape(*out, 12, 2, 0, true);
  int k = 0;
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < 4; ++y, ++k) {
      SCOPED_TRACE(k);
      // Rows come in odometer order, y fastest, so row k is (k / 4, k % 4).
      EXPECT_EQ(InputRow(*out, k), (std::vector<double>{double(x), double(y)}));
      TLabelList expected;
      // Unit 9 sums a: 1 + 2 = 3 and adds b; unit 0 keeps A and a apart, so names are compared by
      // exact case, in order of first appearance.
      if (k == 9) expected = List({{"a", 3.0}, {"b", 0.5}});
      if (k == 0) expected = List({{"A", 1.0}, {"a", 0.25}});
      if (k == 5) expected = List({{"c", 1.0}});
      EXPECT_EQ(*out->GetLabels(k), expected);
    }
  // The result keeps copies.
  in->ClearLabels(0);
  // Clearing an input row's labels after the call leaves the result unchanged.
  EXPECT_EQ(*out->GetLabels(9), List({{"a", 3.0}, {"b", 0.5}}));
}

// ---- GetMapDimensions and LookupLabels ---------------------------------------------

std::unique_ptr<Data> LabelledMapOf(const std::vector<int>& sizes) {
  // Each row equals its own unit's weight 10 * u and is labelled unitN with value N, so every unit
  // wins exactly its own row.
  auto map = NumberedMap(1, sizes);
  const int units = map->layers[2]->numNeurons;
  Rows rows;
  std::vector<TLabelList> labels;
  for (int u = 0; u < units; ++u) {
    rows.push_back({10.0 * u});
    labels.push_back(TLabelList(("unit" + std::to_string(u)).c_str(), u));
  }
  return map->LabelMap(MakeLabelled(rows, labels).get(), nullptr);
}

// The grids include one-dimensional maps and a trailing size of 1, which must be measured back
// exactly from the coordinate columns.
TEST(GetMapDimensionsTest, MeasuresTheGridOfALabelledMap) {
  const std::vector<std::vector<int>> grids = {{3, 4}, {7}, {2, 3, 4}, {4, 1}, {1}};
  for (const auto& grid : grids) {
    SCOPED_TRACE(testing::PrintToString(grid));
    auto labelled = LabelledMapOf(grid);
    std::vector<int> sizes(grid.size(), -1);
    GetMapDimensions(labelled.get(), sizes.data());
    EXPECT_EQ(sizes, grid);
  }
}

// With a first size of 1 the map has only four rows, (0, 0) to (0, 3), and the call reads a row
// beyond them, which Data refuses.
TEST(GetMapDimensionsTest, AnInnerDimensionOfOneRunsPastTheLastRow) {
  auto labelled = LabelledMapOf({1, 4});
  int sizes[2];
  try {
    GetMapDimensions(labelled.get(), sizes);
    FAIL() << "no exception";
  } catch (const TException& e) {
    EXPECT_STREQ(e.Message(), "Invalid Data Row");
    EXPECT_EQ(e.location, "Data::GetInputDatum");
  }
}

// LookupLabels truncates toward zero: (2.7, 1.2) is (2, 1) = unit 9, (-0.5, 3.9) is (0, 3) = unit
// 3, (1.99, 2.01) is (1, 2) = unit 6.
TEST(LookupLabelsTest, TruncatedCoordinatesNameTheUnit) {
  auto labelled = LabelledMapOf({3, 4});
  // Inputs are ignored; the outputs are the coordinates.
  auto coords = std::make_unique<Data>(4, 1, 2, false);
  const double in[] = {5.0};
  const Rows points = {{2.7, 1.2}, {0.0, 0.0}, {-0.5, 3.9}, {1.99, 2.01}};
  for (const auto& p : points) coords->AppendRow(in, p.data(), nullptr);
  const int expected[] = {9, 0, 3, 6};

  const int sizes[] = {3, 4};
  // The first call measures the grid from the labelled map, the second is given the sizes; both
  // must give the same labels.
  auto first = LookupLabels(coords.get(), labelled.get());
  auto second = LookupLabels(coords.get(), labelled.get(), 2, sizes);
  for (Data* out : {first.get(), second.get()}) {
    // The result has no input or output columns, only labels.
    ExpectShape(*out, 4, 0, 0, true);
    for (int r = 0; r < 4; ++r)
      EXPECT_EQ(*out->GetLabels(r), *labelled->GetLabels(expected[r])) << "row " << r;
  }
  // The result keeps copies.
  labelled->ClearLabels(9);
  // Clearing a unit of the labelled map after the lookup leaves the looked-up copy unchanged.
  EXPECT_EQ(*first->GetLabels(0), TLabelList("unit9", 9));

  // Coordinates outside the grid name no unit: Data's refusal.
  auto outside = std::make_unique<Data>(1, 0, 2, false);
  const double beyond[] = {3.0, 0.0};
  // (3, 0) on a 3 x 4 grid is index 12, one past the last unit, and Data's row check throws.
  outside->AppendRow(nullptr, beyond, nullptr);
  try {
    LookupLabels(outside.get(), labelled.get());
    FAIL() << "no exception";
  } catch (const TException& e) {
    EXPECT_STREQ(e.Message(), "Invalid Data Row");
    EXPECT_EQ(e.location, "Data::GetLabels");
  }
}

// ---- Refusals --------------------------------------------------------------------

struct Refusal {
  const char* name;
  // call must throw a TException; location and message are what it must report.
  std::function<void()> call;
  const char* location;
  const char* message;
};

void ExpectRefused(const Refusal& c) {
  SCOPED_TRACE(c.name);
  try {
    c.call();
    // Records a failure without aborting, so the caller's loop goes on to the remaining cases.
    ADD_FAILURE() << "no exception";
  } catch (const TException& e) {
    EXPECT_STREQ(e.Message(), c.message);
    // Every argument refusal uses the category Bad Parameter, unlike the structural refusals
    // further down.
    EXPECT_EQ(e.category, "Bad Parameter");
    EXPECT_EQ(e.location, c.location);
  }
}

TEST(RecallRefusalTest, ArgumentsTheMapCannotRead) {
  auto map = NumberedMap(2, {3, 4});
  // A map with zero grid dimensions and no size array, for the missing-grid refusals.
  TKohonenNetwork noGrid(2, 0, nullptr);
  auto badGrid = NumberedMap(2, {3, 4});
  const int tooMany[] = {5, 5};
  // The grid is set to 5 x 5 = 25 while the map still has 12 units.
  badGrid->SetDimensions(2, tooMany);

  auto good = MakeData({{0, 1}});
  auto three = MakeData({{0, 1, 2}});
  auto one = MakeData({{0}});
  auto selectedThree = MakeData({{0, 1, 2}});
  const int columns3[] = {0, 1, 2};
  selectedThree->SetInputSelection(3, columns3);
  auto wideOutputs = MakeData({{0, 1}}, 3);
  auto labelled = MakeLabelled({{0, 1}}, {TLabelList("a", 1)});
  auto labelledWide = MakeLabelled({{0, 1}}, {TLabelList("a", 1)}, 3);
  // The input selection only reorders the two columns, yet LabelMap refuses any selection.
  auto inputSelection = MakeLabelled({{0, 1}}, {TLabelList("a", 1)});
  const int columns2[] = {1, 0};
  inputSelection->SetInputSelection(2, columns2);
  auto outputSelection = MakeLabelled({{0, 1}}, {TLabelList("a", 1)}, 1);
  const int out0[] = {0};
  // An output-only selection is refused too.
  outputSelection->SetSelection(0, nullptr, 1, out0);
  auto unlabelledRow =
      MakeLabelled({{0, 1}, {10, 11}, {20, 21}}, {TLabelList("a", 1), TLabelList(), TLabelList()});
  TMeanSquaredQuantizationError err(2);
  // A fresh structure per call, since each call takes ownership of the one it is given.
  auto P = [] { return std::make_unique<TKQstructure>("ignored"); };

  const char* const R = "TKohonenNetwork::RecallData";
  const char* const T = "TKohonenNetwork::TestData";
  const char* const L = "TKohonenNetwork::LabelMap";
  const char* const M = "TKohonenNetwork::MapData";
  // The input-width check counts what rows deliver, so a selection of 3 columns is refused like 3
  // raw columns.
  const Refusal cases[] = {
      {"recall null", [&] { map->RecallData(nullptr); }, R, "No data set given"},
      {"recall 3 inputs", [&] { map->RecallData(three.get()); }, R,
       "Data set rows deliver 3 input values, the map has 2 inputs"},
      {"recall 1 input", [&] { map->RecallData(one.get()); }, R,
       "Data set rows deliver 1 input values, the map has 2 inputs"},
      {"recall selection of 3", [&] { map->RecallData(selectedThree.get()); }, R,
       "Data set rows deliver 3 input values, the map has 2 inputs"},
      {"test null data", [&] { map->TestData(nullptr, &err); }, T, "No data set given"},
      {"test null accumulator", [&] { map->TestData(three.get(), nullptr); }, T,
       "No error accumulator given"},
      {"test 3 inputs", [&] { map->TestData(three.get(), &err); }, T,
       "Data set rows deliver 3 input values, the map has 2 inputs"},
      {"map null", [&] { map->MapData(nullptr, P()); }, M, "No data set given"},
      {"map 1 input", [&] { map->MapData(one.get(), P()); }, M,
       "Data set rows deliver 1 input values, the map has 2 inputs"},
      {"map 3 outputs", [&] { map->MapData(wideOutputs.get(), P()); }, M,
       "Data set rows deliver 3 output values, more than the map's 2 inputs"},
      {"map without grid", [&] { noGrid.MapData(good.get(), P()); }, M,
       "The map has no grid dimensions"},
      {"map grid of 25 for 12 units", [&] { badGrid->MapData(good.get(), P()); }, M,
       "The map's grid sizes do not multiply to its 12 units"},
      {"label null", [&] { map->LabelMap(nullptr, P()); }, L, "No data set given"},
      {"label 3 inputs", [&] { map->LabelMap(three.get(), P()); }, L,
       "Data set rows deliver 3 input values, the map has 2 inputs"},
      {"label 3 outputs", [&] { map->LabelMap(labelledWide.get(), P()); }, L,
       "Data set rows deliver 3 output values, more than the map's 2 inputs"},
      {"label without labels", [&] { map->LabelMap(good.get(), P()); }, L,
       "Data set has no labels"},
      {"label input selection", [&] { map->LabelMap(inputSelection.get(), P()); }, L,
       "Data set has a column selection"},
      {"label output selection", [&] { map->LabelMap(outputSelection.get(), P()); }, L,
       "Data set has a column selection"},
      {"label row without label", [&] { map->LabelMap(unlabelledRow.get(), P()); }, L,
       "Data set row 1 has no label"},
      {"label without grid", [&] { noGrid.LabelMap(labelled.get(), P()); }, L,
       "The map has no grid dimensions"},
      {"label grid of 25 for 12 units", [&] { badGrid->LabelMap(labelled.get(), P()); }, L,
       "The map's grid sizes do not multiply to its 12 units"},
  };
  // All cases share one map; none of the refused calls is expected to change it.
  for (const Refusal& c : cases) ExpectRefused(c);
}

TEST(RecallRefusalTest, LabelledMapsAndCoordinatesThatDisagree) {
  auto labelled = LabelledMapOf({3, 4});
  auto coords = std::make_unique<Data>(1, 0, 2, false);
  auto coords3 = std::make_unique<Data>(1, 0, 3, false);
  // Two rows with no input or output columns, only labels, used both as a map without coordinate
  // columns and as coordinates.
  auto noColumns = std::make_unique<Data>(2, 0, 0, true);
  auto selected = std::make_unique<Data>(1, 1, 2, false);
  const int in0[] = {0};
  const int out1[] = {1};
  // The selection delivers one output column, fewer than the two the labelled map needs.
  selected->SetSelection(1, in0, 1, out1);
  auto notANumber = std::make_unique<Data>(1, 0, 2, false);
  const double nan[] = {1.0, std::numeric_limits<double>::quiet_NaN()};
  notANumber->AppendRow(nullptr, nan, nullptr);
  auto huge = std::make_unique<Data>(1, 0, 2, false);
  // -3e9 lies below the smallest 32-bit int, so it cannot be converted to a grid index.
  const double big[] = {-3e9, 0.0};
  huge->AppendRow(nullptr, big, nullptr);
  const int sizes[] = {3, 4};
  int out[2];

  const char* const K = "LookupLabels";
  const char* const G = "GetMapDimensions";
  // Null checks come first in both forms of LookupLabels, whether or not sizes are given.
  const Refusal cases[] = {
      {"null coordinates", [&] { LookupLabels(nullptr, labelled.get()); }, K,
       "No coordinates data set given"},
      {"null map", [&] { LookupLabels(coords.get(), nullptr); }, K, "No labelled map given"},
      {"null coordinates, sizes given", [&] { LookupLabels(nullptr, labelled.get(), 2, sizes); }, K,
       "No coordinates data set given"},
      {"null map, sizes given", [&] { LookupLabels(coords.get(), nullptr, 2, sizes); }, K,
       "No labelled map given"},
      {"3 coordinates on a map of 2", [&] { LookupLabels(coords3.get(), labelled.get()); }, K,
       "The labelled map has 2 coordinate columns, the coordinates data set 3 outputs"},
      {"3 dimensions given", [&] { LookupLabels(coords.get(), labelled.get(), 3, sizes); }, K,
       "The coordinates data set has 2 outputs, the grid 3 dimensions"},
      {"no dimensions anywhere", [&] { LookupLabels(noColumns.get(), noColumns.get(), 0, sizes); },
       K, "The grid has no dimensions"},
      {"map without coordinate columns", [&] { LookupLabels(noColumns.get(), noColumns.get()); }, K,
       "The labelled map has no coordinate columns"},
      {"selection delivers 1 output", [&] { LookupLabels(selected.get(), labelled.get()); }, K,
       "The coordinates data set's rows deliver 1 output values, not 2"},
      {"coordinate not a number", [&] { LookupLabels(notANumber.get(), labelled.get()); }, K,
       "Coordinate nan in coordinates row 0 is not a grid index"},
      {"coordinate beyond int", [&] { LookupLabels(huge.get(), labelled.get()); }, K,
       "Coordinate -3000000000 in coordinates row 0 is not a grid index"},
      {"dimensions of null", [&] { GetMapDimensions(nullptr, out); }, G, "No labelled map given"},
      {"dimensions without columns", [&] { GetMapDimensions(noColumns.get(), out); }, G,
       "The labelled map has no coordinate columns"},
  };
  for (const Refusal& c : cases) ExpectRefused(c);
}

TEST(RecallDeathTest, SizeArraysAreRequired) {
  auto labelled = LabelledMapOf({3, 4});
  auto coords = std::make_unique<Data>(1, 0, 2, false);
  // A null size array is not a thrown refusal: the process exits with code 3 and a report naming
  // sizes != NULL.
  EXPECT_EXIT(GetMapDimensions(labelled.get(), nullptr), testing::ExitedWithCode(3),
              test::AssertionReportAnyPlace("sizes != NULL"));
  EXPECT_EXIT(LookupLabels(coords.get(), labelled.get(), 2, nullptr), testing::ExitedWithCode(3),
              test::AssertionReportAnyPlace("sizes != NULL"));
}

// ---- The iris example ----------------------------------------------------------------

std::vector<double> Numbers(const std::string& line) {
  // Parsing stops at the first text that is not a number and returns what was read;
  // std::from_chars does not accept a leading plus sign.
  std::vector<double> out;
  const char* p = line.data();
  const char* end = p + line.size();
  while (p < end) {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r')) ++p;
    double v;
    const auto r = std::from_chars(p, end, v);
    if (r.ec != std::errc()) break;
    out.push_back(v);
    p = r.ptr;
  }
  return out;
}

// A final newline adds no empty line, while blank lines inside the text stay as empty strings.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return lines;
}

// The bundled 6 x 6 map of the four iris measurements, its 150 rows and
// their species.
class IrisTest : public testing::Test {
 protected:
  void SetUp() override {
    const int sizes[] = {6, 6};
    map = std::make_unique<TKohonenNetwork>(4, 2, sizes);
    int units = 0;
    bool table = false;
    // Lines before the one starting with X Y are header and skipped; rfind with position 0 tests
    // only the start of the line.
    for (const std::string& line : Lines(test::ReadFile(KOHPORT_EXAMPLES "/iris_6x6.kmap"))) {
      if (line.rfind("X Y", 0) == 0) {
        table = true;
        continue;
      }
      if (!table || line.empty()) continue;
      const std::vector<double> v = Numbers(line);  // X, Y and four weights
      ASSERT_EQ(v.size(), 6u) << line;
      // Each table line is X, Y and four weights, and unit X * 6 + Y matches the odometer order of
      // a 6 x 6 grid.
      for (int j = 0; j < 4; ++j) Weight(*map, int(v[0]) * 6 + int(v[1]), j) = v[2 + j];
      ++units;
    }
    // Exactly 36 table lines are required, so each unit is expected to be set once.
    ASSERT_EQ(units, 36);

    const auto rows = Lines(test::ReadFile(KOHPORT_EXAMPLES "/iris_data.txt"));
    species = Lines(test::ReadFile(KOHPORT_EXAMPLES "/iris_labels.txt"));
    // Data and species files must both have 150 lines, and row r takes species line r as its one
    // label with value 1.
    ASSERT_EQ(rows.size(), 150u);
    ASSERT_EQ(species.size(), 150u);
    in = std::make_unique<Data>(150, 4, 0, true);
    for (int r = 0; r < 150; ++r) {
      const std::vector<double> v = Numbers(rows[r]);
      ASSERT_EQ(v.size(), 4u);
      const TLabelList label(species[r].c_str(), 1.0);
      in->AppendRow(v.data(), nullptr, &label);
    }
  }

  std::unique_ptr<TKohonenNetwork> map;
  std::unique_ptr<Data> in;
  std::vector<std::string> species;
};

TEST_F(IrisTest, LabelledMapSeparatesTheSpeciesAndLooksThemUpAgain) {
  auto labelled = map->LabelMap(in.get(), nullptr);
  int dims[2];
  // Measuring the labelled map must give back the 6 x 6 grid it was made from.
  GetMapDimensions(labelled.get(), dims);
  EXPECT_EQ(dims[0], 6);
  EXPECT_EQ(dims[1], 6);

  // Every row is counted once, and setosa shares no unit with the others.
  std::map<std::string, double> totals;
  for (int u = 0; u < 36; ++u) {
    const TLabelList& labels = *labelled->GetLabels(u);
    // Each row adds 1.0 to its species on its winner, so totals of 50 per species mean every row
    // was counted once.
    for (const TLabel& l : labels.GetLabels()) totals[l.name] += l.value;
    bool setosa = false;
    for (const TLabel& l : labels.GetLabels()) setosa = setosa || l.name == "setosa";
    if (setosa) {
      // Any unit that won a setosa row must have won no other species.
      EXPECT_EQ(labels.GetCount(), 1) << "unit " << u;
    }
  }
  EXPECT_EQ(totals, (std::map<std::string, double>{
                        {"setosa", 50.0}, {"versicolor", 50.0}, {"virginica", 50.0}}));

  // Each row's position on the map finds its own species there, and most
  // rows sit on a unit where their species is the majority.
  auto positions = map->MapData(in.get(), nullptr);
  auto found = LookupLabels(positions.get(), labelled.get());
  int majority = 0;
  for (int r = 0; r < 150; ++r) {
    const TLabelList& labels = *found->GetLabels(r);
    const TLabel* own = nullptr;
    double most = 0.0;
    for (const TLabel& l : labels.GetLabels()) {
      if (l.name == species[r]) own = &l;
      most = std::max(most, l.value);
    }
    ASSERT_NE(own, nullptr) << "row " << r;
    // A row counts toward the majority when its species' value equals the largest on its unit, so
    // ties count.
    if (own->value == most) ++majority;
  }
  EXPECT_GE(majority, 140);

  // The error measure is the mean of the rows' squared distances to their
  // winners.
  double sum = 0.0;
  std::vector<double> w(4);
  for (int r = 0; r < 150; ++r) {
    const std::vector<double> x = InputRow(*in, r);
    // BestMatch writes the winner's weights into w, from which the squared distance is summed.
    map->BestMatch(x.data(), w.data());
    double d = 0.0;
    for (int j = 0; j < 4; ++j) d = d + (x[j] - w[j]) * (x[j] - w[j]);
    sum = sum + d;
  }
  TMeanSquaredQuantizationError err(4);
  // Compared exactly, not within a tolerance, so the accumulator's result must equal this
  // row-by-row sum divided by 150.
  EXPECT_EQ(map->TestData(in.get(), &err), sum / 150.0);
}

// ---- Maps that lost their shape ---------------------------------------------------

// After a structural edit the network is no longer a map of three layers
// with the block from layer 1 to layer 2: every map operation refuses it at
// entry instead of reading past the layers.
TEST(KohonenShapeTest, EditedMapsAreRefusedByEveryOperation) {
  // Removing layer 0 or inserting a layer at the front shifts the layers, so the map no longer has
  // its three-layer shape.
  const std::vector<std::pair<const char*, std::function<void(TKohonenNetwork&)>>> edits = {
      {"layer 0 removed", [](TKohonenNetwork& m) { m.RemoveLayer(0); }},
      {"a layer inserted",
       [](TKohonenNetwork& m) { m.InsertLayer(0, new TSimpleLayer(&m, 0, 0)); }},
  };
  auto labelled = MakeLabelled({{0.0, 1.0}}, {TLabelList("a", 1)});
  auto data = MakeData({{0.0, 1.0}, {10.0, 11.0}});
  const double input[] = {0.0, 1.0};
  const struct {
    const char* location;
    std::function<void(TKohonenNetwork&)> call;
  } operations[] = {
      {"TKohonenNetwork::BestMatch",
       [&](TKohonenNetwork& m) {
         double w[2];
         m.BestMatch(input, w);
       }},
      {"TKohonenNetwork::BestMatch",
       [&](TKohonenNetwork& m) {
         double w[2];
         m.Evaluate(input, w);
       }},
      {"TKohonenNetwork::BestMatchBatch",
       [&](TKohonenNetwork& m) {
         int winner[2];
         m.BestMatchBatch(input, 1, 2, winner);
       }},
      {"TKohonenNetwork::RandomizeWeights", [](TKohonenNetwork& m) { m.RandomizeWeights(0, 1); }},
      {"TKohonenNetwork::RecallData", [&](TKohonenNetwork& m) { m.RecallData(data.get()); }},
      {"TKohonenNetwork::TestData",
       [&](TKohonenNetwork& m) {
         TMeanSquaredQuantizationError err(2);
         m.TestData(data.get(), &err);
       }},
      {"TKohonenNetwork::LabelMap",
       [&](TKohonenNetwork& m) { m.LabelMap(labelled.get(), nullptr); }},
      {"TKohonenNetwork::MapData", [&](TKohonenNetwork& m) { m.MapData(data.get(), nullptr); }},
  };
  for (const auto& edit : edits) {
    for (const auto& op : operations) {
      SCOPED_TRACE(std::string(edit.first) + ": " + op.location);
      // A fresh map for each pair, since each edit changes the map it is applied to.
      auto map = NumberedMap(2, {2, 2});
      edit.second(*map);
      try {
        op.call(*map);
        ADD_FAILURE() << "no exception";
      } catch (const TException& e) {
        // Structural refusals use the category Bad Network Type, apart from the Bad Parameter of
        // argument checks.
        EXPECT_EQ(e.category, std::string("Bad Network Type"));
        EXPECT_EQ(e.location, std::string(op.location));
      }
    }
  }
}

// Coordinates outside the grid, however large, name no unit: the unsigned
// index of (1073741826, 1) on a 3 x 4 grid would wrap around to unit 9.
TEST(LookupLabelsTest, CoordinatesOutsideTheGridAreRefused) {
  auto labelled = LabelledMapOf({3, 4});
  // Each point lies outside the 3 x 4 grid in a different way: wrapping, too large a y, negative
  // values, x equal to the size, and int maximums.
  const Rows outside = {{1073741826.0, 1.0}, {0.0, 4.0},  {-1.0, 5.0},
                        {3.0, 0.0},          {1.0, -1.0}, {2147483647.0, 2147483647.0}};
  for (const auto& p : outside) {
    SCOPED_TRACE(testing::PrintToString(p));
    auto coords = std::make_unique<Data>(1, 0, 2, false);
    coords->AppendRow(nullptr, p.data(), nullptr);
    try {
      LookupLabels(coords.get(), labelled.get());
      ADD_FAILURE() << "no exception";
    } catch (const TException& e) {
      EXPECT_STREQ(e.Message(), "Invalid Data Row");
    }
  }
  const int sizes[] = {3, 4};
  const int wrapping[] = {1073741826, 1};
  // 1073741826 * 4 + 1 is 4294967305, which is 2^32 + 9, so an unsigned 32-bit index would wrap to
  // unit 9; the function returns -1 instead.
  EXPECT_EQ(CoordinatesToIndex(2, sizes, wrapping), -1);
  const int last[] = {2, 3};
  // (2, 3) is 2 * 4 + 3 = 11, the last unit of the grid.
  EXPECT_EQ(CoordinatesToIndex(2, sizes, last), 11);
}

}  // namespace
}  // namespace kohport
