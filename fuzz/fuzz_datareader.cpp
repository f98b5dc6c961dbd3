// libFuzzer harness for kohmap's data reader and its lint scanner.
//
// The first byte chooses the number of inputs (1 to 8) and the label column
// (0 to 3), the second whether columns are picked; the rest is the data
// text. Any text is read whole or refused with DataError or CommandError;
// every row read has exactly the inputs asked for, all finite. The same
// bytes given to lint as a legacy map file give findings or nothing, never
// anything else.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "kohmap/CommandSupport.h"
#include "kohmap/Commands.h"
#include "kohmap/DataReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int inputs = 1 + data[0] % 8;
  const int labelColumn = (data[0] / 8) % 4;
  std::vector<int> columns;
  if (data[1] & 1)
    for (int k = 0; k < inputs; ++k) columns.push_back(1 + (data[1] / 2 + k) % 12);
  const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);
  try {
    kohmap::DataSource source;
    source.columns = columns;
    source.labelColumn = labelColumn;
    kohmap::DataReader reader(source, inputs, text);
    kohmap::DataBlock block;
    while (reader.Next(block, 3)) {
      if (block.values.size() != static_cast<std::size_t>(block.rows) * inputs) std::abort();
      if (labelColumn > 0 && block.labels.size() != static_cast<std::size_t>(block.rows))
        std::abort();
      for (double v : block.values)
        if (!std::isfinite(v)) std::abort();
    }
  } catch (const kohmap::DataError&) {
  } catch (const kohmap::CommandError&) {
  }
  bool errors = false;
  const std::string findings = kohmap::LintText(std::string(text), errors);
  if (errors && findings.empty()) std::abort();
  return 0;
}
