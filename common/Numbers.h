// Locale-independent number texts: formatting shared by every writer of the
// library (one helper per notation, so a given number always has one text),
// and the scanning core shared by every reader.
#ifndef KOHPORT_COMMON_NUMBERS_H
#define KOHPORT_COMMON_NUMBERS_H

#include <cstddef>
#include <string>

namespace kohport {

// Enough room for any text the formatters below produce for a double with a
// precision up to kMaxPrecision (fixed notation of 1e308 included).
constexpr int kMaxPrecision = 40;
constexpr std::size_t kNumberBufferSize = 400;

// Writes `v` as printf's "%.*g" does (general notation, `precision`
// significant digits, trailing zeros dropped; "inf", "-inf", "nan", "-nan").
// `buf` must hold kNumberBufferSize characters. Returns the text length; no
// terminator is written.
std::size_t FormatGeneral(char* buf, double v, int precision) noexcept;

// Writes `v` as printf's "%.*f" does (fixed notation, `precision` digits
// after the point). Same buffer contract as FormatGeneral.
std::size_t FormatFixed(char* buf, double v, int precision) noexcept;

// Writes `v` in decimal as printf's "%ld" does. Same buffer contract as
// FormatGeneral.
std::size_t FormatInteger(char* buf, long v) noexcept;

// Convenience forms returning the text.
std::string GeneralText(double v, int precision);
std::string FixedText(double v, int precision);
// Decimal text of an integer, as "%ld" writes it.
std::string IntegerText(long v);

// ---- Scanning -------------------------------------------------------------
//
// One core reads the number texts of every reader; each text format states
// its syntax as a NumberSyntax, and the core makes every decision (sign,
// hexadecimal, the spellings of infinity and NaN, an exponent without digits,
// overflow, underflow) once. The formats:
//
//                          kScanfSyntax:                    kStreamSyntax:
//                          network files and KQML,          legacy map files,
//                          as "%lf" / "%ld" read            as `in >> x` reads
//                          in the C locale                  in the classic locale
//   white space before     skipped (C isspace)              not skipped
//   sign                   "+" or "-"                       "+" or "-"
//   hexadecimal            "0x" then digits or ".",         no: "0x1" reads 0 and
//                          "p" exponent; "0x." reads 0      stops at "x"
//   infinity, NaN          "inf", "infinity", "nan",        "inf", "nan"
//   (any letter case)      "nan(chars)"; "infin" is         (three letters)
//                          no number
//   "1e", "1e+"            read 1                           no number
//   "", "+", "." , ".e1"   no number                        no number
//   text after a number    ignored: the number ends         ignored: the number ends
//                          where it stops                   where it stops
//   overflow               +-inf                            kOutOfRange
//   above the largest      +-the largest double, up to its 15-digit rounding
//   double                 1.79769313486232e308 (what the writers write for it)
//   underflow              subnormal, or a zero of its sign the same
//   integers               "+" / "-", decimal digits; a leading 0 is not octal,
//                          "0x" not hexadecimal; out of the type's range: kOutOfRange

//
// kFieldSyntax reads a whole field of a data file or an exchange format
// (map CSV, .cod) as std::from_chars reads it: no white space, a "+" or "-",
// no hexadecimal, "inf", "infinity", "nan" and "nan(chars)" in any letter
// case, "1e" no number, overflow +-inf (callers that want finite numbers
// refuse it), underflow and the largest double as the other syntaxes have
// them. The caller checks that the number ends where the field does.

struct NumberSyntax {
  bool skipSpace;           // C-locale white space before the number is skipped
  bool hex;                 // "0x" starts a hexadecimal number
  bool longSpellings;       // "infinity" and "nan(chars)" besides "inf" and "nan"
  bool bareExponentReads;   // "1e" reads 1 (else it is no number)
  bool overflowToInfinity;  // overflow reads +-inf (else kOutOfRange)
};

inline constexpr NumberSyntax kScanfSyntax{true, true, true, true, true};
inline constexpr NumberSyntax kStreamSyntax{false, false, false, false, false};
inline constexpr NumberSyntax kFieldSyntax{false, false, true, false, true};

enum class ScanStatus {
  kOk,
  kNotANumber,  // no number starts here
  kOutOfRange,  // a number, but outside what the type (or the syntax) allows
};

// Where a scan stopped: `end` is just past the number's text when status is
// kOk, and `first` otherwise.
struct ScanResult {
  ScanStatus status;
  const char* end;
};

// Reads the real number at the start of [first, last) in `syntax`, never
// reading at or past `last`. On kOk stores the correctly rounded value;
// otherwise leaves `value` unchanged.
ScanResult ScanRealText(const char* first, const char* last, const NumberSyntax& syntax,
                        double& value) noexcept;

// Reads the decimal integer at the start of [first, last) in `syntax` (only
// skipSpace applies). On kOk stores the value; otherwise leaves it unchanged.
ScanResult ScanIntegerText(const char* first, const char* last, const NumberSyntax& syntax,
                           int& value) noexcept;
ScanResult ScanIntegerText(const char* first, const char* last, const NumberSyntax& syntax,
                           long& value) noexcept;

}  // namespace kohport

#endif
