// The viridis colour scale, perceptually uniform from dark purple (low) to
// yellow (high), as nine anchor colours joined linearly in sRGB. An SVG
// linearGradient with the same stops draws exactly the same scale.
#ifndef KOHMAP_VIRIDIS_H
#define KOHMAP_VIRIDIS_H

#include <array>
#include <cstdint>
#include <string>

namespace kohmap {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};

// The nine anchors, at 0, 1/8, ..., 1.
extern const std::array<Rgb, 9> kViridisAnchors;

// The colour at t in [0, 1] (clamped; NaN gives the low end).
Rgb Viridis(double t);

// "#rrggbb".
std::string HexColour(Rgb c);

}  // namespace kohmap

#endif
