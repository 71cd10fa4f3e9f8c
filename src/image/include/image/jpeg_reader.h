// The JPEG reader: the picture decoded through libjpeg-turbo, scanline by scanline, into solid
// bits, before the scanner reads a row. Grey, YCbCr and CMYK (inverted, as files with Adobe's
// marker store it), baseline and progressive. A JPEG has no transparency: every pixel is opaque.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/decoded_image.h"
#include "image/solid_rule.h"
#include "system/files.h"

namespace kubify {

bool HasJpegSignature(const std::uint8_t* bytes, std::size_t count);

// Decodes `file` whole; a file that cannot be decoded whole, or that libjpeg-turbo warns about,
// is refused with its reason.
OpenedImage OpenJpeg(InputFile& file, const SolidRule& rule);

}  // namespace kubify
