// The formats a Kohonen map is stored in, and their names.
#ifndef KOHPORT_MAPFILES_MAPFORMAT_H
#define KOHPORT_MAPFILES_MAPFORMAT_H

#include <optional>
#include <string_view>

namespace kohport {

// The library's own two formats, the legacy map file and the network
// description file, and the exchange formats of other tools: SOM_PAK's
// codebook (.cod), NumPy's array file (.npy) and the map CSV.
enum class MapFormat { Legacy, Network, Cod, Npy, Csv };

// Every format, in the order of the enum.
inline constexpr MapFormat kMapFormats[] = {MapFormat::Legacy, MapFormat::Network, MapFormat::Cod,
                                            MapFormat::Npy, MapFormat::Csv};

// "legacy", "network", "cod", "npy" or "csv".
const char* MapFormatName(MapFormat format) noexcept;
// The format of one of those names; nothing for another name.
std::optional<MapFormat> ParseMapFormat(std::string_view name) noexcept;
// What a file of `format` is, for people: "legacy map file", "network
// description file", "SOM_PAK codebook (.cod)", "NumPy array (.npy)" or
// "map CSV".
const char* MapFormatDescription(MapFormat format) noexcept;
// "legacy, network, cod, npy or csv", for messages and help texts.
const char* MapFormatNames() noexcept;

// True for the exchange formats (Cod, Npy, Csv).
constexpr bool IsExchangeFormat(MapFormat format) noexcept {
  return format == MapFormat::Cod || format == MapFormat::Npy || format == MapFormat::Csv;
}

}  // namespace kohport

#endif
