// The network writer: the canonical layout of every network type, layer kind
// and block kind, and SaveNetwork's file handling.
#include "FileHandler/NetworkWriter.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <functional>
#include <locale>
#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "FileHandler/ParseTools.h"
#include "KQmessage/KQML.h"
#include "NeuralNets/NetFixtures.h"
#include "NeuralNets/TConnectedNetwork.h"
#include "NeuralNets/TKohonenNetwork.h"
#include "TestUtil.h"

namespace kohport {
namespace {

// Reads an expected output file from the FileHandler folder under the test data directory that
// KOHPORT_TEST_DATA names.
std::string Golden(const std::string& name) {
  return test::ReadFile(std::string(KOHPORT_TEST_DATA) + "/FileHandler/" + name);
}

// compare counts only the first start.size() characters of text, so a text shorter than start
// never matches.
bool StartsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

// The size check comes first because text.size() - end.size() is unsigned and would wrap around
// for a text shorter than end.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Each call uses a fresh FileTools, so the output always uses the default of 15 matrix digits. Any
// FileTools::Error thrown by WriteNetwork passes through to the test.
std::string Written(TBasicNetwork& net) {
  std::ostringstream out;
  FileTools tools;
  tools.WriteNetwork(out, &net);
  return out.str();
}

// The lines of `text` from the first line that starts with `first` through
// the next line that equals `last`, line ends included; "" when absent.
std::string Section(const std::string& text, const std::string& first, const std::string& last) {
  // Searching for "\n" + first means a section is found only after a line break, never at offset
  // 0. begin points at that line break. For example, in "a\n[X]\nb\n[~X]\n" the section "[X]"
  // gives begin = 1.
  const std::size_t begin = text.find("\n" + first);
  if (begin == std::string::npos) return "";
  // The search starts past the first line's break, so last matches a later whole line. In the
  // example it finds end = 7, and the length 7 + 4 + 1 - 1 = 11 yields "[X]\nb\n[~X]\n", including
  // the closing line's break.
  const std::size_t end = text.find("\n" + last + "\n", begin + 1);
  if (end == std::string::npos) return "";
  return text.substr(begin + 1, end + last.size() + 1 - begin);
}

// The worked example: two inputs, a 2 x 1 map.
std::unique_ptr<TKohonenNetwork> WorkedExampleMap() {
  // Two map dimensions of sizes 2 and 1.
  const int sizes[] = {2, 1};
  auto map = std::make_unique<TKohonenNetwork>(2, 2, sizes);
  // Blocks are indexed [to-layer][from-layer], so this is the block from layer 1 to layer 2.
  // GetWeightPtr takes (from-neuron, to-neuron). The network owns the block, and the raw pointer
  // is used only while map lives.
  TBasicConnections* block = map->priv_conns_index[2][1].get();
  *block->GetWeightPtr(0, 0) = 0.25;
  *block->GetWeightPtr(0, 1) = -0.5;
  *block->GetWeightPtr(1, 0) = 0.75;
  *block->GetWeightPtr(1, 1) = 1.0;
  return map;
}

// Layer 0 of one neuron, layer 1 of `numTo`; a pruneable block from 0 to 1
// whose arcs to 0 and 2 are 0.125 (trainable) and -2.5 (untrainable), the
// others absent.
std::unique_ptr<TBasicNetwork> PruneableExample(int numTo) {
  // A network with layers of 1 and numTo neurons.
  auto net = test::MakeBasicNetwork({1, numTo});
  net->Connect(0, 1);
  TBasicConnections* block = net->priv_conns_index[1][0].get();
  // Every arc is pruned, then two are restored. Exactly 2 of numTo arcs remain. That is dense
  // enough for a matrix at 3 and sparse enough for a weight list at 6.
  for (int t = 0; t < numTo; ++t) block->Prune(0, t);
  block->Unprune(0, 0);
  block->Unprune(0, 2);
  *block->GetWeightPtr(0, 0) = 0.125;
  *block->GetWeightPtr(0, 2) = -2.5;
  // The trainable flag shows as T or - in a matrix and as Trainable in a weight list.
  block->SetTrainable(0, 0);
  block->SetUntrainable(0, 2);
  return net;
}

// The whole file is compared, from the format version line to the closing tag.
TEST(NetworkWriterTest, WorkedExampleIsWrittenByteForByte) {
  auto map = WorkedExampleMap();
  EXPECT_EQ(Written(*map), Golden("worked_example.net"));
}

TEST(NetworkWriterTest, PruneableExamplesAreWrittenByteForByte) {
  // 2 of 3 possible arcs: a matrix with trainable flags.
  auto dense = PruneableExample(3);
  const std::string matrix = Written(*dense);
  // The prefix "[Matrix" matches the matrix header line whatever attributes follow it.
  EXPECT_EQ(Section(matrix, "[Matrix", "[~Matrix]"), Golden("pruneable_matrix.net"));
  // A pruneable block writes its type and attributes just before its weights.
  EXPECT_NE(matrix.find("[ConnectionType = Pruneable]\n[Attributes Pruneable Freezable ]\n"),
            std::string::npos);

  // 2 of 6: a weight list.
  auto sparse = PruneableExample(6);
  const std::string list = Written(*sparse);
  EXPECT_EQ(Section(list, "[WeightList]", "[~WeightList]"), Golden("pruneable_weightlist.net"));
  // A block written as a weight list has no matrix at all.
  EXPECT_EQ(list.find("[Matrix"), std::string::npos);
}

TEST(NetworkWriterTest, NetworkTypesAndTheirHeaders) {
  // Layer sizes 0, 2 and 3. The header reports layer 1 as input and the last layer as output, with
  // their sizes as the input and output counts.
  auto basic = test::MakeBasicNetwork({0, 2, 3});
  const std::string b = Written(*basic);
  // If "[Layer = 0]" is missing, find returns npos and the whole text is compared, so the test
  // fails instead of crashing.
  EXPECT_EQ(b.substr(0, b.find("[Layer = 0]")),
            "[FormatVersion = 1.0]\n\n[NeuralNetwork]\n[NetworkType = Basic]\n\n"
            "[NetworkInformation]\n[NumberOfLayers = 3]\n[InputLayer = 1]\n[OutputLayer = 2]\n"
            "[NumberOfInputs = 2]\n[NumberOfOutputs = 3]\n[~NetworkInformation]\n\n");
  EXPECT_TRUE(EndsWith(b, "[~Layer]\n\n[~NeuralNetwork]\n"));

  const int sizes[] = {0, 4, 1};
  TConnectedNetwork connected(3, sizes);
  // With input and output on the same layer, both counts are that layer's 4 neurons.
  connected.inLayer = 1;
  connected.outLayer = 1;
  const std::string c = Written(connected);
  EXPECT_NE(c.find("[NetworkType = Connected]\n"), std::string::npos);
  EXPECT_NE(c.find("[NumberOfInputs = 4]\n[NumberOfOutputs = 4]\n"), std::string::npos);
  // Only a Kohonen map writes a Dimensions block.
  EXPECT_EQ(c.find("[Dimensions"), std::string::npos);

  const int grid[] = {3, 4, 5};
  // A three-dimensional 3 x 4 x 5 map. Its Dimensions block sits between the network information
  // and layer 0, with one line per dimension in order.
  TKohonenNetwork map(1, 3, grid);
  EXPECT_NE(Written(map).find("[~NetworkInformation]\n\n[Dimensions = 3]\n[Dimension=0 Size=3 ]\n"
                              "[Dimension=1 Size=4 ]\n[Dimension=2 Size=5 ]\n[~Dimensions]\n\n"
                              "[Layer = 0]\n"),
            std::string::npos);
}

// Each case replaces layer 2 of a fresh {0, 1, 1} network and checks only that layer's block. A
// shared activation function or gain goes on an All line. A differing one moves into a per-neuron
// list. When both differ, each neuron line carries both.
TEST(NetworkWriterTest, LayerBlocks) {
  struct Case {
    const char* what;
    std::function<void(TBasicNetwork&)> build;  // replaces layer 2
    std::string expected;                       // the Layer 2 block
  };
  const auto simple = [](int n) {
    // reset destroys the layer that MakeBasicNetwork made and hands ownership of the new one to
    // the network.
    return [n](TBasicNetwork& net) { net.layers[2].reset(new TSimpleLayer(&net, 2, n)); };
  };
  const std::vector<Case> cases = {
      {"no neurons, no function", simple(0),
       "[Layer = 2]\n[LayerType = Simple]\n[NumberOfNeurons = 0]\n"
       "[All ActivationFunction=null ]\n[~Layer]\n"},
      {"no neurons, a function",
       [](TBasicNetwork& net) {
         // Even with no neurons, the layer writes its function, which is null by default and tanh
         // here.
         net.layers[2].reset(new TSimpleLayer(&net, 2, 0));
         net.layers[2]->SetActFunction(ActTanh);
       },
       "[Layer = 2]\n[LayerType = Simple]\n[NumberOfNeurons = 0]\n"
       "[All ActivationFunction=tanh ]\n[~Layer]\n"},
      {"gain layer, equal gains",
       [](TBasicNetwork& net) {
         // Gains are written in fixed notation with 15 decimals, for example 0.5 as
         // 0.500000000000000.
         net.layers[2].reset(new TGainLayer(&net, 2, 3, 0.5));
         net.layers[2]->SetActFunction(ActSigmoidGain);
       },
       "[Layer = 2]\n[LayerType = Gain]\n[NumberOfNeurons = 3]\n"
       "[All ActivationFunction=sigmoid-gain ]\n[All Gain=0.500000000000000 ]\n[~Layer]\n"},
      {"gain layer, differing gains",
       [](TBasicNetwork& net) {
         auto* layer = new TGainLayer(&net, 2, 3, 0.5);
         net.layers[2].reset(layer);
         layer->SetActFunction(ActTanhGain);
         // Changing one neuron's gain is enough to drop the All Gain line for a per-neuron list.
         // The functions stay shared, so All ActivationFunction remains.
         layer->nodes[1].gain = 1234.25;
       },
       "[Layer = 2]\n[LayerType = Gain]\n[NumberOfNeurons = 3]\n"
       "[All ActivationFunction=tanh-gain ]\n[Neurons]\n"
       "[Neuron=0 Gain=0.500000000000000 ]\n[Neuron=1 Gain=1234.250000000000000 ]\n"
       "[Neuron=2 Gain=0.500000000000000 ]\n[~Neurons]\n[~Layer]\n"},
      {"mixed functions",
       [](TBasicNetwork& net) {
         net.layers[2].reset(new TSimpleLayer(&net, 2, 3));
         net.layers[2]->SetActFunction(ActSigmoid);
         // Overriding neuron 1 makes every neuron, including the unchanged 0 and 2, list its
         // function.
         net.layers[2]->GetNeuron(1)->SetActFunction(ActSatLinear);
       },
       "[Layer = 2]\n[LayerType = Simple]\n[NumberOfNeurons = 3]\n[Neurons]\n"
       "[Neuron=0 ActivationFunction=sigmoid ]\n[Neuron=1 ActivationFunction=saturated-linear ]\n"
       "[Neuron=2 ActivationFunction=sigmoid ]\n[~Neurons]\n[~Layer]\n"},
      {"mixed functions, equal gains",
       [](TBasicNetwork& net) {
         net.layers[2].reset(new TGainLayer(&net, 2, 2, -3.0));
         net.layers[2]->SetActFunction(ActLinearGain);
         // The gains stay equal at -3, so All Gain is kept while the functions move into the
         // neuron list.
         net.layers[2]->GetNeuron(0)->SetActFunction(ActTanhGain);
       },
       "[Layer = 2]\n[LayerType = Gain]\n[NumberOfNeurons = 2]\n"
       "[All Gain=-3.000000000000000 ]\n[Neurons]\n"
       "[Neuron=0 ActivationFunction=tanh-gain ]\n[Neuron=1 ActivationFunction=linear-gain ]\n"
       "[~Neurons]\n[~Layer]\n"},
      {"mixed functions, differing gains",
       [](TBasicNetwork& net) {
         auto* layer = new TGainLayer(&net, 2, 2, 1.0);
         net.layers[2].reset(layer);
         layer->SetActFunction(ActLinearGain);
         layer->GetNeuron(1)->SetActFunction(ActSigmoidGain);
         // Both attributes differ, so neither All line appears and each neuron line holds function
         // then gain.
         layer->nodes[1].gain = 0.1;
       },
       "[Layer = 2]\n[LayerType = Gain]\n[NumberOfNeurons = 2]\n[Neurons]\n"
       "[Neuron=0 ActivationFunction=linear-gain Gain=1.000000000000000 ]\n"
       "[Neuron=1 ActivationFunction=sigmoid-gain Gain=0.100000000000000 ]\n"
       "[~Neurons]\n[~Layer]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh network per case, so no case sees another's changes.
    auto net = test::MakeBasicNetwork({0, 1, 1});
    c.build(*net);
    EXPECT_EQ(Section(Written(*net), "[Layer = 2]", "[~Layer]"), c.expected);
  }
}

// A bias layer of 0 or 1 neurons is accepted. Only the 1-neuron one adds a BiasLayer line, placed
// after NumberOfOutputs.
TEST(NetworkWriterTest, BiasLayers) {
  for (int n : {0, 1}) {
    SCOPED_TRACE(n);
    auto net = test::MakeBasicNetwork({1, 1, n, 1});
    // Layer 3 becomes the output, so the bias layer is a hidden layer.
    net->outLayer = 3;
    // The function is set on the layer itself, so even the 0-neuron case writes All
    // ActivationFunction=bias.
    net->layers[2]->SetActFunction(ActBias);
    const std::string text = Written(*net);
    EXPECT_EQ(Section(text, "[NetworkInformation]", "[~NetworkInformation]"),
              std::string("[NetworkInformation]\n[NumberOfLayers = 4]\n[InputLayer = 1]\n"
                          "[OutputLayer = 3]\n[NumberOfInputs = 1]\n[NumberOfOutputs = 1]\n") +
                  (n == 1 ? "[BiasLayer = 2]\n" : "") + "[~NetworkInformation]\n");
    EXPECT_NE(text.find("[All ActivationFunction=bias ]"), std::string::npos);
  }

  // A two-neuron bias layer is an error. The header is written up to NumberOfOutputs, and the
  // error is raised where the BiasLayer line would go.
  auto net = test::MakeBasicNetwork({1, 1, 2});
  net->layers[2]->SetActFunction(ActBias);
  std::ostringstream out;
  FileTools tools;
  try {
    tools.WriteNetwork(out, net.get());
    FAIL() << "no error";
  } catch (const FileTools::Error& e) {
    EXPECT_EQ(e.message, "Illegal number of bias nodes");
    // The error points at the stream being written and has no input stream.
    EXPECT_EQ(e.output, &out);
    EXPECT_EQ(e.input, nullptr);
  }
  // The lines before the check stay written.
  EXPECT_TRUE(EndsWith(out.str(), "[NumberOfOutputs = 2]\n"));
}

// A 10 x 10 block has 100 possible arcs. At 34 arcs it is written as a weight list, and at 35 as a
// matrix.
TEST(NetworkWriterTest, DensityDecidesBetweenWeightListAndMatrix) {
  for (int existing : {34, 35}) {
    SCOPED_TRACE(existing);
    auto net = test::MakeBasicNetwork({10, 10});
    net->Connect(0, 1);
    TBasicConnections* block = net->priv_conns_index[1][0].get();
    // Arc k runs from neuron k % 10 to neuron k / 10. Keeping k < existing keeps to-neurons 0 to 2
    // whole, plus from-neurons 0 to 3 or 0 to 4 of to-neuron 3.
    for (int k = existing; k < 100; ++k) block->Prune(k % 10, k / 10);
    // Each weight is k + 0.5, so every written value names its own arc.
    for (int k = 0; k < existing; ++k) *block->GetWeightPtr(k % 10, k / 10) = k + 0.5;
    const std::string text = Written(*net);
    if (existing == 34) {
      const std::string list = Section(text, "[WeightList]", "[~WeightList]");
      ASSERT_FALSE(list.empty());
      // Visiting order: to-neurons outside, from-neurons inside.
      EXPECT_TRUE(StartsWith(list,
                             "[WeightList]\n[From=0 To=0 Weight=0.500000000000000 Trainable ]\n"
                             "[From=1 To=0 Weight=1.500000000000000 Trainable ]\n"));
      // 34 arc lines plus the opening and closing lines.
      EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 36);
    } else {
      const std::string matrix = Section(text, "[Matrix", "[~Matrix]");
      ASSERT_FALSE(matrix.empty());
      // Header, column labels, 10 rows and the closing line.
      EXPECT_EQ(std::count(matrix.begin(), matrix.end(), '\n'), 13);
      // Row of from-neuron 9: its arcs to 0 .. 3 exist (k = 9, 19, 29), 39 does not.
      EXPECT_NE(matrix.find("\n                 9.5 T                 19.5 T "
                            "                29.5 T                    - - "),
                std::string::npos);
    }
  }
}

// A fully connected block has no trainable flags. Cells use 15 significant digits in %g style:
// 123456789012345678 becomes 1.23456789012346e+17, 1e-5 becomes 1e-05, and the sign of -0 is kept.
TEST(NetworkWriterTest, FullyConnectedMatrixCellsAndLabels) {
  const int sizes[] = {0, 2, 12};
  TConnectedNetwork net(3, sizes);
  net.Connect(1, 2);
  TBasicConnections* block = net.priv_conns_index[2][1].get();
  const double weights[] = {
      1.0,    0.1,  -0.25, 1e21, 123456789012345678.0, -1.23456789012345e-300, 1e-5, 2.0 / 3.0,
      100000, 1e15, 0.0,   -0.0};
  for (int t = 0; t < 12; ++t) {
    *block->GetWeightPtr(0, t) = weights[t];
    *block->GetWeightPtr(1, t) = t;
  }
  const std::string matrix = Section(Written(net), "[Matrix", "[~Matrix]");
  // A 22-character value overflows its 20-character cell and pushes the rest of its row right
  // without being cut. Each label is right-aligned to end over its cell's last character.
  EXPECT_EQ(matrix,
            "[Matrix Weights ]\n"
            "/* To->            0                    1                    2                    3"
            "                    4                    5                    6                    7"
            "                    8                    9                   10                   11"
            "  From */\n"
            "                   1                  0.1                -0.25                1e+21 "
            "1.23456789012346e+17 -1.23456789012345e-300                1e-05    0.666666666666667 "
            "              100000                1e+15                    0                   -0 "
            " /* 0 */\n"
            "                   0                    1                    2                    3 "
            "                   4                    5                    6                    7 "
            "                   8                    9                   10                   11 "
            " /* 1 */\n"
            "[~Matrix]\n");
  // Fully connected blocks are unprunable and unfreezable, and their matrix header has no
  // TrainableInfo.
  EXPECT_NE(Written(net).find("[ConnectionType = FullyConnected]\n[Attributes UnPrunable "
                              "UnFreezable ]\n[Matrix Weights ]\n"),
            std::string::npos);
}

// At 17 digits the cells widen by two and the labels stay over the cells'
// last characters; every double reads back as itself, and nothing but the
// matrix cells changes.
TEST(NetworkWriterTest, SeventeenDigitCellsGiveEveryDoubleBack) {
  const int sizes[] = {0, 2, 3};
  TConnectedNetwork net(3, sizes);
  net.Connect(1, 2);
  TBasicConnections* block = net.priv_conns_index[2][1].get();
  const double weights[] = {2.0 / 3.0, -1.23456789012345678e-300, 0.1, 1.0, 0.5, 1e21};
  for (int t = 0; t < 3; ++t) {
    *block->GetWeightPtr(0, t) = weights[t];
    *block->GetWeightPtr(1, t) = weights[3 + t];
  }
  std::ostringstream out;
  FileTools tools;
  // The default precision is 15 digits.
  EXPECT_EQ(tools.MatrixDigits(), 15);
  tools.SetMatrixDigits(17);
  tools.WriteNetwork(out, &net);
  EXPECT_EQ(Section(out.str(), "[Matrix", "[~Matrix]"),
            "[Matrix Weights ]\n"
            "/* To->              0                      1                      2  From */\n"
            "   0.66666666666666663 -1.2345678901234568e-300    0.10000000000000001  /* 0 */\n"
            "                     1                    0.5                  1e+21  /* 1 */\n"
            "[~Matrix]\n");
  const std::string canonical = Written(net);
  // Only the matrix changes with the digit setting. Everything before it matches the default
  // output.
  EXPECT_EQ(out.str().substr(0, out.str().find("[Matrix")),
            canonical.substr(0, canonical.find("[Matrix")));
  std::istringstream in(out.str());
  // The weights are read back and compared with exact equality, so 17 digits must round-trip every
  // double.
  const std::unique_ptr<TBasicNetwork> back = tools.ReadNetwork(in);
  TBasicConnections& read = *back->priv_conns_index[2][1];
  // t / 3 is the from-neuron and t % 3 the to-neuron, matching how the weights were filled.
  for (int t = 0; t < 6; ++t) EXPECT_EQ(*read.GetWeightPtr(t / 3, t % 3), weights[t]) << t;
}

// A digit count outside 15 to 17 fails an assertion and aborts, rather than being clamped.
TEST(NetworkWriterDeathTest, MatrixDigitsOutsideFifteenToSeventeen) {
  FileTools tools;
  EXPECT_DEATH(tools.SetMatrixDigits(14), "digits >= 15 && digits <= 17");
  EXPECT_DEATH(tools.SetMatrixDigits(18), "digits >= 15 && digits <= 17");
}

TEST(NetworkWriterTest, EmptyFromAndToLayers) {
  {
    SCOPED_TRACE("no from-neurons");
    const int sizes[] = {0, 2, 3};
    TConnectedNetwork net(3, sizes);
    // The 0-neuron layer 0 as the source gives column labels but no rows.
    net.Connect(0, 2);
    EXPECT_EQ(Section(Written(net), "[ConnectionLayer]", "[~ConnectionLayer]"),
              "[ConnectionLayer]\n[LayerFrom = 0]\n[LayerTo = 2]\n"
              "[ConnectionType = FullyConnected]\n[Attributes UnPrunable UnFreezable ]\n"
              "[Matrix Weights ]\n"
              "/* To->            0                    1                    2  From */\n"
              "[~Matrix]\n[~ConnectionLayer]\n");
  }
  {
    SCOPED_TRACE("no to-neurons, pruneable");
    auto net = test::MakeBasicNetwork({0, 2});
    // A backward block from layer 1 to layer 0. With no to-neurons, the label line is empty
    // between To-> and From, and each row is just its label.
    net->Connect(1, 0);
    EXPECT_EQ(Section(Written(*net), "[ConnectionLayer]", "[~ConnectionLayer]"),
              "[ConnectionLayer]\n[LayerFrom = 1]\n[LayerTo = 0]\n"
              "[ConnectionType = Pruneable]\n[Attributes Pruneable Freezable ]\n"
              "[Matrix Weights TrainableInfo ]\n/* To->  From */\n /* 0 */\n /* 1 */\n"
              "[~Matrix]\n[~ConnectionLayer]\n");
  }
}

// The blocks are made out of order, including a self-connection and a backward one. They are
// written sorted by from-layer, then by to-layer.
TEST(NetworkWriterTest, BlocksInOrderOfFromLayerThenToLayer) {
  auto net = test::MakeBasicNetwork({1, 1, 1});
  net->Connect(2, 0);
  net->Connect(1, 2);
  net->Connect(0, 2);
  net->Connect(1, 1);
  std::string order;
  const std::string text = Written(*net);
  for (std::size_t at = text.find("[LayerFrom = "); at != std::string::npos;
       at = text.find("[LayerFrom = ", at + 1)) {
    // "[LayerFrom = " is 13 characters and "[LayerTo = " is 11, so these read one digit each. Only
    // single-digit layer numbers work here.
    order += text.substr(at + 13, 1) + text.substr(text.find("[LayerTo = ", at) + 11, 1) + " ";
  }
  EXPECT_EQ(order, "02 11 12 20 ");
}

TEST(NetworkWriterTest, OutputDoesNotDependOnTheLocale) {
  // Numbers in tags, in a matrix and in a weight list.
  auto net = test::MakeBasicNetwork({3, 2, 0});
  // A two-neuron gain layer replaces layer 2, so a gain tag with decimals is written.
  net->layers[2].reset(new TGainLayer(net.get(), 2, 2, 0.5));
  net->layers[2]->SetActFunction(ActSigmoidGain);
  // The block from 1 to 2 is written as a matrix with trainable flags, so -1234.0625 appears as a
  // matrix cell.
  net->Connect(1, 2);
  *net->priv_conns_index[2][1]->GetWeightPtr(1, 0) = -1234.0625;
  net->Connect(0, 1);
  // All of to-neuron 1 and all but from-neuron 0 of to-neuron 0 are pruned. That leaves 1 arc of
  // 6, which is written as a weight list.
  for (int f = 0; f < 3; ++f) net->priv_conns_index[1][0]->Prune(f, 1);
  for (int f = 1; f < 3; ++f) net->priv_conns_index[1][0]->Prune(f, 0);
  *net->priv_conns_index[1][0]->GetWeightPtr(0, 0) = 0.75;
  const std::string before = Written(*net);
  ASSERT_NE(before.find("[All Gain=0.500000000000000 ]"), std::string::npos);
  ASSERT_NE(before.find("          -1234.0625 T "), std::string::npos);
  ASSERT_NE(before.find("[From=0 To=0 Weight=0.750000000000000 Trainable ]"), std::string::npos);
  // Building a locale by name throws std::runtime_error when that locale is not available, and the
  // test is then skipped.
  std::locale german;
  try {
    german = std::locale("de_DE.UTF-8");
  } catch (const std::runtime_error&) {
    GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  }
  // A decimal comma both for C++ streams made from now on and for the C library.
  const std::locale saved = std::locale::global(german);
  std::setlocale(LC_ALL, "de_DE.UTF-8");
  const std::string after = Written(*net);
  // The locales are set back before comparing, so a failing check leaves the global locale as "C".
  std::locale::global(saved);
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(after, before);
}

// A layer whose type name cannot be had: the failure arises in the middle of
// the walk, after some lines are written.
template <class Failure>
class FailingLayer : public TSimpleLayer {
 public:
  using TSimpleLayer::TSimpleLayer;
  // Throwing from GetLayerType makes the error arise while the layers are being written. The
  // Failure type chooses which path the writer's error handling takes.
  const char* GetLayerType() const override { throw Failure("no type"); }
};

// std::bad_alloc has no constructor that takes a message, so this one accepts the message
// FailingLayer passes and drops it.
struct NoMemory : std::bad_alloc {
  explicit NoMemory(const char*) {}
};

// A std::bad_alloc raised while writing comes out as FileTools::Error with a fixed message and a
// pointer to the stream.
TEST(NetworkWriterTest, LackOfMemoryBecomesTheWritersError) {
  auto net = test::MakeBasicNetwork({0, 1, 1});
  net->layers[2].reset(new FailingLayer<NoMemory>(net.get(), 2, 1));
  std::ostringstream out;
  FileTools tools;
  try {
    tools.WriteNetwork(out, net.get());
    FAIL() << "no error";
  } catch (const FileTools::Error& e) {
    EXPECT_EQ(e.message, "Out of memory writing the network description");
    EXPECT_EQ(e.output, &out);
  }
}

// SaveNetwork writes through the safe sink into a scratch directory.
class SaveNetworkTest : public testing::Test {
 protected:
  // The names of the entries in the scratch directory.
  std::vector<std::string> Entries() const { return scratch.Entries(); }

