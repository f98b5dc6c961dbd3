/*
 * Turns parsed legacy map images into Kohonen networks, and networks back into legacy text, with
 * the file handling around both. LoadKohonen reads the whole file, parses it with ParseKohonenText
 * and builds the map with BuildKohonen, and only then hands the map to the caller. SaveKohonen
 * opens the file first and gives WriteKohonen a sink that writes each text piece to it.
 * WriteKohonen checks the map's topology, shape and weight rows and its texts before any text is
 * produced. Every refusal goes through Refuse with the load or save location.
 */
#include "legacy/OndKohonenFiler.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <utility>

#include "NeuralNets/TConnectedConnections.h"
#include "common/Assert.h"
#include "common/TException.h"
#include "legacy/FileImage.h"
#include "legacy/LegacyFormat.h"

namespace kohport {

namespace {

using legacy::kLoadLocation;
using legacy::kSaveLocation;

// An absent text holds no line end. WriteKohonen refuses a present text that contains '\n'.
bool HoldsLineEnd(const std::optional<std::string>& text) {
  return text && text->find('\n') != std::string::npos;
}

// Lets unique_ptr close the FILE when SaveKohonen leaves through a refusal before its own fclose.
// SaveKohonen releases the pointer before closing, so the file is closed once and the close result
// can be checked.
struct TCloser {
  void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};

}  // namespace

std::unique_ptr<TKohonenNetwork> TOndKohonenFiler::BuildKohonen(
    const legacy::TOndKohonenImage& image) {
  const int n = image.numInputs;
  const int m = image.mapSize;
  // inside holds only when there are exactly n weights per row and every row's place lies in the m
  // x m grid. For example, 3 rows of 4 inputs need 12 weights.
  bool inside = image.weights.size() == image.places.size() * static_cast<std::size_t>(n);
  for (const legacy::TGridPlace& place : image.places) {
    inside &= place.x >= 0 && place.x < m && place.y >= 0 && place.y < m;
  }
  KOH_ASSERT(inside, "image rows inside the grid");
  const int sizes[2] = {m, m};
  auto map = std::make_unique<TKohonenNetwork>(n, 2, sizes);
  // Each row's weights go straight into the weight row of its unit in the
  // fully connected block from the inputs (layer 1) to the units (layer 2).
  auto* block = static_cast<TConnectedConnections*>(map->priv_conns_index[2][1].get());
  const double* weights = image.weights.data();
  for (const legacy::TGridPlace& place : image.places) {
    const int coords[2] = {place.x, place.y};
    // Rows are applied in file order, so a later row for the same (X, Y) overwrites the weights of
    // an earlier one.
    const int unit = map->CoordinatesToIndex(coords);
    std::copy(weights, weights + n, block->index_weights[static_cast<std::size_t>(unit)]);
    // weights moves n doubles per row, so row k reads weights[k*n] up to weights[k*n + n - 1].
    weights += n;
  }
  return map;
}

void TOndKohonenFiler::LoadKohonen(const char* path, std::unique_ptr<TKohonenNetwork>& map,
                                   std::unique_ptr<TOndKohFileInfo>& info) {
  KOH_ASSERT(path != nullptr);
  try {
    // Opening refuses before info is touched. info is set right after the open, so a later refusal
    // leaves a fresh record with null texts.
    legacy::TInputFile file(path, kLoadLocation);
    info = std::make_unique<TOndKohFileInfo>(path);
    legacy::TOndKohonenImage image;
    {
      // The inner scope frees the whole file text before BuildKohonen allocates the map.
      const std::string text = file.ReadAll();  // closes the file
      image = legacy::ParseKohonenText(text);
    }
    // The map is built into a local and moved into `map` last, so a throw while building leaves
    // `map` untouched.
    std::unique_ptr<TKohonenNetwork> built = BuildKohonen(image);
    info->title = std::move(image.title);
    info->description = std::move(image.description);
    map = std::move(built);
  } catch (const std::bad_alloc&) {
    Refuse("Not enough memory to read the map", kLoadLocation, kFileError);
  }
}

void TOndKohonenFiler::WriteKohonen(const TKohonenNetwork& map, const TOndKohFileInfo& info,
                                    const legacy::TTextSink& sink) {
  constexpr const char* kNotSquare = "Only 2D square maps can be saved by this handler";
  // The format has no word for the grid: it is always rectangular and planar.
  if (map.GetTopology() != Topology{}) {
    Refuse(std::string("Only rectangular planar maps can be saved by this handler, not a ") +
               TopologyName(map.GetTopology()) + " one",
           kSaveLocation, legacy::kBadNetworkType);
  }
  if (map.GetNumDimensions() != 2) Refuse(kNotSquare, kSaveLocation, legacy::kBadNetworkType);
  int sizes[2] = {0, 0};
  map.GetDimensions(sizes);
  const int m = sizes[0];
  // For example, a 5 x 4 map gives sizes {5, 4} and is refused, while a 0 x 0 map passes with m =
  // 0.
  if (sizes[1] != m || m < 0) Refuse(kNotSquare, kSaveLocation, legacy::kBadNetworkType);
  // The grid must be the map's units, and its weights must be there to read.
  KOH_ASSERT(map.numLayers == 3 && map.layers[1] && map.layers[2]);
  const int n = map.layers[1]->numNeurons;
  // The unit count is computed in long long, so m * m cannot overflow an int.
  const long long units = static_cast<long long>(m) * m;
  TBasicConnections* block = map.priv_conns_index[2][1].get();
  double* const* rows = block->GetWeightRows();
  // The units layer must hold exactly m * m neurons. The weight rows may be null only when there
  // are no inputs or no units, because then nothing is read from them.
  if (map.layers[2]->numNeurons != units || (n > 0 && units > 0 && !rows)) {
    Refuse(kNotSquare, kSaveLocation, legacy::kBadNetworkType);
  }
  if (HoldsLineEnd(info.title) || HoldsLineEnd(info.description)) {
    Refuse("Title or description holds a line end", kSaveLocation, kBadParameter);
  }
  legacy::TOndKohonenHeader header;
  header.numInputs = n;
  header.mapSize = m;
  header.title = info.title;
  header.description = info.description;
  // The lambda gives a unit's weight row, or null when the block has no rows; by the check above,
  // that happens only when n or the unit count is 0.
  legacy::WriteKohonenText(
      header, [rows](int unit) -> const double* { return rows ? rows[unit] : nullptr; }, sink);
}

void TOndKohonenFiler::SaveKohonen(const char* path, const TKohonenNetwork& map,
                                   const TOndKohFileInfo& info) {
  KOH_ASSERT(path != nullptr);
  // Mode "w" replaces an existing file. WriteKohonen's checks come after the open, so a refused
  // map leaves an empty file.
  std::unique_ptr<std::FILE, TCloser> file(std::fopen(path, "w"));
  if (!file) Refuse("Unable to open file", kSaveLocation, kFileError);
  bool failed = false;
  // A short fwrite sets failed but writing goes on, so the refusal comes once, at the end.
  WriteKohonen(map, info, [&](std::string_view piece) {
    failed |= std::fwrite(piece.data(), 1, piece.size(), file.get()) != piece.size();
  });
  // release hands the FILE to fclose so that TCloser does not close it a second time. A failing
  // close, such as a flush on a full disk, also counts as a write failure.
  failed |= std::fclose(file.release()) != 0;
  if (failed) Refuse("Unable to write file", kSaveLocation, kFileError);
}

}  // namespace kohport
