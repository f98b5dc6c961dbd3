// libFuzzer harness for the SOM_PAK codebook (.cod) reader.
//
// Any input is read or refused with FormatError. What is read is a complete
// 2-D planar map of the header's shape that builds a network, and writing
// it and reading it back gives the same grid, the same shape and the same
// weights bit for bit.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "MapFiles/CodFormat.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  kohport::CodContent content;
  try {
    content = kohport::ReadCod(text);
  } catch (const kohport::FormatError& e) {
    Check(std::strchr(e.what(), '\n') == nullptr);
    return 0;
  }
  const kohport::MapArray& map = content.map;
  Check(map.sizes.size() == 2 && map.inputs >= 1);
  Check(map.weights.size() == static_cast<std::size_t>(map.Units()) * map.inputs);
  Check(map.weights.size() <= size);
  Check(!map.topology.toroidal);
  const kohport::MapArray back = kohport::FromNetwork(*kohport::ToNetwork(map));
  Check(back.topology == map.topology);
  const kohport::MapArray again = kohport::ReadCod(kohport::WriteCod(back)).map;
  Check(again.sizes == map.sizes && again.inputs == map.inputs);
  Check(again.topology == map.topology);
  for (std::size_t k = 0; k < map.weights.size(); ++k) {
    const double a = map.weights[k], b = again.weights[k];
    Check((a != a && b != b) || std::memcmp(&a, &b, sizeof a) == 0);
  }
  return 0;
}
