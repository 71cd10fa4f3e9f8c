// What a file is, from its first bytes: for the reason a refused image gets on standard error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kubify {

// "a PNG file", "a BMP file", "a GIF file", "a JPEG file", "a TIFF file", "a WebP file", "a
// netpbm file" by the signatures of system/picture_signatures.h, "a Targa file of image type 2,
// 24 bits per pixel" for a header that a Targa file could have, and otherwise "not an image
// file". A format that is not read (SVG, PDF, HEIC, ...) is named with a way to convert the file
// at `path` first: "an SVG file; convert it first, e.g. rsvg-convert logo.svg -o logo.png".
// `bytes` are the file's first `count` bytes (up to kSignatureBytes are looked at).
std::string DescribeFileStart(const std::uint8_t* bytes, std::size_t count,
                              const std::string& path = {});

}  // namespace kubify
