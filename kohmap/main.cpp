// kohmap: looks at trained Kohonen maps, measures them against data, and
// verifies and lints conversions of legacy map files. Builds the command
// line, registers the commands (kohmap/Commands.h) and turns every failure
// into one line "kohmap: <message>" on standard error and exit status 1.
#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "FileHandler/OutputFile.h"
#include "FileHandler/ParseTools.h"
#include "common/TException.h"
#include "kohmap/CommandSupport.h"
#include "kohmap/Commands.h"
#include "kohmap/DataReader.h"

namespace {

// One line on standard error: paths and other text from the command line or
// from files have their control characters escaped, so a message never
// spans lines or reaches the terminal as a control sequence.
int Report(const std::string& message) {
  std::fputs(("kohmap: " + kohport::PrintablePath(message) + "\n").c_str(), stderr);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A reader of our output that has gone (a closed pipe), or a write past the
  // file size limit, must fail its write and be reported, not end the process
  // by signal.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);

  CLI::App app{
      "kohmap: look at a Kohonen map, measure it against data, verify and lint conversions.\n"
      "Maps are read in either format, legacy map file or network description file,\n"
      "recognised from their content.",
      "kohmap"};
  app.set_version_flag("--version", std::string("kohmap ") + KOHPORT_VERSION,
                       "Print the version (that of the kohport package) and exit");
  app.require_subcommand(1);
  app.fallthrough(false);
  kohmap::AddInfoCommand(app);
  kohmap::AddMapCommand(app);
  kohmap::AddQualityCommand(app);
  kohmap::AddLabelCommand(app);
  kohmap::AddVerifyCommand(app);
  kohmap::AddLintCommand(app);
  kohmap::AddExportCommand(app);
  kohmap::AddImportCommand(app);
  kohmap::AddDrawCommand(app);
  kohmap::AddTrainCommand(app);
  kohmap::AddReportCommand(app);

  if (argc > 1 && argv[1][0] != '-') {
    bool known = false;
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; }))
      known = known || command->get_name() == argv[1];
    if (!known)
      return Report(std::string("unknown command '") + argv[1] + "' (kohmap --help for usage)");
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return Report(std::string(e.what()) + " (kohmap --help for usage)");
  } catch (const kohmap::ExitStatus& e) {
    return e.status;
  } catch (const kohport::TException& e) {
    return Report(e.Message());
  } catch (const kohport::FileTools::Error& e) {
    return Report(e.Detail());
  } catch (const std::bad_alloc&) {
    return Report("out of memory");
  } catch (const std::exception& e) {
    return Report(e.what());
  }
  return 0;
}
