// The extents of covered cells: what the scanner finds out about a row group and the whole
// image, and what the include text's bounding boxes and placement are written from.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

namespace kubify {

// Smallest and largest column and row covered by geometry. The minima start beyond any column
// and row (an image has at most 32767), so wherever there is geometry they are its true minima.
struct Extents {
  static constexpr std::int64_t kBeyondTheImage = std::int64_t{1} << 20;

  std::int64_t minColumn = kBeyondTheImage;
  std::int64_t maxColumn = 0;
  std::int64_t minRow = kBeyondTheImage;
  std::int64_t maxRow = 0;

  bool Covered() const { return minColumn <= maxColumn; }
};

// The extents that an image without any geometry has always been placed by: the minima 10000,
// the maxima 0.
inline constexpr Extents kNoGeometryExtents{10000, 0, 10000, 0};

// The cells of a whole picture of `width` by `height` pixels. "/F" places an object by them, so
// that the objects of pictures of one size line up in a scene as the pictures lie on top of each
// other. A picture with a side below 1 (read as empty) has no frame: it is placed by its
// geometry, as without "/F".
inline std::optional<Extents> PictureFrame(std::int64_t width, std::int64_t height) {
  if (width < 1 || height < 1) return std::nullopt;
  return Extents{1, width, 1, height};
}

inline void Widen(Extents& into, const Extents& by) {
  into.minColumn = std::min(into.minColumn, by.minColumn);
  into.maxColumn = std::max(into.maxColumn, by.maxColumn);
  into.minRow = std::min(into.minRow, by.minRow);
  into.maxRow = std::max(into.maxRow, by.maxRow);
}

}  // namespace kubify
