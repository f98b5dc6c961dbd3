// The exchange formats (.cod, .npy, map CSV) as bytes: telling them apart by
// content, and reading and writing a MapArray in each. LoadMapFile and
// SaveMapFile (MapFile.h) read and write whole files of every format on top
// of these.
#ifndef KOHPORT_MAPFILES_EXCHANGE_H
#define KOHPORT_MAPFILES_EXCHANGE_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "MapFiles/MapArray.h"
#include "MapFiles/MapFormat.h"

namespace kohport {

// The exchange format the first bytes of a file show; nothing when they show
// none. .npy by its magic string; the map CSV by a first line (blank lines
// aside) starting "unit," or "\"unit\",", or R's write.csv header starting
// "\"\","; a SOM_PAK codebook by a first line (blank and '#'
// lines aside) of a count and a lower-case word ("4 rect 6 6 bubble"). A
// legacy map ("INPUTS: 4") or a network description shows none.
std::optional<MapFormat> DetectExchangeFormat(std::string_view head);

struct ExchangeContent {
  MapFormat format = MapFormat::Cod;
  MapArray map;
  // What reading left out, one line each (a .cod file's unit labels).
  std::vector<std::string> warnings;
  // A .npy array of two dimensions, (units, inputs): it says nothing of its
  // grid, which map.sizes gives as one dimension of all the units.
  bool bare = false;
  // An R kohonen codebook (CsvFormat.h), bare as well: once given its grid
  // and topology, PlaceRUnits puts its units in this library's order.
  bool rCodebook = false;
};

// Reads `bytes` as `format`, one of the exchange formats; a UTF-8 byte order
// mark before a text format is skipped. Throws FormatError with the reader's
// one-line message ("line 3: 2 weights expected, found 1").
ExchangeContent ReadExchange(std::string_view bytes, MapFormat format);

// The bytes of `map` in `format`, one of the exchange formats. Throws
// FormatError for a map the format cannot hold (.cod: two dimensions only).
std::string WriteExchange(const MapArray& map, MapFormat format);

// What writing `map` in the exchange format `format` loses of its grid, as
// one warning line that says which import options give it back; empty when
// nothing is lost. A .cod header names the grid's shape but has no place for
// a torus; .npy and CSV hold no topology; a one-dimensional map's .npy is a
// bare matrix.
std::vector<std::string> GridLost(const MapArray& map, MapFormat format);

}  // namespace kohport

#endif
