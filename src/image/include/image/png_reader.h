// The PNG reader: the whole picture decoded through libspng, row by row, into solid bits, before
// the scanner reads a row. Every colour type and bit depth, tRNS transparency, interlaced or not;
// gamma, colour profiles and background chunks are ignored: the stored samples decide.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/decoded_image.h"
#include "image/solid_rule.h"
#include "system/files.h"

namespace kubify {

// True when `bytes` (the file's first eight, fewer for a shorter file) begin with the PNG
// signature.
bool HasPngSignature(const std::uint8_t* bytes, std::size_t count);

// Decodes `file` whole; a file that cannot be decoded whole is refused with libspng's reason.
OpenedImage OpenPng(InputFile& file, const SolidRule& rule);

}  // namespace kubify
