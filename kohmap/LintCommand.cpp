#include "kohmap/CommandSupport.h"
#include "kohmap/Commands.h"

namespace kohmap {

void AddLintCommand(CLI::App& app) {
  auto* command = app.add_subcommand("lint", "lint (not built yet)");
  command->callback([] { throw CommandError("lint: not built yet"); });
}

}  // namespace kohmap
