// LegacyScan: a line-by-line look at a legacy map file that goes on where
// the reader stops, for lint and info: the header words, the table rows with
// their line numbers and weight texts, and what looks wrong in them. It does
// not build a map; TOndKohonenFiler is the reader of record, and lint reports
// its refusal besides these findings.
#ifndef KOHPORT_LEGACY_LEGACYSCAN_H
#define KOHPORT_LEGACY_LEGACYSCAN_H

#include <string>
#include <string_view>
#include <vector>

namespace kohport {

// One lint finding: "LINE: severity: text".
struct Finding {
  long long line = 0;
  bool error = false;
  std::string text;
};

struct LegacyScan {
  bool complete = false;  // the header and the table heading were found
  int inputs = 0;
  int mapSize = 0;
  long long headingLine = 0;
  int maxDigits = 0;          // significant digits of the longest decimal weight text
  long long weightTexts = 0;  // decimal weight texts seen in rows the reader takes
  long long longTexts = 0;    // of which longer than 15 significant digits
  long long duplicateRows = 0;
  long long missingUnits = 0;
  std::vector<Finding> findings;  // in line order, errors and warnings
};

// Scans the whole text of a legacy map file.
LegacyScan ScanLegacyText(std::string_view text);

// The significant digits of a decimal number text ("-0.00120" has 2,
// "1234500" has 5, "0" has 1); 0 for texts that are not decimal numbers
// ("inf", "nan", hexadecimal).
int SignificantDigits(std::string_view text);

// The significant digits of the longest number text inside the weight
// matrices of a network description file (comments skipped).
int NetworkMatrixDigits(std::string_view text);

}  // namespace kohport

#endif
