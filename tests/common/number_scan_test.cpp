// The scanning core and the readers built on it: the network reader and KQML
// read one syntax ("%lf" in the C locale) and must agree on every text; the
// legacy map reader reads stream extraction's syntax.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <sstream>
#include <string>

#include "FileHandler/ParseTools.h"
#include "KQmessage/KQML.h"
#include "common/Numbers.h"
#include "legacy/StreamNumbers.h"

namespace kohport {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Equal values, NaNs and the sign of zeros and NaNs included.
bool Same(double a, double b) {
  if (std::isnan(a) || std::isnan(b))
    return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
  return a == b && std::signbit(a) == std::signbit(b);
}

std::string Describe(std::optional<double> v) {
  if (!v) return "refused";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%a", *v);
  return buf;
}

std::optional<double> ReaderNumber(const std::string& text) {
  std::istringstream in;
  try {
    return FileTools::ParseNumber(in, text);
  } catch (const FileTools::Error&) {
    return std::nullopt;
  }
}

std::optional<double> KqmlNumber(const std::string& text) {
  try {
    return ToNumber(text.c_str());
  } catch (const TKQstructure::Error&) {
    return std::nullopt;
  }
}

// How the stream syntax reads a text: the value and how many bytes it took,
// or the status it refused with.
struct StreamRead {
  ScanStatus status;
  double value;
  int taken;
};

StreamRead StreamNumber(const std::string& text) {
  const char* p = text.data();
  double value = 0;
  const ScanStatus status = legacy::ScanReal(p, text.data() + text.size(), value);
  return {status, value, static_cast<int>(p - text.data())};
}

TEST(NumberScanTest, TrickySpellingsInEachSyntax) {
  const auto ok = ScanStatus::kOk;
  const auto none = ScanStatus::kNotANumber;
  const auto range = ScanStatus::kOutOfRange;
  struct Case {
    const char* text;
    std::optional<double> scanf;  // network reader and KQML alike
    StreamRead stream;            // legacy map reader
  };
  const Case cases[] = {
      // Hexadecimal, with and without digits.
      {"0x", std::nullopt, {ok, 0, 1}},
      {"0x1A", 26, {ok, 0, 1}},
      {"0X1p4", 16, {ok, 0, 1}},
      {"0x1p", 1, {ok, 0, 1}},
      {"0x1.8p1", 3, {ok, 0, 1}},
      {"0xg", std::nullopt, {ok, 0, 1}},
      {"-0x1", -1, {ok, -0.0, 2}},
      // "0x." reads 0 whatever follows, as the C library reads it.
      {"0x.", 0, {ok, 0, 1}},
      {"0x.g", 0, {ok, 0, 1}},
      {"0x.p1", 0, {ok, 0, 1}},
      {"-0x.", -0.0, {ok, -0.0, 2}},
      {"0x.8", 0.5, {ok, 0, 1}},
      // inf, infinity and nan in any letter case.
      {"inf", kInf, {ok, kInf, 3}},
      {"INF", kInf, {ok, kInf, 3}},
      {"-Inf", -kInf, {ok, -kInf, 4}},
      {"infinity", kInf, {ok, kInf, 3}},
      {"iNfInItY", kInf, {ok, kInf, 3}},
      {"infin", std::nullopt, {ok, kInf, 3}},
      {"infx", kInf, {ok, kInf, 3}},
      {"in", std::nullopt, {none, 0, 0}},
      {"nan", kNaN, {ok, kNaN, 3}},
      {"NaN", kNaN, {ok, kNaN, 3}},
      {"+nAn", kNaN, {ok, kNaN, 4}},
      {"-nan", -kNaN, {ok, -kNaN, 4}},
      {"nan(12)", kNaN, {ok, kNaN, 3}},
      // An exponent without digits.
      {"1e", 1, {none, 0, 0}},
      {"1e+", 1, {none, 0, 0}},
      {"1E-", 1, {none, 0, 0}},
      {"1ex", 1, {none, 0, 0}},
      {"1e5e", 1e5, {ok, 1e5, 3}},
      // Overflow and underflow.
      {"1e400", kInf, {range, 0, 0}},
      {"-1e400", -kInf, {range, 0, 0}},
      {"0.0001e313", kInf, {range, 0, 0}},
      {"0x1p2000", kInf, {ok, 0, 1}},
      {"1e-400", 0, {ok, 0, 6}},
      {"-1e-400", -0.0, {ok, -0.0, 7}},
      {"10000e-327", 1e-323, {ok, 1e-323, 10}},
      {"0x1p-2000", 0, {ok, 0, 1}},
      {"4.9e-324", 4.9e-324, {ok, 4.9e-324, 8}},
      {"0e99999", 0, {ok, 0, 7}},
      // Signs, points and what follows a number.
      {"+1.5", 1.5, {ok, 1.5, 4}},
      {"+", std::nullopt, {none, 0, 0}},
      {"-", std::nullopt, {none, 0, 0}},
      {"+-1", std::nullopt, {none, 0, 0}},
      {"+ 1", std::nullopt, {none, 0, 0}},
      {".", std::nullopt, {none, 0, 0}},
      {".e1", std::nullopt, {none, 0, 0}},
      {".5", 0.5, {ok, 0.5, 2}},
      {"5.", 5, {ok, 5, 2}},
      {"", std::nullopt, {none, 0, 0}},
      {" \t7", 7, {none, 0, 0}},
      {"2.5abc", 2.5, {ok, 2.5, 3}},
      {"007", 7, {ok, 7, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    const std::optional<double> reader = ReaderNumber(c.text);
    const std::optional<double> kqml = KqmlNumber(c.text);
    EXPECT_EQ(Describe(reader), Describe(c.scanf));
    EXPECT_EQ(Describe(kqml), Describe(c.scanf));
    if (reader && c.scanf) {
      EXPECT_TRUE(Same(*reader, *c.scanf));
    }
    if (kqml && c.scanf) {
      EXPECT_TRUE(Same(*kqml, *c.scanf));
    }

    const StreamRead stream = StreamNumber(c.text);
    EXPECT_EQ(stream.status, c.stream.status);
    EXPECT_EQ(stream.taken, c.stream.taken);
    if (stream.status == ScanStatus::kOk) {
      EXPECT_TRUE(Same(stream.value, c.stream.value));
    }
  }
}

// Integers: "%ld"'s syntax for files and KQML, no white space for legacy maps.
TEST(NumberScanTest, IntegersInEachSyntax) {
  struct Case {
    const char* text;
    ScanStatus status;
    long value;
    int taken;
  };
  const Case cases[] = {
      {"12abc", ScanStatus::kOk, 12, 2},
      {"+7", ScanStatus::kOk, 7, 2},
      {"-0", ScanStatus::kOk, 0, 2},
      {"0x1F", ScanStatus::kOk, 0, 1},
      {"2.9", ScanStatus::kOk, 2, 1},
      {"-2147483648", ScanStatus::kOk, -2147483648L, 11},
      {"2147483648", ScanStatus::kOutOfRange, 0, 0},
      {"+-1", ScanStatus::kNotANumber, 0, 0},
      {"", ScanStatus::kNotANumber, 0, 0},
      {"x", ScanStatus::kNotANumber, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    const char* end = c.text + std::strlen(c.text);
    int value = 0;
    const ScanResult scanf = ScanIntegerText(c.text, end, kScanfSyntax, value);
    EXPECT_EQ(scanf.status, c.status);
    const char* p = c.text;
    int legacyValue = 0;
    EXPECT_EQ(legacy::ScanInteger(p, end, legacyValue), c.status);
    if (c.status == ScanStatus::kOk) {
      EXPECT_EQ(value, c.value);
      EXPECT_EQ(scanf.end - c.text, c.taken);
      EXPECT_EQ(legacyValue, c.value);
      EXPECT_EQ(p - c.text, c.taken);
    }
  }
  // White space before the number: skipped by "%ld", not by a stream scan.
  const char* spaced = " \n-5";
  int value = 0;
  EXPECT_EQ(ScanIntegerText(spaced, spaced + 4, kScanfSyntax, value).status, ScanStatus::kOk);
  EXPECT_EQ(value, -5);
  EXPECT_EQ(ScanIntegerText(spaced, spaced + 4, kStreamSyntax, value).status,
            ScanStatus::kNotANumber);
  long big = 0;
  const char* large = "9223372036854775807";
  EXPECT_EQ(ScanIntegerText(large, large + std::strlen(large), kScanfSyntax, big).status,
            ScanStatus::kOk);
  EXPECT_EQ(big, 9223372036854775807L);
}

}  // namespace
}  // namespace kohport
