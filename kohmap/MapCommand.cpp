#include "kohmap/CommandSupport.h"
#include "kohmap/Commands.h"

namespace kohmap {

void AddMapCommand(CLI::App& app) {
  auto* command = app.add_subcommand("map", "map (not built yet)");
  command->callback([] { throw CommandError("map: not built yet"); });
}

}  // namespace kohmap
