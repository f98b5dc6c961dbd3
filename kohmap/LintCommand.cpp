// kohmap lint OLD: line-numbered findings on a legacy map file.
#include <algorithm>
#include <memory>
#include <string>

#include "FileHandler/MapFile.h"
#include "common/TException.h"
#include "kohmap/CommandSupport.h"
#include "kohmap/Commands.h"
#include "kohmap/LegacyScan.h"
#include "legacy/KohonenText.h"

namespace kohmap {

namespace {

// The reader's refusal "line N: what" as a finding.
Finding ReaderFinding(const std::string& message) {
  Finding f;
  f.error = true;
  f.text = message;
  if (message.rfind("line ", 0) == 0) {
    const std::size_t colon = message.find(": ");
    if (colon != std::string::npos) {
      try {
        f.line = std::stoll(message.substr(5, colon - 5));
        f.text = message.substr(colon + 2);
      } catch (const std::exception&) {
        f.line = 0;
      }
    }
  }
  return f;
}

}  // namespace

std::string LintText(const std::string& text, bool& errors) {
  std::vector<Finding> findings;
  bool refused = false;
  Finding refusal;
  try {
    kohport::legacy::ParseKohonenText(text);
  } catch (const kohport::TException& e) {
    refused = true;
    refusal = ReaderFinding(e.Message());
  }
  LegacyScan scan = ScanLegacyText(text);
  for (Finding& f : scan.findings) {
    // The reader says it better for the line it refuses.
    if (refused && f.error && f.line == refusal.line) continue;
    findings.push_back(std::move(f));
  }
  if (refused) findings.push_back(refusal);
  std::stable_sort(findings.begin(), findings.end(),
                   [](const Finding& a, const Finding& b) { return a.line < b.line; });
  errors = false;
  std::string out;
  for (const Finding& f : findings) {
    errors = errors || f.error;
    out += std::to_string(f.line) + (f.error ? ": error: " : ": warning: ") + f.text + '\n';
  }
  return out;
}

void AddLintCommand(CLI::App& app) {
  auto path = std::make_shared<std::string>();
  auto* command = app.add_subcommand(
      "lint",
      "List what is wrong or doubtful in a legacy map file, one finding a line as "
      "'LINE: severity: text'; status 1 when there is an error");
  command->add_option("OLD", *path, "Legacy map file")->required();
  command->callback([path] {
    const std::string text = ReadWholeFile(*path);
    if (kohport::DetectMapFormat(text) == kohport::MapFormat::Network)
      throw CommandError(*path + ": a network description file; lint reads legacy map files");
    bool errors = false;
    WriteStdout(LintText(text, errors));
    if (errors) throw ExitStatus{1};
  });
}

}  // namespace kohmap
