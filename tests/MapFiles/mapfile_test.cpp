/*
 * Checks whole map files as LoadMapFile and SaveMapFile handle them. The format is told from the
 * content, and a MapFile carries the format, the map, the legacy record, the input names and
 * warnings. SaveMapFile writes a network in a chosen format and returns what that format cannot
 * keep. Failures arrive as MapFileError, whose kind separates opening, writing and malformed
 * content, each with a one-line message. MapFileTest hands out temporary paths named after the
 * running test and deletes every one of them in TearDown.
 */
#include "MapFiles/MapFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "MapFiles/MapArray.h"
#include "TestUtil.h"

namespace kohport {
namespace {

class MapFileTest : public ::testing::Test {
 protected:
  // The test's name in the path keeps tests apart. A path is recorded even if it is never written;
  // std::remove then just fails in TearDown.
  std::string Path(const std::string& name) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string path = ::testing::TempDir() + "mapfile_" + info->name() + "_" + name;
    created.push_back(path);
    return path;
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = Path(name);
    test::WriteFile(path, bytes);
    return path;
  }
  void TearDown() override {
    for (const auto& p : created) std::remove(p.c_str());
  }

  std::vector<std::string> created;
};

// A legacy text map: header fields, then one line per unit with X, Y and its two weights. Unit 2,
// at (1 0), has weights 5 and 6.
const char kTwoByTwo[] =
    "TITLE: small\nDESCRIPTION: four units\nINPUTS: 2\nMAPSIZE: 2\nX Y Input Weights\n"
    "0 0 1 2 .\n0 1 3 4 .\n1 0 5 6 .\n1 1 7 8 .\n";

TEST(DetectMapFormatTest, FirstThingBesidesBlanksAndCommentsDecides) {
  const struct {
    const char* head;
    MapFormat format;
  } cases[] = {
      {"[FormatVersion = 1.0]", MapFormat::Network},
      {"  \n\t[NeuralNetwork]", MapFormat::Network},
      {"/* a comment */ [x]", MapFormat::Network},
      {"/* outer /* inner */ still outer */[", MapFormat::Network},
      {"/* outer /* inner */ still */ outer */ [", MapFormat::Legacy},  // "outer" is a word
      {"/* a /* b *//[", MapFormat::Network},  // "*/" + "/" closes both, as the reader does
      {",\x01[", MapFormat::Network},          // the network reader's separators
      {"TITLE: x [", MapFormat::Legacy},
      {"/ [", MapFormat::Legacy},
      {"", MapFormat::Legacy},
      {"/* never closed [", MapFormat::Legacy},
      {"/", MapFormat::Legacy},
      {"\x93NUMPY\x01\x00", MapFormat::Npy},
      {"\n unit,X,Y,w1\n", MapFormat::Csv},
      {"\xef\xbb\xbfunit,X,w1\n", MapFormat::Csv},       // a spreadsheet's byte order mark
      {"\"unit\",\"coord0\",\"w1\"\n", MapFormat::Csv},  // a spreadsheet that quotes all
      {"\"\",\"Alcohol\",\"Ash\"\n", MapFormat::Csv},    // R's write.csv
      {"\"a\",\"b\"\n", MapFormat::Legacy},
      {"# SOM_PAK\n4 hexa 3 2 bubble\n", MapFormat::Cod},
      {"4 rect", MapFormat::Cod},
      {"INPUTS: 4\n", MapFormat::Legacy},
      {"4 RECT 3 2\n", MapFormat::Legacy},  // the legacy reader then says what is wrong
  };
  // In these cases the first thing besides blanks and comments decides: '[' means a network file,
  // the NumPy magic means .npy, "unit" or R's empty quoted first field means CSV, and a count
  // followed by lowercase rect or hexa means .cod. Everything else falls to the legacy reader.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    EXPECT_EQ(DetectMapFormat(c.head), c.format);
  }
}

