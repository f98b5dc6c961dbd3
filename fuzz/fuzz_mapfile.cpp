// libFuzzer harness for the two readers that tell a map file's format from
// its bytes: the library's LoadMapBytes (a legacy map file or a network
// description file, read once from memory) and kohmap's ReadExchange (.cod,
// .npy or map CSV, a UTF-8 byte order mark skipped).
//
// Any input is read or refused with the reader's own exception, whose
// message is one line; a map that is read has as many weights as its units
// and inputs say.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FileHandler/MapFile.h"
#include "NeuralNets/MapBuilder.h"
#include "kohmap/Exchange.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    const kohport::MapFile file = kohport::LoadMapBytes(bytes, "fuzz");
    Check(file.map != nullptr);
    const int units = kohport::MapUnits(*file.map);
    const int inputs = kohport::MapInputs(*file.map);
    Check(units >= 0 && inputs >= 0);
    Check(units == 0 || inputs == 0 || kohport::MapWeightRows(*file.map) != nullptr);
  } catch (const kohport::MapFileError& e) {
    Check(std::strchr(e.what(), '\n') == nullptr);
  }
  try {
    const kohmap::Imported imported = kohmap::ReadExchange(bytes, "fuzz");
    Check(imported.map.weights.size() ==
          static_cast<std::size_t>(imported.map.Units()) * imported.map.inputs);
  } catch (const kohmap::FormatError& e) {
    Check(std::strchr(e.what(), '\n') == nullptr);
  }
  return 0;
}
