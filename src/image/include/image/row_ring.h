// Room for the three rows around a picture row (below, the row, above), taking turns, for rows
// that are copied or decoded before they are handed out.
#pragma once

#include <cstdint>

#include "image/row_source.h"
#include "text/page_buffer.h"

namespace kubify {

// Room to spare after every decoded row: the run-length decoder writes 16 or 32 bytes at a time,
// and rows widened from bits are written eight pixels at a time.
inline constexpr std::int64_t kRowSlack = 32;

// Each slot has room to spare after the row (kRowSlack).
class RowRing {
 public:
  explicit RowRing(std::int64_t width)
      : stride_((width + kRowSlack + 63) & ~std::int64_t{63}),
        bytes_(AllocatePageBuffer<std::uint8_t>(3 * static_cast<std::size_t>(stride_))) {}
  std::uint8_t* Slot(std::int64_t row) { return bytes_.get() + (row % 3) * stride_; }

 private:
  std::int64_t stride_;
  PageBuffer<std::uint8_t> bytes_;
};

// The rows around picture row `row` of a picture `height` rows high, `at(r)` giving row r: the
// one place that knows which neighbours a row has.
template <typename At>
ImageRows RowsAround(std::int64_t row, std::int64_t height, At&& at) {
  ImageRows rows;
  rows.current = at(row);
  if (row > 1) rows.previous = at(row - 1);
  if (row < height) rows.next = at(row + 1);
  return rows;
}

// The rows around each picture row of a picture `height` rows high, for the readers that make
// their rows: every row is made once, into the ring, as it comes into view (the first row with
// row 1, then the row above each row), by `make(row, into)`. Asking for an earlier row starts
// again from row 1.
class NeighbourRows {
 public:
  NeighbourRows(std::int64_t width, std::int64_t height) : height_(height), ring_(width) {}

  template <typename Make>
  ImageRows Rows(std::int64_t row, Make&& make) {
    if (row < row_) row_ = 0;
    while (row_ < row) {
      ++row_;
      if (row_ == 1) make(std::int64_t{1}, ring_.Slot(1));
      if (row_ < height_) make(row_ + 1, ring_.Slot(row_ + 1));
    }
    return RowsAround(row, height_, [this](std::int64_t r) { return ring_.Slot(r); });
  }

 private:
  std::int64_t height_;
  RowRing ring_;
  std::int64_t row_ = 0;  // the row last handed out, 0 before the first
};

}  // namespace kubify
