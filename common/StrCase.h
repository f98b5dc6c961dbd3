// Case-insensitive text comparison used for every keyword, type name,
// function name, number spelling and message tag of the library. Letter case
// is ASCII only, as the C locale sees it; every form below agrees with
// strcasecmp.
#ifndef KOHPORT_COMMON_STRCASE_H
#define KOHPORT_COMMON_STRCASE_H

#include <string>
#include <string_view>

namespace kohport {

// The upper-case form of one character: 'a'..'z' become 'A'..'Z', every
// other byte is itself.
constexpr char UpperAscii(char c) noexcept {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Compares a and b after turning both to upper case character by character
// (ASCII letters only, as the C locale does); bytes compare as unsigned and a
// text sorts before every longer text it starts. Returns -1, 0 or 1.
// Requires both texts to be non-null. Allocates nothing.
int strcasecmp(const char* a, const char* b) noexcept;

// Whether a and b are equal ignoring letter case (strcasecmp == 0). Texts may
// hold any bytes, NUL included.
bool EqualNoCase(std::string_view a, std::string_view b) noexcept;

// Whether `text` starts with `prefix`, ignoring letter case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) noexcept;

// `text` with every letter upper-cased: a key under which texts that
// strcasecmp finds equal are equal.
std::string UpperText(std::string_view text);

}  // namespace kohport

#endif
