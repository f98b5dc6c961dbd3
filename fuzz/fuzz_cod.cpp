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
#include "fuzz/FuzzCheck.h"

using kohport::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  kohport::CodContent content;
  try {
    content = kohport::ReadCod(text);
  } catch (const kohport::FormatError& e) {
    kohport::fuzz::CheckOneLine(e.what());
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
  kohport::fuzz::CheckSameBits(map.weights, again.weights);
  return 0;
}
