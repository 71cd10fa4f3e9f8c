// Room for the three rows around a picture row (below, the row, above), taking turns, for rows
// that are copied or decoded before they are handed out.
#pragma once

#include <cstdint>

#include "text/page_buffer.h"

namespace kubify {

// Room to spare after every decoded row: the run-length decoder writes 16 or 32 bytes at a time.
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

}  // namespace kubify