TEST_F(MapFileTest, LoadsBothFormatsByContentWhateverTheName) {
  const MapFile legacy = LoadMapFile(Write("map.net", kTwoByTwo));
  EXPECT_EQ(legacy.format, MapFormat::Legacy);
  ASSERT_NE(legacy.map, nullptr);
  ASSERT_NE(legacy.info, nullptr);
  // The title keeps the space that follows the colon.
  EXPECT_EQ(legacy.info->title.value_or(""), " small");
  EXPECT_EQ(MapUnits(*legacy.map), 4);
  EXPECT_EQ(MapInputs(*legacy.map), 2);
  // Row 2 is unit (1, 0), whose second weight is 6.
  EXPECT_EQ(MapWeightRows(*legacy.map)[2][1], 6.0);

  const std::string network = Path("map.kmap");
  SaveMapFile(network, *legacy.map, MapFormat::Network);
  const MapFile back = LoadMapFile(network);
  EXPECT_EQ(back.format, MapFormat::Network);
  // Only the legacy format has a record, so a network file loads without one.
  EXPECT_EQ(back.info, nullptr);
  ASSERT_EQ(back.map->n_dimensions, 2);
  EXPECT_EQ(back.map->dimensions, (std::vector<int>{2, 2}));
  for (int u = 0; u < 4; ++u)
    for (int j = 0; j < 2; ++j)
      EXPECT_EQ(MapWeightRows(*back.map)[u][j], MapWeightRows(*legacy.map)[u][j]);
}

TEST_F(MapFileTest, SavesLegacyWithTheRecordsTitle) {
  const MapFile legacy = LoadMapFile(Write("in.kmap", kTwoByTwo));
  const std::string out = Path("out.kmap");
  // Passing the loaded record writes its title into the new file.
  SaveMapFile(out, *legacy.map, MapFormat::Legacy, legacy.info.get());
  const MapFile back = LoadMapFile(out);
  EXPECT_EQ(back.format, MapFormat::Legacy);
  EXPECT_NE(test::ReadFile(out).find("small"), std::string::npos);
  EXPECT_EQ(MapWeightRows(*back.map)[3][1], 8.0);
  // The same path is overwritten, this time without a record.
  SaveMapFile(out, *legacy.map, MapFormat::Legacy);  // no record: no title
  EXPECT_EQ(test::ReadFile(out).find("small"), std::string::npos);
}

TEST_F(MapFileTest, RefusalsTellTheirKind) {
  // A well-formed network of another type, refused for its type alone.
  const std::string connected =
      "[FormatVersion = 1.0]\n[NeuralNetwork]\n[NetworkType = Connected]\n[NetworkInformation]\n"
      "[NumberOfLayers = 1]\n[InputLayer = 0]\n[~NetworkInformation]\n[Layer = 0]\n[LayerType = "
      "Simple]\n"
      "[NumberOfNeurons = 1]\n[All ActivationFunction=linear ]\n[~Layer]\n[~NeuralNetwork]\n";
  const std::string kohonenHead =
      "[FormatVersion = 1.0]\n[NeuralNetwork]\n[NetworkType = Kohonen]\n[NetworkInformation]\n"
      "[NumberOfLayers = 3]\n[~NetworkInformation]\n";
  const std::string layers =
      "[Layer = 0]\n[LayerType = Simple]\n[NumberOfNeurons = 0]\n[All ActivationFunction=error ]\n"
      "[~Layer]\n[Layer = 1]\n[LayerType = Input]\n[NumberOfNeurons = 2]\n"
      "[All ActivationFunction=linear ]\n[~Layer]\n[Layer = 2]\n[LayerType = Simple]\n"
      "[NumberOfNeurons = 4]\n[All ActivationFunction=linear ]\n[~Layer]\n";
  const std::string weights =
      "[ConnectionLayer]\n[LayerFrom = 1]\n[LayerTo = 2]\n[ConnectionType = FullyConnected]\n"
      "[Attributes UnPrunable UnFreezable ]\n[Matrix Weights ]\n1 2 3 4\n5 6 7 8\n[~Matrix]\n"
      "[~ConnectionLayer]\n";
  const std::string end = "[~NeuralNetwork]\n";
  const struct {
    const char* name;
    std::string bytes;
    MapFileError::Kind kind;
    const char* message;  // empty: any
  } cases[] = {
      {"truncated.kmap", "INPUTS: 2\nMAPSIZE: 2\nX Y W\n0 0 1 2\n", MapFileError::Kind::Malformed,
       ""},
      {"connected.net", connected, MapFileError::Kind::Malformed,
       "The network is not a Kohonen map (NetworkType = Connected)"},
      {"nodims.net", kohonenHead + "[Dimensions = 0]\n[~Dimensions]\n" + layers + weights + end,
       MapFileError::Kind::Malformed, "The map has no grid dimensions"},
      {"wronggrid.net",
       kohonenHead + "[Dimensions = 2]\n[Dimension=0 Size=3 ]\n[Dimension=1 Size=3 ]\n" +
           "[~Dimensions]\n" + layers + weights + end,
       MapFileError::Kind::Malformed, "The map's grid 3 x 3 does not hold its 4 units"},
      {"noweights.net",
       kohonenHead + "[Dimensions = 1]\n[Dimension=0 Size=4 ]\n[~Dimensions]\n" + layers + end,
       MapFileError::Kind::Malformed, "The map has no weights from its inputs to its units"},
      {"good.net",
       kohonenHead + "[Dimensions = 1]\n[Dimension=0 Size=4 ]\n[~Dimensions]\n" + layers + weights +
           end + "x",
       MapFileError::Kind::Malformed, "End Tag expected"},
      {"broken.net", "[FormatVersion = 1.0]\n[NeuralNetwork", MapFileError::Kind::Malformed, ""},
  };
  // "wronggrid" declares 3 x 3 = 9 units for 4 neurons. "good.net" is a valid file followed by one
  // stray byte.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      LoadMapFile(Write(c.name, c.bytes));
      ADD_FAILURE() << "loaded";
    } catch (const MapFileError& e) {
      EXPECT_EQ(e.kind(), c.kind);
      // An empty expected message accepts any text.
      if (*c.message) {
        EXPECT_STREQ(e.what(), c.message);
      }
      EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
    }
  }
}

