// libFuzzer harness for the reader that tells a map file's format from its
// bytes, LoadMapBytes (a legacy map file, a network description file, a
// .cod, .npy or map CSV file, read once from memory), and for each exchange
// reader on the same bytes whatever they look like (ReadExchange, a UTF-8
// byte order mark skipped).
//
// Any input is read or refused with the reader's own exception, whose
// message is one line; a map that is read has as many weights as its units
// and inputs say, and as many names as inputs when it has names.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "MapFiles/Exchange.h"
#include "MapFiles/MapFile.h"
#include "NeuralNets/MapBuilder.h"
#include "fuzz/FuzzCheck.h"

using kohport::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    const kohport::MapFile file = kohport::LoadMapBytes(bytes, "fuzz");
    Check(file.map != nullptr);
    const int units = kohport::MapUnits(*file.map);
    const int inputs = kohport::MapInputs(*file.map);
    Check(units >= 0 && inputs >= 0);
    Check(units == 0 || inputs == 0 || kohport::MapWeightRows(*file.map) != nullptr);
    // Names read are one per input, and a network file's names comment
    // written for them reads back as the same names.
    Check(file.names.empty() || file.names.size() == static_cast<std::size_t>(inputs));
    if (!file.names.empty() && file.format == kohport::MapFormat::Network)
      Check(kohport::NamesFromComment(kohport::NamesComment(file.names), inputs) == file.names);
  } catch (const kohport::MapFileError& e) {
    kohport::fuzz::CheckOneLine(e.what());
  }
  for (const kohport::MapFormat format :
       {kohport::MapFormat::Cod, kohport::MapFormat::Npy, kohport::MapFormat::Csv}) {
    try {
      const kohport::ExchangeContent content = kohport::ReadExchange(bytes, format);
      Check(content.map.weights.size() ==
            static_cast<std::size_t>(content.map.Units()) * content.map.inputs);
      Check(content.map.names.empty() ||
            content.map.names.size() == static_cast<std::size_t>(content.map.inputs));
    } catch (const kohport::FormatError& e) {
      kohport::fuzz::CheckOneLine(e.what());
    }
  }
  return 0;
}
