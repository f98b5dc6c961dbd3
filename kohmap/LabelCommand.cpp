#include "kohmap/CommandSupport.h"
#include "kohmap/Commands.h"

namespace kohmap {

void AddLabelCommand(CLI::App& app) {
  auto* command = app.add_subcommand("label", "label (not built yet)");
  command->callback([] { throw CommandError("label: not built yet"); });
}

}  // namespace kohmap
