#include "FileHandler/MapFile.h"

#include <cstdint>
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "FileHandler/ParseTools.h"
#include "common/TException.h"
#include "legacy/OndKohonenFiler.h"

namespace kohport {

namespace {

// The network reader's separators: bytes outside "!".."~", and the comma.
bool IsSeparator(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u < '!' || u > '~' || c == ',';
}

// Tells the format from the file's first bytes, fed in pieces: the first
// byte that is neither white space nor inside a /* comment */ decides.
class FormatScanner {
 public:
  // The format once the bytes seen show it; nullopt while only white space
  // and comments (possibly unclosed) have been seen.
  std::optional<MapFormat> Feed(std::string_view bytes) {
    for (const char c : bytes) {
      const char prev = last;
      last = c;
      if (depth > 0) {
        // As the network reader skips comments: after an inner comment
        // closes, its "*" counts again, so "*/" + "/" closes the outer one.
        if (prev == '*' && c == '/') {
          --depth;
          last = depth > 0 ? '*' : 0;
        } else if (prev == '/' && c == '*') {
          ++depth;
          last = ' ';
        }
        continue;
      }
      if (prev == '/') {
        if (c == '*') {
          depth = 1;
          last = 0;
          continue;
        }
        return MapFormat::Legacy;
      }
      if (IsSeparator(c) || c == '/') continue;
      return c == '[' ? MapFormat::Network : MapFormat::Legacy;
    }
    return std::nullopt;
  }

 private:
  std::uint64_t depth = 0;
  char last = 0;  // the byte before, 0 when it was used up by a comment mark
};

struct FileCloser {
  void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};

// Reads as much of the file's beginning as it takes to tell its format.
MapFormat SniffFormat(const std::string& path) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) throw MapFileError(MapFileError::Kind::CannotOpen, "Unable to open file");
  FormatScanner scanner;
  char buf[16384];
  for (;;) {
    const std::size_t got = std::fread(buf, 1, sizeof buf, file.get());
    if (got == 0) {
      if (std::ferror(file.get()))
        throw MapFileError(MapFileError::Kind::CannotOpen, "Unable to read file");
      return MapFormat::Legacy;  // only white space and comments: the legacy reader refuses it
    }
    if (const auto format = scanner.Feed(std::string_view(buf, got))) return *format;
  }
}

MapFileError::Kind KindOfLegacyLoad(const std::string& message) {
  if (message == "Unable to open file" || message == "Unable to read file")
    return MapFileError::Kind::CannotOpen;
  if (message == "Not enough memory to read the map") return MapFileError::Kind::OutOfMemory;
  return MapFileError::Kind::Malformed;
}

MapFileError::Kind KindOfNetworkLoad(const std::string& message) {
  if (message == "Error on File Open") return MapFileError::Kind::CannotOpen;
  if (message == "Out of memory") return MapFileError::Kind::OutOfMemory;
  return MapFileError::Kind::Malformed;
}

[[noreturn]] void Malformed(const std::string& message) {
  throw MapFileError(MapFileError::Kind::Malformed, message);
}

// A network file's Kohonen map must have the grid that every map tool relies
// on; the network reader alone accepts any sizes.
void CheckGrid(const TKohonenNetwork& map) {
  const int units = MapUnits(map);
  if (map.n_dimensions < 1) Malformed("The map has no grid dimensions");
  std::int64_t product = 1;
  for (int k = 0; k < map.n_dimensions; ++k) {
    const int size = map.dimensions[static_cast<std::size_t>(k)];
    if (size < 0) Malformed("The map's grid size " + std::to_string(k) + " is below 0");
    product *= size;
    if (product > units) break;
  }
  if (product != units) {
    std::string sizes;
    for (int k = 0; k < map.n_dimensions; ++k)
      sizes += (k ? " x " : "") + std::to_string(map.dimensions[static_cast<std::size_t>(k)]);
    Malformed("The map's grid " + sizes + " does not hold its " + std::to_string(units) + " units");
  }
  if (units > 0 && MapInputs(map) > 0 && MapWeightRows(map) == nullptr)
    Malformed("The map has no weights from its inputs to its units");
}

