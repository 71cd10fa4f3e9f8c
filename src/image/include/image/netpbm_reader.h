// The netpbm reader: the first image of a PBM, PGM or PPM file, plain (P1, P2, P3) or raw (P4,
// P5, P6). Raw pictures are read in place, from the end of the file, row by row, once their
// samples and length are checked; plain ones are decoded whole into solid bits before the scanner
// reads a row. A PBM pixel is solid when it is 1 (black); PGM and PPM pixels follow the solid
// rule with the file's maxval as the largest sample value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cmdline/options.h"
#include "image/decoded_image.h"
#include "system/files.h"

namespace kubify {

// True when `bytes` (the file's first two, fewer for a shorter file) are "P1" to "P6", the
// formats that are read.
bool HasNetpbmMagic(const std::uint8_t* bytes, std::size_t count);

// The reader of the first image of `file`, or its refusal; bytes after the image are ignored.
OpenedImage OpenNetpbm(InputFile& file, const Options& options);

}  // namespace kubify
