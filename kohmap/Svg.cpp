#include "kohmap/Svg.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/Numbers.h"
#include "kohmap/Png.h"

namespace kohmap {

namespace {

const Rgb kNoValue{0xcc, 0xcc, 0xcc};
constexpr int kMargin = 16;
constexpr int kTitleHeight = 28;
constexpr int kPanelTitleHeight = 18;
constexpr int kBarGap = 12;
constexpr int kBarWidth = 16;
constexpr int kBarLabelWidth = 84;
constexpr int kLegendWidth = 150;
constexpr int kCaptionHeight = 44;
constexpr int kPanelGap = 20;
constexpr int kPanelsPerRow = 4;

// Length of the UTF-8 sequence starting at s[k] when it is valid, else 0.
std::size_t Utf8Length(std::string_view s, std::size_t k) {
  const unsigned char c = static_cast<unsigned char>(s[k]);
  std::size_t n = 0;
  std::uint32_t cp = 0;
  if (c < 0x80) return 1;
  if (c >= 0xc2 && c <= 0xdf) {
    n = 2;
    cp = c & 0x1f;
  } else if (c >= 0xe0 && c <= 0xef) {
    n = 3;
    cp = c & 0x0f;
  } else if (c >= 0xf0 && c <= 0xf4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (k + n > s.size()) return 0;
  for (std::size_t j = 1; j < n; ++j) {
    const unsigned char d = static_cast<unsigned char>(s[k + j]);
    if ((d & 0xc0) != 0x80) return 0;
    cp = (cp << 6) | (d & 0x3f);
  }
  const bool overlong = (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
  const bool invalid =
      (cp >= 0xd800 && cp <= 0xdfff) || cp > 0x10ffff || cp == 0xfffe || cp == 0xffff;
  return overlong || invalid ? 0 : n;
}

std::string Num(double v) {
  return kohport::GeneralText(v, 6);
}
// A colour-bar number rounded for reading: four significant digits, and 0
// for what is subnormal or less than a billionth of the bar's largest
// magnitude `scale` (so a constant plane of zeros does not read 6.42e-323).
std::string BarNumber(double v, double scale) {
  if (std::fabs(v) < std::numeric_limits<double>::min() || std::fabs(v) < 1e-9 * scale) return "0";
  return kohport::GeneralText(v, 4);
}

// A legend entry of at most kLegendChars characters: longer ones keep their
// start and end around an ellipsis, cut between UTF-8 sequences.
constexpr std::size_t kLegendChars = 22;
std::string LegendText(const std::string& text) {
  std::vector<std::size_t> starts;  // where each character begins
  for (std::size_t k = 0; k < text.size(); k += std::max<std::size_t>(Utf8Length(text, k), 1))
    starts.push_back(k);
  if (starts.size() <= kLegendChars) return text;
  // The start and the end, where labels of one family usually differ.
  const std::size_t head = (kLegendChars - 1) / 2;
  const std::size_t tail = kLegendChars - 1 - head;
  return text.substr(0, starts[head]) + "\xe2\x80\xa6" + text.substr(starts[starts.size() - tail]);
}

std::string Px(double v) {
  return kohport::GeneralText(v, 8);
}

bool IsDark(Rgb c) {
  return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b < 140.0;
}

struct Range {
  double low = 0.0;
  double high = 0.0;
  bool any = false;
};

Range ValueRange(const std::vector<double>& values) {
  Range r;
  for (double v : values) {
    if (!std::isfinite(v)) continue;
    if (!r.any) {
      r.low = r.high = v;
      r.any = true;
    }
    r.low = std::min(r.low, v);
    r.high = std::max(r.high, v);
  }
  return r;
}

std::vector<Rgb> CellColours(const Panel& panel, const Range& range) {
  if (!panel.colours.empty()) return panel.colours;
  std::vector<Rgb> out(panel.values.size(), kNoValue);
  for (std::size_t k = 0; k < panel.values.size(); ++k) {
    const double v = panel.values[k];
    if (!std::isfinite(v)) continue;
    // 255 levels: as smooth as the eye can tell, and with the grey of units
    // without a value no more than 256 colours, so large maps embed a
    // paletted image.
    const double t = range.high > range.low ? (v - range.low) / (range.high - range.low) : 0.5;
    out[k] = Viridis(std::round(t * 254.0) / 254.0);
  }
  return out;
}

const double kSqrt3 = std::sqrt(3.0);

// Where hexagon centres lie, in units of the distance between neighbours:
// unit (X, Y) at (Y + 1/2 + (X odd ? 1/2 : 0), 1/sqrt(3) + X sqrt(3)/2), so
// the top row's hexagons touch y = 0 and the first column's x = 0.
double HexCentreX(int x, int y) {
  return y + 0.5 + (x % 2 != 0 ? 0.5 : 0.0);
}
double HexCentreY(int x) {
  return 1.0 / kSqrt3 + x * kSqrt3 / 2.0;
}
// The extent of a grid of hexagons in those units.
double HexWidth(int rows, int cols) {
  return cols + (rows > 1 ? 0.5 : 0.0);
}
double HexHeight(int rows) {
  return (rows - 1) * kSqrt3 / 2.0 + 2.0 / kSqrt3;
}

class Writer {
 public:
  explicit Writer(const Picture& p)
      : pic(p), hex(p.topology.shape == kohport::GridShape::Hexagonal) {
    const int side = std::max(pic.rows, pic.cols);
    const int target = pic.panels.size() > 1 ? 200 : 480;
    cell = std::clamp(target / std::max(side, 1), pic.panels.size() > 1 ? 1 : 2, 48);
    gridW =
        hex ? static_cast<int>(std::ceil(cell * HexWidth(pic.rows, pic.cols))) : cell * pic.cols;
    gridH = hex ? static_cast<int>(std::ceil(cell * HexHeight(pic.rows))) : cell * pic.rows;
    // Cells large enough for text get their X and Y numbers along the grid.
    axisW = cell >= 14 ? 8 + 7 * static_cast<int>(std::to_string(pic.rows - 1).size()) : 0;
    axisH = cell >= 14 ? 13 : 0;
    barH = std::max(gridH, 120);
    sideW = pic.legend.empty() ? kBarGap + kBarWidth + kBarLabelWidth : kBarGap + kLegendWidth;
    panelW = axisW + gridW + sideW;
    const int legendH = static_cast<int>(pic.legend.size()) * 18;
    panelH = kPanelTitleHeight + axisH + std::max({gridH, pic.legend.empty() ? barH : 0, legendH});
    perRow = std::min<int>(kPanelsPerRow, static_cast<int>(pic.panels.size()));
    const int panelRows = (static_cast<int>(pic.panels.size()) + kPanelsPerRow - 1) / kPanelsPerRow;
    // The caption's longer line at about 6.5 pixels a character.
    const int captionW =
        static_cast<int>(6.5 * std::max(CaptionAxes().size(), CaptionUnits().size()));
    width =
        std::max(2 * kMargin + perRow * panelW + (perRow - 1) * kPanelGap, 2 * kMargin + captionW);
    height = kMargin + kTitleHeight + panelRows * panelH + (panelRows - 1) * kPanelGap +
             kCaptionHeight + kMargin;
  }

  std::string Render() {
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out +=
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
        "width=\"" +
        std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " +
        std::to_string(width) + " " + std::to_string(height) +
        "\" font-family=\"DejaVu Sans, Arial, sans-serif\">\n";
    out += "<title>" + XmlText(pic.title) + "</title>\n";
    out += "<defs><linearGradient id=\"viridis\" x1=\"0\" y1=\"1\" x2=\"0\" y2=\"0\">";
    for (std::size_t k = 0; k < kViridisAnchors.size(); ++k)
      out += "<stop offset=\"" + Num(static_cast<double>(k) / 8.0) + "\" stop-color=\"" +
             HexColour(kViridisAnchors[k]) + "\"/>";
    out += "</linearGradient></defs>\n";
    out += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    out += "<text x=\"" + std::to_string(kMargin) + "\" y=\"" + std::to_string(kMargin + 16) +
           "\" font-size=\"16\" font-weight=\"bold\">" + XmlText(pic.title) + "</text>\n";
    for (std::size_t p = 0; p < pic.panels.size(); ++p) {
      const int col = static_cast<int>(p) % kPanelsPerRow;
      const int row = static_cast<int>(p) / kPanelsPerRow;
      DrawPanel(pic.panels[p], kMargin + col * (panelW + kPanelGap),
                kMargin + kTitleHeight + row * (panelH + kPanelGap), p == 0);
    }
    const std::string lines[2] = {CaptionAxes(), CaptionUnits()};
    for (int k = 0; k < 2; ++k)
      out += "<text x=\"" + std::to_string(kMargin) + "\" y=\"" +
             std::to_string(height - kMargin - (1 - k) * 14) +
             "\" font-size=\"11\" fill=\"#333333\">" + XmlText(lines[k]) + "</text>\n";
    out += "</svg>\n";
    return std::move(out);
  }

 private:
  const Picture& pic;
  const bool hex;
  std::string out;
  int cell = 0, gridW = 0, gridH = 0, axisW = 0, axisH = 0, barH = 0, sideW = 0, panelW = 0,
      panelH = 0, perRow = 1;
  int width = 0, height = 0;

  // The row on the page (0 at the top) where grid row x is drawn.
  int DrawnRow(int x) const { return pic.originBottom ? pic.rows - 1 - x : x; }
  // Whether grid row x is shifted half a unit right on a hexagonal grid; x
  // may lie outside the grid.
  static bool Shifted(int x) { return x % 2 != 0; }

  std::string CaptionAxes() const {
    return std::string("Units as on the grid: X (coord0) ") + (pic.originBottom ? "up" : "down") +
           ", 0 to " + std::to_string(pic.rows - 1) + "; Y (coord1) across, 0 to " +
           std::to_string(pic.cols - 1);
  }
  std::string CaptionUnits() const {
    std::string text = "unit = X \xc3\x97 " + std::to_string(pic.cols) + " + Y";
    if (hex) text += "; hexagonal grid, odd rows shifted half a unit right";
    if (pic.topology.toroidal) text += "; toroidal: opposite edges are neighbours";
    return text;
  }

  // The centre of unit (x, y) on the page, for a grid drawn from (gx, gy).
  double CentreX(int gx, int x, int y) const {
    return gx + (hex ? HexCentreX(x, y) : y + 0.5) * cell;
  }
  double CentreY(int gy, int x) const {
    return gy + (hex ? HexCentreY(DrawnRow(x)) : DrawnRow(x) + 0.5) * cell;
  }

  void DrawPanel(const Panel& panel, int x0, int y0, bool first) {
    out += "<g>\n";
    if (!panel.title.empty())
      out += "<text x=\"" + std::to_string(x0) + "\" y=\"" + std::to_string(y0 + 13) +
             "\" font-size=\"13\">" + XmlText(panel.title) + "</text>\n";
    const int gx = x0 + axisW;
    const int gy = y0 + kPanelTitleHeight + axisH;
    if (axisW > 0) DrawAxes(gx, gy);
    const Range range = ValueRange(panel.values);
    const std::vector<Rgb> colours = CellColours(panel, range);
    if (static_cast<std::int64_t>(pic.rows) * pic.cols > kMaxRectUnits)
      DrawImage(colours, gx, gy);
    else
      DrawCells(panel, colours, gx, gy);
    DrawPoints(panel, gx, gy);
    // Hexagons have no straight outline; each keeps its own edge.
    if (!hex)
      out += "<rect x=\"" + std::to_string(gx) + "\" y=\"" + std::to_string(gy) + "\" width=\"" +
             std::to_string(gridW) + "\" height=\"" + std::to_string(gridH) +
             "\" fill=\"none\" stroke=\"#000000\" stroke-width=\"0.5\"/>\n";
    if (!pic.legend.empty()) {
      if (first) DrawLegend(gx + gridW + kBarGap, gy);
    } else if (!panel.values.empty()) {
      DrawBar(panel, range, gx + gridW + kBarGap, gy);
    }
    out += "</g>\n";
  }

  void DrawAxes(int gx, int gy) {
    for (int x = 0; x < pic.rows; ++x)
      out += "<text x=\"" + std::to_string(gx - 4) + "\" y=\"" + Px(CentreY(gy, x) + 3.5) +
             "\" font-size=\"10\" fill=\"#555555\" text-anchor=\"end\">" + std::to_string(x) +
             "</text>\n";
    for (int y = 0; y < pic.cols; ++y)
      out += "<text x=\"" + Px(gx + (y + 0.5) * cell) + "\" y=\"" + std::to_string(gy - 3) +
             "\" font-size=\"10\" fill=\"#555555\" text-anchor=\"middle\">" + std::to_string(y) +
             "</text>\n";
  }

  void DrawCells(const Panel& panel, const std::vector<Rgb>& colours, int gx, int gy) {
    for (int x = 0; x < pic.rows; ++x) {
      for (int y = 0; y < pic.cols; ++y) {
        const std::size_t u = static_cast<std::size_t>(x) * pic.cols + y;
        const std::string stroke = panel.outlines ? "#999999\" stroke-width=\"0.5"
                                                  : HexColour(colours[u]) + "\" stroke-width=\"0.3";
        if (hex) {
          DrawHexagon(CentreX(gx, x, y), CentreY(gy, x), colours[u], stroke);
          continue;
        }
        out += "<rect x=\"" + std::to_string(gx + y * cell) + "\" y=\"" +
               std::to_string(gy + DrawnRow(x) * cell) + "\" width=\"" + std::to_string(cell) +
               "\" height=\"" + std::to_string(cell) + "\" fill=\"" + HexColour(colours[u]) +
               (panel.outlines ? "\" stroke=\"" + stroke : std::string()) + "\"/>\n";
      }
    }
    if (panel.texts.empty() || cell < 14) return;
    // One font size for every cell, from the longest text.
    std::size_t longest = 1;
    for (const std::string& t : panel.texts) longest = std::max(longest, t.size());
    const double size = std::min(0.3 * cell, 1.7 * cell / static_cast<double>(longest));
    // Text too small to read is left out: the legend and the tables name it.
    if (size < 7.0) return;
    for (int x = 0; x < pic.rows; ++x) {
      for (int y = 0; y < pic.cols; ++y) {
        const std::size_t u = static_cast<std::size_t>(x) * pic.cols + y;
        const std::string& t = panel.texts[u];
        if (t.empty()) continue;
        out += "<text x=\"" + Px(CentreX(gx, x, y)) + "\" y=\"" + Px(CentreY(gy, x) + 0.35 * size) +
               "\" font-size=\"" + Px(size) + "\" text-anchor=\"middle\" fill=\"" +
               (IsDark(colours[u]) ? "#ffffff" : "#000000") + "\">" + XmlText(t) + "</text>\n";
      }
    }
  }

  // A pointy-topped hexagon whose flat sides touch its neighbours'.
  void DrawHexagon(double cx, double cy, Rgb colour, const std::string& stroke) {
    const double half = cell / 2.0;
    const double r = cell / kSqrt3;
    const double xs[6] = {cx, cx + half, cx + half, cx, cx - half, cx - half};
    const double ys[6] = {cy - r, cy - r / 2, cy + r / 2, cy + r, cy + r / 2, cy - r / 2};
    out += "<polygon points=\"";
    for (int k = 0; k < 6; ++k) out += (k == 0 ? "" : " ") + Px(xs[k]) + "," + Px(ys[k]);
    out += "\" fill=\"" + HexColour(colour) + "\" stroke=\"" + stroke + "\"/>\n";
  }

  // Each point a small dot in its unit's inner disc.
  void DrawPoints(const Panel& panel, int gx, int gy) {
    if (panel.points.empty()) return;
    const double radius = std::clamp(0.07 * cell, 0.8, 4.0);
    const double spread = 0.38 * cell;
    for (const Point& p : panel.points) {
      const int x = p.unit / pic.cols;
      const int y = p.unit % pic.cols;
      out += "<circle cx=\"" + Px(CentreX(gx, x, y) + spread * p.dx) + "\" cy=\"" +
             Px(CentreY(gy, x) + spread * p.dy) + "\" r=\"" + Px(radius) + "\" fill=\"" +
             HexColour(p.colour) + "\"/>\n";
    }
  }

  // The whole grid as one PNG of `cell` pixels a unit, so a renderer that
  // smooths images still shows sharp cells.
  void DrawImage(const std::vector<Rgb>& colours, int gx, int gy) {
    if (hex) {
      DrawHexImage(colours, gx, gy);
      return;
    }
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(gridW) * gridH * 3);
    for (int py = 0; py < gridH; ++py) {
      for (int px = 0; px < gridW; ++px) {
        const Rgb c = colours[static_cast<std::size_t>(DrawnRow(py / cell)) * pic.cols + px / cell];
        std::uint8_t* p = &rgb[(static_cast<std::size_t>(py) * gridW + px) * 3];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
      }
    }
    EmbedImage(gridW, gridH, rgb, gx, gy);
  }

  // An image of w x h pixels stretched over the grid drawn from (gx, gy).
  void EmbedImage(int w, int h, const std::vector<std::uint8_t>& rgb, int gx, int gy) {
    out += "<image x=\"" + std::to_string(gx) + "\" y=\"" + std::to_string(gy) + "\" width=\"" +
           std::to_string(gridW) + "\" height=\"" + std::to_string(gridH) +
           "\" preserveAspectRatio=\"none\" style=\"image-rendering:pixelated\" "
           "xlink:href=\"data:image/png;base64," +
           Base64(EncodePng(w, h, rgb)) + "\"/>\n";
  }

  // Hexagons as one PNG: each pixel takes the colour of the unit whose
  // centre is nearest (the hexagon it lies in), white outside the grid. At
  // least 4 pixels a unit, so the hexagons keep their shape.
  void DrawHexImage(const std::vector<Rgb>& colours, int gx, int gy) {
    const int scale = std::max(cell, 4);
    const int w = static_cast<int>(std::ceil(scale * HexWidth(pic.rows, pic.cols)));
    const int h = static_cast<int>(std::ceil(scale * HexHeight(pic.rows)));
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3, 0xff);
    const double rowStep = kSqrt3 / 2.0;
    for (int py = 0; py < h; ++py) {
      const double uy = (py + 0.5) / scale;
      // The point lies between rows `above` and above + 1; the nearest
      // centre is the nearest one of either row.
      const int above = static_cast<int>(std::floor((uy - 1.0 / kSqrt3) / rowStep));
      for (int px = 0; px < w; ++px) {
        const double ux = (px + 0.5) / scale;
        int bestX = 0;
        int bestY = 0;
        double best = -1.0;
        // x: a row on the page; its grid row is DrawnRow(x) (the same map
        // both ways), which decides the shift.
        for (int x = above; x <= above + 1; ++x) {
          const double shift = Shifted(DrawnRow(x)) ? 0.5 : 0.0;
          const int y = static_cast<int>(std::floor(ux - shift));
          const double dx = ux - (y + 0.5 + shift);
          const double dy = uy - (1.0 / kSqrt3 + x * rowStep);
          const double d = dx * dx + dy * dy;
          if (best < 0.0 || d < best) {
            best = d;
            bestX = x;
            bestY = y;
          }
        }
        if (bestX < 0 || bestX >= pic.rows || bestY < 0 || bestY >= pic.cols) continue;
        const Rgb c = colours[static_cast<std::size_t>(DrawnRow(bestX)) * pic.cols + bestY];
        std::uint8_t* p = &rgb[(static_cast<std::size_t>(py) * w + px) * 3];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
      }
    }
    EmbedImage(w, h, rgb, gx, gy);
  }

  void DrawBar(const Panel& panel, const Range& range, int bx, int by) {
    out += "<rect x=\"" + std::to_string(bx) + "\" y=\"" + std::to_string(by) + "\" width=\"" +
           std::to_string(kBarWidth) + "\" height=\"" + std::to_string(barH) +
           "\" fill=\"url(#viridis)\"/>\n";
    const int tx = bx + kBarWidth + 4;
    auto label = [&](int y, const std::string& text) {
      out += "<text x=\"" + std::to_string(tx) + "\" y=\"" + std::to_string(y) +
             "\" font-size=\"11\">" + XmlText(text) + "</text>\n";
    };
    const double scale = std::max(std::fabs(range.low), std::fabs(range.high));
    if (range.any && range.low == range.high) {
      label(by + barH / 2 + 4, BarNumber(range.low, scale) + " (every unit)");
    } else if (range.any) {
      label(by + 10, BarNumber(range.high, scale));
      label(by + barH / 2 + 4, BarNumber((range.low + range.high) / 2, scale));
      label(by + barH, BarNumber(range.low, scale));
    } else {
      label(by + barH / 2 + 4, "no values");
    }
    if (!panel.scaleLabel.empty()) {
      const int lx = bx + kBarWidth + kBarLabelWidth - 8;
      const int ly = by + barH / 2;
      out += "<text x=\"" + std::to_string(lx) + "\" y=\"" + std::to_string(ly) +
             "\" font-size=\"10\" fill=\"#333333\" text-anchor=\"middle\" transform=\"rotate(-90 " +
             std::to_string(lx) + " " + std::to_string(ly) + ")\">" + XmlText(panel.scaleLabel) +
             "</text>\n";
    }
  }

  void DrawLegend(int lx, int ly) {
    for (std::size_t k = 0; k < pic.legend.size(); ++k) {
      const int y = ly + static_cast<int>(k) * 18;
      out += "<rect x=\"" + std::to_string(lx) + "\" y=\"" + std::to_string(y) +
             "\" width=\"12\" height=\"12\" fill=\"" + HexColour(pic.legend[k].second) +
             "\" stroke=\"#000000\" stroke-width=\"0.5\"/>\n";
      out += "<text x=\"" + std::to_string(lx + 18) + "\" y=\"" + std::to_string(y + 10) +
             "\" font-size=\"11\">" + XmlText(LegendText(pic.legend[k].first)) + "</text>\n";
    }
  }
};

}  // namespace

std::string XmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t k = 0; k < text.size();) {
    const std::size_t n = Utf8Length(text, k);
    const unsigned char c = static_cast<unsigned char>(text[k]);
    if (n == 0 || (n == 1 && (c < 0x20 || c == 0x7f))) {
      out += '?';
      ++k;
      continue;
    }
    if (n == 1) {
      switch (c) {
        case '&':
          out += "&amp;";
          break;
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '"':
          out += "&quot;";
          break;
        case '\'':
          out += "&apos;";
          break;
        default:
          out += static_cast<char>(c);
      }
    } else {
      out.append(text, k, n);
    }
    k += n;
  }
  return out;
}

std::string RenderSvg(const Picture& picture) {
  return Writer(picture).Render();
}

}  // namespace kohmap
