/*
 * Checks the text of a legacy map file line by line without refusing it. It gathers, as findings,
 * what the reader would skip, keep silently or reject, each finding holding a line number, an
 * error flag and a message, and it records the header counts and weight statistics. ScanLegacyText
 * reads the header up to a valid MAPSIZE:, finds the table heading from the next line on, checks
 * each non-blank line after it as a row, and ends with the findings sorted by line.
 * SignificantDigits also serves NetworkMatrixDigits, which measures weights in the network format.
 */
#include "legacy/LegacyScan.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <utility>

#include "legacy/LegacyFormat.h"
#include "legacy/StreamNumbers.h"

namespace kohport {

namespace {

using legacy::TScan;

bool IsSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Runs of classic-locale white space separate words. An empty or blank line gives no words, and a
// carriage return left at the end of a line is dropped as space.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsSpace(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !IsSpace(line[i])) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Levenshtein distance kept in two rows of b.size() + 1 entries. For example, "INPUT:" against
// "INPUTS:" gives 1.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j)
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] != b[j - 1])});
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

// The tag a header word seems meant to be, or null: a word that ends with a
// colon, is not a tag, and is a tag but for case or at most two letters.
const char* MisspeltTag(std::string_view word) {
  if (word.size() < 3 || word.back() != ':') return nullptr;
  static const char* const tags[] = {legacy::kTitleTag, legacy::kDescriptionTag, legacy::kInputsTag,
                                     legacy::kMapSizeTag};
  const std::string upper = Upper(word);
  for (const char* tag : tags) {
    if (word == tag) return nullptr;
    // Tags longer than six characters allow two edits and "TITLE:" allows one. For example,
    // "MAPSIZ:" is one edit from "MAPSIZE:" and "inputs:" is zero edits after upper-casing, so
    // both are returned.
    const std::size_t limit = std::string_view(tag).size() > 6 ? 2 : 1;
    if (EditDistance(upper, tag) <= limit) return tag;
  }
  return nullptr;
}

// The whole word must scan as an integer. "12x" fails because p stops before end.
bool Integer(std::string_view word, int& value) {
  const char* p = word.data();
  const char* end = p + word.size();
  return legacy::ScanInteger(p, end, value) == TScan::kOk && p == end;
}

std::string Quote(std::string_view s) {
  return "'" + std::string(s.substr(0, 40)) + (s.size() > 40 ? "...'" : "'");
}

// The text split in lines, with their numbers from 1.
struct Lines {
  explicit Lines(std::string_view text) {
    std::size_t start = 0;
    // Using <= rather than < means empty text gives one empty line, and text ending in a newline
    // gives a last empty line, so the index plus one is always the line number.
    while (start <= text.size()) {
      std::size_t nl = text.find('\n', start);
      if (nl == std::string_view::npos) nl = text.size();
      lines.push_back(text.substr(start, nl - start));
      start = nl + 1;
    }
  }
  std::vector<std::string_view> lines;
};

}  // namespace

// Counts digits before any exponent, ignoring the sign and the point, and leaves out leading and
// trailing zeros. For example, "-0.001230" gives the digits "0001230", so 3. All zeros count as 1,
// and any other character, or no digits at all, gives 0.
int SignificantDigits(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  std::string digits;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == 'e' || c == 'E') break;
    if (c == '.') continue;
    if (c < '0' || c > '9') return 0;
    digits += c;
  }
  if (digits.empty()) return 0;
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return 1;
  const std::size_t last = digits.find_last_not_of('0');
  return static_cast<int>(last - first + 1);
}

