// libFuzzer harness for the map CSV reader.
//
// Any input is read or refused with FormatError; what is read writes and
// reads back to the same grid and bits.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "MapFiles/CsvFormat.h"
#include "fuzz/FuzzCheck.h"

using kohport::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  kohport::MapArray map;
  try {
    map = kohport::ReadCsv(text);
  } catch (const kohport::FormatError& e) {
    kohport::fuzz::CheckOneLine(e.what());
    return 0;
  }
  Check(map.weights.size() == static_cast<std::size_t>(map.Units()) * map.inputs);
  const kohport::MapArray again = kohport::ReadCsv(kohport::WriteCsv(map));
  Check(again.sizes == map.sizes && again.inputs == map.inputs);
  kohport::fuzz::CheckSameBits(map.weights, again.weights);
  return 0;
}
