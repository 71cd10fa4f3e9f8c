// What the geometry reads an image through, whatever the file format: its size and its rows in
// picture order, each as bytes that are 0 where the pixel is solid.
#pragma once

#include <cstdint>

namespace kubify {

// The rows around one picture row, each `width` pixels from column 1 (at [0]) to column width;
// `previous` (the row below) and `next` (the row above) are null beyond the image. A byte is 0
// where the pixel is solid.
struct ImageRows {
  const std::uint8_t* previous = nullptr;
  const std::uint8_t* current = nullptr;
  const std::uint8_t* next = nullptr;
};

class RowSource {
 public:
  virtual ~RowSource() = default;
  virtual std::int64_t Width() const = 0;
  virtual std::int64_t Height() const = 0;
  // Picture row `row` (1 to Height(), for an image at least one pixel wide) with its
  // neighbours; row 1 is the picture's bottom row. Rows are asked for in order; asking for an
  // earlier one may start again from row 1. The pointers stay good until the next call.
  virtual ImageRows Rows(std::int64_t row) = 0;
  // Pixels that the file lacks and that were read as solid; known once the last row was read.
  virtual std::int64_t MissingPixels() const { return 0; }
};

}  // namespace kubify