TEST_F(MapFileTest, MissingFilesAndDirectoriesCannotBeOpened) {
  // TempDir() names a directory, which cannot be opened as a map either.
  for (const std::string& path : {Path("absent"), ::testing::TempDir()}) {
    SCOPED_TRACE(path);
    try {
      LoadMapFile(path);
      ADD_FAILURE() << "loaded";
    } catch (const MapFileError& e) {
      EXPECT_EQ(e.kind(), MapFileError::Kind::CannotOpen);
    }
  }
}

// Inputs that can be read only once (pipes) or never end (devices): a map
// file is read once, whole, up to the limit for inputs of unknown length.
TEST_F(MapFileTest, PipesAndDevicesAreReadOnceWithinTheLimit) {
  const std::string network = Path("map.net");
  SaveMapFile(network, *LoadMapFile(Write("in.kmap", kTwoByTwo)).map, MapFormat::Network);
  const struct {
    std::string bytes;
    MapFormat format;
  } maps[] = {{kTwoByTwo, MapFormat::Legacy}, {test::ReadFile(network), MapFormat::Network}};
  for (const auto& m : maps) {
    SCOPED_TRACE(MapFormatName(m.format));
    const std::string fifo = Path("fifo");
    // Path gives the same name on every pass, and mkfifo fails on an existing file, so the
    // previous FIFO is removed first.
    std::remove(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for writing blocks until a reader opens it, so the writer runs on its own
    // thread while this thread loads.
    std::thread writer([&] { test::WriteFile(fifo, m.bytes); });
    const MapFile loaded = LoadMapFile(fifo);
    writer.join();
    EXPECT_EQ(loaded.format, m.format);
    EXPECT_EQ(MapUnits(*loaded.map), 4);
  }
  // /dev/zero never ends, so the load stops at the 4096-byte limit.
  ReaderLimits small;
  small.maxStreamBytes = 4096;
  try {
    LoadMapFile("/dev/zero", small);
    ADD_FAILURE() << "loaded";
  } catch (const MapFileError& e) {
    EXPECT_STREQ(e.what(), "Input longer than 4096 bytes");
  }
}

// A file that cannot be opened is named with the system's reason.
TEST_F(MapFileTest, OpenFailuresSayWhy) {
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {Path("absent"), "Unable to open file: No such file or directory"},
      {::testing::TempDir(), "Unable to open file: Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      LoadMapFile(c.path);
      ADD_FAILURE() << "loaded";
    } catch (const MapFileError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

TEST_F(MapFileTest, WritingFailuresAndUnsavableShapes) {
  const MapFile legacy = LoadMapFile(Write("in.kmap", kTwoByTwo));
  try {
    // A path in directories that do not exist cannot be written.
    SaveMapFile(Path("no/such/dir/x.net"), *legacy.map, MapFormat::Network);
    ADD_FAILURE();
  } catch (const MapFileError& e) {
    EXPECT_EQ(e.kind(), MapFileError::Kind::CannotWrite);
  }
  const int sizes[] = {2, 3};
  const TKohonenNetwork oblong(2, 2, sizes);
  try {
    // The legacy writer takes only square two-dimensional grids, so a 2 x 3 map is refused.
    SaveMapFile(Path("oblong.kmap"), oblong, MapFormat::Legacy);
    ADD_FAILURE();
  } catch (const MapFileError& e) {
    EXPECT_EQ(e.kind(), MapFileError::Kind::Malformed);
    EXPECT_STREQ(e.what(), "Only 2D square maps can be saved by this handler");
  }
}

}  // namespace
}  // namespace kohport

namespace kohport {
namespace {

// Weights that need all 17 significant digits, with extremes and a signed zero.
MapArray RandomMap(std::vector<int> sizes, int inputs, Topology topology) {
  MapArray map;
  map.sizes = std::move(sizes);
  map.inputs = inputs;
  map.topology = topology;
  // A fixed seed gives the same weights on every run.
  std::mt19937_64 random(2026);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-300, 300);
  for (std::int64_t k = 0; k < map.Units() * inputs; ++k)
    map.weights.push_back(std::ldexp(mantissa(random), exponent(random)));
  // Three weights are overwritten, and every map built here has 8 or more.
  map.weights[0] = -0.0;
  map.weights[1] = 5e-324;
  map.weights[2] = 1.7976931348623157e308;
  return map;
}

TEST_F(MapFileTest, EveryFormatGivesEveryDoubleBackAndSaysWhatItLosesOfTheGrid) {
  const Topology hexagonal{GridShape::Hexagonal, false};
  const Topology torus{GridShape::Rectangular, true};
  const struct {
    MapFormat format;
    Topology topology;
    Topology back;         // the topology read back
    std::size_t warnings;  // what the format says it loses of the grid
  } cases[] = {
      {MapFormat::Network, torus, torus, 0},      {MapFormat::Cod, hexagonal, hexagonal, 0},
      {MapFormat::Cod, torus, Topology{}, 1},     {MapFormat::Npy, Topology{}, Topology{}, 0},
      {MapFormat::Npy, hexagonal, Topology{}, 1}, {MapFormat::Csv, torus, Topology{}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(MapFormatName(c.format)) + " " + TopologyName(c.topology));
    const MapArray map = RandomMap({4, 2}, 3, c.topology);
    const std::string path = Path(std::string("map.") + MapFormatName(c.format));
    // kMaxMatrixDigits lets the network file keep every bit. The vector returned lists what the
    // format loses.
    const std::vector<std::string> lost =
        SaveMapFile(path, *ToNetwork(map), c.format, nullptr, FileTools::kMaxMatrixDigits);
    EXPECT_EQ(lost.size(), c.warnings);
    const MapFile back = LoadMapFile(path);
    EXPECT_EQ(back.format, c.format);
    // The loaded network is turned back into an array to compare bits and topology.
    const MapArray read = FromNetwork(*back.map);
    EXPECT_EQ(read.sizes, map.sizes);
    EXPECT_TRUE(read.topology == c.back);
    ASSERT_EQ(read.weights.size(), map.weights.size());
    EXPECT_EQ(
        std::memcmp(read.weights.data(), map.weights.data(), map.weights.size() * sizeof(double)),
        0);
  }
}

TEST_F(MapFileTest, AFormatAskedForIsTheOneRead) {
  const std::string cod = Path("map.cod");
  SaveMapFile(cod, *ToNetwork(RandomMap({2, 2}, 2, Topology{})), MapFormat::Cod);
  // {} keeps the default reader limits.
  EXPECT_EQ(LoadMapFile(cod, {}, MapFormat::Cod).format, MapFormat::Cod);
  try {
    // A format that is asked for is not replaced by detection, so reading a .cod file as CSV fails
    // as malformed.
    LoadMapFile(cod, {}, MapFormat::Csv);
    FAIL() << "a .cod file read as CSV";
  } catch (const MapFileError& e) {
    EXPECT_EQ(e.kind(), MapFileError::Kind::Malformed);
    EXPECT_EQ(std::strchr(e.what(), '\n'), nullptr);
  }
}

TEST_F(MapFileTest, ABareMatrixIsRefusedRatherThanTakenForAChain) {
  // A (units, inputs) .npy array, as numpy.save writes R's getCodes(): its
  // grid is unknown.
  const std::string path = Path("bare.npy");
  // A one-dimensional grid of 6 units saves as a (6, 2) array, which LoadMapFile refuses rather
  // than read as a chain.
  SaveMapFile(path, *ToNetwork(RandomMap({6}, 2, Topology{})), MapFormat::Npy);
  try {
    LoadMapFile(path);
    FAIL() << "a bare matrix read as a map";
  } catch (const MapFileError& e) {
    EXPECT_EQ(e.kind(), MapFileError::Kind::Malformed);
    EXPECT_EQ(std::string(e.what()),
              "a (6, 2) array holds no grid: import it with one (kohmap import --grid, "
              "kohport.Map.from_weights(grid=...))");
  }
}

// The map CSV keeps the inputs' names in its header, a network file in a
// comment after the network that every network reader skips; the other
// formats say they drop them, and so does a network file for names a comment
// cannot hold.
TEST_F(MapFileTest, NamesAreKeptByCsvAndNetworkFilesAndDroppedWithAWarningElsewhere) {
  const std::vector<std::string> names = {"Alcohol", "Color, intensity"};
  const auto map = ToNetwork(RandomMap({3, 3}, 2, Topology{}));  // legacy: square
  for (MapFormat format :
       {MapFormat::Csv, MapFormat::Network, MapFormat::Legacy, MapFormat::Cod, MapFormat::Npy}) {
    SCOPED_TRACE(MapFormatName(format));
    const std::string path = Path(std::string("named.") + MapFormatName(format));
    // Names go only to CSV and network files; each of the other formats returns one warning and
    // drops them all.
    const std::vector<std::string> lost =
        SaveMapFile(path, *map, format, nullptr, FileTools::kMaxMatrixDigits, names);
    const MapFile back = LoadMapFile(path);
    if (format == MapFormat::Csv || format == MapFormat::Network) {
      EXPECT_TRUE(lost.empty());
      EXPECT_EQ(back.names, names);
    } else {
      ASSERT_EQ(lost.size(), 1u);
      EXPECT_EQ(lost[0], std::string("the ") + MapFormatName(format) +
                             " format has no place for the inputs' names: 2 names are dropped");
      EXPECT_TRUE(back.names.empty());
    }
  }
  // The comment, and the network file without it, byte for byte.
  const std::string plain = Path("plain.net"), named = Path("named2.net");
  SaveMapFile(plain, *map, MapFormat::Network);
  // Names add a single trailing comment line; the rest of the network file is the same, byte for
  // byte.
  SaveMapFile(named, *map, MapFormat::Network, nullptr, FileTools::kCanonicalMatrixDigits, names);
  EXPECT_EQ(test::ReadFile(named),
            test::ReadFile(plain) + "/* names: Alcohol,\"Color, intensity\" */\n");

  const std::vector<std::string> closing = {"a */ b", "c"};
  const std::vector<std::string> lost =
      SaveMapFile(named, *map, MapFormat::Network, nullptr, FileTools::kMaxMatrixDigits, closing);
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0],
            "the network file's comment cannot hold an input name with \"/*\" or \"*/\" in it: "
            "2 names are dropped");
  EXPECT_TRUE(LoadMapFile(named).names.empty());
}

