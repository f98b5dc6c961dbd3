/*
 * Maps each MapFormat to its short name and its description by indexing one table with the enum's
 * value, and turns a name back into a format by comparing it with each format's name, exactly and
 * case-sensitively.
 */
#include "MapFiles/MapFormat.h"

namespace kohport {

namespace {

struct FormatWords {
  const char* name;
  const char* description;
};

// In the order of the enum.
constexpr FormatWords kWords[] = {
    {"legacy", "legacy map file"},
    {"network", "network description file"},
    {"cod", "SOM_PAK codebook (.cod)"},
    {"npy", "NumPy array (.npy)"},
    {"csv", "map CSV"},
};
// Keeps the table as long as kMapFormats, so a format added without names fails to compile.
static_assert(sizeof kWords / sizeof kWords[0] == sizeof kMapFormats / sizeof kMapFormats[0]);

}  // namespace

const char* MapFormatName(MapFormat format) noexcept {
  return kWords[static_cast<int>(format)].name;
}

const char* MapFormatDescription(MapFormat format) noexcept {
  return kWords[static_cast<int>(format)].description;
}

std::optional<MapFormat> ParseMapFormat(std::string_view name) noexcept {
  for (const MapFormat format : kMapFormats)
    if (name == MapFormatName(format)) return format;
  return std::nullopt;
}

const char* MapFormatNames() noexcept {
  return "legacy, network, cod, npy or csv";
}

}  // namespace kohport
