/*
 * Checks the text writers and the real scanner of common/Numbers.h against the C library.
 * GeneralText and FixedText must spell every listed value, finite or not, exactly as printf's
 * "%.*g" and "%.*f" do, and must keep a decimal point under a locale with a decimal comma. The
 * last two tests probe the top and bottom of the double range: texts up to the 15-digit rounding
 * of the largest double read back as that double, and a value written at 15 digits, read and
 * written again gives the same text. Printf is the reference every comparison uses.
 */
#include "common/Numbers.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace kohport {
namespace {

// The precision goes through the "*" of `format`. The widest text here, "%.17f" of DBL_MAX, is 309
// digits, a point and 17 decimals, well inside the 512 bytes.
std::string Printf(const char* format, int precision, double v) {
  char buf[512];
  std::snprintf(buf, sizeof buf, format, precision, v);
  return buf;
}

TEST(NumbersTest, GeneralAndFixedMatchPrintf) {
  const double values[] = {0.0,
                           -0.0,
                           0.25,
                           -0.5,
                           1.0,
                           3.0,
                           0.1,
                           1e-5,
                           0.0001,
                           123456.0,
                           1234567.,
                           1e15,
                           1e16,
                           -1e300,
                           DBL_MIN,
                           DBL_MAX,
                           5e-324,
                           2.11255,
                           -1.25,
                           0.30000000000000004,
                           999999.5,
                           1e-300,
                           12345.678901234567};
  for (double v : values) {
    for (int precision : {1, 6, 15, 17}) {
      // The trace prints 17 significant digits, so neighbouring values that look alike at low
      // precision stay apart in a failure report.
      SCOPED_TRACE(Printf("%.*g", 17, v) + " at " + std::to_string(precision));
      EXPECT_EQ(GeneralText(v, precision), Printf("%.*g", precision, v));
      EXPECT_EQ(FixedText(v, precision), Printf("%.*f", precision, v));
    }
  }
}

TEST(NumbersTest, NonFiniteValuesAreSpelledAsPrintfDoes) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Both signs of NaN are tried, so the writers must carry a NaN's sign bit exactly as printf
  // does.
  for (double v : {inf, -inf, nan, -nan}) {
    EXPECT_EQ(GeneralText(v, 6), Printf("%.*g", 6, v));
    EXPECT_EQ(FixedText(v, 15), Printf("%.*f", 15, v));
  }
}

TEST(NumbersTest, IntegersAreDecimal) {
  EXPECT_EQ(IntegerText(0), "0");
  EXPECT_EQ(IntegerText(-42), "-42");
  EXPECT_EQ(IntegerText(2147483647L), "2147483647");
}

TEST(NumbersTest, LocaleWithDecimalCommaDoesNotChangeTheText) {
  // The name is copied, since a later setlocale call may overwrite the string it returned.
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = old ? old : "C";
  // A failed setlocale leaves the locale as it was, so the skip needs no restore.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr &&
      std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") == nullptr) {
    GTEST_SKIP() << "no locale with a decimal comma installed";
  }
  EXPECT_EQ(GeneralText(0.25, 15), "0.25");
  EXPECT_EQ(FixedText(0.25, 15), "0.250000000000000");
  std::setlocale(LC_NUMERIC, saved.c_str());
}

// Texts just above the largest double, up to its 15-digit rounding (what the
// writers write for it), read as the largest double; beyond that they
// overflow as before.
TEST(NumbersTest, TextsUpToTheRoundedLargestDoubleReadAsTheLargestDouble) {
  const double max = std::numeric_limits<double>::max();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* text;
    double scanf;  // kScanfSyntax's value
    bool streamRefuses;
  } cases[] = {
      {"1.7976931348623157e308", max, false},
      {"1.79769313486232e+308", max, false},
      {"-1.79769313486232e+308", -max, false},
      {"179769313486232e294", max, false},
      {"0.000179769313486232000e312", max, false},
      {"1.797693134862319999e308", max, false},
      {"1.797693134862320000000000001e308", inf, true},
      {"1.79769313486233e308", inf, true},
      {"-1.8e308", -inf, true},
      {"1e309", inf, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const char* last = c.text + std::strlen(c.text);
    double v = 0.0;
    // In the scanf syntax every case is accepted and read to its end; past the rounded maximum the
    // value becomes infinity with status kOk. For example "1.79769313486232e+308" lies above
    // DBL_MAX (1.7976931348623157e308) yet reads as DBL_MAX, while "1.79769313486233e308" reads as
    // infinity.
    ScanResult r = ScanRealText(c.text, last, kScanfSyntax, v);
    EXPECT_EQ(r.status, ScanStatus::kOk);
    EXPECT_EQ(r.end, last);
    EXPECT_EQ(v, c.scanf);
    v = 0.0;
    // The stream syntax agrees on the accepted texts but refuses the overflowing ones with
    // kOutOfRange instead of giving infinity.
    r = ScanRealText(c.text, last, kStreamSyntax, v);
    if (c.streamRefuses) {
      EXPECT_EQ(r.status, ScanStatus::kOutOfRange);
    } else {
      EXPECT_EQ(r.status, ScanStatus::kOk);
      EXPECT_EQ(v, c.scanf);
    }
  }
}

// Write at 15 digits, read, write again: the same text, and a finite value
// stays finite, at the ends of the normal and subnormal ranges.
TEST(NumbersTest, FifteenDigitTextsAreStableAtTheEndsOfTheRange) {
  const double max = std::numeric_limits<double>::max();
  const double normal = std::numeric_limits<double>::min();
  const double tiny = std::numeric_limits<double>::denorm_min();
  // Neighbours of the largest double and of the smallest normal, the largest subnormal, and small
  // multiples of the smallest subnormal, which keep only a digit or two of precision.
  const double values[] = {max,
                           std::nextafter(max, 0.0),
                           std::nextafter(std::nextafter(max, 0.0), 0.0),
                           1.797693134862315e308,
                           normal,
                           std::nextafter(normal, 0.0),
                           std::nextafter(normal, 1.0),
                           tiny,
                           2 * tiny,
                           3 * tiny,
                           std::nextafter(0.0, 1.0) * 1000};
  for (const double value : values) {
    for (const double v : {value, -value}) {
      SCOPED_TRACE(Printf("%.*g", 17, v));
      const std::string text = GeneralText(v, 15);
      double back = 0.0;
      const ScanResult r = ScanRealText(text.data(), text.data() + text.size(), kScanfSyntax, back);
      ASSERT_EQ(r.status, ScanStatus::kOk);
      EXPECT_TRUE(std::isfinite(back)) << text;
      // Texts are compared rather than values, since 15 digits cannot single out every double. For
      // the largest double the text is "1.79769313486232e+308", above the maximum, so this passes
      // only because such a text is read as the maximum.
      EXPECT_EQ(GeneralText(back, 15), text);
    }
  }
}

}  // namespace
}  // namespace kohport
