#include "kohmap/CommandSupport.h"
#include "kohmap/Commands.h"

namespace kohmap {

void AddVerifyCommand(CLI::App& app) {
  auto* command = app.add_subcommand("verify", "verify (not built yet)");
  command->callback([] { throw CommandError("verify: not built yet"); });
}

}  // namespace kohmap
