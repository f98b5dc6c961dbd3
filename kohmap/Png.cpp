/*
 * EncodePng turns RGB pixels into PNG bytes. It first tries to index the pixels against a palette
 * of up to 256 colours. It then writes the signature and the IHDR chunk, a PLTE chunk when
 * paletted, one IDAT chunk holding a zlib stream of stored blocks, and IEND. Every chunk goes
 * through PutChunk, which adds the length before the chunk and the CRC after it. Base64 turns such
 * bytes into text for data: URIs.
 */
#include "kohmap/Png.h"

#include <array>
#include <unordered_map>

namespace kohmap {

namespace {

// The CRC of bytes[from..end). The lookup table is built once, on first call, and is the
// table-driven CRC-32 that PNG chunks carry.
std::uint32_t Crc32(const std::string& bytes, std::size_t from) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xffffffffu;
  for (std::size_t k = from; k < bytes.size(); ++k)
    c = table[(c ^ static_cast<std::uint8_t>(bytes[k])) & 0xff] ^ (c >> 8);
  return c ^ 0xffffffffu;
}

void PutBig32(std::string& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((v >> s) & 0xff);
}

// A chunk's CRC covers its type and data but not its length, which is why it starts at `start`,
// after the length.
void PutChunk(std::string& out, const char* type, const std::string& data) {
  PutBig32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out += type;
  out += data;
  PutBig32(out, Crc32(out, start));
}

// A zlib stream of `raw` in stored deflate blocks of at most 65535 bytes.
std::string StoredZlib(const std::string& raw) {
  std::string z = "\x78\x01";
  std::size_t pos = 0;
  do {
    // A 70000-byte raw gives a block of 65535 bytes, then a last block of 4465. An empty raw still
    // gets one empty final block, because the loop is a do-while.
    const std::size_t n = raw.size() - pos < 65535 ? raw.size() - pos : 65535;
    const bool last = pos + n == raw.size();
    // The block header byte is 1 only on the final block. It is followed by the length, low byte
    // first, and then its one's complement.
    z += static_cast<char>(last ? 1 : 0);
    z += static_cast<char>(n & 0xff);
    z += static_cast<char>(n >> 8);
    z += static_cast<char>(~n & 0xff);
    z += static_cast<char>((~n >> 8) & 0xff);
    z.append(raw, pos, n);
    pos += n;
  } while (pos < raw.size());
  // An Adler-32 checksum of the uncompressed bytes, stored big-endian after the blocks, closes the
  // zlib stream.
  std::uint32_t a = 1, b = 0;
  for (char ch : raw) {
    a = (a + static_cast<std::uint8_t>(ch)) % 65521;
    b = (b + a) % 65521;
  }
  PutBig32(z, (b << 16) | a);
  return z;
}

}  // namespace

std::string EncodePng(int width, int height, const std::vector<std::uint8_t>& rgb) {
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  // A palette of at most 256 colours when the image has no more: one byte a
  // pixel instead of three.
  std::unordered_map<std::uint32_t, std::uint8_t> index;
  std::string palette;
  std::string indices;
  indices.reserve(pixels);
  // The loop stops as soon as a 257th distinct colour is seen. Otherwise each pixel appends its
  // palette index.
  for (std::size_t k = 0; k < pixels && index.size() <= 256; ++k) {
    const std::uint32_t c =
        (std::uint32_t{rgb[3 * k]} << 16) | (std::uint32_t{rgb[3 * k + 1]} << 8) | rgb[3 * k + 2];
    auto found = index.find(c);
    if (found == index.end()) {
      if (index.size() == 256) {
        index.emplace(c, 0);  // one too many: no palette
        break;
      }
      found = index.emplace(c, static_cast<std::uint8_t>(index.size())).first;
      palette.append(reinterpret_cast<const char*>(&rgb[3 * k]), 3);
    }
    indices += static_cast<char>(found->second);
  }
  // Example: a picture of 3 colours gets a 9-byte palette and one index byte per pixel. With 257
  // colours the partial indices are dropped and the RGB data is used as given.
  const bool paletted = index.size() <= 256;
  const std::size_t pixelBytes = paletted ? 1 : 3;
  const char* pixelData = paletted ? indices.data() : reinterpret_cast<const char*>(rgb.data());

  std::string out = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  PutBig32(ihdr, static_cast<std::uint32_t>(width));
  PutBig32(ihdr, static_cast<std::uint32_t>(height));
  // 8 bits, palette or RGB, deflate, filter method 0, no interlace.
  ihdr += std::string(paletted ? "\x08\x03\x00\x00\x00" : "\x08\x02\x00\x00\x00", 5);
  PutChunk(out, "IHDR", ihdr);
  if (paletted) PutChunk(out, "PLTE", palette);
  std::string raw;
  const std::size_t rowBytes = static_cast<std::size_t>(width) * pixelBytes;
  raw.reserve((rowBytes + 1) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    // Each row starts with a filter byte. For width 10 paletted, each raw row is 11 bytes.
    raw += '\0';  // filter type None
    raw.append(pixelData + y * rowBytes, rowBytes);
  }
  PutChunk(out, "IDAT", StoredZlib(raw));
  PutChunk(out, "IEND", "");
  return out;
}

// Three bytes become four characters. A leftover byte becomes two characters plus "==", and a
// leftover pair becomes three characters plus "=". For example, 4 bytes give 8 characters.
std::string Base64(const std::string& bytes) {
  static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t k = 0;
  for (; k + 2 < bytes.size(); k += 3) {
    const std::uint32_t v = (static_cast<std::uint8_t>(bytes[k]) << 16) |
                            (static_cast<std::uint8_t>(bytes[k + 1]) << 8) |
                            static_cast<std::uint8_t>(bytes[k + 2]);
    out += table[v >> 18];
    out += table[(v >> 12) & 63];
    out += table[(v >> 6) & 63];
    out += table[v & 63];
  }
  if (k < bytes.size()) {
    std::uint32_t v = static_cast<std::uint8_t>(bytes[k]) << 16;
    if (k + 1 < bytes.size()) v |= static_cast<std::uint8_t>(bytes[k + 1]) << 8;
    out += table[v >> 18];
    out += table[(v >> 12) & 63];
    out += k + 1 < bytes.size() ? table[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace kohmap
