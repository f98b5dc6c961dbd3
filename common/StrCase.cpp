/*
 * Implements the ASCII case-insensitive comparisons by mapping each byte through UpperAscii.
 * strcasecmp walks two NUL-terminated texts, EqualNoCase and StartsWithNoCase compare sized views,
 * and UpperText builds an upper-case key.
 */
#include "common/StrCase.h"

namespace kohport {

int strcasecmp(const char* a, const char* b) noexcept {
  const auto* pa = reinterpret_cast<const unsigned char*>(a);
  const auto* pb = reinterpret_cast<const unsigned char*>(b);
  for (;; ++pa, ++pb) {
    const auto ca = static_cast<unsigned char>(UpperAscii(static_cast<char>(*pa)));
    const auto cb = static_cast<unsigned char>(UpperAscii(static_cast<char>(*pb)));
    // The mismatch test comes before the terminator test, so a shorter text sorts first: for "ab"
    // against "abc", index 2 meets 0 against 'C' and returns -1.
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}

bool EqualNoCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) noexcept {
  return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

std::string UpperText(std::string_view text) {
  std::string key(text);
  for (char& c : key) c = UpperAscii(c);
  return key;
}

}  // namespace kohport
