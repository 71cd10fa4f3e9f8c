// The BMP reader, by hand: 1, 4, 8, 16, 24 and 32 bits a pixel, uncompressed, RLE8, RLE4 or with
// bitfields, stored bottom row first or top row first, under the core header (12 bytes), the
// info header (40) and every later one (52, 56, 64, 108, 124). Uncompressed rows are read in
// place through a window, forwards or backwards, and packed to solid bits as they come into
// view; run-length data are decoded whole into solid bits first. Colour-table pixels take their
// table entry's colour; 16- and 32-bit pixels take their masks' bits, each channel widened to 0
// to 255 by repeating its bits; a pixel has alpha only where the header gives an alpha mask. Pixels that run-length data
// skip take colour-table entry 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/decoded_image.h"
#include "image/solid_rule.h"
#include "system/files.h"

namespace kubify {

bool HasBmpSignature(const std::uint8_t* bytes, std::size_t count);

OpenedImage OpenBmp(InputFile& file, const SolidRule& rule);

}  // namespace kubify
