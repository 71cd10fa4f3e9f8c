// The TIFF reader: the first directory decoded through libtiff into solid bits, before the scanner
// reads a row: strips scanline by scanline, tiles a row of tiles at a time. 1 to 16 bits a sample,
// contiguous samples; grey in both photometric senses, RGB (JPEG-compressed YCbCr as RGB) and
// palette; the first extra sample is alpha when it is marked so, associated (its colour is
// divided by it first) or not. Rows are taken as stored, top row first: the orientation tag is not
// read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/decoded_image.h"
#include "image/solid_rule.h"
#include "system/files.h"

namespace kubify {

bool HasTiffSignature(const std::uint8_t* bytes, std::size_t count);

// Decodes the first directory of `file` whole; one that libtiff cannot decode whole is refused with
// its reason.
OpenedImage OpenTiff(InputFile& file, const SolidRule& rule);

}  // namespace kubify