MapFile LoadLegacy(const std::string& path) {
  MapFile result;
  result.format = MapFormat::Legacy;
  try {
    TOndKohonenFiler::LoadKohonen(path.c_str(), result.map, result.info);
  } catch (const TException& e) {
    throw MapFileError(KindOfLegacyLoad(e.Message()), e.Message());
  } catch (const std::bad_alloc&) {
    throw MapFileError(MapFileError::Kind::OutOfMemory, "Not enough memory to read the map");
  }
  return result;
}

MapFile LoadNetworkFile(const std::string& path, const ReaderLimits& limits) {
  std::unique_ptr<TBasicNetwork> network;
  try {
    FileTools tools;
    network = tools.LoadNetwork(path.c_str(), nullptr, limits);
  } catch (const FileTools::Error& e) {
    throw MapFileError(KindOfNetworkLoad(e.message), e.message);
  } catch (const std::bad_alloc&) {
    throw MapFileError(MapFileError::Kind::OutOfMemory, "Out of memory");
  }
  auto* map = dynamic_cast<TKohonenNetwork*>(network.get());
  if (map == nullptr)
    Malformed(std::string("The network is not a Kohonen map (NetworkType = ") +
              network->GetNetworkType() + ")");
  CheckGrid(*map);
  MapFile result;
  result.format = MapFormat::Network;
  network.release();
  result.map.reset(map);
  return result;
}

}  // namespace

const char* MapFormatName(MapFormat format) noexcept {
  return format == MapFormat::Network ? "network" : "legacy";
}

MapFileError::MapFileError(Kind kind, const std::string& message)
    : std::runtime_error(message), kind_(kind) {}

MapFormat DetectMapFormat(std::string_view head) {
  return FormatScanner().Feed(head).value_or(MapFormat::Legacy);
}

MapFile LoadMapFile(const std::string& path, const ReaderLimits& limits) {
  return SniffFormat(path) == MapFormat::Network ? LoadNetworkFile(path, limits) : LoadLegacy(path);
}

void SaveMapFile(const std::string& path, const TKohonenNetwork& map, MapFormat format,
                 const TOndKohFileInfo* info) {
  if (format == MapFormat::Legacy) {
    try {
      if (info != nullptr) {
        TOndKohonenFiler::SaveKohonen(path.c_str(), map, *info);
      } else {
        const TOndKohFileInfo none(path.c_str());
        TOndKohonenFiler::SaveKohonen(path.c_str(), map, none);
      }
    } catch (const TException& e) {
      const bool fileError = e.category && *e.category == "File Error";
      throw MapFileError(
          fileError ? MapFileError::Kind::CannotWrite : MapFileError::Kind::Malformed, e.Message());
    } catch (const std::bad_alloc&) {
      throw MapFileError(MapFileError::Kind::OutOfMemory, "Out of memory writing file " + path);
    }
    return;
  }
  try {
    FileTools tools;
    // The writer only reads the network; its interface predates const.
    tools.SaveNetwork(path.c_str(), const_cast<TKohonenNetwork*>(&map), nullptr);
  } catch (const FileTools::Error& e) {
    MapFileError::Kind kind = MapFileError::Kind::CannotWrite;
    if (e.message.rfind("Out of memory", 0) == 0) kind = MapFileError::Kind::OutOfMemory;
    if (e.message == "Illegal number of bias nodes") kind = MapFileError::Kind::Malformed;
    throw MapFileError(kind, e.Detail());
  }
}

const double* const* MapWeightRows(const TKohonenNetwork& map) {
  if (MapUnits(map) == 0) return nullptr;
  return map.priv_conns_index[2][1]->GetWeightRows();
}

int MapInputs(const TKohonenNetwork& map) {
  return map.layers[1]->numNeurons;
}

int MapUnits(const TKohonenNetwork& map) {
  return map.layers[2]->numNeurons;
}

}  // namespace kohport
