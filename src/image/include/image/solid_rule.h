// Which PNG and netpbm pixels are solid, in whole numbers. With M the largest sample value of the
// file, A the pixel's alpha (M where the file has none) and L = 299 R + 587 G + 114 B (1000 V for
// grey), a pixel is solid when it is opaque at least by half (2 A >= M) and darker than the
// threshold of nn percent lightness (100 L < nn 1000 M; nn is 50 unless "/T" says otherwise);
// inverted, when it is opaque at least by half and not darker than that.
#pragma once

#include <cstdint>

namespace kubify {

inline std::uint64_t Luma(std::uint64_t red, std::uint64_t green, std::uint64_t blue) {
  return 299 * red + 587 * green + 114 * blue;
}

inline constexpr int kDefaultThreshold = 50;

// The percentage to compare with: `threshold` as "/T" gave it, 0 when it was not given.
inline int ThresholdPercent(int threshold) {
  return threshold != 0 ? threshold : kDefaultThreshold;
}

inline bool SolidPixel(std::uint64_t alpha, std::uint64_t luma, std::uint64_t max, bool invert,
                       std::uint64_t percent) {
  return 2 * alpha >= max && (100 * luma < percent * 1000 * max) != invert;
}

}  // namespace kubify
