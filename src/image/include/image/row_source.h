// What the geometry reads an image through, whatever the file format: its size and its rows in
// picture order, each as bytes that are 0 where the pixel is solid, or as solid bits.
#pragma once

#include <cstdint>
#include <string>

namespace kubify {

// The rows around one picture row, each `width` pixels from column 1 to column width; `previous`
// (the row below) and `next` (the row above) are null beyond the image. A reader hands out its
// rows in one of two forms, the other's pointers all null:
//   - bytes (previous, current, next): column c at [c - 1], 0 where the pixel is solid;
//   - bits (previousBits, currentBits, nextBits): column c is bit (c - 1) % 64 of word
//     (c - 1) / 64, set where the pixel is solid; no bit past the width is set.
struct ImageRows {
  const std::uint8_t* previous = nullptr;
  const std::uint8_t* current = nullptr;
  const std::uint8_t* next = nullptr;
  const std::uint64_t* previousBits = nullptr;
  const std::uint64_t* currentBits = nullptr;
  const std::uint64_t* nextBits = nullptr;
};

// Whether the pixel of `column` (1-based) in a row of either form is solid.
inline bool SolidIn(const std::uint8_t* row, std::int64_t column) {
  return row != nullptr && row[column - 1] == 0;
}
inline bool SolidIn(const std::uint64_t* row, std::int64_t column) {
  const auto at = static_cast<std::uint64_t>(column - 1);  // unsigned: a shift, not a division
  return row != nullptr && (row[at >> 6] >> (at & 63) & 1) != 0;
}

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
  // What standard error should say about the file that the conversion does not show (a GIF's
  // later images); empty for nothing.
  virtual std::string Notice() const { return {}; }
  // Why the picture reads as empty whatever its pixels hold, for the warning; empty otherwise.
  virtual std::string EmptyBecause() const { return {}; }
};

}  // namespace kubify
