/*
 * Tests the weight blocks that link one layer's neurons to another's. The fully connected and
 * pruneable kinds share one parameterized fixture. Flag rules, the empty kind, size limits,
 * in-step visits of several networks and refused calls each get their own tests. Blocks are built
 * against a TBasicNetwork whose layer counts the tests change by hand before calling a block's
 * insert or remove methods, so the block and the layer sizes agree at each call. Weights are
 * numbered 10 f + t + 1 so any moved or lost arc shows in the compared matrices, and random draws
 * are checked against the std::rand sequence.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "NetFixtures.h"
#include "NeuralNets/TBasicNetwork.h"
#include "NeuralNets/TConnectedConnections.h"
#include "NeuralNets/TPrunedConnections.h"
#include "TestUtil.h"

namespace kohport {
namespace {

using test::ExpectedDraws;
using test::MakeBasicNetwork;
using test::Matrix;
using test::NumberWeights;
using Rows = std::vector<std::vector<double>>;

// Chooses which storage class MakeBlock builds; it is the parameter of BlockTest.
enum class Kind { kConnected, kPruned };

// gtest uses this overload to print a Kind in failure messages, with the same names Name returns.
void PrintTo(Kind kind, std::ostream* os) {
  *os << (kind == Kind::kConnected ? "FullyConnected" : "Pruneable");
}

// Returns an owning BlockPtr of the chosen kind from layer from to layer to of net. Construction
// itself checks the size, as the oversized death test shows.
BlockPtr MakeBlock(Kind kind, TBasicNetwork* net, int from, int to) {
  if (kind == Kind::kConnected) return BlockPtr(new TConnectedConnections(net, from, to));
  return BlockPtr(new TPrunedConnections(net, from, to));
}

// The string each kind is expected to report from GetConnectionsNType, also used for test names
// and traces.
const char* Name(Kind kind) {
  return kind == Kind::kConnected ? "FullyConnected" : "Pruneable";
}

// Records every visited arc.
struct Recorder : TIterateObj {
  // Called once per visited arc; copies the visitor's current indices and trainable flag, and
  // reads the weight through the pointer at that moment.
  void Process() override { arcs.emplace_back(fromNeuron, toNeuron, trainable, *weight); }
  // One (from, to, trainable, weight) entry per arc, in visit order.
  std::vector<std::tuple<int, int, bool, double>> arcs;
};

// Layers of 2 (layer 0) and 3 (layer 1) neurons; the block from 0 to 1 with
// weight (f, t) = 10 f + t + 1.
class BlockTest : public testing::TestWithParam<Kind> {
 protected:
  // Makes a fresh block for each test, so from-neuron 0 starts with weights 1, 2, 3 for to-neurons
  // 0..2, and from-neuron 1 starts with 11, 12, 13.
  void SetUp() override {
    block = MakeBlock(GetParam(), net.get(), 0, 1);
    NumberWeights(block.get(), 2, 3);
  }
  // Declared before block, so it is destroyed after the block that refers to it.
  std::unique_ptr<TBasicNetwork> net = MakeBasicNetwork({2, 3});
  BlockPtr block;
};

// A block built in the reverse direction (3 -> 2) starts with every arc existing, trainable and
// zero.
TEST_P(BlockTest, NewBlockIsFullAndZero) {
  BlockPtr fresh = MakeBlock(GetParam(), net.get(), 1, 0);  // 3 -> 2
  EXPECT_STREQ(fresh->GetConnectionsNType(), Name(GetParam()));
  EXPECT_TRUE(fresh->IsConnected());
  // Both masks count all 6 = 3 x 2 arcs, because nothing is pruned or frozen yet.
  EXPECT_EQ(fresh->GetNumWeights(FMaskExists), 6);
  EXPECT_EQ(fresh->GetNumWeights(FMaskAll), 6);
  // Matrix takes the from-count then the to-count and returns one row per to-neuron, so there are
  // 2 rows of 3 here.
  EXPECT_EQ(Matrix(fresh.get(), 3, 2), Rows(2, std::vector<double>(3, 0.0)));
  for (int t = 0; t < 2; ++t)
    for (int f = 0; f < 3; ++f) {
      EXPECT_TRUE(fresh->IsValid(f, t));
      EXPECT_TRUE(fresh->IsTrainable(f, t));
      EXPECT_EQ(fresh->GetFlags(f, t), FMaskAll);
    }
}

// Both kinds store each to-neuron's weights as one row of from-count doubles. Consecutive row
// pointers are therefore 2 apart, and rows[t][f] is arc (f, t).
TEST_P(BlockTest, WeightRowsAreContiguousPerToNeuron) {
  double* const* rows = block->GetWeightRows();
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(rows[1] - rows[0], 2);
  EXPECT_EQ(rows[2] - rows[1], 2);
  // 10 x 1 + 2 + 1 = 13.
  EXPECT_EQ(rows[2][1], 13.0);  // arc (1, 2)
  EXPECT_EQ(block->GetWeightPtr(1, 2), &rows[2][1]);
}

// The flat vector order differs per kind, but Iterate visits in to-major order for both.
TEST_P(BlockTest, OrdersOfVectorAndVisit) {
  // Fully connected: from-major vector; pruneable: the visit order.
  const std::vector<double> expected = GetParam() == Kind::kConnected
                                           ? std::vector<double>{1, 2, 3, 11, 12, 13}
                                           : std::vector<double>{1, 11, 2, 12, 3, 13};
  // Filled with -1 so that any slot GetWeights failed to write would show.
  std::vector<double> out(6, -1.0);
  EXPECT_EQ(block->GetWeights(out.data(), FMaskAll), 6);
  EXPECT_EQ(out, expected);

  Recorder visit;
  block->Iterate(&visit, FMaskExists);
  std::vector<std::pair<int, int>> order;
  for (auto& [f, t, trainable, w] : visit.arcs) {
    order.emplace_back(f, t);
    EXPECT_TRUE(trainable);
  }
  // From-neurons vary fastest within each to-neuron.
  EXPECT_EQ(order,
            (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}}));

  // Round trip: SetWeights reads the vector in the same order GetWeights writes it, whichever
  // order that is.
  const std::vector<double> back{-1, -2, -3, -4, -5, -6};
  EXPECT_EQ(block->SetWeights(back.data(), FMaskAll), 6);
  EXPECT_EQ(block->GetWeights(out.data(), FMaskAll), 6);
  EXPECT_EQ(out, back);
}

// IterateIn visits every from-neuron into one to-neuron; IterateOut visits every arc out of one
// from-neuron.
TEST_P(BlockTest, InAndOutVisitsReportTheirOwnIndices) {
  Recorder in;
  block->IterateIn(&in, 2, FMaskExists);
  EXPECT_EQ(in.arcs, (decltype(in.arcs){{0, 2, true, 3.0}, {1, 2, true, 13.0}}));
  Recorder out;
  block->IterateOut(&out, 1, FMaskAll);
  EXPECT_EQ(out.arcs,
            (decltype(out.arcs){{1, 0, true, 11.0}, {1, 1, true, 12.0}, {1, 2, true, 13.0}}));
  // The visitor also receives the block's layer indices, the block itself and the from-layer's
  // values.
  EXPECT_EQ(out.fromLayer, 0);
  EXPECT_EQ(out.toLayer, 1);
  EXPECT_EQ(out.conn, block.get());
  EXPECT_EQ(out.fromValues, net->layers[0]->values.data());
}

// draws are the six values RandomizeWeights is expected to produce for seed 17. They fill the rows
// of to-neurons in order: d0 and d1 for to 0, d2 and d3 for to 1, d4 and d5 for to 2.
TEST_P(BlockTest, RandomizeFollowsTheRuleInStorageOrder) {
  const std::vector<double> draws = ExpectedDraws(17, 6, -0.5, 0.5);
  block->RandomizeWeights(-0.5, 0.5);
  EXPECT_EQ(Matrix(block.get(), 2, 3),
            (Rows{{draws[0], draws[1]}, {draws[2], draws[3]}, {draws[4], draws[5]}}));
  // The range is half open: the low bound can occur, the high bound cannot.
  for (double w : draws) {
    EXPECT_GE(w, -0.5);
    EXPECT_LT(w, 0.5);
  }
}

// Seeds, takes the first rand, then reseeds. If RandomizeWeights called rand, the next value would
// differ from first. With equal bounds every weight becomes the bound.
TEST_P(BlockTest, RandomizeWithEqualBoundsDrawsNothing) {
  std::srand(23);
  const int first = std::rand();
  std::srand(23);
  block->RandomizeWeights(0.75, 0.75);
  EXPECT_EQ(std::rand(), first);
  EXPECT_EQ(Matrix(block.get(), 2, 3), Rows(3, std::vector<double>(2, 0.75)));
}

TEST_P(BlockTest, VisitorsRestoreWeightsExactly) {
  // Bounds of plus and minus 1e300 give weights with full mantissas, so any rounding in the get
  // and set visitors would break the exact comparison.
  block->RandomizeWeights(-1e300, 1e300);
  const Rows before = Matrix(block.get(), 2, 3);
  std::vector<double> saved(6);
  TIterateObjGetWeights get;
  get.dst = saved.data();
  block->Iterate(&get, FMaskExists);
  // count tallies the arcs each visitor processed.
  EXPECT_EQ(get.count, 6);
  block->RandomizeWeights(0.0, 1.0);
  TIterateObjSetWeights set;
  set.src = saved.data();
  block->Iterate(&set, FMaskExists);
  EXPECT_EQ(set.count, 6);
  EXPECT_EQ(Matrix(block.get(), 2, 3), before);

  // FMaskAll selects arcs that both exist and are trainable; all 6 qualify here.
  TIterateObjGetNumWeights count;
  block->Iterate(&count, FMaskAll);
  EXPECT_EQ(count.count, 6);
}

// Aggregate adds, for each to-neuron, the sum of weight times from-value onto net[t]. The test
// compares exactly, which pins the order of the additions.
TEST_P(BlockTest, AggregateKeepsTheSumOrderBitForBit) {
  // One row whose sum depends on the order of the additions, and enough rows
  // to use every path of the loop.
  auto wide = MakeBasicNetwork({4, 7});
  BlockPtr b = MakeBlock(GetParam(), wide.get(), 0, 1);
  b->RandomizeWeights(-3.0, 3.0);
  // In double, 1e16 + 1 rounds back to 1e16, so only the ascending from order gives 1. Adding the
  // two 1s first would give 2.
  const double order[] = {1e16, 1.0, -1e16, 1.0};
  for (int f = 0; f < 4; ++f) *b->GetWeightPtr(f, 5) = order[f];
  wide->layers[0]->values = {1.0, 1.0, 1.0, 1.0};
  // Starts at 0.5 to show that Aggregate adds to the existing value instead of overwriting it.
  std::vector<double> net(7, 0.5);
  b->Aggregate(net.data());
  EXPECT_EQ(net[5], 1.5);  // ((1e16 + 1) - 1e16) + 1 = 1, added to 0.5

  wide->layers[0]->values = {0.1, -2.7, 3.3e-5, 1.9};
  std::vector<double> expected(7, 0.5);
  for (int t = 0; t < 7; ++t) {
    double sum = 0.0;
    // The sum starts at zero and is added to net[t] only at the end; seeding it with 0.5 would
    // round differently and fail the exact match.
    for (int f = 0; f < 4; ++f) sum = *b->GetWeightPtr(f, t) * wide->layers[0]->values[f] + sum;
    expected[t] += sum;
  }
  std::vector<double> got(7, 0.5);
  b->Aggregate(got.data());
  EXPECT_EQ(got, expected);

  // The visitor-based default gives the same sums.
  std::vector<double> byVisitor(7, 0.5);
  // The qualified call skips the override and runs the base class's visitor-based version.
  b->TBasicConnections::Aggregate(byVisitor.data());
  EXPECT_EQ(byVisitor, expected);
}

TEST_P(BlockTest, InsertAndRemoveFromNeuronAtBothEnds) {
  // Removing from-neuron 0 keeps neuron 1's weights; removing the last keeps neuron 0's.
  for (int pos : {0, 1}) {
    SCOPED_TRACE(pos);
    BlockPtr b = MakeBlock(GetParam(), net.get(), 0, 1);
    NumberWeights(b.get(), 2, 3);
    // The layer count is set to the size after the change before each block call.
    net->layers[0]->numNeurons = 1;
    b->RemoveFromNeuron(pos);
    // keep is the 10 f part of the surviving from-neuron: 10 when neuron 1 stays, 0 when neuron 0
    // stays.
    const double keep = pos == 0 ? 10.0 : 0.0;
    EXPECT_EQ(Matrix(b.get(), 1, 3), (Rows{{keep + 1}, {keep + 2}, {keep + 3}}));
    net->layers[0]->numNeurons = 2;
    const std::vector<double> d = ExpectedDraws(5, 3, 0.0, 1.0);
    // Passing true draws one weight per new arc, in to order, giving three draws for the new
    // column at pos.
    b->InsertFromNeuron(pos, 0.0, 1.0, true);
    const Rows expected = pos == 0 ? Rows{{d[0], keep + 1}, {d[1], keep + 2}, {d[2], keep + 3}}
                                   : Rows{{keep + 1, d[0]}, {keep + 2, d[1]}, {keep + 3, d[2]}};
    EXPECT_EQ(Matrix(b.get(), 2, 3), expected);
    EXPECT_EQ(b->GetNumWeights(FMaskExists), 6);
  }
}

TEST_P(BlockTest, InsertAndRemoveToNeuronAtBothEnds) {
  net->layers[1]->numNeurons = 4;
  const std::vector<double> d = ExpectedDraws(9, 2, -1.0, 1.0);
  // Two draws, one per from-neuron, fill the appended row 3.
  block->InsertToNeuron(3, -1.0, 1.0, true);  // at the end: old rows kept, one row appended
  EXPECT_EQ(Matrix(block.get(), 2, 4), (Rows{{1, 11}, {2, 12}, {3, 13}, {d[0], d[1]}}));
  net->layers[1]->numNeurons = 5;
  // RawDraws(10, 3) holds the first three raw values for seed 10.
  const std::vector<int> raw = test::RawDraws(10, 3);
  // Unlike RandomizeWeights with equal bounds, which draws nothing, this insert makes two draws.
  // The next rand must therefore be raw[2].
  block->InsertToNeuron(0, 2.0, 2.0, true);  // draws once per arc even with equal bounds
  EXPECT_EQ(std::rand(), raw[2]);
  EXPECT_EQ(Matrix(block.get(), 2, 5), (Rows{{2, 2}, {1, 11}, {2, 12}, {3, 13}, {d[0], d[1]}}));
  net->layers[1]->numNeurons = 4;
  // Removes the last row and then the first, each after lowering the count, which brings the block
  // back to its original 3 rows.
  block->RemoveToNeuron(4);
  net->layers[1]->numNeurons = 3;
  block->RemoveToNeuron(0);
  EXPECT_EQ(Matrix(block.get(), 2, 3), (Rows{{1, 11}, {2, 12}, {3, 13}}));
}

// A layer connected to itself: one change of the layer's count, then the
// from-side and the to-side call. The first call resizes both dimensions;
// new arcs are drawn out of the new neuron first, then into it.
TEST_P(BlockTest, SelfConnectedBlockResizesBothDimensionsInOneStep) {
  BlockPtr self = MakeBlock(GetParam(), net.get(), 1, 1);
  NumberWeights(self.get(), 3, 3);
  TBasicLayer& layer = *net->layers[1];
  // The layer's own insert and count change come before either block call.
  layer.InsertNeuron(1);
  ++layer.numNeurons;
  // Seven new arcs: 4 out of the new neuron and 3 into it from neurons 0, 2 and 3. Eight raw
  // values let the test check that the next rand is the eighth.
  const std::vector<int> raw = test::RawDraws(31, 8);
  const std::vector<double> d = ExpectedDraws(31, 7, 0.0, 1.0);
  self->InsertFromNeuron(1, 0.0, 1.0, true);
  self->InsertToNeuron(1, 0.0, 1.0, true);
  // Column 1 (out of the new neuron, to-neurons ascending) takes d[0..3];
  // row 1 (into it, from-neurons 0, 2, 3) takes d[4..6].
  EXPECT_EQ(
      Matrix(self.get(), 4, 4),
      (Rows{{1, d[0], 11, 21}, {d[4], d[1], d[5], d[6]}, {2, d[2], 12, 22}, {3, d[3], 13, 23}}));
  EXPECT_EQ(std::rand(), raw[7]) << "one draw per new arc, none in the second call";

  // Removing neuron 0 drops row 0 and column 0 of the 4 x 4 matrix, leaving {d1, d5, d6}, {d2, 12,
  // 22}, {d3, 13, 23}.
  layer.RemoveNeuron(0);
  --layer.numNeurons;
  self->RemoveFromNeuron(0);
  self->RemoveToNeuron(0);
  EXPECT_EQ(Matrix(self.get(), 3, 3), (Rows{{d[1], d[5], d[6]}, {d[2], 12, 22}, {d[3], 13, 23}}));
  EXPECT_EQ(self->GetNumWeights(FMaskExists), 9);

  // Either call may come first.
  layer.InsertNeuron(3);
  ++layer.numNeurons;
  // The to-side call comes first here. With equal bounds the new arc (3, 3) gets 1.0, and the
  // count reaches 16 = 4 x 4.
  self->InsertToNeuron(3, 1.0, 1.0, true);
  self->InsertFromNeuron(3, 1.0, 1.0, true);
  EXPECT_EQ(self->GetNumWeights(FMaskExists), 16);
  EXPECT_EQ(*self->GetWeightPtr(3, 3), 1.0);
  EXPECT_EQ(*self->GetWeightPtr(0, 0), d[1]);
}

TEST_P(BlockTest, CloneCopiesAndStaysApart) {
  auto other = MakeBasicNetwork({2, 3});
  // Pruning (1, 2) in the pruneable case also checks that flags, not only weights, reach the copy.
  if (GetParam() == Kind::kPruned) block->Prune(1, 2);
  BlockPtr copy(block->Clone(other.get()));
  EXPECT_EQ(copy->network, other.get());
  EXPECT_EQ(copy->fromLayer, 0);
  EXPECT_EQ(copy->toLayer, 1);
  EXPECT_STREQ(copy->GetConnectionsNType(), Name(GetParam()));
  EXPECT_EQ(Matrix(copy.get(), 2, 3), Matrix(block.get(), 2, 3));
  EXPECT_EQ(copy->IsValid(1, 2), block->IsValid(1, 2));
  *copy->GetWeightPtr(0, 0) = 99.0;
  // Writing through the copy leaves the original's 1.0, so the clone has its own storage.
  EXPECT_EQ(*block->GetWeightPtr(0, 0), 1.0);
}

TEST_P(BlockTest, FlagsThroughVisitors) {
  // One flag char per arc: 6 for this 2 x 3 block.
  std::unique_ptr<char[]> flags = block->GetAllFlags();
  for (int k = 0; k < 6; ++k) EXPECT_EQ(flags[k], FMaskAll);
  // Flags are given in visit order, which is to-major. Index 1 is arc (1, 0) and index 4 is arc
  // (0, 2).
  const char all[6] = {FMaskAll, FMaskExists, FMaskAll, FMaskAll, FMaskExists, FMaskAll};
  block->SetAllFlags(all);  // accepted by both kinds
  if (GetParam() == Kind::kPruned) {
    EXPECT_FALSE(block->IsTrainable(1, 0));  // second arc in visit order
    EXPECT_FALSE(block->IsTrainable(0, 2));
    // Clears trainable on every arc: none counts under FMaskAll, while all 6 still exist.
    block->SetAllUntrainable();
    EXPECT_EQ(block->GetNumWeights(FMaskAll), 0);
    EXPECT_EQ(block->GetNumWeights(FMaskExists), 6);
  } else {
    // The fully connected kind takes the array but keeps this arc trainable.
    EXPECT_TRUE(block->IsTrainable(1, 0));
  }
}

// Runs every BlockTest once per kind, with the suffix of each test name taken from Name.
INSTANTIATE_TEST_SUITE_P(Kinds, BlockTest, testing::Values(Kind::kConnected, Kind::kPruned),
                         [](const testing::TestParamInfo<Kind>& info) {
                           return std::string(Name(info.param));
                         });

// Each flag call the fully connected block accepts leaves the arc existing, trainable and with an
// unchanged weight. Even mask 0 counts all 6 arcs.
TEST(FullyConnectedBlockTest, EveryArcExistsAndStaysTrainable) {
  auto net = MakeBasicNetwork({2, 3});
  BlockPtr b(new TConnectedConnections(net.get(), 0, 1));
  *b->GetWeightPtr(1, 1) = 4.0;
  b->Unprune(1, 1);
  b->SetTrainable(1, 1);
  b->SetFlags(1, 1, FMaskExists);
  b->SetFlags(1, 1, FMaskAll);
  EXPECT_EQ(*b->GetWeightPtr(1, 1), 4.0);
  EXPECT_EQ(b->GetFlags(1, 1), FMaskAll);
  EXPECT_EQ(b->GetNumWeights(0), 6);
}

TEST(PruneableBlockTest, FlagStateTable) {
  // The table reads: starting flags, operation, flags after, weight after. Prune always ends at 0
  // and zeroes the weight. Unprune keeps an existing arc as it was, but turns a non-existing arc
  // into 3 with weight 0. SetTrainable changes only existing arcs. SetUntrainable ends at 1 for an
  // existing arc and leaves 0 at 0.
  auto net = MakeBasicNetwork({1, 1});
  enum Op { kPrune, kUnprune, kSetTrainable, kSetUntrainable };
  struct Case {
    char from;
    Op op;
    char to;
    double weight;  // after the operation, from a weight of 5.0
  };
  const Case cases[] = {
      {3, kPrune, 0, 0.0},          {3, kUnprune, 3, 5.0},        {3, kSetTrainable, 3, 5.0},
      {3, kSetUntrainable, 1, 5.0}, {1, kPrune, 0, 0.0},          {1, kUnprune, 1, 5.0},
      {1, kSetTrainable, 3, 5.0},   {1, kSetUntrainable, 1, 5.0}, {0, kPrune, 0, 0.0},
      {0, kUnprune, 3, 0.0},        {0, kSetTrainable, 0, 5.0},   {0, kSetUntrainable, 0, 5.0},
      {2, kSetTrainable, 2, 5.0},   {2, kUnprune, 3, 0.0},
  };
  // Each case gets a fresh 1 x 1 block, so no state carries over between rows.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flag " << int(c.from) << " op " << c.op);
    BlockPtr b(new TPrunedConnections(net.get(), 0, 1));
    // Flags are set first; the 5.0 is then written straight through the pointer, whatever the
    // flags are.
    b->SetFlags(0, 0, c.from);
    *b->GetWeightPtr(0, 0) = 5.0;
    switch (c.op) {
      case kPrune:
        b->Prune(0, 0);
        break;
      case kUnprune:
        b->Unprune(0, 0);
        break;
      case kSetTrainable:
        b->SetTrainable(0, 0);
        break;
      case kSetUntrainable:
        b->SetUntrainable(0, 0);
        break;
    }
    EXPECT_EQ(b->GetFlags(0, 0), c.to);
    EXPECT_EQ(*b->GetWeightPtr(0, 0), c.weight);
  }
}

TEST(PruneableBlockTest, PrunedAndFrozenArcsInCountsVisitsAndSums) {
  auto net = MakeBasicNetwork({2, 3});
  BlockPtr b(new TPrunedConnections(net.get(), 0, 1));
  NumberWeights(b.get(), 2, 3);
  // Pruning zeroes (0, 1). The frozen arc (1, 2) keeps its weight of 13.
  b->Prune(0, 1);
  b->SetUntrainable(1, 2);
  EXPECT_FALSE(b->IsValid(0, 1));
  EXPECT_EQ(*b->GetWeightPtr(0, 1), 0.0);
  EXPECT_TRUE(b->IsValid(1, 2));
  EXPECT_FALSE(b->IsTrainable(1, 2));
  EXPECT_EQ(b->GetNumWeights(FMaskExists), 5);
  // 5 arcs exist (all but the pruned one), and 4 also exist and are trainable (the frozen one
  // drops out).
  EXPECT_EQ(b->GetNumWeights(FMaskAll), 4);

  std::vector<double> out(5);
  EXPECT_EQ(b->GetWeights(out.data(), FMaskExists), 5);
  // Visit order with the pruned arc (0, 1) skipped: 1, 11, then 12, then 3, 13.
  EXPECT_EQ(out, (std::vector<double>{1, 11, 12, 3, 13}));

  Recorder visit;
  b->Iterate(&visit, FMaskExists);
  EXPECT_EQ(std::get<2>(visit.arcs.back()), false);  // (1, 2) is frozen

  net->layers[0]->values = {1.0, 2.0};
  std::vector<double> sums(3, 0.0);
  b->Aggregate(sums.data());
  // For to 1 only from-neuron 1 counts, 12 x 2 = 24. For to 2 it is 3 x 1 + 13 x 2 = 29.
  EXPECT_EQ(sums, (std::vector<double>{1 + 22, 24, 3 + 26}));  // frozen arc counts

  const std::vector<double> d = ExpectedDraws(3, 4, 0.0, 1.0);
  b->RandomizeWeights(0.0, 1.0);
  // The pruned arc stays 0 and the frozen arc stays 13. Only the four trainable arcs take draws,
  // in storage order.
  EXPECT_EQ(Matrix(b.get(), 2, 3), (Rows{{d[0], d[1]}, {0.0, d[2]}, {d[3], 13}}));

  // Flag 2 (trainable, not existing): no visit, but randomized.
  b->SetFlags(0, 0, 2);
  EXPECT_FALSE(b->IsValid(0, 0));
  EXPECT_TRUE(b->IsTrainable(0, 0));
  EXPECT_EQ(b->GetNumWeights(FMaskExists), 4);
  EXPECT_EQ(b->GetNumWeights(FMaskAll), 3);
  // Randomizing selects arcs by the trainable bit, not by existence, so the non-existing arc (0,
  // 0) still becomes 7.0.
  b->RandomizeWeights(7.0, 7.0);
  EXPECT_EQ(*b->GetWeightPtr(0, 0), 7.0);
}

TEST(PruneableBlockTest, UnattachedInsertAddsMissingArcsWithoutDrawing) {
  auto net = MakeBasicNetwork({2, 3});
  BlockPtr b(new TPrunedConnections(net.get(), 0, 1));
  NumberWeights(b.get(), 2, 3);
  b->SetUntrainable(1, 0);
  net->layers[1]->numNeurons = 4;
  std::srand(3);
  const int next = std::rand();
  std::srand(3);
  // false adds the new row for to 1 with weights 0 and flags 0, and never calls rand.
  b->InsertToNeuron(1, 0.0, 1.0, false);
  EXPECT_EQ(std::rand(), next);
  EXPECT_EQ(Matrix(b.get(), 2, 4), (Rows{{1, 11}, {0, 0}, {2, 12}, {3, 13}}));
  EXPECT_EQ(b->GetFlags(0, 1), 0);
  EXPECT_EQ(b->GetFlags(1, 0), FMaskExists);  // flags move with their weights
  // Still 6 existing arcs; the two new arcs in row 1 do not count.
  EXPECT_EQ(b->GetNumWeights(FMaskExists), 6);

  net->layers[0]->numNeurons = 3;
  const std::vector<double> d = ExpectedDraws(4, 4, 0.0, 1.0);
  // true gives the new column four draws, one per to-neuron, including row 1 whose other arcs do
  // not exist. The new arcs get FMaskAll, as (0, 1) shows.
  b->InsertFromNeuron(0, 0.0, 1.0, true);
  EXPECT_EQ(Matrix(b.get(), 3, 4),
            (Rows{{d[0], 1, 11}, {d[1], 0, 0}, {d[2], 2, 12}, {d[3], 3, 13}}));
  EXPECT_EQ(b->GetFlags(0, 1), FMaskAll);
  EXPECT_EQ(b->GetFlags(2, 0), FMaskExists);
  // 12 arcs minus the two non-existing ones, (1, 1) and (2, 1).
  EXPECT_EQ(b->GetNumWeights(FMaskExists), 10);
}

// The empty kind has no storage. Reads and writes touch nothing, visits reach no arc, and inserts
// and removes are accepted. Clone keeps the kind, and there are no weight rows.
TEST(EmptyBlockTest, HoldsNothingAndDoesNothing) {
  auto net = MakeBasicNetwork({2, 3});
  BlockPtr b(new TEmptyConnections(net.get(), 0, 1));
  EXPECT_FALSE(b->IsConnected());
  EXPECT_FALSE(b->IsValid(0, 0));
  EXPECT_FALSE(b->IsTrainable(0, 0));
  EXPECT_EQ(b->GetFlags(0, 0), FMaskAll);
  EXPECT_STREQ(b->GetConnectionsNType(), "Empty");
  EXPECT_EQ(b->GetNumWeights(FMaskExists), 0);
  double dst = 4.0;
  EXPECT_EQ(b->GetWeights(&dst, FMaskAll), 0);
  EXPECT_EQ(b->SetWeights(&dst, FMaskAll), 0);
  EXPECT_EQ(dst, 4.0);
  std::vector<double> sums(3, 1.0);
  b->Aggregate(sums.data());
  EXPECT_EQ(sums, std::vector<double>(3, 1.0));
  Recorder visit;
  b->Iterate(&visit, FMaskExists);
  b->IterateIn(&visit, 0, FMaskExists);
  b->IterateOut(&visit, 0, FMaskExists);
  EXPECT_TRUE(visit.arcs.empty());
  b->InsertFromNeuron(0, 0, 1, false);
  b->RemoveToNeuron(0);
  BlockPtr copy(b->Clone(net.get()));
  EXPECT_STREQ(copy->GetConnectionsNType(), "Empty");
  EXPECT_EQ(b->GetWeightRows(), nullptr);
}

// from x to must be non-negative and fit a signed 32-bit int. 46340² = 2,147,395,600 fits, while
// 46341² = 2,147,488,281 exceeds 2,147,483,647. 65536 x 32768 = 2³¹ misses by one. A zero
// from-count does not save an oversized to-count.
TEST(BlockSizeTest, SizeFitsSigned32BitCounts) {
  struct Case {
    long long from, to;
    bool fits;
  };
  const Case cases[] = {{0, 0, true},          {46340, 46340, true}, {46341, 46341, false},
                        {INT_MAX, 1, true},    {INT_MAX, 2, false},  {1, INT_MAX, true},
                        {0, INT_MAX, true},    {-1, 0, false},       {3, -2, false},
                        {65536, 32768, false}, {65536, 32767, true}, {1LL << 40, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " x " << c.to);
    EXPECT_EQ(TBasicConnections::SizeFits(c.from, c.to), c.fits);
  }
}

// Two networks of one shape visited in step.
struct Adder : TIterateObj2 {
  // Adds the second network's weight into the first's for each arc visited in step.
  void Process() override { *weight1 += *weight2; }
};

TEST(MultiVisitorTest, VisitsTwoAndThreeNetworksInStep) {
  for (Kind kind : {Kind::kConnected, Kind::kPruned}) {
    SCOPED_TRACE(Name(kind));
    auto a = MakeBasicNetwork({2, 3});
    a->priv_conns_index[1][0] = MakeBlock(kind, a.get(), 0, 1);
    NumberWeights(a->priv_conns_index[1][0].get(), 2, 3);
    // The test relies on the copies having their own blocks with the same weights.
    TBasicNetwork b(*a);
    TBasicNetwork c(*a);
    TBasicConnections* block = a->priv_conns_index[1][0].get();

    TIterateObj2 plain2;
    // After visits with the base visitor classes, a and b still hold equal weights.
    block->Iterate2(&plain2, &b, FMaskExists);
    TIterateObj3 plain3;
    block->Iterate3(&plain3, &b, &c, FMaskExists);
    EXPECT_EQ(Matrix(block, 2, 3), Matrix(b.priv_conns_index[1][0].get(), 2, 3));

    Adder add;
    block->Iterate2(&add, &b, FMaskExists);
    // 13 + 13 for arc (1, 2), and 1 + 1 for arc (0, 0).
    EXPECT_EQ(*block->GetWeightPtr(1, 2), 26.0);
    EXPECT_EQ(*block->GetWeightPtr(0, 0), 2.0);
    EXPECT_EQ(add.conn2, b.priv_conns_index[1][0].get());
  }
}

TEST(VisitorTest, PruneNodeCountsNothingIntoEmptyBlocks) {
  auto net = MakeBasicNetwork({2, 3, 2});
  TIterateObjPruneNode count;
  // count is not reset between visits; the first visit, before Connect, adds nothing.
  net->VisitOutArcs(&count, 1, 2, FMaskExists);
  EXPECT_EQ(count.count, 0);
  net->Connect(1, 2);
  net->VisitOutArcs(&count, 1, 2, FMaskExists);
  // After Connect(1, 2) the visit reaches 2 arcs, one per neuron of the 2-neuron last layer.
  EXPECT_EQ(count.count, 2);
}

// Each refused call ends the child process with exit code 3 and an assertion report matching the
// given condition text.
TEST(BlockDeathTest, RefusedOperations) {
  auto net = MakeBasicNetwork({2, 3});
  BlockPtr full(new TConnectedConnections(net.get(), 0, 1));
  BlockPtr empty(new TEmptyConnections(net.get(), 0, 1));
  const std::string f = test::AssertionReportAnyPlace("false");
  EXPECT_EXIT(full->Prune(0, 0), testing::ExitedWithCode(3), f);
  EXPECT_EXIT(full->SetUntrainable(0, 0), testing::ExitedWithCode(3), f);
  EXPECT_EXIT(full->SetAllUntrainable(), testing::ExitedWithCode(3), f);
  EXPECT_EXIT(empty->GetWeightPtr(0, 0), testing::ExitedWithCode(3), f);
  EXPECT_EXIT(empty->Prune(0, 0), testing::ExitedWithCode(3), f);
  // The fully connected kind accepts only FMaskAll or FMaskExists as a flag value.
  EXPECT_EXIT(full->SetFlags(0, 0, 2), testing::ExitedWithCode(3),
              test::AssertionReportAnyPlace("(val==FMaskAll) || (val==FMaskExists)"));
  // With the from-layer grown to 3, an insert that is not attached is refused by the fully
  // connected kind.
  net->layers[0]->numNeurons = 3;
  EXPECT_EXIT(full->InsertFromNeuron(0, 0, 1, false), testing::ExitedWithCode(3),
              test::AssertionReportAnyPlace("attached"));
}

TEST(BlockDeathTest, OversizedBlockIsRefusedWhereItIsCreated) {
  // 65536 x 32768 is the first case in the size table that fails.
  auto net = MakeBasicNetwork({65536, 32768});
  for (Kind kind : {Kind::kConnected, Kind::kPruned}) {
    SCOPED_TRACE(Name(kind));
    EXPECT_EXIT(MakeBlock(kind, net.get(), 0, 1), testing::ExitedWithCode(3),
                test::AssertionReportAnyPlace("SizeFits(|from|, |to|)"));
  }
}

TEST(BlockDeathTest, VisitingBlocksOfDifferentKindsInStep) {
  auto a = MakeBasicNetwork({2, 3});
  auto b = MakeBasicNetwork({2, 3});
  a->Connect(0, 1);
  TIterateObj2 v;
  // b was never connected, so its block's kind name differs from a's, and the in-step visit is
  // refused.
  EXPECT_EXIT(a->priv_conns_index[1][0]->Iterate2(&v, b.get(), FMaskExists),
              testing::ExitedWithCode(3),
              test::AssertionReportAnyPlace(
                  "conn1 -> GetConnectionsNType() == conn2 -> GetConnectionsNType()"));
}

// Every per-arc operation of the blocks with storage checks its neuron
// indices: from-neuron first, each against its own layer. A from-index past
// its row would otherwise land on another row's arc.
TEST(BlockDeathTest, ArcIndicesOutsideTheLayersAreReported) {
  auto net = MakeBasicNetwork({2, 3});
  const std::string badFrom = test::AssertionReportAnyPlace("0 <= from && from < |from|");
  const std::string badTo = test::AssertionReportAnyPlace("0 <= to && to < |to|");
  struct Call {
    const char* name;
    std::function<void(TBasicConnections&, int, int)> call;
    bool onFull;  // the fully connected block offers it (else it refuses any arc)
  };
  // onFull is false for Prune and SetUntrainable. The fully connected kind refuses these for every
  // arc, so its report would not concern the indices.
  const Call calls[] = {
      {"GetWeightPtr", [](TBasicConnections& b, int f, int t) { b.GetWeightPtr(f, t); }, true},
      {"IsValid", [](TBasicConnections& b, int f, int t) { b.IsValid(f, t); }, true},
      {"IsTrainable", [](TBasicConnections& b, int f, int t) { b.IsTrainable(f, t); }, true},
      {"Prune", [](TBasicConnections& b, int f, int t) { b.Prune(f, t); }, false},
      {"Unprune", [](TBasicConnections& b, int f, int t) { b.Unprune(f, t); }, true},
      {"SetFlags", [](TBasicConnections& b, int f, int t) { b.SetFlags(f, t, FMaskAll); }, true},
      {"GetFlags", [](TBasicConnections& b, int f, int t) { b.GetFlags(f, t); }, true},
      {"SetTrainable", [](TBasicConnections& b, int f, int t) { b.SetTrainable(f, t); }, true},
      {"SetUntrainable", [](TBasicConnections& b, int f, int t) { b.SetUntrainable(f, t); }, false},
  };
  // (from, to) pairs outside a 2 x 3 block, and which index is wrong.
  const struct {
    int from;
    int to;
    bool fromWrong;
  } arcs[] = {{2, 0, true}, {-1, 0, true}, {0, 3, false}, {1, -1, false}, {3, 1, true}};
  // Both kinds get the same calls and arcs. Each EXPECT_EXIT runs its call in a child process, so
  // the block in the parent stays untouched.
  for (Kind kind : {Kind::kConnected, Kind::kPruned}) {
    BlockPtr block = MakeBlock(kind, net.get(), 0, 1);
    for (const Call& c : calls) {
      if (kind == Kind::kConnected && !c.onFull) continue;
      for (const auto& arc : arcs) {
        SCOPED_TRACE(std::string(Name(kind)) + " " + c.name + " (" + std::to_string(arc.from) +
                     ", " + std::to_string(arc.to) + ")");
        EXPECT_EXIT(c.call(*block, arc.from, arc.to), testing::ExitedWithCode(3),
                    arc.fromWrong ? badFrom : badTo);
      }
    }
    TIterateObj v;
    // IterateIn takes a to-index and IterateOut a from-index, each checked against its own layer.
    // 3 and 2 are one past the end.
    EXPECT_EXIT(block->IterateIn(&v, 3, FMaskExists), testing::ExitedWithCode(3), badTo);
    EXPECT_EXIT(block->IterateIn(&v, -1, FMaskExists), testing::ExitedWithCode(3), badTo);
    EXPECT_EXIT(block->IterateOut(&v, 2, FMaskExists), testing::ExitedWithCode(3), badFrom);
    EXPECT_EXIT(block->IterateOut(&v, -1, FMaskExists), testing::ExitedWithCode(3), badFrom);
  }
}

// The networks visited in step must have the block's layers.
TEST(BlockDeathTest, VisitingInStepANetworkWithFewerLayers) {
  auto a = MakeBasicNetwork({2, 3, 2});
  // fewer has only layer 0, so the block's layers 1 and 2 are missing there, whichever position it
  // takes in Iterate3.
  auto fewer = MakeBasicNetwork({2});
  auto same = MakeBasicNetwork({2, 3, 2});
  a->Connect(1, 2);
  same->Connect(1, 2);
  const std::string report =
      test::AssertionReportAnyPlace("fromLayer<numLayers && toLayer<numLayers in every network");
  // priv_conns_index is indexed [to layer][from layer]: Connect(1, 2) puts the block at [2][1].
  TBasicConnections& block = *a->priv_conns_index[2][1];
  TIterateObj2 v2;
  EXPECT_EXIT(block.Iterate2(&v2, fewer.get(), FMaskExists), testing::ExitedWithCode(3), report);
  TIterateObj3 v3;
  EXPECT_EXIT(block.Iterate3(&v3, same.get(), fewer.get(), FMaskExists), testing::ExitedWithCode(3),
              report);
  EXPECT_EXIT(block.Iterate3(&v3, fewer.get(), same.get(), FMaskExists), testing::ExitedWithCode(3),
              report);
}

}  // namespace
}  // namespace kohport
