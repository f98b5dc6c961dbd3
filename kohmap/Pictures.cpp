/*
 * Builds SVG pictures of one- or two-dimensional maps. Each Draw function starts a Picture with
 * GridPicture, fills it with one or more Panels of per-unit values, texts, colours or dots, and
 * hands it to RenderSvg. Category colours come from one twenty-colour palette, given out in the
 * order the labels sort; the majority and mapping pictures both use it and add their legend
 * entries. UMatrix derives each unit's value from weight distances to its grid neighbours, and
 * DrawMapping places dots with a hash of the row number, so the same data always gives the same
 * picture.
 */
#include "kohmap/Pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>

#include "common/TException.h"
#include "kohmap/Svg.h"

namespace kohmap {

namespace {

// The first size is the number of rows. A one-dimensional map gets one column, so a map of size
// {7} draws as 7 rows by 1 column.
Picture GridPicture(const kohport::MapArray& map, const std::string& title, Origin origin) {
  if (map.sizes.empty() || map.sizes.size() > 2)
    throw kohport::FormatError(
        "pictures are drawn of maps of one or two dimensions; this map has " +
        std::to_string(map.sizes.size()));
  Picture p;
  p.title = title;
  p.rows = map.sizes[0];
  p.cols = map.sizes.size() == 2 ? map.sizes[1] : 1;
  p.topology = map.topology;
  p.originBottom = origin == Origin::Bottom;
  return p;
}

// Colours for categories in the order their names sort, with the legend
// that names them (and says when colours repeat).
std::map<std::string, Rgb> CategoryColours(const std::vector<std::string>& names,
                                           std::vector<std::pair<std::string, Rgb>>& legend) {
  // A std::map sorts and deduplicates the names. Empty names, which mean no label, get no colour
  // and no legend entry.
  std::map<std::string, Rgb> colourOf;
  for (const std::string& name : names)
    if (!name.empty()) colourOf.emplace(name, Rgb{});
  std::size_t k = 0;
  for (auto& [name, colour] : colourOf) {
    // Colours cycle through the palette. With 23 labels and 20 colours, the 21st label in sort
    // order reuses the first colour, and a white legend entry reports the repeat.
    colour = CategoryPalette()[k++ % CategoryPalette().size()];
    legend.emplace_back(name, colour);
  }
  if (colourOf.size() > CategoryPalette().size())
    legend.emplace_back("(colours repeat: " + std::to_string(colourOf.size()) + " labels, " +
                            std::to_string(CategoryPalette().size()) + " colours)",
                        Rgb{0xff, 0xff, 0xff});
  return colourOf;
}

// Two numbers in [0, 1) from `key`, the same on every machine (SplitMix64).
std::pair<double, double> Scatter(std::uint64_t key) {
  auto next = [&key] {
    std::uint64_t z = (key += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    // The top 53 bits times 2^-53 give a double in [0, 1) with an exact value.
    return static_cast<double>((z ^ (z >> 31)) >> 11) * 0x1.0p-53;
  };
  const double a = next();
  return {a, next()};
}

}  // namespace

const std::vector<Rgb>& CategoryPalette() {
  // Ten soft colours first, then ten darker or brighter ones of other hues.
  static const std::vector<Rgb> palette = {
      {0x4e, 0x79, 0xa7}, {0xf2, 0x8e, 0x2b}, {0xe1, 0x57, 0x59}, {0x76, 0xb7, 0xb2},
      {0x59, 0xa1, 0x4f}, {0xed, 0xc9, 0x48}, {0xb0, 0x7a, 0xa1}, {0xff, 0x9d, 0xa7},
      {0x9c, 0x75, 0x5f}, {0xba, 0xb0, 0xac}, {0x1f, 0x3b, 0x73}, {0x8c, 0x2d, 0x04},
      {0x00, 0x6d, 0x2c}, {0x6a, 0x3d, 0x9a}, {0x17, 0xbe, 0xcf}, {0xbc, 0xbd, 0x22},
      {0xe7, 0x29, 0x8a}, {0x66, 0xa6, 0x1e}, {0xa6, 0x76, 0x1d}, {0x5c, 0x1a, 0x33}};
  return palette;
}

std::vector<double> UMatrix(const kohport::MapArray& map, kohport::Adjacency adjacency) {
  const std::int64_t units = map.Units();
  // Starts as NaN, so a unit without neighbours keeps NaN.
  std::vector<double> out(static_cast<std::size_t>(units),
                          std::numeric_limits<double>::quiet_NaN());
  std::optional<kohport::GridGeometry> grid;
  try {
    grid.emplace(map.sizes, map.topology);
  } catch (const kohport::TException& e) {
    // A topology that GridGeometry refuses for these sizes is reported as a FormatError with the
    // same message.
    throw kohport::FormatError(e.Message());
  }
  for (std::int64_t u = 0; u < units; ++u) {
    const std::vector<int> neighbours = grid->Neighbours(static_cast<int>(u), adjacency);
    double sum = 0.0;
    for (int v : neighbours) {
      double squared = 0.0;
      for (int i = 0; i < map.inputs; ++i) {
        // A full Euclidean distance over all inputs for each neighbour pair. Each unit computes
        // its own sum, so every pair is computed twice.
        const double diff = map.Weight(u, i) - map.Weight(v, i);
        squared += diff * diff;
      }
      sum += std::sqrt(squared);
    }
    if (!neighbours.empty())
      out[static_cast<std::size_t>(u)] = sum / static_cast<double>(neighbours.size());
  }
  return out;
}

std::string DrawUMatrix(const kohport::MapArray& map, const std::string& name,
                        const std::vector<double>& umatrix, const std::string& adjacency,
                        Origin origin) {
  Picture p = GridPicture(map, name + ": U-matrix", origin);
  Panel panel;
  panel.values = umatrix;
  panel.scaleLabel = map.topology.shape == kohport::GridShape::Hexagonal
                         ? std::string("mean distance to the hexagon neighbours")
                         : "mean distance to neighbours (adjacency " + adjacency + ")";
  p.panels.push_back(std::move(panel));
  return RenderSvg(p);
}

std::string DrawPlanes(const kohport::MapArray& map, const std::string& name,
                       const std::vector<int>& planes, Origin origin) {
  const bool named = map.names.size() == static_cast<std::size_t>(map.inputs);
  // Input k's name, or "input K" (from 1) when the map has none.
  auto input = [&](int k) {
    return named ? map.names[static_cast<std::size_t>(k)] : "input " + std::to_string(k + 1);
  };
  // The title names the input only when exactly one valid plane is asked for. Example: planes {2}
  // on a map without names gives "component plane of input 3". An invalid input is refused in the
  // loop below.
  const bool one = planes.size() == 1 && planes[0] >= 0 && planes[0] < map.inputs;
  Picture p = GridPicture(
      map, name + (one ? ": component plane of " + input(planes[0]) : ": component planes"),
      origin);
  const std::int64_t units = map.Units();
  for (int k : planes) {
    if (k < 0 || k >= map.inputs)
      throw kohport::FormatError("input " + std::to_string(k + 1) +
                                 " does not exist; the map has " + std::to_string(map.inputs) +
                                 " inputs");
    Panel panel;
    // With a single plane, the picture title already names the input, so the panel gets no title.
    panel.title = planes.size() == 1 ? "" : input(k);
    panel.values.resize(static_cast<std::size_t>(units));
    for (std::int64_t u = 0; u < units; ++u) panel.values[u] = map.Weight(u, k);
    panel.scaleLabel = named ? "weight of " + input(k) : "weight " + std::to_string(k + 1);
    p.panels.push_back(std::move(panel));
  }
  return RenderSvg(p);
}

std::string DrawHits(const kohport::MapArray& map, const std::string& name,
                     const std::vector<std::int64_t>& hits, Origin origin) {
  Picture p = GridPicture(map, name + ": hits", origin);
  Panel panel;
  std::int64_t rows = 0;
  for (std::int64_t h : hits) {
    // A unit no row won has no value: grey, apart from the colour of the
    // fewest hits.
    panel.values.push_back(h > 0 ? static_cast<double>(h) : std::nan(""));
    panel.texts.push_back(std::to_string(h));
    rows += h;
  }
  panel.scaleLabel = "data rows won (" + std::to_string(rows) + " in all; grey: none)";
  p.panels.push_back(std::move(panel));
  return RenderSvg(p);
}

std::string DrawMajority(const kohport::MapArray& map, const std::string& name,
                         const std::vector<std::string>& majority, Origin origin) {
  Picture p = GridPicture(map, name + ": majority labels", origin);
  Panel panel;
  panel.texts = majority;
  // Every non-empty label in `texts` is a key of `colourOf`, since both come from `majority`, so
  // `at` finds it.
  const std::map<std::string, Rgb> colourOf = CategoryColours(majority, p.legend);
  p.legend.emplace_back("(no rows)", Rgb{0xee, 0xee, 0xee});
  for (const std::string& label : panel.texts)
    panel.colours.push_back(label.empty() ? Rgb{0xee, 0xee, 0xee} : colourOf.at(label));
  p.panels.push_back(std::move(panel));
  return RenderSvg(p);
}

std::string DrawMapping(const kohport::MapArray& map, const std::string& name,
                        const RowMapping& rows, std::int64_t maxPoints, Origin origin) {
  const std::int64_t total = static_cast<std::int64_t>(rows.winners.size());
  // A negative `maxPoints` counts as 0, so nothing is drawn. The row formula below runs only when
  // `drawn` is above 0, so it never divides by zero.
  const std::int64_t drawn = std::min(total, std::max<std::int64_t>(maxPoints, 0));
  Picture p = GridPicture(
      map,
      name + ": mapping of " +
          (drawn < total
               ? std::to_string(drawn) + " of " + std::to_string(total) + " rows, evenly spread"
               : std::to_string(total) + (total == 1 ? " row" : " rows")),
      origin);
  const bool labelled = !rows.labels.empty();
  const std::map<std::string, Rgb> colourOf =
      labelled ? CategoryColours(rows.labels, p.legend) : std::map<std::string, Rgb>{};
  Panel panel;
  panel.colours.assign(static_cast<std::size_t>(map.Units()), Rgb{0xf4, 0xf4, 0xf4});
  panel.outlines = true;
  panel.points.reserve(static_cast<std::size_t>(drawn));
  for (std::int64_t k = 0; k < drawn; ++k) {
    // Rows k * total / drawn: evenly spread, all of them when they fit.
    const std::int64_t row = k * (total / drawn) + k * (total % drawn) / drawn;
    const int unit = rows.winners[static_cast<std::size_t>(row)];
    if (unit < 0 || unit >= map.Units())
      throw kohport::FormatError("row " + std::to_string(row + 1) + " has no unit on the map");
    // A place in the unit's disc, uniform over its area.
    const auto [a, b] = Scatter(static_cast<std::uint64_t>(row));
    // The square root of a uniform draw as the radius makes the dots uniform over the disc's area,
    // not crowded at its centre. The offsets stay within the unit circle.
    const double radius = std::sqrt(a);
    const double angle = 2.0 * 3.14159265358979323846 * b;
    Point point;
    point.unit = unit;
    point.dx = radius * std::cos(angle);
    point.dy = radius * std::sin(angle);
    const std::string& label = labelled ? rows.labels[static_cast<std::size_t>(row)] : "";
    point.colour = label.empty() ? Rgb{0x22, 0x22, 0x22} : colourOf.at(label);
    panel.points.push_back(point);
  }
  // The "(no label)" entry is added only when some row has an empty label, whether or not that row
  // was among those drawn.
  if (labelled && std::any_of(rows.labels.begin(), rows.labels.end(),
                              [](const std::string& l) { return l.empty(); }))
    p.legend.emplace_back("(no label)", Rgb{0x22, 0x22, 0x22});
  p.panels.push_back(std::move(panel));
  return RenderSvg(p);
}

}  // namespace kohmap
