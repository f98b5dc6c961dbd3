#include "common/StrCase.h"

#include <gtest/gtest.h>

namespace kohport {
namespace {

TEST(StrCaseTest, ComparesUpperCasedBytes) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  const Case cases[] = {
      {"sigmoid", "SIGMOID", 0},
      {"Tanh-Gain", "tanh-gain", 0},
      {"", "", 0},
      {"abc", "abd", -1},
      {"abd", "ABC", 1},
      {"ab", "abc", -1},  // a text sorts before a longer text it starts
      {"abc", "ab", 1},
      {"a", "\xe9", -1},  // bytes compare as unsigned
      {"_", "a", 1},      // compared after upper-casing: '_' (0x5F) sorts after 'A' (0x41)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(strcasecmp(c.a, c.b), c.expected);
  }
}

// The cheap forms the readers use decide as strcasecmp does.
TEST(StrCaseTest, EqualityPrefixAndKeyAgreeWithStrcasecmp) {
  const char* const texts[] = {"",    "a",        "A",        "ab",   "AB", "aB", "abc",
                               "ABD", "_",        "\xe9",     "\xc9", "[",  "{",  "@",
                               "`",   "Infinity", "INFINITY", "inf",  "nan"};
  for (const char* a : texts) {
    for (const char* b : texts) {
      SCOPED_TRACE(std::string(a) + " vs " + b);
      const bool equal = strcasecmp(a, b) == 0;
      EXPECT_EQ(EqualNoCase(a, b), equal);
      EXPECT_EQ(UpperText(a) == UpperText(b), equal);
      const std::string_view text(a);
      const std::string_view prefix(b);
      const bool starts = text.size() >= prefix.size() &&
                          strcasecmp(std::string(text.substr(0, prefix.size())).c_str(), b) == 0;
      EXPECT_EQ(StartsWithNoCase(a, b), starts);
    }
  }
  EXPECT_EQ(UpperText("Tanh-Gain_x"), "TANH-GAIN_X");
}

}  // namespace
}  // namespace kohport
