// The pictures' values and documents, without a renderer (the rendered
// pixels are checked by draw_render_test.py).
#include "kohmap/Pictures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kohmap/Png.h"
#include "kohmap/Svg.h"
#include "kohmap/Viridis.h"

namespace kohmap {
namespace {

using kohport::Adjacency;

// Unit u sits at X = u / 3, Y = u % 3, and with one input the distance between two units is the
// difference of their weights, so only unit 4, weight 3, stands apart from the rest.
TEST(KohmapPictures, UMatrixIsTheMeanDistanceToNeighbours) {
  // 2 x 3 grid, one input: row X=0 holds 0 0 0, row X=1 holds 0 3 0.
  kohport::MapArray map;
  map.sizes = {2, 3};
  map.inputs = 1;
  map.weights = {0, 0, 0, 0, 3, 0};
  // Under the edges rule unit 1 averages units 0, 2 and 4, (0 + 0 + 3) / 3 = 1, and unit 3
  // averages units 0 and 4, (0 + 3) / 2 = 1.5.
  const std::vector<double> edges = UMatrix(map, Adjacency::Edges);
  const std::vector<double> expected = {0, 1, 0, 1.5, 3, 1.5};
  for (int u = 0; u < 6; ++u) EXPECT_DOUBLE_EQ(edges[u], expected[u]) << u;
  const std::vector<double> all = UMatrix(map, Adjacency::All);
  EXPECT_DOUBLE_EQ(all[0], 1.0);  // neighbours 1, 3, 4: (0 + 0 + 3) / 3
  // Under the all rule unit 4 touches every other unit of the 2 x 3 grid, and each of them lies 3
  // away.
  EXPECT_DOUBLE_EQ(all[4], 3.0);

  // A single unit has no neighbours, so its mean is expected to be NaN rather than 0.
  map.sizes = {1, 1};
  map.weights = {2};
  EXPECT_TRUE(std::isnan(UMatrix(map, Adjacency::Edges)[0]));
}

TEST(KohmapPictures, UMatrixFollowsTheTopology) {
  // 2 x 3 grid, one input: row X=0 holds 0 0 0, row X=1 holds 0 3 0. On a
  // hexagonal grid row 1 is shifted right: (1, 1) touches (0, 1) and (0, 2).
  kohport::MapArray map;
  map.sizes = {2, 3};
  map.inputs = 1;
  map.weights = {0, 0, 0, 0, 3, 0};
  map.topology.shape = kohport::GridShape::Hexagonal;
  // On a hexagonal grid both rules are expected to give the same neighbours, so one table of
  // expected values serves both.
  for (Adjacency rule : {Adjacency::All, Adjacency::Edges}) {
    const std::vector<double> hex = UMatrix(map, rule);
    // Unit 0: 1, 3; unit 1: 0, 2, 3, 4; unit 2: 1, 4, 5; unit 3: 0, 1, 4;
    // unit 4: 1, 2, 3, 5; unit 5: 2, 4.
    const std::vector<double> expected = {0, 0.75, 1, 1, 3, 1.5};
    for (int u = 0; u < 6; ++u) EXPECT_DOUBLE_EQ(hex[u], expected[u]) << u;
  }
  // A torus of 2 x 3 under the edges rule: every unit also touches the one
  // across the seam along its row.
  map.topology = {kohport::GridShape::Rectangular, true};
  const std::vector<double> torus = UMatrix(map, Adjacency::Edges);
  // Unit 5 = (1, 2): 2 above, 4 left and 3 across the seam: (0 + 3 + 0) / 3,
  // where the planar grid gives (0 + 3) / 2.
  EXPECT_DOUBLE_EQ(torus[5], 1.0);
  // A hexagonal torus of 3 rows is expected to be refused with a FormatError instead of being
  // given a U-matrix.
  map.topology = {kohport::GridShape::Hexagonal, true};
  map.sizes = {3, 2};
  EXPECT_THROW(UMatrix(map, Adjacency::All), kohport::FormatError);
}

TEST(KohmapPictures, HexagonalMapsDrawHexagons) {
  kohport::MapArray map;
  map.sizes = {4, 3};
  map.inputs = 1;
  map.weights = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  map.topology = {kohport::GridShape::Hexagonal, true};
  const std::string svg = DrawPlanes(map, "hex", {0});
  // Each occurrence of "<polygon" is counted, and the 4 x 3 map is expected to draw one per unit,
  // 12 in all.
  std::size_t polygons = 0;
  for (std::size_t at = svg.find("<polygon"); at != std::string::npos;
       at = svg.find("<polygon", at + 1))
    ++polygons;
  EXPECT_EQ(polygons, 12u);
  EXPECT_EQ(svg.find("fill=\"none\""), std::string::npos) << "no square outline";
  EXPECT_NE(svg.find("hexagonal grid, odd rows shifted half a unit right; toroidal: opposite "
                     "edges are neighbours</text>"),
            std::string::npos);

  // A 100 x 100 hexagonal map is expected to switch from polygons to one embedded image, while its
  // caption still names the hexagon rule.
  kohport::MapArray large;
  large.sizes = {100, 100};
  large.inputs = 1;
  large.topology.shape = kohport::GridShape::Hexagonal;
  for (int u = 0; u < 100 * 100; ++u) large.weights.push_back(u % 7);
  const std::string big = DrawUMatrix(large, "large", UMatrix(large, Adjacency::All), "all");
  EXPECT_EQ(big.find("<polygon"), std::string::npos);
  EXPECT_NE(big.find("<image"), std::string::npos);
  EXPECT_NE(big.find("mean distance to the hexagon neighbours"), std::string::npos);
}

// Inputs outside 0 to 1 are expected to clamp: NaN gives the colour of 0, and 7.0 gives the colour
// of 1.
TEST(KohmapPictures, ViridisEndsAndMiddle) {
  EXPECT_EQ(HexColour(Viridis(0.0)), "#440154");
  EXPECT_EQ(HexColour(Viridis(1.0)), "#fde725");
  EXPECT_EQ(HexColour(Viridis(0.5)), "#21918c");
  EXPECT_EQ(HexColour(Viridis(std::nan(""))), "#440154");
  EXPECT_EQ(HexColour(Viridis(7.0)), "#fde725");
}

// Valid UTF-8 is expected to pass through unchanged, and each byte XML cannot hold becomes one
// "?": \x01, DEL, a stray \xff, a lone lead byte \xc3, and each of the three bytes of an encoded
// surrogate.
TEST(KohmapPictures, XmlTextEscapesMarkupAndDropsWhatXmlCannotHold) {
  EXPECT_EQ(XmlText("a<b & \"c\" 'd'>"), "a&lt;b &amp; &quot;c&quot; &apos;d&apos;&gt;");
  EXPECT_EQ(XmlText("caf\xc3\xa9 \xc3\x97"), "caf\xc3\xa9 \xc3\x97");
  EXPECT_EQ(XmlText(std::string("x\x01y\x7f\xff\xc3", 6)), "x?y???");
  EXPECT_EQ(XmlText("\xed\xa0\x80"), "???");  // a surrogate
}

// Inputs of 1, 2 and 3 bytes give one tail of each length: two padding characters, one, or none.
TEST(KohmapPictures, Base64OfEveryTailLength) {
  EXPECT_EQ(Base64(""), "");
  EXPECT_EQ(Base64("f"), "Zg==");
  EXPECT_EQ(Base64("fo"), "Zm8=");
  EXPECT_EQ(Base64("foo"), "Zm9v");
  EXPECT_EQ(Base64("foobar"), "Zm9vYmFy");
}

// The PNG header is 8 signature bytes plus the IHDR chunk (12 framing bytes and 13 data bytes),
// and png[25] is the IHDR colour type: 2 for RGB, 3 for paletted.
TEST(KohmapPictures, PngHasItsSignatureChunksAndStoredBlocks) {
  // 257 colours: RGB, 150 rows of 1 + 600 bytes in 2 stored blocks.
  // Pixel k < 257 is (k mod 256, k / 256, 0), the others (0, 0, 0).
  std::vector<std::uint8_t> rgb(3 * 200 * 150, 0);
  for (int k = 0; k < 257; ++k) {
    rgb[3 * k] = static_cast<std::uint8_t>(k & 255);
    rgb[3 * k + 1] = static_cast<std::uint8_t>(k >> 8);
  }
  std::string png = EncodePng(200, 150, rgb);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  EXPECT_EQ(png[25], '\x02');
  EXPECT_EQ(png.substr(png.size() - 12), std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12));
  // Each row is 1 filter byte plus 3 × 200 colour bytes, 601 bytes, so 150 rows make 90150 bytes,
  // more than one stored block can hold (65535), hence 2 blocks with 5 header bytes each.
  std::size_t raw = 150 * 601;
  // The IDAT chunk is 12 framing bytes, a 2-byte zlib header, the raw rows, the two block headers
  // and a 4-byte Adler-32; the IEND chunk adds the last 12.
  EXPECT_EQ(png.size(), 8 + 25 + (12 + 2 + raw + 2 * 5 + 4) + 12);