// Only a names comment that ends the file and names every input counts.
TEST(MapFileNames, NamesComment) {
  const struct {
    const char* tail;
    std::vector<std::string> names;
  } cases[] = {
      {"/* names: a,b */\n", {"a", "b"}},
      {"/* names: \"a, b\",\"c \"\"d\"\"\" */  \r\n\n", {"a, b", "c \"d\""}},
      {"/* names: a */\n", {}},                // one name for two inputs
      {"/* names: a,b,c */\n", {}},            // three
      {"/* names: a,b */ /* later */\n", {}},  // not the last thing in the file
      {"/* names: a, */\n", {}},               // an empty name
      {"/* names: a,\"b */\n", {}},            // a quote that never closes
      {"/* other: a,b */\n", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    // Two inputs are expected, so only a comment with exactly two valid names, last in the file,
    // counts.
    EXPECT_EQ(NamesFromComment(std::string("[~NeuralNetwork]\n") + c.tail, 2), c.names);
  }
}

TEST_F(MapFileTest, ACodFilesLabelsAreDroppedWithAWarning) {
  // Only the first unit line carries a label, so the warning counts 1 unit.
  const MapFile file = LoadMapFile(Write("labelled.cod", "2 rect 2 1 bubble\n1 2 cat\n3 4\n"));
  EXPECT_EQ(file.format, MapFormat::Cod);
  ASSERT_EQ(file.warnings.size(), 1u);
  EXPECT_EQ(file.warnings[0], "labels of 1 units dropped (a map here holds weights only)");
}

}  // namespace
}  // namespace kohport
