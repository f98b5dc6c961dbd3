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

// Edges rule on a 2-D grid of `cols` columns.
NeighbourRule Edges(int cols) {
  return [cols](int u, int v) {
    const int dx = std::abs(u / cols - v / cols), dy = std::abs(u % cols - v % cols);
    return dx + dy == 1;
  };
}

TEST(KohmapPictures, UMatrixIsTheMeanDistanceToNeighbours) {
  // 2 x 3 grid, one input: row X=0 holds 0 0 0, row X=1 holds 0 3 0.
  MapArray map;
  map.sizes = {2, 3};
  map.inputs = 1;
  map.weights = {0, 0, 0, 0, 3, 0};
  const std::vector<double> edges = UMatrix(map, Edges(3));
  const std::vector<double> expected = {0, 1, 0, 1.5, 3, 1.5};
  for (int u = 0; u < 6; ++u) EXPECT_DOUBLE_EQ(edges[u], expected[u]) << u;
  const std::vector<double> all = UMatrix(map, [](int u, int v) { return u != v; });
  EXPECT_DOUBLE_EQ(all[0], 1.0);  // neighbours 1, 3, 4: (0 + 0 + 3) / 3
  EXPECT_DOUBLE_EQ(all[4], 3.0);

  map.sizes = {1, 1};
  map.weights = {2};
  EXPECT_TRUE(std::isnan(UMatrix(map, Edges(1))[0]));
}

TEST(KohmapPictures, ViridisEndsAndMiddle) {
  EXPECT_EQ(HexColour(Viridis(0.0)), "#440154");
  EXPECT_EQ(HexColour(Viridis(1.0)), "#fde725");
  EXPECT_EQ(HexColour(Viridis(0.5)), "#21918c");
  EXPECT_EQ(HexColour(Viridis(std::nan(""))), "#440154");
  EXPECT_EQ(HexColour(Viridis(7.0)), "#fde725");
}

TEST(KohmapPictures, XmlTextEscapesMarkupAndDropsWhatXmlCannotHold) {
  EXPECT_EQ(XmlText("a<b & \"c\" 'd'>"), "a&lt;b &amp; &quot;c&quot; &apos;d&apos;&gt;");
  EXPECT_EQ(XmlText("caf\xc3\xa9 \xc3\x97"), "caf\xc3\xa9 \xc3\x97");
  EXPECT_EQ(XmlText(std::string("x\x01y\x7f\xff\xc3", 6)), "x?y???");
  EXPECT_EQ(XmlText("\xed\xa0\x80"), "???");  // a surrogate
}

TEST(KohmapPictures, Base64OfEveryTailLength) {
  EXPECT_EQ(Base64(""), "");
  EXPECT_EQ(Base64("f"), "Zg==");
  EXPECT_EQ(Base64("fo"), "Zm8=");
  EXPECT_EQ(Base64("foo"), "Zm9v");
  EXPECT_EQ(Base64("foobar"), "Zm9vYmFy");
}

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
  std::size_t raw = 150 * 601;
  EXPECT_EQ(png.size(), 8 + 25 + (12 + 2 + raw + 2 * 5 + 4) + 12);

  // 256 colours: a palette of 768 bytes and one byte a pixel.
  rgb[3 * 256 + 1] = 0;
  png = EncodePng(200, 150, rgb);
  EXPECT_EQ(png[25], '\x03');
  EXPECT_EQ(png.substr(33 + 4, 4), "PLTE");
  raw = 150 * 201;
  EXPECT_EQ(png.size(), 8 + 25 + (12 + 768) + (12 + 2 + raw + 5 + 4) + 12);
}

TEST(KohmapPictures, SmallMapsDrawCellsLargeMapsOneImage) {
  MapArray small;
  small.sizes = {3, 4};
  small.inputs = 1;
  small.weights = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  const std::string svg = DrawPlanes(small, "m<1>", {0});
  EXPECT_NE(svg.find("<title>m&lt;1&gt;: component plane of input 1</title>"), std::string::npos);
  EXPECT_NE(svg.find("X (coord0) down, 0 to 2; Y (coord1) across, 0 to 3</text>"),
            std::string::npos);
  EXPECT_NE(svg.find(">unit = X \xc3\x97 4 + Y</text>"), std::string::npos);
  EXPECT_EQ(svg.find("<image"), std::string::npos);
  EXPECT_THROW(DrawPlanes(small, "m", {1}), FormatError);

  MapArray large;
  large.sizes = {256, 256};
  large.inputs = 2;
  for (int u = 0; u < 256 * 256; ++u) {
    large.weights.push_back(u % 256);
    large.weights.push_back(u / 256);
  }
  const std::string big = DrawUMatrix(large, "large", UMatrix(large, Edges(256)), "edges");
  EXPECT_LT(big.size(), 400u << 10) << "a 256 x 256 map: one paletted image";
  std::size_t rects = 0;
  for (std::size_t at = big.find("<rect"); at != std::string::npos; at = big.find("<rect", at + 1))
    ++rects;
  EXPECT_LT(rects, 5u);
  EXPECT_NE(big.find("<image"), std::string::npos);
  const std::string planes = DrawPlanes(large, "large", {0, 1, 0, 1, 0, 1, 0, 1});
  EXPECT_LT(planes.size(), 1u << 20) << "eight panels of one pixel a unit";
}

TEST(KohmapPictures, MajorityWritesEachUnitsLabel) {
  MapArray map;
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
