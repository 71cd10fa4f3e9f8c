// Which PNG and netpbm pixels are solid, in whole numbers. With M the largest sample value of the
// file, A the pixel's alpha (M where the file has none) and L = 299 R + 587 G + 114 B (1000 V for
// grey), a pixel is solid when it is opaque at least by half (2 A >= M) and darker than half
// (2 L < 1000 M); inverted, when it is opaque at least by half and not darker than half.
#pragma once

#include <cstdint>

namespace kubify {

inline std::uint64_t Luma(std::uint64_t red, std::uint64_t green, std::uint64_t blue) {
  return 299 * red + 587 * green + 114 * blue;
}

inline bool SolidPixel(std::uint64_t alpha, std::uint64_t luma, std::uint64_t max, bool invert) {
  return 2 * alpha >= max && (2 * luma < 1000 * max) != invert;
}

}  // namespace kubify
