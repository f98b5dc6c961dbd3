// libFuzzer harness for the NumPy .npy reader.
//
// Any input is read or refused with FormatError. What is read is a complete
// map no larger than the file backs, and writing it as .npy and reading it
// back gives the same shape and the same bits.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "MapFiles/NpyFormat.h"
#include "fuzz/FuzzCheck.h"

using kohport::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  kohport::MapArray map;
  try {
    map = kohport::ReadNpy(bytes);
  } catch (const kohport::FormatError& e) {
    kohport::fuzz::CheckOneLine(e.what());
    return 0;
  }
  Check(!map.sizes.empty() && map.inputs >= 1);
  Check(map.weights.size() == static_cast<std::size_t>(map.Units()) * map.inputs);
  Check(map.weights.size() * 4 <= size);
  const kohport::MapArray again = kohport::ReadNpy(kohport::WriteNpy(map));
  Check(again.sizes == map.sizes && again.inputs == map.inputs &&
        std::memcmp(again.weights.data(), map.weights.data(),
                    map.weights.size() * sizeof(double)) == 0);
  return 0;
}
