/*
 * Writes a MapArray as a NumPy .npy file of version 1.0 and reads one back. The array's shape is
 * the grid sizes followed by the number of inputs, and its data are C-order numbers, so weights go
 * out unit by unit in MapArray's own order. Writing emits a fixed header dictionary padded to 64
 * bytes, then each weight's bits low byte first. Reading checks the magic and version and parses
 * the header dictionary with HeaderParser. It then accepts only float64 or float32 in C order,
 * checks the counts and the exact data length, and decodes each element, widening float32 to
 * double.
 */
#include "MapFiles/NpyFormat.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "MapFiles/TextFields.h"

namespace kohport {

namespace {

constexpr char kMagic[] = "\x93NUMPY";
constexpr std::size_t kMagicLength = 6;

void PutLittle64(std::string& out, std::uint64_t bits) {
  // Byte b holds bits 8b to 8b+7, low byte first, whatever the host's byte order.
  for (int b = 0; b < 8; ++b) out += static_cast<char>((bits >> (8 * b)) & 0xff);
}

// The dictionary of an .npy header: {'descr': '<f8', 'fortran_order': False,
// 'shape': (3, 4), } with keys in any order. A small parser of exactly that
// subset of Python literals.
class HeaderParser {
 public:
  explicit HeaderParser(std::string_view text) : text(text) {}

  std::string descr;
  std::optional<bool> fortran;
  std::optional<std::vector<std::int64_t>> shape;

  void Parse() {
    Expect('{');
    while (true) {
      SkipBlanks();
      if (Peek() == '}') break;
      // Keys are quoted strings; a key given twice keeps its last value.
      const std::string key = String();
      Expect(':');
      if (key == "descr") {
        SkipBlanks();
        // A structured dtype's descr is a list, not a string, so anything not starting with a
        // quote is refused here.
        if (Peek() != '\'' && Peek() != '"')
          throw FormatError(
              "the header's 'descr' is not a simple type (structured arrays are "
              "not supported)");
        descr = String();
      } else if (key == "fortran_order") {
        fortran = Bool();
      } else if (key == "shape") {
        shape = Tuple();
      } else {
        throw FormatError("unknown header key " + Quoted(key));
      }
      SkipBlanks();
      // A comma may also come just before the closing brace, as in the writer's ", }".
      if (Peek() == ',') {
        ++pos;
        continue;
      }
      SkipBlanks();
      if (Peek() != '}') Fail("',' or '}'");
    }
    ++pos;
    SkipBlanks();
    // Only blanks may follow the '}', which covers the header's space padding and its final '\n'.
    if (pos != text.size()) Fail("the end of the header");
    // Each of the three keys must have appeared; an empty descr string counts as missing.
    if (descr.empty() || !fortran || !shape)
      throw FormatError("the header lacks one of 'descr', 'fortran_order' and 'shape'");
  }

 private:
  std::string_view text;
  std::size_t pos = 0;

