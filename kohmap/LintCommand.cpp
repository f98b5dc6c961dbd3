// kohmap lint OLD: line-numbered findings on a legacy map file.
#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MapFiles/MapFile.h"
#include "common/Numbers.h"
#include "common/TException.h"
#include "kohmap/CommandSupport.h"
#include "kohmap/Commands.h"
#include "legacy/KohonenText.h"
#include "legacy/LegacyScan.h"

namespace kohmap {

namespace {

// The reader's refusal "line N: what" as a finding.
kohport::Finding ReaderFinding(const std::string& message) {
  // When the message does not start with "line N: ", the whole message is kept as the text and
  // `line` is left unset.
  kohport::Finding f;
  f.error = true;
  f.text = message;
  if (message.rfind("line ", 0) == 0) {
    const std::size_t colon = message.find(": ");
    if (colon != std::string::npos) {
      long line = 0;
      // Starts right after the five characters of "line ", and the scan stops at the colon. If the
      // number does not scan, the prefix stays in the text.
      const char* first = message.data() + 5;
      if (kohport::ScanIntegerText(first, message.data() + colon, kohport::kScanfSyntax, line)
              .status == kohport::ScanStatus::kOk) {
        f.line = line;
        f.text = message.substr(colon + 2);
      }
    }
  }
  return f;
}

// What makes findings one kind: their text with every number and every
// quoted word replaced by '#'.
std::string KindOf(const kohport::Finding& f) {
  // Severity is part of the kind, so an error and a warning with the same words are counted apart.
  std::string kind = f.error ? "e" : "w";
  bool inQuote = false;
  for (std::size_t k = 0; k < f.text.size(); ++k) {
    const char c = f.text[k];
    // A quote opens or closes a quoted word. Only the opening quote adds '#', and the word's
    // characters are skipped.
    if (c == '\'') {
      inQuote = !inQuote;
      if (inQuote) kind += '#';
    } else if (inQuote) {
      continue;
    } else if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
      // A run of digits becomes one '#', so "unit 12 row 7" and "unit 3 row 40" are the same kind,
      // "unit # row #". "1.5" gives "#.#".
      if (kind.back() != '#') kind += '#';
    } else {
      kind += c;
    }
  }
  return kind;
}

}  // namespace

std::string LintText(const std::string& text, bool& errors, bool all) {
  std::vector<kohport::Finding> findings;
  bool refused = false;
  kohport::Finding refusal;
  try {
    // Only the thrown refusal matters here; a successful parse's result is not used.
    kohport::legacy::ParseKohonenText(text);
  } catch (const kohport::TException& e) {
    refused = true;
    refusal = ReaderFinding(e.Message());
  }
  kohport::LegacyScan scan = kohport::ScanLegacyText(text);
  for (kohport::Finding& f : scan.findings) {
    // The reader says it better for the line it refuses.
    if (refused && f.error && f.line == refusal.line) continue;
    findings.push_back(std::move(f));
  }
  if (refused) findings.push_back(refusal);
  // A stable sort keeps the scan's order within a line, and the refusal, pushed last, follows the
  // surviving findings of its line.
  std::stable_sort(
      findings.begin(), findings.end(),
      [](const kohport::Finding& a, const kohport::Finding& b) { return a.line < b.line; });
  errors = false;
  struct Kind {
    long long count = 0;
    // Points into `findings`, which is not changed after sorting, so the pointer stays valid while
    // the summaries are built.
    const kohport::Finding* first = nullptr;
    long long lastLine = 0;
  };
  std::map<std::string, Kind> kinds;
  std::vector<std::string> order;  // kinds in the order they first appear
  std::string out;
  for (const kohport::Finding& f : findings) {
    errors = errors || f.error;
    const std::string key = KindOf(f);
    Kind& kind = kinds[key];
    if (kind.count++ == 0) {
      kind.first = &f;
      order.push_back(key);
    }
    kind.lastLine = f.line;
    // Findings of each kind beyond the limit are only counted here. Example with a limit of 3: a
    // kind found 5 times lists the first 3 here and gets one summary line below.
    if (all || kind.count <= kLintShownPerKind)
      out += std::to_string(f.line) + (f.error ? ": error: " : ": warning: ") + f.text + '\n';
  }
  // Summaries come after all listed findings, one per kind over the limit, in the order the kinds
  // first appeared.
  for (const std::string& key : order) {
    const Kind& kind = kinds[key];
    if (all || kind.count <= kLintShownPerKind) continue;
    const kohport::Finding& f = *kind.first;
    out += std::to_string(f.line) + (f.error ? ": error: " : ": warning: ") +
           std::to_string(kind.count) + " lines in all, " + std::to_string(f.line) + " to " +
           std::to_string(kind.lastLine) + ", have this finding (the first " +
           std::to_string(kLintShownPerKind) +
           " are shown above; --all lists every one): " + f.text + '\n';
  }
  return out;
}

void AddLintCommand(CLI::App& app) {
  auto path = std::make_shared<std::string>();
  auto all = std::make_shared<bool>(false);
  auto* command = app.add_subcommand(
      "lint",
      "List what is wrong or doubtful in a legacy map file, one finding a line as "
      "'LINE: severity: text'; status 1 when there is an error");
  command->add_option("OLD", *path, "Legacy map file")->required();
  command->add_flag("--all", *all,
                    "List every finding; by default a kind of finding seen more than 3 times is "
                    "listed 3 times and then counted in one summary line");
  command->callback([path, all] {
    const std::string text = ReadWholeFile(*path);
    // Network description files are refused outright, since the legacy reader and scan do not read
    // them.
    if (kohport::DetectMapFormat(text) == kohport::MapFormat::Network)
      throw CommandError(*path + ": a network description file; lint reads legacy map files");
    bool errors = false;
    WriteStdout(LintText(text, errors, *all));
    // The findings are already written before the status 1 is raised, so errors still print their
    // list.
    if (errors) throw ExitStatus{1};
  });
}

}  // namespace kohmap
