/*
 * Turns JSON values into text that is always valid UTF-8. JsonText copies the value, walks it with
 * Replace, and builds a JSON pointer for each string it reaches. Each string goes through
 * ReplaceInvalidUtf8, which uses SequenceLength to accept one well-formed sequence at a time and
 * writes U+FFFD for each byte that starts none. The pointers of the strings that changed are added
 * to the object before it is dumped.
 */
#include "kohmap/JsonText.h"

#include <cstddef>
#include <vector>

namespace kohmap {

namespace {

// The length of the well-formed UTF-8 sequence at text[i], or 0.
std::size_t SequenceLength(const std::string& text, std::size_t i) {
  // Reads are only reached after the `i + length` bound check below, apart from the lead byte,
  // which the caller keeps in range.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  std::size_t length;
  // Only the second byte's range depends on the lead. Example: E0 80 80 is refused because 0x80 <
  // 0xa0, so an overlong three-byte form never passes.
  unsigned char low = 0x80, high = 0xbf;  // the second byte's range
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;   // no overlong forms
    if (lead == 0xed) high = 0x9f;  // no surrogates
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;   // no overlong forms
    if (lead == 0xf4) high = 0x8f;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as invalid, so its lead byte alone is
  // replaced.
  if (i + length > text.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k)
    if (byte(i + k) < 0x80 || byte(i + k) > 0xbf) return 0;
  return length;
}

// Depth-first, so `where` lists changed strings in the order they are visited. `pointer` is "" at
// the root and grows by "/key" or "/index" at each level.
void Replace(nlohmann::json& j, const std::string& pointer, std::vector<std::string>& where) {
  if (j.is_string()) {
    if (ReplaceInvalidUtf8(j.get_ref<std::string&>())) where.push_back(pointer);
  } else if (j.is_array()) {
    for (std::size_t k = 0; k < j.size(); ++k)
      Replace(j[k], pointer + "/" + std::to_string(k), where);
  } else if (j.is_object()) {
    // Member names are the program's own ASCII words.
    for (auto& [name, value] : j.items()) Replace(value, pointer + "/" + name, where);
  }
}

}  // namespace

bool ReplaceInvalidUtf8(std::string& text) {
  std::string out;
  bool replaced = false;
  // The copy is built lazily. Until the first bad byte, `out` stays empty and nothing is appended.
  // Example: "a\xffb" copies "a" when 0xff is met, adds EF BF BD, then appends "b".
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = SequenceLength(text, i);
    if (length == 0) {
      if (!replaced) out.assign(text, 0, i);
      replaced = true;
      out += "\xef\xbf\xbd";
      // Only one byte is skipped, so a truncated sequence yields one U+FFFD per byte that follows
      // it and starts no valid sequence.
      ++i;
      continue;
    }
    if (replaced) out.append(text, i, length);
    i += length;
  }
  if (replaced) text = std::move(out);
  return replaced;
}

// Takes `j` by value so the replacements never touch the caller's object. The extra member is
// added only to objects, so a top-level string or array that was changed gets no record of it.
std::string JsonText(nlohmann::json j) {
  std::vector<std::string> where;
  Replace(j, "", where);
  if (!where.empty() && j.is_object()) j["replaced_invalid_utf8"] = where;
  return j.dump(2) + "\n";
}

}  // namespace kohmap
