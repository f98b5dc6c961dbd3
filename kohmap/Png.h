// A minimal PNG writer for the pictures of large maps: 8-bit palette
// colour when the image has at most 256 colours, else 8-bit RGB; no
// interlace; the image data in stored (uncompressed) deflate blocks, so no
// compression library is needed. Pictures of maps are small enough that
// compression would not matter.
#ifndef KOHMAP_PNG_H
#define KOHMAP_PNG_H

#include <cstdint>
#include <string>
#include <vector>

namespace kohmap {

// The PNG bytes of a width x height image whose pixels are `rgb`, three
// bytes a pixel, row by row from the top. Requires rgb.size() == 3 * width *
// height and both sizes at least 1.
std::string EncodePng(int width, int height, const std::vector<std::uint8_t>& rgb);

// Standard base64 (RFC 4648) with padding, for data: URIs.
std::string Base64(const std::string& bytes);

}  // namespace kohmap

#endif
