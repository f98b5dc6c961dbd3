// libFuzzer harness for the map CSV reader.
//
// Any input (a map CSV or an R kohonen codebook) is read or refused with
// FormatError; what is read writes and reads back to the same grid, bits
// and names.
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
  // Names come back, unless they are the placeholders w1, ..., wn or the
  // writer had to leave them out (a first name that reads as a coordinate).
  Check(again.names == map.names || again.names.empty());
  kohport::fuzz::CheckSameBits(map.weights, again.weights);
  return 0;
}