// Returns the most significant digits of any token between a tag starting "[MATRIX" and one
// starting "[~MATRIX" (case ignored). Tokens end at white space, a comma, "[" or a comment
// opening.
int NetworkMatrixDigits(std::string_view text) {
  int best = 0;
  bool inMatrix = false;
  std::size_t depth = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    // An opening is checked before depth, so nested comments raise depth and need as many
    // closings.
    if (text.compare(i, 2, "/*") == 0) {
      ++depth;
      i += 2;
      continue;
    }
    if (depth > 0) {
      if (text.compare(i, 2, "*/") == 0) {
        --depth;
        i += 2;
      } else {
        ++i;
      }
      continue;
    }
    if (text[i] == '[') {
      const std::size_t close = text.find(']', i);
      const std::string tag =
          Upper(text.substr(i, close == std::string_view::npos ? 0 : close - i));
      if (tag.rfind("[MATRIX", 0) == 0) inMatrix = true;
      if (tag.rfind("[~MATRIX", 0) == 0) inMatrix = false;
      // A "[" with no "]" after it gives an empty tag and ends the scan.
      i = close == std::string_view::npos ? text.size() : close + 1;
      continue;
    }
    const std::size_t start = i;
    while (i < text.size() && !IsSpace(text[i]) && text[i] != ',' && text[i] != '[' &&
           text.compare(i, 2, "/*") != 0)
      ++i;
    // A lone separator such as a blank or a comma is stepped over.
    if (i == start) {
      ++i;
      continue;
    }
    if (inMatrix) best = std::max(best, SignificantDigits(text.substr(start, i - start)));
  }
  return best;
}