  char Peek() const { return pos < text.size() ? text[pos] : '\0'; }
  void SkipBlanks() {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\n' || text[pos] == '\t')) ++pos;
  }
  [[noreturn]] void Fail(const char* expected) const {
    throw FormatError(std::string("malformed header: ") + expected + " expected at byte " +
                      std::to_string(pos));
  }
  void Expect(char c) {
    SkipBlanks();
    if (Peek() != c) Fail(std::string(1, c).c_str());
    ++pos;
  }
  std::string String() {
    SkipBlanks();
    const char quote = Peek();
    if (quote != '\'' && quote != '"') Fail("a quoted string");
    // No escapes: a string runs to the next matching quote, enough for the keys and type codes
    // read here.
    const std::size_t end = text.find(quote, pos + 1);
    if (end == std::string_view::npos) Fail("a closing quote");
    std::string s(text.substr(pos + 1, end - pos - 1));
    pos = end + 1;
    return s;
  }
  bool Bool() {
    SkipBlanks();
    if (text.substr(pos, 4) == "True") {
      pos += 4;
      return true;
    }
    if (text.substr(pos, 5) == "False") {
      pos += 5;
      return false;
    }
    Fail("True or False");
  }
  std::vector<std::int64_t> Tuple() {
    Expect('(');
    std::vector<std::int64_t> values;
    while (true) {
      SkipBlanks();
      if (Peek() == ')') break;
      const std::size_t start = pos;
      while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
      const std::optional<std::int64_t> v = ParseCount(text.substr(start, pos - start));
      if (!v) Fail("a size");
      // At most 64 values; a trailing comma as in "(5,)" and an empty tuple pass here, the latter
      // refused by ReadNpy's dimension check.
      if (values.size() >= 64) throw FormatError("the array has more than 64 dimensions");
      values.push_back(*v);
      SkipBlanks();
      if (Peek() == ',') {
        ++pos;
        continue;
      }
      if (Peek() != ')') Fail("',' or ')'");
    }
    ++pos;
    return values;
  }
};

}  // namespace

std::string WriteNpy(const MapArray& map) {
  std::string shape = "(";
  for (int s : map.sizes) shape += std::to_string(s) + ", ";
  shape += std::to_string(map.inputs) + ")";
  std::string header = "{'descr': '<f8', 'fortran_order': False, 'shape': " + shape + ", }";
  // magic (6) + version (2) + length (2) + header + '\n', padded to 64.
  const std::size_t total = 10 + header.size() + 1;
  // E.g. sizes {3, 4} and 5 inputs give a 62-byte dictionary, total 73, so 55 spaces are added;
  // with the '\n' the header is 118 bytes and the data start at byte 128.
  header.append((64 - total % 64) % 64, ' ');
  header += '\n';
  std::string out(kMagic, kMagicLength);
  out += '\x01';
  out += '\x00';
  // Version 1.0 stores the header length in two bytes, low byte first.
  out += static_cast<char>(header.size() & 0xff);
  out += static_cast<char>((header.size() >> 8) & 0xff);
  out += header;
  out.reserve(out.size() + map.weights.size() * 8);
  for (double w : map.weights) {
    std::uint64_t bits;
    std::memcpy(&bits, &w, 8);
    PutLittle64(out, bits);
  }
  return out;
}

MapArray ReadNpy(std::string_view bytes) {
  // At least 10 bytes are needed to read the version and a version 1 length.
  if (bytes.size() < 10 || bytes.substr(0, kMagicLength) != std::string_view(kMagic, kMagicLength))
    throw FormatError("not a NumPy .npy file (no \\x93NUMPY magic string)");
  const unsigned major = static_cast<unsigned char>(bytes[6]);
  std::size_t headerLength = 0;
  std::size_t start = 0;
  // Version 1 has a 2-byte header length and versions 2 and 3 a 4-byte one, so the header starts
  // at byte 10 or 12; the minor version byte is used only in the error.
  if (major == 1) {
    headerLength = static_cast<unsigned char>(bytes[8]) |
                   (static_cast<std::size_t>(static_cast<unsigned char>(bytes[9])) << 8);
    start = 10;
  } else if (major == 2 || major == 3) {
    if (bytes.size() < 12) throw FormatError("the .npy header is truncated");
    for (int b = 0; b < 4; ++b)
      headerLength |= static_cast<std::size_t>(static_cast<unsigned char>(bytes[8 + b])) << (8 * b);
    start = 12;
  } else {
    throw FormatError("unsupported .npy format version " + std::to_string(major) + "." +
                      std::to_string(static_cast<unsigned char>(bytes[7])));
  }
  // Written as a subtraction: start never exceeds the size here, so nothing can wrap.
  if (headerLength > bytes.size() - start)
    throw FormatError("the .npy header length " + std::to_string(headerLength) +
                      " runs past the end of the file (" + std::to_string(bytes.size()) +
                      " bytes)");
  HeaderParser header(bytes.substr(start, headerLength));
  header.Parse();
  const std::string_view data = bytes.substr(start + headerLength);

  std::size_t itemSize = 0;
  bool bigEndian = false;
  const std::string& d = header.descr;
  // A second descr character 'O' marks an object array; beyond that only the <, = and > variants
  // of f8 and f4 are accepted.
  if (d.size() >= 2 && d[1] == 'O') {
    throw FormatError("object arrays are not supported; a map needs float64 or float32 numbers");
  } else if (d == "<f8" || d == "=f8" || d == ">f8") {
    itemSize = 8;
  } else if (d == "<f4" || d == "=f4" || d == ">f4") {
    itemSize = 4;
  } else {
    throw FormatError("unsupported element type " + Quoted(d) + ": float64 or float32 expected");
  }
  // Only '>' means big-endian; '<' and '=' are decoded low byte first.
  bigEndian = d[0] == '>';
  if (*header.fortran)
    throw FormatError(
        "Fortran-order arrays are not supported; save a C-order array "
        "(numpy.ascontiguousarray)");
  const std::vector<std::int64_t>& shape = *header.shape;
  if (shape.size() < 2)
    throw FormatError("the array has " + std::to_string(shape.size()) +
                      " dimensions; a map needs (sizes..., inputs)");
  const std::vector<std::int64_t> sizes(shape.begin(), shape.end() - 1);
  // Counts that fit a map first, then the exact data length, before anything
  // is allocated for them.
  CheckDeclaredShape(sizes, shape.back(), INT64_MAX, 1);
  MapArray map;
  map.sizes.assign(sizes.begin(), sizes.end());
  map.inputs = static_cast<int>(shape.back());
  const std::size_t count = static_cast<std::size_t>(map.Units()) * map.inputs;
  // E.g. shape (3, 4, 5) gives 60 numbers, which as float64 need exactly 480 bytes of data, no
  // more and no fewer.
  if (data.size() != count * itemSize)
    throw FormatError("the array of " + std::to_string(count) + " numbers needs " +
                      std::to_string(count * itemSize) + " bytes of data, the file holds " +
                      std::to_string(data.size()));
  map.weights.resize(count);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(data.data());
  for (std::size_t k = 0; k < count; ++k, p += itemSize) {
    std::uint64_t bits = 0;
    for (std::size_t b = 0; b < itemSize; ++b) {
      // Byte b of an element is shifted by b bytes, or counted from the other end for big-endian,
      // so `bits` holds the value's bit pattern as an integer.
      const std::size_t shift = bigEndian ? itemSize - 1 - b : b;
      bits |= static_cast<std::uint64_t>(p[b]) << (8 * shift);
    }
    if (itemSize == 8) {
      std::memcpy(&map.weights[k], &bits, 8);
    } else {
      // A float32 is rebuilt from the low 32 bits and widened to double, which keeps its value
      // exactly.
      const std::uint32_t bits32 = static_cast<std::uint32_t>(bits);
      float f;
      std::memcpy(&f, &bits32, 4);
      map.weights[k] = f;
    }
  }
  return map;
}

}  // namespace kohport
