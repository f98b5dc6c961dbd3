// The exchange formats of kohmap: round trips on a map that is not
// symmetric, the orientation of .cod files read by an independent reader,
// byte-exact output, and refusals of bad input with one-line messages.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "MapFiles/CodFormat.h"
#include "MapFiles/CsvFormat.h"
#include "MapFiles/MapArray.h"
#include "MapFiles/NpyFormat.h"
#include "MapFiles/TextFields.h"
#include "NeuralNets/GridTopology.h"

namespace kohport {
namespace {

// An m x m map (or sx x sy) whose weights all differ, with awkward doubles
// among them, so a transposed, mirrored or rounded copy cannot pass.
MapArray DistinctMap(int sx, int sy, int inputs) {
  // Each weight is u + i/7 + 1/(3 + u*inputs + i), so no two coincide: with 3 inputs, unit 1 gives
  // 1 + 1/6 for input 0 and 1 + 1/7 + 1/7 for input 1.
  MapArray map;
  map.sizes = {sx, sy};
  map.inputs = inputs;
  for (int u = 0; u < sx * sy; ++u)
    for (int i = 0; i < inputs; ++i)
      map.weights.push_back(u + i / 7.0 + 1.0 / (3 + u * inputs + i));
  // The first five weights are replaced by values a text writer must spell with care: negative
  // zero, the largest double, the smallest subnormal, a tiny negative and 0.1, which has no exact
  // binary form. This needs at least five weights, and every map built here has six or more.
  map.weights[0] = -0.0;
  map.weights[1] = DBL_MAX;
  map.weights[2] = 5e-324;
  map.weights[3] = -1e-300;
  map.weights[4] = 0.1;
  return map;
}

// memcmp compares bits, so a negative zero read back as positive zero fails here, though EXPECT_EQ
// on the doubles would pass it.
void ExpectSameMap(const MapArray& a, const MapArray& b) {
  EXPECT_EQ(a.sizes, b.sizes);
  EXPECT_EQ(a.inputs, b.inputs);
  // ASSERT rather than EXPECT, so that memcmp never reads past the end of the shorter vector.
  ASSERT_EQ(a.weights.size(), b.weights.size());
  EXPECT_EQ(std::memcmp(a.weights.data(), b.weights.data(), a.weights.size() * sizeof(double)), 0)
      << "weights are not bit-identical";
}

TEST(KohmapFormats, RoundTripsKeepEveryBitAndTheGrid) {
  // A square grid, an oblong one and a single row, so swapping the two sizes or mirroring cannot
  // go unnoticed.
  for (const MapArray& map : {DistinctMap(5, 5, 3), DistinctMap(3, 7, 2), DistinctMap(1, 4, 5)}) {
    SCOPED_TRACE(std::to_string(map.sizes[0]) + "x" + std::to_string(map.sizes[1]));
    // ReadCod returns more than the map (neighbourhood, labelled units); only the map is compared
    // here.
    ExpectSameMap(ReadCod(WriteCod(map)).map, map);
    ExpectSameMap(ReadNpy(WriteNpy(map)), map);
    ExpectSameMap(ReadCsv(WriteCsv(map)), map);
  }
}

TEST(KohmapFormats, NetworkConversionKeepsUnitOrder) {
  const MapArray map = DistinctMap(4, 4, 3);
  const auto network = ToNetwork(map);
  int coords[2] = {1, 3};
  const int u = network->CoordinatesToIndex(coords);
  // Units are numbered row-major with the first coordinate slowest: (1, 3) on a 4 x 4 grid is 1 *
  // 4 + 3 = 7.
  EXPECT_EQ(u, 1 * 4 + 3);
  ExpectSameMap(FromNetwork(*network), map);
}

TEST(KohmapFormats, NpyAndCsvKeepGridsOfOtherDimensions) {
  MapArray map;
  map.sizes = {2, 3, 2};
  map.inputs = 2;
  // A 2 x 3 x 2 grid holds 12 units, and 12 units of 2 inputs give 24 weights.
  for (int k = 0; k < 24; ++k) map.weights.push_back(k * 0.25 - 1.0 / (k + 1));
  ExpectSameMap(ReadNpy(WriteNpy(map)), map);
  ExpectSameMap(ReadCsv(WriteCsv(map)), map);
  // The .cod header has room for only xdim and ydim, so a three-dimensional grid is refused rather
  // than flattened.
  EXPECT_THROW(WriteCod(map), FormatError);
  // The same 24 weights as 12 units along a single dimension.
  map.sizes = {12};
  ExpectSameMap(ReadNpy(WriteNpy(map)), map);
}

// A reader written from SOM_PAK's documentation alone: the header gives
// xdim and ydim, and the unit at SOM_PAK position (x, y) is on line
// y * xdim + x after the header, x running fastest.
struct SomPakCodebook {
  // dim is the count of numbers on each unit line.
  int dim = 0, xdim = 0, ydim = 0;
  std::vector<std::vector<double>> lines;
  const std::vector<double>& At(int x, int y) const { return lines[y * xdim + x]; }
};

SomPakCodebook ReadSomPak(const std::string& text) {
  std::istringstream in(text);
  SomPakCodebook cb;
  std::string topology, neighbourhood;
  in >> cb.dim >> topology >> cb.xdim >> cb.ydim >> neighbourhood;
  EXPECT_EQ(topology, "rect");
  EXPECT_EQ(neighbourhood, "bubble");
  // Words are read, not lines, so this checks the count of numbers but not where the lines break.
  for (int l = 0; l < cb.xdim * cb.ydim; ++l) {
    std::vector<double> w(cb.dim);
    for (double& v : w) {
      std::string word;
      in >> word;
      v = std::strtod(word.c_str(), nullptr);
    }
    cb.lines.push_back(w);
  }
  std::string rest;
  // Nothing may follow the xdim * ydim * dim numbers.
  EXPECT_FALSE(in >> rest) << "more than xdim * ydim lines";
  return cb;
}

TEST(KohmapFormats, CodOrientationOurYIsSomPaksX) {
  // Our grid: X in 0..2 (down), Y in 0..4 (across); unit X * 5 + Y.
  const MapArray map = DistinctMap(3, 5, 2);
  // The header must give xdim = 5, our sizes[1], and ydim = 3, our sizes[0].
  const SomPakCodebook cb = ReadSomPak(WriteCod(map));
  EXPECT_EQ(cb.dim, 2);
  EXPECT_EQ(cb.xdim, 5);
  EXPECT_EQ(cb.ydim, 3);
  for (int X = 0; X < 3; ++X)
    for (int Y = 0; Y < 5; ++Y)
      for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("X=" + std::to_string(X) + " Y=" + std::to_string(Y));
        EXPECT_EQ(cb.At(Y, X)[i], map.weights[(X * 5 + Y) * 2 + i]);
      }
}

TEST(KohmapFormats, WritersAreByteExact) {
  MapArray map;
  map.sizes = {2, 2};
  map.inputs = 2;
  // Values that need 17 digits, a subnormal, whole numbers and a negative zero.
  map.weights = {0.1, -2, 1.0 / 3, 1e-310, 100, 0, -0.0, 2.5};
  // Numbers carry 17 significant digits with trailing zeros dropped, so -2 and 100 print bare and
  // -0.0 keeps its sign. The header gives dim, then xdim = sizes[1] and ydim = sizes[0].
  EXPECT_EQ(WriteCod(map),
            "2 rect 2 2 bubble\n"
            "0.10000000000000001 -2\n"
            "0.33333333333333331 9.9999999999999694e-311\n"
            "100 0\n"
            "-0 2.5\n");
  // Coordinates run row-major, so unit 2 is at (1, 0). With no names, the weight columns are w1,
  // w2.
  EXPECT_EQ(WriteCsv(map),
            "unit,coord0,coord1,w1,w2\n"
            "0,0,0,0.10000000000000001,-2\n"
            "1,0,1,0.33333333333333331,9.9999999999999694e-311\n"
            "2,1,0,100,0\n"
            "3,1,1,-0,2.5\n");
  const std::string npy = WriteNpy(map);
  // 128 bytes of header plus 8 doubles of 8 bytes each, 64 bytes of data.
  ASSERT_EQ(npy.size(), 128u + 64u);
  // The .npy magic, version 1.0, and a two-byte little-endian header length.
  EXPECT_EQ(npy.substr(0, 10), std::string("\x93NUMPY\x01\x00\x76\x00", 10));
  // The shape is the grid sizes followed by the input count. Spaces pad the dictionary up to the
  // newline at byte 127, so the data starts at byte 128.
  EXPECT_EQ(npy.substr(10, 62), "{'descr': '<f8', 'fortran_order': False, 'shape': (2, 2, 2), }");
  EXPECT_EQ(npy[127], '\n');
  // '<f8' means the data is little-endian doubles, first weight first.
  EXPECT_EQ(npy.substr(128, 8), std::string("\x9a\x99\x99\x99\x99\x99\xb9\x3f", 8));  // 0.1
}

TEST(KohmapFormats, HexagonalCodIsByteExact) {
  MapArray map;
  // A 2 x 3 grid is written as xdim 3, ydim 2, as in the rectangular case.
  map.sizes = {2, 3};
  map.inputs = 1;
  map.weights = {0.1, -2, 1.0 / 3, 1e-310, 100, -0.0};
  // Only the topology word differs from a rectangular file. With one input, each unit line holds a
  // single number.
  map.topology.shape = kohport::GridShape::Hexagonal;
  EXPECT_EQ(WriteCod(map),
            "1 hexa 3 2 bubble\n"
            "0.10000000000000001\n"
            "-2\n"
            "0.33333333333333331\n"
            "9.9999999999999694e-311\n"
            "100\n"
            "-0\n");
}

// The header names the shape, and reading it back gives it again; a torus
// has no place in the header and reads back planar.
TEST(KohmapFormats, CodKeepsHexaAndRectButNoTorus) {
  using kohport::GridShape;
  const struct {
    kohport::Topology written;
    const char* word;
    kohport::Topology read;
  } cases[] = {
      {{GridShape::Rectangular, false}, " rect ", {GridShape::Rectangular, false}},
      {{GridShape::Hexagonal, false}, " hexa ", {GridShape::Hexagonal, false}},
      {{GridShape::Rectangular, true}, " rect ", {GridShape::Rectangular, false}},
      {{GridShape::Hexagonal, true}, " hexa ", {GridShape::Hexagonal, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(kohport::TopologyName(c.written));
    MapArray map = DistinctMap(4, 3, 2);
    map.topology = c.written;
    const std::string text = WriteCod(map);
    // substr(1, 6) relies on dim being the single digit 2 here, so that the window holds the
    // topology word with a space on each side.
    EXPECT_EQ(text.substr(1, 6), c.word);
    const MapArray back = ReadCod(text).map;
    ExpectSameMap(back, map);
    // A torus flag has no place in the header, so it comes back false while the shape survives.
    EXPECT_EQ(back.topology, c.read);
  }
}

// SOM_PAK's hexagonal lattice as its documentation draws it: the unit on
// line y * xdim + x lies at (x + 1/2 if y is odd, y * sqrt(3)/2), odd rows
// shifted half a unit to the right. Read from a .cod whose weights number
// the lines, every grid distance of the map must be the distance between
// those positions, and the neighbours of a unit in an even and an odd row
// are the six around it.
TEST(KohmapFormats, HexaCodGridIsSomPaksLattice) {
  const int xdim = 5, ydim = 4;
  std::string text = "1 hexa 5 4 bubble\n";
  // Each unit line holds its own line number as its only weight, so the weight recovers the
  // SOM_PAK line wherever the reader puts the unit.
  for (int line = 0; line < xdim * ydim; ++line) text += std::to_string(line) + "\n";
  const MapArray map = ReadCod(text).map;
  // The grid reads as {ydim, xdim} = {4, 5}.
  ASSERT_EQ(map.sizes, (std::vector<int>{ydim, xdim}));
  const auto network = ToNetwork(map);
  const kohport::GridGeometry grid = kohport::GridOf(*network);
  const auto somPakPosition = [&](int u, double& px, double& py) {
    const int line = static_cast<int>(map.Weight(u, 0));
    const int x = line % xdim, y = line / xdim;
    px = x + (y % 2 == 1 ? 0.5 : 0.0);
    py = y * std::sqrt(3.0) / 2;
  };
  for (int u = 0; u < grid.Units(); ++u)
    for (int v = 0; v < grid.Units(); ++v) {
      double ux, uy, vx, vy;
      somPakPosition(u, ux, uy);
      somPakPosition(v, vx, vy);
      EXPECT_NEAR(grid.Distance(u, v), std::hypot(ux - vx, uy - vy), 1e-12) << u << " " << v;
    }
  // Units named by their lines: (x=2, y=2) in an even row, (x=2, y=1) in an
  // odd one; lines as SOM_PAK numbers them equal our unit indices.
  const auto neighbours = [&](int line) {
    return grid.Neighbours(line, kohport::Adjacency::Edges);
  };
  EXPECT_EQ(neighbours(2 * xdim + 2), (std::vector<int>{6, 7, 11, 13, 16, 17}));
  EXPECT_EQ(neighbours(1 * xdim + 2), (std::vector<int>{2, 3, 6, 8, 12, 13}));
}

TEST(KohmapFormats, CodReaderTakesWhatSomPakWrites) {
  // The reader takes a leading comment line, CRLF endings, a blank line, a comment between units,
  // a leading tab, a plus sign, and labels or extra words after the weights.
  const CodContent c = ReadCod(
      "# written by hand\n"
      "2 rect 2 1 gaussian\r\n"
      "\n"
      "1 2 setosa\r\n"
      "# a comment between units\n"
      "\t+3e0   -4 versicolor extra\n");
  // Header xdim 2, ydim 1 gives sizes {ydim, xdim} = {1, 2}.
  EXPECT_EQ(c.map.sizes, (std::vector<int>{1, 2}));
  EXPECT_EQ(c.map.weights, (std::vector<double>{1, 2, 3, -4}));
  // Both unit lines carry text after their weights, so both count as labelled.
  EXPECT_EQ(c.labelledUnits, 2);
  EXPECT_EQ(c.neighbourhood, "gaussian");
  // The last unit line needs no newline.
  EXPECT_EQ(ReadCod("1 rect 1 1 bubble\n7").map.weights, std::vector<double>{7});
}

// message is a prefix of the expected error text, not the whole of it.
struct BadInput {
  const char* name;
  std::string text;
  const char* message;
};

TEST(KohmapFormats, CodReaderRefusesBadInput) {
  // In "larger than the file", 1000 x 1000 units of 3 inputs make 3000000 weights. That message
  // goes on past the prefix given.
  const BadInput cases[] = {
      {"empty", "", "no header line \"dim topology xdim ydim neighbourhood\""},
      {"truncated header", "2 rect 2\n", "line 1: the header needs five fields"},
      {"dim not a count", "two rect 1 1 bubble\n1 2\n", "line 1: dim 'two' is not a count"},
      {"other topology", "2 round 1 1 bubble\n1 2\n", "line 1: unknown topology 'round'"},
      {"topology in capitals", "2 HEXA 1 1 bubble\n1 2\n", "line 1: unknown topology 'HEXA'"},
      {"zero size", "2 rect 0 1 bubble\n", "line 1: grid size 0 is not at least 1"},
      {"zero dim", "0 rect 1 1 bubble\n\n", "line 1: a map needs at least one input"},
      {"huge declared size", "3 rect 100000 100000 bubble\n1 2 3\n",
       "line 1: the grid has more units than a map can hold"},
      {"larger than the file", "3 rect 1000 1000 bubble\n1 2 3\n",
       "line 1: the map declares 1000000 units of 3 inputs, more weights than a file of"},
      {"too few weights", "3 rect 1 2 bubble\n1 2 3\n1 2\n", "line 3: 3 weights expected, found 2"},
      {"too many weights", "2 rect 1 1 bubble\n1 2 3\n", "line 2: 2 weights expected, found more"},
      {"not a number", "2 rect 1 1 bubble\n1 a\n",
       "line 2: 2 weights expected, found 1 before 'a'"},
      {"missing component", "2 rect 1 1 bubble\n1 x\n", "line 2: weight 2 is missing ('x')"},
      {"too few lines", "1 rect 2 2 bubble\n1\n2\n3\n",
       "the header declares xdim x ydim = 4 units, the file holds 3"},
      {"too many lines", "1 rect 1 1 bubble\n1\n2\n", "line 3: more unit lines than xdim x ydim"},
  };
  for (const BadInput& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ReadCod(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const FormatError& e) {
      // rfind(message, 0) == 0 means the error text starts with the expected message.
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
      // Every refusal fits on one line.
      EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
    }
  }
}

// Every prefix of a valid file is read or refused with FormatError.
TEST(KohmapFormats, EveryTruncationIsReadOrRefused) {
  const MapArray map = DistinctMap(2, 3, 2);
  const std::string cod = WriteCod(map), npy = WriteNpy(map), csv = WriteCsv(map);
  // The shape fixes the length of an .npy file, so every shorter prefix must be refused.
  for (std::size_t n = 0; n < npy.size(); ++n)
    EXPECT_THROW(ReadNpy(std::string_view(npy).substr(0, n)), FormatError) << n;
  // A prefix of a text file may itself be a complete file, so either reading or a FormatError
  // passes. Any other exception escapes and fails the test.
  for (std::size_t n = 0; n + 1 < cod.size(); ++n) {
    try {
      ReadCod(std::string_view(cod).substr(0, n));
    } catch (const FormatError&) {
    }
  }
  for (std::size_t n = 0; n + 1 < csv.size(); ++n) {
    try {
      ReadCsv(std::string_view(csv).substr(0, n));
    } catch (const FormatError&) {
    }
  }
}

// Builds an .npy file with no padding: the magic, the major version, minor version 0, then the
// header length, little-endian. Version 1 uses two bytes for it; other versions use four, with the
// upper two zero here. The reader is expected to take the unaligned data that follows.
std::string Npy(const std::string& header, const std::string& data, char major = 1) {
  std::string h = header + "\n";
  std::string out = std::string("\x93NUMPY", 6) + major + '\0';
  if (major == 1) {
    out += static_cast<char>(h.size() & 0xff);
    out += static_cast<char>(h.size() >> 8);
  } else {
    out += static_cast<char>(h.size() & 0xff);
    out += static_cast<char>(h.size() >> 8);
    out += std::string(2, '\0');
  }
  return out + h + data;
}

TEST(KohmapFormats, NpyReaderTakesFloat32AndBothByteOrders) {
  const std::string big64("\x3f\xf0\0\0\0\0\0\0\xc0\x00\0\0\0\0\0\0", 16);  // 1, -2
  // Big-endian doubles, shape (1, 2, 1): a 1 x 2 grid with one input.
  MapArray m = ReadNpy(Npy("{'descr': '>f8', 'fortran_order': False, 'shape': (1, 2, 1)}", big64));
  EXPECT_EQ(m.sizes, (std::vector<int>{1, 2}));
  EXPECT_EQ(m.weights, (std::vector<double>{1, -2}));
  const std::string little32("\0\0\xc0\x3f\0\0\x80\xbe", 8);  // 1.5, -0.25
  // Version 2, keys in another order, a trailing comma, and shape (2,1), which reads as a
  // one-dimensional grid of 2 units.
  m = ReadNpy(Npy("{'shape': (2,1), 'fortran_order': False, 'descr': '<f4', }", little32, 2));
  EXPECT_EQ(m.sizes, std::vector<int>{2});
  EXPECT_EQ(m.weights, (std::vector<double>{1.5, -0.25}));
  const std::string big32("\x3f\xc0\0\0\xbe\x80\0\0", 8);
  // Double-quoted keys and big-endian floats, expected to give the same two values as little32.
  m = ReadNpy(Npy("{\"descr\": \">f4\", \"fortran_order\": False, \"shape\": (1, 1, 2)}", big32));
  EXPECT_EQ(m.weights, (std::vector<double>{1.5, -0.25}));
}

TEST(KohmapFormats, NpyReaderRefusesBadInput) {
  const std::string d16(16, '\0');
  // "short data" holds 25 bytes where 3 doubles need 24, so surplus bytes are refused like missing
  // ones. The huge shape declares 2500000000 units. In "larger than the file", 1000 x 1000 x 2
  // numbers need 8 bytes each.
  const BadInput cases[] = {
      {"no magic", "PK\x03\x04 not numpy at all", "not a NumPy .npy file"},
      {"version 4", std::string("\x93NUMPY\x04\x00\x10\x00", 10) + std::string(16, ' '),
       "unsupported .npy format version 4.0"},
      {"header past the end", std::string("\x93NUMPY\x01\x00\xff\x7f{}", 12),
       "the .npy header length 32767 runs past the end of the file (12 bytes)"},
      {"object array", Npy("{'descr': '|O', 'fortran_order': False, 'shape': (1, 2)}", d16),
       "object arrays are not supported"},
      {"integers", Npy("{'descr': '<i8', 'fortran_order': False, 'shape': (1, 2)}", d16),
       "unsupported element type '<i8'"},
      {"structured", Npy("{'descr': [('a', '<f8')], 'fortran_order': False, 'shape': (1, 2)}", d16),
       "the header's 'descr' is not a simple type"},
      {"fortran", Npy("{'descr': '<f8', 'fortran_order': True, 'shape': (1, 2)}", d16),
       "Fortran-order arrays are not supported"},
      {"one dimension", Npy("{'descr': '<f8', 'fortran_order': False, 'shape': (2,)}", d16),
       "the array has 1 dimensions; a map needs (sizes..., inputs)"},
      {"zero size", Npy("{'descr': '<f8', 'fortran_order': False, 'shape': (0, 2)}", ""),
       "grid size 0 is not at least 1"},
      {"huge declared size",
       Npy("{'descr': '<f8', 'fortran_order': False, 'shape': (50000, 50000, 2)}", d16),
       "the grid has more units than a map can hold"},
      {"larger than the file",
       Npy("{'descr': '<f8', 'fortran_order': False, 'shape': (1000, 1000, 2)}", d16),
       "the array of 2000000 numbers needs 16000000 bytes of data, the file holds 16"},
      {"short data",
       Npy("{'descr': '<f8', 'fortran_order': False, 'shape': (1, 3)}", d16 + "12345678x"),
       "the array of 3 numbers needs 24 bytes of data, the file holds 25"},
      {"missing key", Npy("{'descr': '<f8', 'shape': (1, 2)}", d16),
       "the header lacks one of 'descr', 'fortran_order' and 'shape'"},
      {"unknown key", Npy("{'descr': '<f8', 'colour': 1}", d16), "unknown header key 'colour'"},
      {"not a dictionary", Npy("['descr']", d16), "malformed header: { expected at byte 0"},
  };
  for (const BadInput& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ReadNpy(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const FormatError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
  }
}

TEST(KohmapFormats, CsvReaderRefusesBadInput) {
  // In "grid with a hole", the largest coordinates (1, 1) span 2 x 2 = 4 units. In "transposed",
  // row-major order puts unit 1 at (0, 1), not (1, 0). A trailing comma adds a fourth, empty
  // field. An empty first header field marks the R layout of the last four cases.
  const BadInput cases[] = {
      {"no header", "0,0,0,1\n", "line 1: header \"unit,coord0,...,coordD-1,w1,...,wn\" expected"},
      {"no weights", "unit,coord0\n0,0\n", "line 1: header"},
      {"wrong column count", "unit,coord0,w1\n0,0\n", "line 2: 3 columns expected, found 2"},
      {"units out of order", "unit,coord0,w1\n1,0,1\n", "line 2: unit 0 expected, found '1'"},
      {"not a number", "unit,coord0,w1\n0,0,one\n", "line 2: weight 'one' is not a number"},
      {"no units", "unit,coord0,w1\n", "no unit lines after the header"},
      {"grid with a hole", "unit,coord0,coord1,w1\n0,0,0,1\n1,1,1,2\n",
       "the coordinates span a grid of 4 units, the file holds 2"},
      {"transposed", "unit,coord0,coord1,w1\n0,0,0,1\n1,1,0,2\n2,0,1,3\n3,1,1,4\n",
       "unit 1 is not at its grid place in row-major order"},
      {"quote not closed", "unit,coord0,w1\n0,0,\"1\n",
       "line 2: field 3: a quoted field does not close"},
      {"line break in quotes", "unit,coord0,\"a\nb\"\n0,0,1\n",
       "line 1: field 3: a quoted field does not close on its line"},
      {"text after a quote", "unit,coord0,\"a\"b\n0,0,1\n",
       "line 1: field 3: text after the closing quote"},
      {"stray quote", "unit,coord0,a\"b\n0,0,1\n",
       "line 1: field 3: a quote inside a field that does not start with one"},
      {"empty field", "unit,coord0,w1\n0,0,,\n", "line 2: 3 columns expected, found 4"},
      {"nameless input", "unit,coord0,a,\"\"\n", "line 1: header"},
      {"R header only", "\"\",\"a\"\n", "no unit lines after the header"},
      {"R nameless column", "\"\",\"a\",\"\"\n\"V1\",1,2\n",
       "line 1: column 3 of the header has no name"},
      {"R row too short", "\"\",\"a\",\"b\"\n\"V1\",1\n", "line 2: 3 columns expected, found 2"},
      {"R missing value", "\"\",\"a\"\n\"V1\",NA\n", "line 2: weight 'NA' is not a number"},
  };
  for (const BadInput& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ReadCsv(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const FormatError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
  }
}

// Quoting as RFC 4180 has it: each line splits into the fields listed, and
// those fields written back with CsvQuoted split into the same fields.
TEST(KohmapFormats, CsvQuotesSplitAndRoundTrip) {
  const struct {
    const char* line;
    std::vector<std::string> fields;
  } cases[] = {
      {"a,b", {"a", "b"}},
      {"\"a\",b", {"a", "b"}},
      {"\"a,b\",c", {"a,b", "c"}},
      {"\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}},
      {"\"\",\"\"", {"", ""}},
      {"a,,b,", {"a", "", "b", ""}},
      {"\"\"\"\"", {"\""}},
      {" a , b ", {" a ", " b "}},
      {"", {""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> fields;
    // SplitCsvLine returns an empty string on success and a message otherwise.
    EXPECT_EQ(SplitCsvLine(c.line, ',', fields), "");
    EXPECT_EQ(fields, c.fields);
    std::string written;
    for (std::size_t k = 0; k < fields.size(); ++k)
      written += (k ? "," : "") + CsvQuoted(fields[k]);
    std::vector<std::string> back;
    EXPECT_EQ(SplitCsvLine(written, ',', back), "");
    EXPECT_EQ(back, c.fields) << written;
  }
  // A field is quoted only when it holds a comma or a quote, and inner quotes are doubled.
  EXPECT_EQ(CsvQuoted("plain"), "plain");
  EXPECT_EQ(CsvQuoted("Color, intensity"), "\"Color, intensity\"");
  EXPECT_EQ(CsvQuoted("5'11\""), "\"5'11\"\"\"");
}

// A field is one number, whole, or none: what the text formats' readers
// accept and refuse.
TEST(KohmapFormats, FieldsAsNumbers) {
  // HUGE_VAL is positive infinity for double.
  const double inf = HUGE_VAL;
  const struct {
    const char* field;
    std::optional<double> value;
  } reals[] = {
      {"1.5", 1.5},
      {"+4", 4.0},
      {"-2e-3", -2e-3},
      {".5", 0.5},
      {"5.", 5.0},
      {"INF", inf},
      {"-Infinity", -inf},
      {"1e400", inf},
      {"-1e400", -inf},
      {"1e-400", 0.0},
      {"4.9e-324", 4.9e-324},
      {"+-1", {}},
      {"-+1", {}},
      {"++1", {}},
      {"+", {}},
      {"1e", {}},
      {"1e+", {}},
      {"0x10", {}},
      {" 1", {}},
      {"1 ", {}},
      {"", {}},
      {".", {}},
      {"1,5", {}},
      {"infin", {}},
  };
  for (const auto& c : reals) {
    SCOPED_TRACE(c.field);
    // Accepted: one optional sign, digits with an optional point, a complete exponent, and inf or
    // infinity in any case. Overflow gives infinity and underflow gives zero. Refused: spaces,
    // hex, a decimal comma, a partial word.
    const std::optional<double> v = ParseDouble(c.field);
    ASSERT_EQ(v.has_value(), c.value.has_value());
    if (v) {
      EXPECT_EQ(*v, *c.value);
    }
  }
  // -1e-400 underflows to negative zero, which equals 0.0, so only signbit tells it apart.
  EXPECT_TRUE(std::signbit(*ParseDouble("-1e-400")));
  // A nan with a payload in parentheses is accepted.
  EXPECT_TRUE(std::isnan(*ParseDouble("nan(1)")));
  const struct {
    const char* field;
    std::optional<std::int64_t> value;
  } counts[] = {
      {"0", 0},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", {}},
      {"-1", {}},
      {"+1", {}},
      {"1.0", {}},
      {" 1", {}},
      {"", {}},
      {"1e3", {}},
  };
  for (const auto& c : counts) {
    SCOPED_TRACE(c.field);
    // Counts are bare decimal digits with no sign; leading zeros are fine, up to INT64_MAX, and
    // one more is refused.
    EXPECT_EQ(ParseCount(c.field), c.value);
  }
}

TEST(KohmapFormats, CsvKeepsTheInputsNames) {
  MapArray map = DistinctMap(2, 3, 3);
  map.names = {"Alcohol", "Color, intensity", "say \"hi\""};
  const std::string csv = WriteCsv(map);
  // Each name goes into the header as CsvQuoted writes it, after the coordinate columns.
  EXPECT_EQ(csv.substr(0, csv.find('\n')),
            "unit,coord0,coord1,Alcohol,\"Color, intensity\",\"say \"\"hi\"\"\"");
  const MapArray back = ReadCsv(csv);
  ExpectSameMap(back, map);
  EXPECT_EQ(back.names, map.names);
  // Placeholder names are no names; a fully quoted header reads as the plain one.
  map.names.clear();
  EXPECT_TRUE(ReadCsv(WriteCsv(map)).names.empty());
  // A fully quoted header with CRLF endings. Beside the name "b", a column called "w1" is kept as
  // a name too.
  const MapArray quoted = ReadCsv("\"unit\",\"coord0\",\"w1\",\"b\"\r\n\"0\",\"0\",\"1.5\",2\r\n");
  EXPECT_EQ(quoted.names, (std::vector<std::string>{"w1", "b"}));
  EXPECT_EQ(quoted.weights, (std::vector<double>{1.5, 2}));
}

// R's write.csv(getCodes(s)): an empty first header field, the names, and a
// row name before each unit's weights; no grid. PlaceRUnits mirrors each row
// of a hexagonal grid and leaves a rectangular one alone.
TEST(KohmapFormats, RCodebookAndItsUnitOrder) {
  const CsvContent r = ReadCsvContent(
      "\"\",\"a\",\"b, "
      "c\"\n\"V1\",1,2\n\"V2\",3,4\n\"V3\",5,6\n\"V4\",7,8\n\"V5\",9,10\n\"V6\",11,12\n");
  EXPECT_TRUE(r.rCodebook);
  // The R layout has no grid, so its 6 rows read as a one-dimensional grid of 6 units.
  EXPECT_EQ(r.map.sizes, std::vector<int>{6});
  EXPECT_EQ(r.map.inputs, 2);
  EXPECT_EQ(r.map.names, (std::vector<std::string>{"a", "b, c"}));
  MapArray map = r.map;
  map.sizes = {2, 3};
  // A rectangular 2 x 3 grid keeps the file's unit order.
  PlaceRUnits(map);
  EXPECT_EQ(map.weights, r.map.weights);
  map.topology.shape = GridShape::Hexagonal;
  // On a hexagonal 2 x 3 grid each row is reversed. Row 0, holding (1,2) (3,4) (5,6), becomes
  // (5,6) (3,4) (1,2); row 1 likewise.
  PlaceRUnits(map);
  EXPECT_EQ(map.weights, (std::vector<double>{5, 6, 3, 4, 1, 2, 11, 12, 9, 10, 7, 8}));
  // A CSV of our own layout, with its unit column, is not taken for an R codebook.
  EXPECT_FALSE(ReadCsvContent(WriteCsv(DistinctMap(2, 3, 1))).rCodebook);
}

}  // namespace
}  // namespace kohport