LegacyScan ScanLegacyText(std::string_view text) {
  LegacyScan scan;
  const Lines all(text);
  const auto& lines = all.lines;
  auto add = [&](long long line, bool error, std::string what) {
    scan.findings.push_back({line, error, std::move(what)});
  };

  // The header: words up to MAPSIZE:; TITLE: and DESCRIPTION: take their line.
  std::size_t li = 0;
  bool haveInputs = false, haveSize = false;
  for (; li < lines.size() && !haveSize; ++li) {
    const auto words = Words(lines[li]);
    for (std::size_t w = 0; w < words.size(); ++w) {
      const std::string_view word = words[w];
      // These tags take the rest of their line, so no later word on that line is checked.
      if (word == legacy::kTitleTag || word == legacy::kDescriptionTag) break;
      if (word == legacy::kInputsTag || word == legacy::kMapSizeTag) {
        int value = 0;
        // A tag without a non-negative integer after it sets nothing, but the word after it is
        // still skipped.
        if (w + 1 < words.size() && Integer(words[w + 1], value) && value >= 0) {
          if (word == legacy::kInputsTag) {
            scan.inputs = value;
            haveInputs = true;
          } else {
            scan.mapSize = value;
            haveSize = true;
            // After this break the outer loop's increment leaves li on the line after MAPSIZE:.
            break;
          }
        }
        ++w;
        continue;
      }
      if (const char* tag = MisspeltTag(word))
        add(static_cast<long long>(li) + 1, false,
            "header word " + Quote(word) + " looks like a misspelt " + tag +
                " tag; the reader skips it");
    }
  }
  // Without both counts the scan returns before complete is set.
  if (!haveInputs || !haveSize) return scan;

  // The table heading: the rest of the MAPSIZE: line cannot hold it in a
  // well-formed file; find the first capital X from the next line on.
  std::size_t heading = li;
  while (heading < lines.size() && lines[heading].find('X') == std::string_view::npos) ++heading;
  if (heading >= lines.size()) return scan;
  scan.headingLine = static_cast<long long>(heading) + 1;
  scan.complete = true;

  const int m = scan.mapSize;
  const int n = scan.inputs;
  // long long keeps m * m from overflowing int, even at the largest m.
  const long long expectedRows = static_cast<long long>(m) * m;
  std::map<std::pair<int, int>, long long> seen;  // unit -> line of its last row
  long long rows = 0;
  long long firstMarkLine = 0;
  bool stopped = false;  // a row the scan cannot read: the reader refuses it
  bool firstHasMark = false;
  for (std::size_t i = heading + 1; i < lines.size(); ++i) {
    const long long line = static_cast<long long>(i) + 1;
    auto words = Words(lines[i]);
    if (words.empty()) continue;
    ++rows;
    // Only the first surplus row is reported, and the scan stops there.
    if (rows > expectedRows) {
      add(line, false,
          "row after the " + std::to_string(expectedRows) +
              " rows that MAPSIZE: asks for; the reader ignores it");
      break;
    }
    int x = 0, y = 0;
    // A row whose first two words are not integers ends the scan with no finding of its own, and
    // it also blocks the missing-unit check.
    if (words.size() < 2 || !Integer(words[0], x) || !Integer(words[1], y)) {
      stopped = true;
      break;
    }
    // Only an exact last word "." counts as the mark. Each row is compared with the first row, so
    // a mix of marked and unmarked rows is reported on every row that differs from it.
    const bool hasMark = words.back() == legacy::kEndMark;
    if (hasMark) words.pop_back();
    const int weights = static_cast<int>(words.size()) - 2;
    if (rows == 1) {
      firstMarkLine = line;
      firstHasMark = hasMark;
    } else if (hasMark != firstHasMark) {
      add(line, false,
          std::string(hasMark ? "row ends with the end mark '.'" : "row without the end mark '.'") +
              ", unlike the row on line " + std::to_string(firstMarkLine));
    }
    if (x < 0 || x >= m || y < 0 || y >= m) {
      // The only finding flagged as an error.
      add(line, true,
          "unit (" + std::to_string(x) + ", " + std::to_string(y) + ") outside the " +
              std::to_string(m) + " x " + std::to_string(m) + " grid");
    } else {
      const auto it = seen.find({x, y});
      if (it != seen.end()) {
        ++scan.duplicateRows;
        add(line, false,
            "unit (" + std::to_string(x) + ", " + std::to_string(y) + ") again, after line " +
                std::to_string(it->second) + "; the last row counts");
        // The stored line moves on, so a third repeat names the second repeat.
        it->second = line;
      } else {
        seen[{x, y}] = line;
      }
    }
    if (weights != n)
      add(line, false,
          "row has " + std::to_string(weights) + " weights, INPUTS: " + std::to_string(n) +
              " would need " + std::to_string(n));
    int longInRow = 0;
    int mostDigits = 0;
    for (int k = 0; k < weights; ++k) {
      const std::string_view w = words[static_cast<std::size_t>(k) + 2];
      const char* p = w.data();
      double value = 0.0;
      // The not-finite check applies only to text that scans as a number. Text such as "inf" has
      // no digits and is not counted in weightTexts.
      const TScan s = legacy::ScanReal(p, w.data() + w.size(), value);
      if (s == TScan::kOk && !std::isfinite(value))
        add(line, false, "weight " + std::to_string(k + 1) + " is not finite: " + Quote(w));
      const int digits = SignificantDigits(w);
      if (digits > 0) {
        ++scan.weightTexts;
        scan.maxDigits = std::max(scan.maxDigits, digits);
      }
      // For example, "0.1234567890123456" has 16 significant digits and is counted here.
      if (digits > 15) {
        ++scan.longTexts;
        ++longInRow;
        mostDigits = std::max(mostDigits, digits);
      }
    }
    if (longInRow > 0)
      add(line, false,
          std::to_string(longInRow) + (longInRow == 1 ? " weight has" : " weights have") +
              " more than 15 significant digits (up to " + std::to_string(mostDigits) +
              "); the network format keeps 15");
  }
  // Only a table of all m x m rows can leave a unit out (through a duplicate);
  // a shorter one is refused by the reader, and listing its units would cost
  // what the header declares rather than what the file holds.
  if (!stopped && rows >= expectedRows && static_cast<long long>(seen.size()) < expectedRows) {
    for (int x = 0; x < m; ++x)
      for (int y = 0; y < m; ++y)
        if (seen.find({x, y}) == seen.end()) {
          ++scan.missingUnits;
          if (scan.missingUnits <= 1000)
            add(scan.headingLine, false,
                "unit (" + std::to_string(x) + ", " + std::to_string(y) +
                    ") is never given; its weights stay 0");
        }
  }
  // A stable sort keeps findings on the same line in the order they were added. Missing-unit
  // findings move ahead of row findings because they carry the heading line.
  std::stable_sort(scan.findings.begin(), scan.findings.end(),
                   [](const Finding& a, const Finding& b) { return a.line < b.line; });
  return scan;
}

}  // namespace kohport
