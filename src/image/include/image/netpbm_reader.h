// The netpbm reader: the first image of a PBM, PGM or PPM file, plain (P1, P2, P3) or raw (P4,
// P5, P6), or of a PAM file (P7) of tuple type BLACKANDWHITE, GRAYSCALE, RGB or their _ALPHA
// forms (without a tuple type, its depth of 1 to 4 says which). Raw and PAM pictures are read in
// place, from the end of the file, row by row, once their samples and length are checked; plain
// ones are decoded whole into solid bits before the scanner reads a row. Pixels follow the solid
// rule (image/solid_rule.h): a PBM bit as grey of maxval 1 (a set bit, black, is 0); PGM, PPM and
// PAM pixels with the file's maxval as the largest sample value (a PAM BLACKANDWHITE sample is grey
// of maxval 1: 0 is black).
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/decoded_image.h"
#include "image/solid_rule.h"
#include "system/files.h"

namespace kubify {

// True when `bytes` (the file's first three, fewer for a shorter file) begin with "P1" to "P6", or
// with "P7" and a line end.
bool HasNetpbmMagic(const std::uint8_t* bytes, std::size_t count);

// The reader of the first image of `file`, or its refusal; bytes after the image are ignored.
OpenedImage OpenNetpbm(InputFile& file, const SolidRule& rule);

}  // namespace kubify
