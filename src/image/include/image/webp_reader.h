// The WebP reader: lossy or lossless, with alpha, decoded through libwebp's incremental decoder
// into solid bits, the rows that each piece of the file completes as it comes. libwebp keeps the
// decoded picture itself, four bytes a pixel: WebP pictures are at most 16383 pixels a side.
// Animated files are not read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/decoded_image.h"
#include "image/solid_rule.h"
#include "system/files.h"

namespace kubify {

bool HasWebpSignature(const std::uint8_t* bytes, std::size_t count);

// Decodes `file` whole; one that libwebp cannot decode whole is refused with its reason.
OpenedImage OpenWebp(InputFile& file, const SolidRule& rule);

}  // namespace kubify
