// The picture formats that a file's first bytes tell: asked when an include file turns out to be
// a picture, and when an input image is of a format that is not read.
#pragma once

#include <cstddef>

namespace kubify {

// The most first bytes that PictureFormat looks at.
inline constexpr std::size_t kSignatureBytes = 16;

// "a PNG", "a GIF", "a JPEG", "a BMP", "a TIFF", "a WebP" or "a netpbm" (any of P1 to P7) for a
// file whose first `size` bytes are that format's signature, else null.
const char* PictureFormat(const unsigned char* head, std::size_t size);

}  // namespace kubify
