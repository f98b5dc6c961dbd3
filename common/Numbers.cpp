#include "common/Numbers.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <system_error>

#include "common/Assert.h"
#include "common/StrCase.h"

namespace kohport {

namespace {
// to_chars spells non-finite values as printf does, except that it may drop
// the sign of a NaN; keep printf's spelling explicitly.
std::size_t NonFinite(char* buf, double v) noexcept {
  const char* text =
      std::isnan(v) ? (std::signbit(v) ? "-nan" : "nan") : (std::signbit(v) ? "-inf" : "inf");
  const std::size_t n = std::strlen(text);
  std::memcpy(buf, text, n);
  return n;
}
}  // namespace

std::size_t FormatGeneral(char* buf, double v, int precision) noexcept {
  KOH_ASSERT(precision >= 0 && precision <= kMaxPrecision);
  if (!std::isfinite(v)) return NonFinite(buf, v);
  // printf treats a precision of 0 as 1 in general notation.
  const auto r = std::to_chars(buf, buf + kNumberBufferSize, v, std::chars_format::general,
                               precision == 0 ? 1 : precision);
  KOH_ASSERT(r.ec == std::errc());
  return static_cast<std::size_t>(r.ptr - buf);
}

std::size_t FormatFixed(char* buf, double v, int precision) noexcept {
  KOH_ASSERT(precision >= 0 && precision <= kMaxPrecision);
  if (!std::isfinite(v)) return NonFinite(buf, v);
  const auto r =
      std::to_chars(buf, buf + kNumberBufferSize, v, std::chars_format::fixed, precision);
  KOH_ASSERT(r.ec == std::errc());
  return static_cast<std::size_t>(r.ptr - buf);
}

std::size_t FormatInteger(char* buf, long v) noexcept {
  const auto r = std::to_chars(buf, buf + kNumberBufferSize, v);
  KOH_ASSERT(r.ec == std::errc());
  return static_cast<std::size_t>(r.ptr - buf);
}

std::string GeneralText(double v, int precision) {
  char buf[kNumberBufferSize];
  return std::string(buf, FormatGeneral(buf, v, precision));
}

std::string FixedText(double v, int precision) {
  char buf[kNumberBufferSize];
  return std::string(buf, FormatFixed(buf, v, precision));
}

std::string IntegerText(long v) {
  char buf[kNumberBufferSize];
  return std::string(buf, FormatInteger(buf, v));
}

// ---- Scanning -------------------------------------------------------------

namespace {

bool IsCSpace(char c) noexcept {
  return c == ' ' || (c >= '\t' && c <= '\r');
}
bool IsDigit(char c) noexcept {
  return c >= '0' && c <= '9';
}
bool IsHexDigit(char c) noexcept {
  return IsDigit(c) || (UpperAscii(c) >= 'A' && UpperAscii(c) <= 'F');
}
bool IsLetterOrDigit(char c) noexcept {
  return IsDigit(c) || (UpperAscii(c) >= 'A' && UpperAscii(c) <= 'Z');
}

// The optional white space and sign; returns the first byte after them.
const char* SkipSpaceAndSign(const char* p, const char* last, const NumberSyntax& syntax,
                             bool& negative) noexcept {
  if (syntax.skipSpace)
    while (p != last && IsCSpace(*p)) ++p;
  negative = false;
  if (p != last && (*p == '+' || *p == '-')) negative = *p++ == '-';
  return p;
}

// For a number text [p, last) that std::from_chars found out of range (digits
// of base 16 when `hex`, else 10, with an optional point, then an optional
// exponent): whether it is too large rather than too small. Such values lie
// far from 1, so the place of the first nonzero digit plus the exponent
// decides.
bool TooLarge(const char* p, const char* last, bool hex) noexcept {
  long place = 0;  // power of the base at the first nonzero digit
  bool found = false;
  bool point = false;
  for (; p != last && ((hex ? IsHexDigit(*p) : IsDigit(*p)) || *p == '.'); ++p) {
    if (*p == '.') {
      point = true;
    } else if (!found) {
      if (*p != '0') {
        found = true;
        place = point ? place - 1 : 0;
      } else if (point) {
        --place;
      }
    } else if (!point) {
      ++place;
    }
  }
  if (!found) return false;
  long exponent = 0;
  if (p != last) {  // "e" or "p"
    ++p;
    bool negative = false;
    if (p != last && (*p == '+' || *p == '-')) negative = *p++ == '-';
    for (; p != last && IsDigit(*p); ++p) {
      // Saturate: beyond this the answer cannot change.
      if (exponent < 100000000) exponent = exponent * 10 + (*p - '0');
    }
    if (negative) exponent = -exponent;
  }
  // A hexadecimal digit is 4 bits and its exponent counts bits.
  return (hex ? place * 4 : place) + exponent >= 0;
}

// Whether the decimal number text [p, last) (digits with an optional point,
// then an optional exponent) is at most 1.79769313486232e308, the largest
// double rounded to the 15 significant digits the writers use. A text above
// the largest double but not above its 15-digit rounding reads as the
// largest double, so that every finite weight stays finite through write and
// read.
bool AtMostRoundedMax(const char* p, const char* last) noexcept {
  static constexpr char kBound[] = "179769313486232";
  constexpr std::size_t kBoundDigits = sizeof kBound - 1;
  constexpr long kPlace = 308;  // the power of ten of its first digit
  char digits[kBoundDigits];    // the first significant digits
  std::size_t count = 0;
  bool tailNonZero = false;  // a nonzero digit after those
  long place = 0;            // power of ten of the first significant digit
  bool found = false;
  bool point = false;
  for (; p != last && (IsDigit(*p) || *p == '.'); ++p) {
    if (*p == '.') {
      point = true;
      continue;
    }
    if (!found) {
      if (*p == '0') {
        if (point) --place;
        continue;
      }
      found = true;
      place = point ? place - 1 : 0;
    } else if (!point) {
      ++place;
    }
    if (count < kBoundDigits) {
      digits[count++] = *p;
    } else if (*p != '0') {
      tailNonZero = true;
    }
  }
  if (!found) return true;
  long exponent = 0;
  if (p != last) {
    ++p;
    bool negative = false;
    if (p != last && (*p == '+' || *p == '-')) negative = *p++ == '-';
    for (; p != last && IsDigit(*p); ++p) {
      if (exponent < 100000000) exponent = exponent * 10 + (*p - '0');
    }
    if (negative) exponent = -exponent;
  }
  const long at = place + exponent;
  if (at != kPlace) return at < kPlace;
  // Same power of ten: compare the digits, the shorter padded with zeros.
  for (std::size_t k = 0; k < kBoundDigits; ++k) {
    const char d = k < count ? digits[k] : '0';
    if (d != kBound[k]) return d < kBound[k];
  }
  return !tailNonZero;
}

// "inf", "infinity", "nan" and "nan(chars)" at p, in any letter case. Returns
// the end of the spelling, or nullptr when there is none.
const char* NonFiniteEnd(const char* p, const char* last, const NumberSyntax& syntax,
                         double& value) noexcept {
  const std::string_view text(p, static_cast<std::size_t>(last - p));
  if (StartsWithNoCase(text, "inf")) {
    value = std::numeric_limits<double>::infinity();
    if (!syntax.longSpellings || text.size() == 3 || UpperAscii(text[3]) != 'I') return p + 3;
    // After "inf" an "i" must begin the whole of "infinity".
    return StartsWithNoCase(text, "infinity") ? p + 8 : nullptr;
  }
  if (StartsWithNoCase(text, "nan")) {
    value = std::numeric_limits<double>::quiet_NaN();
    const char* end = p + 3;
    if (syntax.longSpellings && end != last && *end == '(') {
      const char* q = end + 1;
      while (q != last && (IsLetterOrDigit(*q) || *q == '_')) ++q;
      if (q != last && *q == ')') end = q + 1;
    }
    return end;
  }
  return nullptr;
}

}  // namespace

ScanResult ScanRealText(const char* first, const char* last, const NumberSyntax& syntax,
                        double& value) noexcept {
  const ScanResult none{ScanStatus::kNotANumber, first};
  bool negative = false;
  const char* p = SkipSpaceAndSign(first, last, syntax, negative);
  if (p == last) return none;

  double v = 0.0;
  if (!IsDigit(*p) && *p != '.') {
    const char* end = NonFiniteEnd(p, last, syntax, v);
    if (end == nullptr) return none;
    value = negative ? -v : v;
    return {ScanStatus::kOk, end};
  }

  const bool hex = syntax.hex && last - p >= 2 && p[0] == '0' && UpperAscii(p[1]) == 'X';
  const char* digits = hex ? p + 2 : p;
  if (hex && (digits == last || !(IsHexDigit(*digits) || *digits == '.'))) return none;
  const auto r =
      std::from_chars(digits, last, v, hex ? std::chars_format::hex : std::chars_format::general);
  const char* end = r.ptr;
  if (r.ec == std::errc::invalid_argument) {
    // "0x." without a hexadecimal digit on either side of the point reads 0,
    // as the C library reads it; "." and ".e1" are no number.
    if (!hex) return none;
    v = 0.0;
    end = digits + 1;
  }
  // from_chars stops before an exponent without digits ("1e", "1e+").
  if (!syntax.bareExponentReads && end != last && UpperAscii(*end) == 'E' &&
      std::string_view(digits, static_cast<std::size_t>(end - digits)).find_first_of("eE") ==
          std::string_view::npos) {
    return none;
  }
  if (r.ec == std::errc::result_out_of_range) {
    if (!TooLarge(digits, end, hex)) {
      v = 0.0;
    } else if (!hex && AtMostRoundedMax(digits, end)) {
      v = std::numeric_limits<double>::max();
    } else if (syntax.overflowToInfinity) {
      v = std::numeric_limits<double>::infinity();
    } else {
      return {ScanStatus::kOutOfRange, first};
    }
  }
  value = negative ? -v : v;
  return {ScanStatus::kOk, end};
}

namespace {

template <class Int>
ScanResult ScanInteger(const char* first, const char* last, const NumberSyntax& syntax,
                       Int& value) noexcept {
  bool negative = false;
  const char* digits = SkipSpaceAndSign(first, last, syntax, negative);
  if (digits == last || !IsDigit(*digits)) return {ScanStatus::kNotANumber, first};
  // from_chars takes a "-" but no "+".
  Int v = 0;
  const auto r = std::from_chars(negative ? digits - 1 : digits, last, v);
  if (r.ec == std::errc::result_out_of_range) return {ScanStatus::kOutOfRange, first};
  KOH_ASSERT(r.ec == std::errc());
  value = v;
  return {ScanStatus::kOk, r.ptr};
}

}  // namespace

ScanResult ScanIntegerText(const char* first, const char* last, const NumberSyntax& syntax,
                           int& value) noexcept {
  return ScanInteger(first, last, syntax, value);
}

ScanResult ScanIntegerText(const char* first, const char* last, const NumberSyntax& syntax,
                           long& value) noexcept {
  return ScanInteger(first, last, syntax, value);
}

}  // namespace kohport
