#include "kohmap/CommandSupport.h"
#include "kohmap/Commands.h"

namespace kohmap {

void AddInfoCommand(CLI::App& app) {
  auto* command = app.add_subcommand("info", "info (not built yet)");
  command->callback([] { throw CommandError("info: not built yet"); });
}

}  // namespace kohmap
