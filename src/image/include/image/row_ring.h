// The rows around a picture row (below, the row, above) for the readers that make their rows:
// three rows' room, taking turns, and the one place that knows which neighbours a row has.
#pragma once

#include <cstdint>
#include <vector>

#include "image/row_source.h"

namespace kubify {

// Room to spare after every row made: the run-length decoder writes 16 or 32 bytes at a time,
// and rows widened from bits are written eight pixels at a time.
inline constexpr std::int64_t kRowSlack = 32;

// A row and its neighbours, of bytes or of bit words.
template <typename T>
struct RowsOf {
  const T* previous = nullptr;
  const T* current = nullptr;
  const T* next = nullptr;
};

inline ImageRows AsImageRows(const RowsOf<std::uint8_t>& rows) {
  ImageRows image;
  image.previous = rows.previous;
  image.current = rows.current;
  image.next = rows.next;
  return image;
}
inline ImageRows AsImageRows(const RowsOf<std::uint64_t>& rows) {
  ImageRows image;
  image.previousBits = rows.previous;
  image.currentBits = rows.current;
  image.nextBits = rows.next;
  return image;
}

// The rows around picture row `row` of a picture `height` rows high, `at(r)` giving row r.
template <typename T, typename At>
ImageRows RowsAround(std::int64_t row, std::int64_t height, At&& at) {
  RowsOf<T> rows;
  rows.current = at(row);
  if (row > 1) rows.previous = at(row - 1);
  if (row < height) rows.next = at(row + 1);
  return AsImageRows(rows);
}

// The rows of a picture `height` rows high, each `length` items (bytes or bit words) with
// kRowSlack to spare, made once, into three rows' room, as they come into view: the first row
// with row 1, then the row above each row, by `make(row, into)`. Asking for an earlier row
// starts again from row 1.
template <typename T>
class NeighbourRows {
 public:
  NeighbourRows(std::int64_t length, std::int64_t height)
      : height_(height),
        stride_((length + kRowSlack + 63) & ~std::int64_t{63}),
        items_(static_cast<std::size_t>(3 * stride_)) {}

  template <typename Make>
  ImageRows Rows(std::int64_t row, Make&& make) {
    if (row < row_) row_ = 0;
    while (row_ < row) {
      ++row_;
      if (row_ == 1) make(std::int64_t{1}, Slot(1));
      if (row_ < height_) make(row_ + 1, Slot(row_ + 1));
    }
    return RowsAround<T>(row, height_, [this](std::int64_t r) { return Slot(r); });
  }

 private:
  T* Slot(std::int64_t row) { return items_.data() + (row % 3) * stride_; }

  std::int64_t height_;
  std::int64_t stride_;
  std::vector<T> items_;
  std::int64_t row_ = 0;  // the row last handed out, 0 before the first
};

}  // namespace kubify