  // scratch is declared before dir, so it is already built when dir's initializer calls Dir().
  const test::ScratchDir scratch{"networkwriter_"};
  const std::string dir = scratch.Dir();
};

TEST_F(SaveNetworkTest, WritesTheFileAndTakesTheReply) {
  auto map = WorkedExampleMap();
  const std::string path = dir + "/map.net";
  FileTools tools;
  // The reply structure is handed over by unique_ptr, so SaveNetwork takes ownership of it.
  tools.SaveNetwork(path.c_str(), map.get(), std::make_unique<TKQstructure>());
  EXPECT_EQ(test::ReadFile(path), Golden("worked_example.net"));
  // The destination file is the only entry left, so nothing else remains in the directory.
  EXPECT_EQ(Entries(), std::vector<std::string>{"map.net"});
}

// Each of the three failures becomes FileTools::Error with no output stream. The old file keeps
// its contents, and no other file appears. A general exception's text is wrapped as "Error writing
// file <path>: <what>".
TEST_F(SaveNetworkTest, EveryFailureIsTheWritersErrorAndKeepsTheDestination) {
  const std::string path = dir + "/map.net";
  test::WriteFile(path, "old contents\n");
  auto bias = test::MakeBasicNetwork({1, 1, 2});
  bias->layers[2]->SetActFunction(ActBias);
  auto noMemory = test::MakeBasicNetwork({0, 1, 1});
  noMemory->layers[2].reset(new FailingLayer<NoMemory>(noMemory.get(), 2, 1));
  auto otherFailure = test::MakeBasicNetwork({0, 1, 1});
  otherFailure->layers[2].reset(new FailingLayer<std::runtime_error>(otherFailure.get(), 2, 1));
  FileTools tools;
  for (const auto& [net, message] :
       {std::pair<TBasicNetwork*, std::string>{bias.get(), "Illegal number of bias nodes"},
        {noMemory.get(), "Out of memory writing the network description"},
        {otherFailure.get(), "Error writing file " + path + ": no type"}}) {
    SCOPED_TRACE(message);
    try {
      // Called without a reply argument.
      tools.SaveNetwork(path.c_str(), net);
      FAIL() << "no error";
    } catch (const FileTools::Error& e) {
      EXPECT_EQ(e.message, message);
      EXPECT_EQ(e.output, nullptr);
    }
    EXPECT_EQ(test::ReadFile(path), "old contents\n");
    EXPECT_EQ(Entries(), std::vector<std::string>{"map.net"});
  }
}

// The header and the layers are written from inLayer and outLayer: a
// network where they name no layer, or with a layer never made, is refused
// before anything is written, and no file is left.
TEST_F(SaveNetworkTest, NetworksWithoutTheirEndLayersAreRefused) {
  auto oneLayer = std::make_unique<TBasicNetwork>(1);  // inLayer 1 of one layer
  oneLayer->layers[0].reset(new TSimpleLayer(oneLayer.get(), 0, 2));
  auto none = std::make_unique<TBasicNetwork>(0);
  auto unfilled = std::make_unique<TBasicNetwork>(2);
  auto outPast = test::MakeBasicNetwork({1, 1, 2});
  outPast->outLayer = 3;
  const struct {
    const char* what;
    TBasicNetwork* net;
    std::string message;
  } cases[] = {
      {"TBasicNetwork(1)", oneLayer.get(),
       "Cannot write a network whose layers are not all made or whose InputLayer 1 or "
       "OutputLayer 0 is not one of its 1 layers"},
      {"TBasicNetwork(0)", none.get(),
       "Cannot write a network whose layers are not all made or whose InputLayer 1 or "
       "OutputLayer -1 is not one of its 0 layers"},
      {"layers never made", unfilled.get(),
       "Cannot write a network whose layers are not all made or whose InputLayer 1 or "
       "OutputLayer 1 is not one of its 2 layers"},
      {"outLayer past the layers", outPast.get(),
       "Cannot write a network whose layers are not all made or whose InputLayer 1 or "
       "OutputLayer 3 is not one of its 3 layers"},
  };
  const std::string path = dir + "/net.net";
  FileTools tools;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      tools.SaveNetwork(path.c_str(), c.net);
      ADD_FAILURE() << "no error";
    } catch (const FileTools::Error& e) {
      EXPECT_EQ(e.message, c.message);
      EXPECT_EQ(e.output, nullptr);
    }
    // The refusal comes before any file is created.
    EXPECT_TRUE(Entries().empty());
    std::ostringstream out;
    try {
      // WriteNetwork gives the same refusal, with the caller's stream in the error.
      tools.WriteNetwork(out, c.net);
      ADD_FAILURE() << "no error";
    } catch (const FileTools::Error& e) {
      EXPECT_EQ(e.message, c.message);
      EXPECT_EQ(e.output, &out);
    }
    // Not even the format version line is written.
    EXPECT_EQ(out.str(), "");
  }
}

TEST_F(SaveNetworkTest, UnwritableDestinationsAreRefused) {
  auto map = WorkedExampleMap();
  FileTools tools;
  // A path whose directories do not exist fails when the file is opened.
  const std::string missingDir = dir + "/no/such/dir/map.net";
  try {
    tools.SaveNetwork(missingDir.c_str(), map.get());
    FAIL() << "no error";
  } catch (const FileTools::Error& e) {
    EXPECT_EQ(e.message, "Error on File Open");
  }
  // Runs only where /dev/full is writable. Every write to it fails with no space left, and the
  // system's error text is added to the message.
  if (::access("/dev/full", W_OK) == 0) {
    try {
      tools.SaveNetwork("/dev/full", map.get());
      FAIL() << "no error";
    } catch (const FileTools::Error& e) {
      EXPECT_EQ(e.message, "Error writing file /dev/full: No space left on device");
    }
    // /dev/full must still be a character device after the failed save, not replaced by a regular
    // file.
    struct stat st;
    ASSERT_EQ(::stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
  }
  // None of these attempts leaves anything in the scratch directory.
  EXPECT_TRUE(Entries().empty());
}

}  // namespace
}  // namespace kohport
