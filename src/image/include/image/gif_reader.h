// The GIF reader: the first image of the file decoded through giflib, line by line, into solid
// bits, before the scanner reads a row. The picture is the file's logical screen; the image's
// colours come from its local colour table, else the global one; its transparent index (from the
// graphics control extension before it) and the screen outside the image are transparent.
// Interlaced lines go to their rows as they come.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/decoded_image.h"
#include "image/solid_rule.h"
#include "system/files.h"

namespace kubify {

bool HasGifSignature(const std::uint8_t* bytes, std::size_t count);

// Decodes the first image of `file` whole; one that cannot be decoded whole is refused with
// giflib's reason. A file of several images says so in the source's Notice().
OpenedImage OpenGif(InputFile& file, const SolidRule& rule);

}  // namespace kubify
