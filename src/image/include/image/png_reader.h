// The PNG reader: the whole picture decoded through libspng, row by row, into solid bits, before
// the scanner reads a row. Every colour type and bit depth, tRNS transparency, interlaced or not;
// gamma, colour profiles and background chunks are ignored: the stored samples decide.
#pragma once

#include "image/decoded_image.h"
#include "system/files.h"

namespace kubify {

// True when `bytes` (the file's first eight, fewer for a shorter file) begin with the PNG
// signature.
bool HasPngSignature(const unsigned char* bytes, std::size_t count);

// Decodes `file` whole; a file that cannot be decoded whole is refused with libspng's reason.
// `threshold` is "/T"'s percentage, 0 when not given (solid_rule.h).
DecodedImage DecodePng(InputFile& file, bool invert, int threshold);

}  // namespace kubify