  // 256 colours: a palette of 768 bytes and one byte a pixel.
  rgb[3 * 256 + 1] = 0;
  png = EncodePng(200, 150, rgb);
  EXPECT_EQ(png[25], '\x03');
  EXPECT_EQ(png.substr(33 + 4, 4), "PLTE");
  // Rows are now 1 filter byte plus 200 index bytes, 30150 bytes in all, which fits one stored
  // block with a single 5-byte header.
  raw = 150 * 201;
  EXPECT_EQ(png.size(), 8 + 25 + (12 + 768) + (12 + 2 + raw + 5 + 4) + 12);
}

TEST(KohmapPictures, SmallMapsDrawCellsLargeMapsOneImage) {
  kohport::MapArray small;
  small.sizes = {3, 4};
  small.inputs = 1;
  small.weights = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  const std::string svg = DrawPlanes(small, "m<1>", {0});
  EXPECT_NE(svg.find("<title>m&lt;1&gt;: component plane of input 1</title>"), std::string::npos);
  EXPECT_NE(svg.find("X (coord0) down, 0 to 2; Y (coord1) across, 0 to 3</text>"),
            std::string::npos);
  // Units are numbered row by row, and 4 is the Y size of this 3 x 4 map.
  EXPECT_NE(svg.find(">unit = X \xc3\x97 4 + Y</text>"), std::string::npos);
  EXPECT_EQ(svg.find("<image"), std::string::npos);
  // The map has one input, so input index 1 lies outside it.
  EXPECT_THROW(DrawPlanes(small, "m", {1}), kohport::FormatError);

  // A 256 x 256 map with two inputs, whose weights vary along each axis, is expected to be drawn
  // as one paletted image under 400 KiB, with almost no <rect> elements.
  kohport::MapArray large;
  large.sizes = {256, 256};
  large.inputs = 2;
  for (int u = 0; u < 256 * 256; ++u) {
    large.weights.push_back(u % 256);
    large.weights.push_back(u / 256);
  }
  const std::string big = DrawUMatrix(large, "large", UMatrix(large, Adjacency::Edges), "edges");
  EXPECT_LT(big.size(), 400u << 10) << "a 256 x 256 map: one paletted image";
  std::size_t rects = 0;
  for (std::size_t at = big.find("<rect"); at != std::string::npos; at = big.find("<rect", at + 1))
    ++rects;
  EXPECT_LT(rects, 5u);
  EXPECT_NE(big.find("<image"), std::string::npos);
  // Eight panels, inputs 0 and 1 repeated, each one pixel per unit, are expected to stay under 1
  // MiB.
  const std::string planes = DrawPlanes(large, "large", {0, 1, 0, 1, 0, 1, 0, 1});
  EXPECT_LT(planes.size(), 1u << 20) << "eight panels of one pixel a unit";
}

// The empty label is expected to be shown as "(no rows)", and "&" to be escaped in the text.
TEST(KohmapPictures, MajorityWritesEachUnitsLabel) {
  kohport::MapArray map;
  map.sizes = {1, 3};
  map.inputs = 1;
  map.weights = {0, 1, 2};
  const std::string svg = DrawMajority(map, "m", {"a", "", "c&d"});
  EXPECT_NE(svg.find(">a</text>"), std::string::npos);
  EXPECT_NE(svg.find(">c&amp;d</text>"), std::string::npos);
  EXPECT_NE(svg.find(">(no rows)</text>"), std::string::npos);
}

}  // namespace
}  // namespace kohmap
