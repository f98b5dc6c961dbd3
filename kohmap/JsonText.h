// The JSON text of a command's --json output. Map titles, descriptions and
// labels are bytes from files, not always UTF-8, while JSON text must be:
// every byte that is not part of valid UTF-8 is written as U+FFFD, and the
// output says where in a field of its own, so no byte is lost silently.
#ifndef KOHPORT_KOHMAP_JSONTEXT_H
#define KOHPORT_KOHMAP_JSONTEXT_H

#include <nlohmann/json.hpp>
#include <string>

namespace kohmap {

// Replaces each byte of `text` that is not part of a well-formed UTF-8
// sequence (stray continuation bytes, truncated or overlong sequences,
// surrogates, code points past U+10FFFF) by U+FFFD. Returns whether any was.
bool ReplaceInvalidUtf8(std::string& text);

// `j` dumped with an indent of 2 and a final line end. When a string value
// held bytes that are not UTF-8, they are replaced as above and the object
// gains the member "replaced_invalid_utf8": the JSON pointers of those
// strings ("/title", "/unit_label_counts/3/0/label"), in document order.
std::string JsonText(nlohmann::json j);

}  // namespace kohmap

#endif
