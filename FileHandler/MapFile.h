// MapFile: a Kohonen map read from, or written to, a file in either of its
// two formats, the legacy map format or the network description format. The
// format is recognised from the file's content, never from its name.
//
// The map and the file-info record of a MapFile belong to it. Every refusal
// is a MapFileError whose what() is one line; a refused load leaves nothing
// behind.
#ifndef KOHPORT_FILEHANDLER_MAPFILE_H
#define KOHPORT_FILEHANDLER_MAPFILE_H

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "FileHandler/ParseTools.h"
#include "FileHandler/ReaderLimits.h"
#include "NeuralNets/MapBuilder.h"  // MapInputs, MapUnits, MapWeightRows for its callers
#include "NeuralNets/TKohonenNetwork.h"
#include "legacy/FileInfo.h"

namespace kohport {

// The two file formats a Kohonen map can be stored in.
enum class MapFormat { Legacy, Network };

// "legacy" or "network".
const char* MapFormatName(MapFormat format) noexcept;

// A map read from a file, in either format.
struct MapFile {
  MapFormat format = MapFormat::Legacy;
  std::unique_ptr<TKohonenNetwork> map;  // never null after LoadMapFile
  std::unique_ptr<TOndKohFileInfo>
      info;  // legacy files: title and description; null for network files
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

// The format of a map file from its first bytes: Network when the first thing
// other than white space (the network reader's separators: bytes outside
// "!".."~" and the comma) and /* comments */ (which nest, as the network
// reader reads them) is '[', Legacy otherwise, a head that ends inside a
// comment included.
MapFormat DetectMapFormat(std::string_view head);

// Reads the file at `path` in whichever format its content shows, reading it
// once and whole (a pipe or a device up to limits.maxStreamBytes, refused
// past them with "Input longer than N bytes"; one that cannot be opened is
// CannotOpen "Unable to open file: <reason>"), then as LoadMapBytes does.
MapFile LoadMapFile(const std::string& path, const ReaderLimits& limits = {});

// The whole content of the file at `path`, read as LoadMapFile reads it,
// with the same refusals.
std::string ReadMapFileBytes(const std::string& path, const ReaderLimits& limits = {});

// Reads the map in `bytes`, the content of the file `path` (named in a legacy
// map's record), in whichever format they show (legacy files as
// TOndKohonenFiler::LoadKohonen reads them, network files as
// FileTools::ReadNetwork does with `limits`). A network file must hold a Kohonen
// network with at least one grid dimension, no negative size, sizes that
// multiply to its number of units, and a weight row per unit when it has
// inputs and units; otherwise it is Malformed ("The network is not a Kohonen
// map", "The map's grid sizes multiply to 12, not to its 16 units", ...).
// Legacy files always have such a grid.
MapFile LoadMapBytes(std::string bytes, const std::string& path, const ReaderLimits& limits = {});

// Writes `map` to `path` in `format` (legacy: the text of
// TOndKohonenFiler::WriteKohonen, with `info`'s title and description when
// given; network: through FileTools::SaveNetwork, its weights at
// `networkDigits` significant digits, 15 to 17: 15 is the canonical layout,
// 17 gives every weight back bit for bit), through a SafeOutputFile, which
// replaces the file only once it is whole. A map the format cannot hold (a
// legacy file holds only square 2-D maps) is Malformed; open, write and close
// failures are CannotWrite, naming the file and the reason.
void SaveMapFile(const std::string& path, const TKohonenNetwork& map, MapFormat format,
                 const TOndKohFileInfo* info = nullptr,
                 int networkDigits = FileTools::kCanonicalMatrixDigits);

// The significant digits `format` keeps of a weight: 6 for legacy files (as
// the legacy writer writes them), `networkDigits` for network files.
int MapFormatDigits(MapFormat format, int networkDigits = FileTools::kCanonicalMatrixDigits);

// How many of `map`'s weights a text of `digits` significant digits (as
// "%.*g" writes it) reads back as another double: what a write at those
// digits changes. NaN weights count as kept.
std::int64_t WeightsLosingDigits(const TKohonenNetwork& map, int digits);

}  // namespace kohport

#endif
