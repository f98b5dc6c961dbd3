// Pieces of the SVG pictures: text made safe for XML, and a picture of one
// or more panels of map cells laid out as on the grid (X down, Y across;
// squares on a rectangular grid, hexagons on a hexagonal one),
// each panel with its colour bar (or a legend of categories), a title and a
// caption. Small maps draw one <rect> per unit; maps of more than
// kMaxRectUnits units draw each panel as one embedded PNG image, so a
// 256 x 256 map's U-matrix takes about 350 KB (a paletted image of 2 x 2
// pixels a unit).
#ifndef KOHMAP_SVG_H
#define KOHMAP_SVG_H

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "NeuralNets/GridTopology.h"
#include "kohmap/Viridis.h"

namespace kohmap {

constexpr std::int64_t kMaxRectUnits = 4096;

// `text` as XML character data or attribute text: markup characters
// escaped, control characters and bytes that are not UTF-8 replaced by '?'.
std::string XmlText(std::string_view text);

// A point drawn inside a unit (a data row on its winner): (dx, dy) is its
// place in the unit's inner disc, each in [-1, 1] with dx^2 + dy^2 <= 1.
struct Point {
  int unit = 0;
  double dx = 0.0;
  double dy = 0.0;
  Rgb colour;
};

// One panel: a value or a colour per unit, in unit-index order.
struct Panel {
  std::string title;               // over the panel; may be empty
  std::vector<double> values;      // coloured by viridis over their range; NaN: grey
  std::vector<Rgb> colours;        // when not empty, these colours instead of values
  std::vector<std::string> texts;  // when not empty, written on the cells (if they fit)
  std::string scaleLabel;          // names what the colour bar measures
  std::vector<Point> points;       // drawn over the cells
  bool outlines = false;           // each cell outlined (small maps only)
};

struct Picture {
  std::string title;
  int rows = 1;  // grid size along X (drawn downward)
  int cols = 1;  // grid size along Y (drawn across)
  // A hexagonal grid (2-D only) draws every unit as a hexagon, the odd
  // rows shifted half a unit right; a toroidal one says so in the caption.
  kohport::Topology topology;
  // Row X = 0 at the bottom and X growing upward, as R draws maps, instead
  // of at the top.
  bool originBottom = false;
  std::vector<Panel> panels;  // laid out in rows of up to four
  // Categories for panels drawn by colour: name and colour, drawn as a
  // legend beside the first panel in place of a colour bar. A panel drawn by
  // colour without a legend has neither.
  std::vector<std::pair<std::string, Rgb>> legend;
};

// The SVG document of `picture` (panel values and colours must hold
// rows * cols entries, texts none or as many).
std::string RenderSvg(const Picture& picture);

}  // namespace kohmap

#endif
