#include "kohmap/CommandSupport.h"
#include "kohmap/Commands.h"

namespace kohmap {

void AddQualityCommand(CLI::App& app) {
  auto* command = app.add_subcommand("quality", "quality (not built yet)");
  command->callback([] { throw CommandError("quality: not built yet"); });
}

}  // namespace kohmap
