/*
 * Maps a number in [0, 1] to a colour by linear blending between the nine viridis anchors, and
 * writes a colour as lowercase hex text. The two functions share no state.
 */
#include "kohmap/Viridis.h"

#include <cmath>

namespace kohmap {

const std::array<Rgb, 9> kViridisAnchors = {{{0x44, 0x01, 0x54},
                                             {0x47, 0x2d, 0x7b},
                                             {0x3b, 0x52, 0x8b},
                                             {0x2c, 0x72, 0x8e},
                                             {0x21, 0x91, 0x8c},
                                             {0x28, 0xae, 0x80},
                                             {0x5e, 0xc9, 0x62},
                                             {0xad, 0xdc, 0x30},
                                             {0xfd, 0xe7, 0x25}}};

Rgb Viridis(double t) {
  if (!(t > 0.0)) return kViridisAnchors.front();
  if (t >= 1.0) return kViridisAnchors.back();
  // The anchors sit 1/8 apart, so k picks the segment and f is the position within it. For
  // example, t = 0.3 gives x = 2.4, k = 2 and f = 0.4, a mix of anchors 2 and 3. Because t < 1
  // here, k is at most 7.
  const double x = t * 8.0;
  const int k = static_cast<int>(x);
  const double f = x - k;
  const Rgb& a = kViridisAnchors[k];
  const Rgb& b = kViridisAnchors[k + 1];
  auto mix = [f](std::uint8_t p, std::uint8_t q) {
    return static_cast<std::uint8_t>(std::lround(p + (q - p) * f));
  };
  return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
}

std::string HexColour(Rgb c) {
  static const char digits[] = "0123456789abcdef";
  std::string s = "#";
  for (std::uint8_t v : {c.r, c.g, c.b}) {
    // High nibble first, then low. For example, 0x2d gives "2d".
    s += digits[v >> 4];
    s += digits[v & 15];
  }
  return s;
}

}  // namespace kohmap
