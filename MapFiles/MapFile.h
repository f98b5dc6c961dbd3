// MapFile: a Kohonen map read from, or written to, a file in any of its
// formats (MapFormat.h): the legacy map format, the network description
// format, and the exchange formats .cod, .npy and map CSV. The format is
// recognised from the file's content, never from its name; a caller may
// force one.
//
// The map and the file-info record of a MapFile belong to it. Every refusal
// is a MapFileError whose what() is one line; a refused load leaves nothing
// behind.
#ifndef KOHPORT_MAPFILES_MAPFILE_H
#define KOHPORT_MAPFILES_MAPFILE_H

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "FileHandler/ParseTools.h"
#include "FileHandler/ReaderLimits.h"
#include "MapFiles/MapFormat.h"
#include "NeuralNets/MapBuilder.h"  // MapInputs, MapUnits, MapWeightRows for its callers
#include "NeuralNets/TKohonenNetwork.h"
#include "legacy/FileInfo.h"

namespace kohport {

// A map read from a file, in any format.
struct MapFile {
  MapFormat format = MapFormat::Legacy;
  std::unique_ptr<TKohonenNetwork> map;  // never null after LoadMapFile
  std::unique_ptr<TOndKohFileInfo>
      info;  // legacy files: title and description; null for the other formats
  // What reading left out, one line each (a .cod file's unit labels).
  std::vector<std::string> warnings;
  // The inputs' names when the file has them (a map CSV's header, a network
  // file's names comment), one per input; empty otherwise.
  std::vector<std::string> names;
};

// Refusal of LoadMapFile / SaveMapFile: what() is a one-line message (the
// underlying reader's or writer's own message). kind() tells a file that
// could not be opened or read (CannotOpen) from content that is not a valid
// Kohonen map (Malformed: a malformed file, or a network file holding another
// kind of network) and from memory exhaustion (OutOfMemory); writing failures
// are CannotWrite.
class MapFileError : public std::runtime_error {
 public:
  enum class Kind { CannotOpen, Malformed, OutOfMemory, CannotWrite };
  MapFileError(Kind kind, const std::string& message);
  Kind kind() const noexcept { return kind_; }

 private:
  Kind kind_;
};

// The format of a map file from its first bytes: Npy for NumPy's magic
// string; Network when the first thing other than white space (the network
// reader's separators: bytes outside "!".."~" and the comma) and /* comments
// */ (which nest, as the network reader reads them) is '['; Csv or Cod when
// the first line shows one (DetectExchangeFormat, Exchange.h); Legacy
// otherwise, a head that ends inside a comment included.
MapFormat DetectMapFormat(std::string_view head);

// Reads the file at `path` in whichever format its content shows, reading it
// once and whole (a pipe or a device up to limits.maxStreamBytes, refused
// past them with "Input longer than N bytes"; one that cannot be opened is
// CannotOpen "Unable to open file: <reason>"), then as LoadMapBytes does.
MapFile LoadMapFile(const std::string& path, const ReaderLimits& limits = {},
                    std::optional<MapFormat> format = std::nullopt);

// The whole content of the file at `path`, read as LoadMapFile reads it,
// with the same refusals.
std::string ReadMapFileBytes(const std::string& path, const ReaderLimits& limits = {});

// Reads the map in `bytes`, the content of the file `path` (named in a legacy
// map's record), in `format`, or when none is given in whichever format they
// show (legacy files as
// TOndKohonenFiler::LoadKohonen reads them, network files as
// FileTools::ReadNetwork does with `limits`). A network file must hold a Kohonen
// network with at least one grid dimension, no negative size, sizes that
// multiply to its number of units, and a weight row per unit when it has
// inputs and units; otherwise it is Malformed ("The network is not a Kohonen
// map", "The map's grid sizes multiply to 12, not to its 16 units", ...).
// Legacy files always have such a grid. The exchange formats are read as
// ReadExchange reads them, a refusal Malformed with the reader's message; a
// bare (units, inputs) .npy matrix, which holds no grid, is refused, since
// taking its units for a chain would be a guess.
MapFile LoadMapBytes(std::string bytes, const std::string& path, const ReaderLimits& limits = {},
                     std::optional<MapFormat> format = std::nullopt);

// Writes `map` to `path` in `format` (legacy: the text of
// TOndKohonenFiler::WriteKohonen, with `info`'s title and description when
// given; network: through FileTools::SaveNetwork, its weights at
// `networkDigits` significant digits, 15 to 17: 15 is the canonical layout,
// 17 gives every weight back bit for bit; the exchange formats as
// WriteExchange writes them, every double in full), through a
// SafeOutputFile, which replaces the file only once it is whole. A map the
// format cannot hold (a legacy file holds only square 2-D maps, a .cod file
// only 2-D maps) is Malformed; open, write and close failures are
// CannotWrite, naming the file and the reason. `names` are the inputs'
// names (MapFile::names), which the map CSV keeps in its header and a
// network file in a comment after the network (NamesComment). Returns what
// the format loses of the map's grid (GridLost, Exchange.h) and of its names
// (NamesLost), one warning line each.
std::vector<std::string> SaveMapFile(const std::string& path, const TKohonenNetwork& map,
                                     MapFormat format, const TOndKohFileInfo* info = nullptr,
                                     int networkDigits = FileTools::kCanonicalMatrixDigits,
                                     const std::vector<std::string>& names = {});

// What writing a map whose inputs have `names` in `format` loses of them, as
// one warning line ("the legacy format has no place for the inputs' names:
// 13 names are dropped"); empty when the format keeps them or there are none.
std::string NamesLost(const std::vector<std::string>& names, MapFormat format);

// The network description format has no field for the inputs' names: a
// network file written with names holds them after the network, in a
// comment that every network reader skips, as one CSV line:
//   /* names: Alcohol,"Color, intensity" */
// NamesComment gives that comment (with its line end), or nothing when a
// name cannot be in a comment ("/*", "*/" or a line break in it).
// NamesFromComment finds the names in the comment that ends `bytes` (white
// space after it aside): exactly `inputs` names, none empty, or nothing.
std::string NamesComment(const std::vector<std::string>& names);
std::vector<std::string> NamesFromComment(std::string_view bytes, int inputs);

// The significant digits `format` keeps of a weight: 6 for legacy files (as
// the legacy writer writes them), `networkDigits` for network files, 17 (every
// double) for the exchange formats.
int MapFormatDigits(MapFormat format, int networkDigits = FileTools::kCanonicalMatrixDigits);

// How many of `map`'s weights a text of `digits` significant digits (as
// "%.*g" writes it) reads back as another double: what a write at those
// digits changes. NaN weights count as kept.
std::int64_t WeightsLosingDigits(const TKohonenNetwork& map, int digits);

// What writing `map` in `format` (network files at `networkDigits`
// significant digits) loses of its weights, as one warning line, empty when
// every weight is kept: "the legacy format keeps 6 significant digits: 12 of
// 36 weights lose digits", or for a network file "a network file written
// with <asked> keeps 15 ...", `asked` naming how the digits were asked for
// ("--digits 15", "digits=15").
std::string DigitsLost(const TKohonenNetwork& map, MapFormat format, int networkDigits,
                       const std::string& asked);

}  // namespace kohport

#endif
