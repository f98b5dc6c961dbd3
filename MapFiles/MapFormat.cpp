#include "MapFiles/MapFormat.h"

namespace kohport {

const char* MapFormatName(MapFormat format) noexcept {
  switch (format) {
    case MapFormat::Legacy:
      return "legacy";
    case MapFormat::Network:
      return "network";
    case MapFormat::Cod:
      return "cod";
    case MapFormat::Npy:
      return "npy";
    case MapFormat::Csv:
      return "csv";
  }
  return "";
}

std::optional<MapFormat> ParseMapFormat(std::string_view name) noexcept {
  for (const MapFormat format : kMapFormats)
    if (name == MapFormatName(format)) return format;
  return std::nullopt;
}

const char* MapFormatDescription(MapFormat format) noexcept {
  switch (format) {
    case MapFormat::Legacy:
      return "legacy map file";
    case MapFormat::Network:
      return "network description file";
    case MapFormat::Cod:
      return "SOM_PAK codebook (.cod)";
    case MapFormat::Npy:
      return "NumPy array (.npy)";
    case MapFormat::Csv:
      return "map CSV";
  }
  return "";
}

const char* MapFormatNames() noexcept {
  return "legacy, network, cod, npy or csv";
}

}  // namespace kohport
