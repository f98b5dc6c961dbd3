// What `kohmap export` and `kohmap import` do, without the command line:
// a map file in either of the library's formats to and from the exchange
// formats (.cod, .npy, .csv). Paths may be "-" for standard input (import)
// or standard output.
#ifndef KOHMAP_EXCHANGE_H
#define KOHMAP_EXCHANGE_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "MapFiles/Exchange.h"
#include "MapFiles/MapFile.h"

namespace kohmap {

// The significant digits kohmap writes network files with unless asked for
// fewer: enough to give every double back bit for bit.
constexpr int kNetworkDigits = kohport::FileTools::kMaxMatrixDigits;

// Writes `map` to `out` in `format`, a network file's weights at `digits`
// significant digits; the file appears whole or not at all. Returns warnings
// (one line each): how many weights lose digits when the format keeps fewer
// than they need (DigitsWarning); for `npy` and `csv`, a hexagonal or
// toroidal grid they have no place for; for `cod`, a torus (its header says
// "hexa" or "rect" only). Throws FormatError for a map the
// format cannot hold and kohport::MapFileError / FileTools::Error passed on
// from the library's writers (as FormatError with their message).
std::vector<std::string> ExportMap(const kohport::MapFile& map, kohport::MapFormat format,
                                   const std::string& out, int digits = kNetworkDigits);

// Reads the exchange file `bytes` (named `name` in messages) in `format`, or
// when none is given in the format its content shows. A legacy map or a
// network file is refused with a message that says it is a map already.
// Throws FormatError ("NAME: ...") for anything the readers refuse.
kohport::ExchangeContent ReadImport(std::string_view bytes, const std::string& name,
                                    std::optional<kohport::MapFormat> format = std::nullopt);

// Gives the map of `imported` (read from the file `name`) the topology that
// `kohmap import --topology` and `--toroidal` ask for. `shape`: the grid
// shape asked for, none when not asked. A .npy or CSV file holds no
// topology, so they give it. A .cod file's header names its shape: a
// `shape` that differs is refused, and a torus, which the header has no
// place for, comes from `toroidal` alone (a warning says so). Throws
// FormatError ("NAME: ...") for that refusal and for a topology the grid
// cannot have (a hexagonal grid of other than 2 dimensions, a toroidal
// hexagonal grid with an odd number of rows).
void GiveTopology(kohport::ExchangeContent& imported, std::optional<kohport::GridShape> shape,
                  bool toroidal, const std::string& name);

// The whole content of the file at `path` ("-": standard input). Throws
// FormatError when it cannot be opened or read.
std::string ReadExchangeFile(const std::string& path);

// SaveMapFile to `path` ("-": standard output), any format, the file
// appearing whole or not at all: a map the format cannot hold (legacy: square
// 2-D maps only) leaves no file behind. `info` gives a legacy file's title
// and description (none when null); a network file's weights are written at
// `digits` (15 to 17) significant digits, and the inputs' `names` as
// SaveMapFile keeps them. Returns SaveMapFile's warnings (what the format
// loses of the grid and the names). Throws FormatError with the library
// writer's message.
std::vector<std::string> SaveMap(const std::string& path, const kohport::TKohonenNetwork& map,
                                 kohport::MapFormat format, const kohport::TOndKohFileInfo* info,
                                 int digits = kNetworkDigits,
                                 const std::vector<std::string>& names = {});

// What writing `map` in `format` (network files at `digits` significant
// digits) loses, as a warning line: "the legacy format keeps 6 significant
// digits: 12 of 36 weights lose digits"; empty when every weight is kept.
std::string DigitsWarning(const kohport::TKohonenNetwork& map, kohport::MapFormat format,
                          int digits = kNetworkDigits);

// Writes `bytes` to `path` ("-": standard output) through the library's safe
// output sink. Throws FormatError on failure.
void WriteWholeFile(const std::string& path, const std::string& bytes);

}  // namespace kohmap

#endif
