// The page of `kohmap report`: one HTML file that needs nothing but a browser
// (its styles, script and data inline, nothing fetched) showing a map's
// facts, its quality against data, the U-matrix, hits, majority labels and
// component planes, linked so that a unit pointed at in one picture is marked
// in all of them and a unit clicked is described in #unit-details.
//
// The page's HTML, CSS and JavaScript are the files of kohmap/report/, built
// into the program; this writes the map's numbers into it as JSON (weights
// and U-matrix as little-endian float32 in base64, about 5.4 characters a
// value, so a 256 x 256 map of 4 inputs makes a page of about 2 MB).
#ifndef KOHPORT_KOHMAP_REPORT_H
#define KOHPORT_KOHMAP_REPORT_H

#include <string>
#include <vector>

#include "MapFiles/MapArray.h"
#include "kohmap/Analysis.h"

namespace kohmap {

struct ReportInput {
  std::string fileName;                  // the map file's name, as shown
  std::string format;                    // "legacy map file", "network description file"
  std::string title;                     // the map's title; may be empty
  kohport::MapArray map;                 // one or two grid dimensions
  std::string topology = "rectangular";  // or "hexagonal"
  bool toroidal = false;
  std::vector<std::string> inputNames;  // one per input; empty: "input 1", ...
  std::vector<double> umatrix;          // per unit, NaN for a unit without neighbours
  std::string adjacency = "all";        // the U-matrix's neighbour rule, as named
  // With data: its name and what quality computed (hits, labels).
  bool hasData = false;
  std::string dataName;
  QualityReport quality;
};

// The page. Throws FormatError for a map of more than two dimensions.
std::string RenderReport(const ReportInput& input);

}  // namespace kohmap

#endif
