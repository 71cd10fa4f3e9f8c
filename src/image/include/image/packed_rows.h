// Rows packed to solid bits as they come into view, for the readers that decide their pixels
// from samples: a reader packs one picture row at a time, and the row's neighbours come with it.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "image/row_ring.h"
#include "image/row_source.h"

namespace kubify {

// 64-bit words of a row `width` pixels wide.
inline std::int64_t RowWordsFor(std::int64_t width) { return (width + 63) / 64; }

// The words of a row `width` pixels wide from `solid(x)` for each column x from 0, true where
// the pixel is solid.
template <typename Solid>
void PackBits(std::uint64_t* into, std::int64_t width, Solid&& solid) {
  const std::int64_t words = RowWordsFor(width);
  const auto bit = [&](std::int64_t x, int k) {
    return static_cast<std::uint64_t>(static_cast<bool>(solid(x))) << k;
  };
  for (std::int64_t j = 0; j < words; ++j) {
    const std::int64_t end = width - 64 * j < 64 ? width - 64 * j : 64;
    std::uint64_t word = 0;
    std::int64_t k = 0;
    // Eight pixels to a byte first: eight short chains of ORs instead of one long one.
    for (; k + 8 <= end; k += 8) {
      const std::int64_t x = 64 * j + k;
      const std::uint64_t byte = bit(x, 0) | bit(x + 1, 1) | bit(x + 2, 2) | bit(x + 3, 3) |
                                 bit(x + 4, 4) | bit(x + 5, 5) | bit(x + 6, 6) | bit(x + 7, 7);
      word |= byte << k;
    }
    for (; k < end; ++k) word |= bit(64 * j + k, static_cast<int>(k));
    into[j] = word;
  }
}

// The words of a row `width` pixels wide from bits stored eight to a byte, a byte's first pixel
// in its top bit (PBM, and 1-bit BMP and TIFF): solid where the bit is set, or with `flip` where
// it is clear. The bits after the last pixel are cleared.
void PackTopBitFirst(std::uint64_t* into, const std::uint8_t* bytes, std::int64_t width, bool flip);

// Which byte values are solid, for rows of bytes (grey samples, Targa values): packed sixteen at a
// time where a threshold makes the solid values those below one value, or those from it on.
class ByteClasses {
 public:
  // `solid(v)` for each value v from 0 to 255.
  template <typename Solid>
  explicit ByteClasses(Solid&& solid) {
    for (int v = 0; v < 256; ++v) solid_[v] = solid(static_cast<std::uint8_t>(v));
    FindCutoff();
  }

  bool Solid(std::uint8_t value) const { return solid_[value]; }
  // The words of a row of `width` bytes.
  void Pack(std::uint64_t* into, const std::uint8_t* bytes, std::int64_t width) const;

 private:
  void FindCutoff();

  bool solid_[256];
  int cutoff_ = -1;  // the solid values are those below it (or, `above`, the others); -1: no such
  bool above_ = false;
};

// A picture whose rows a reader packs one at a time by PackRow, each once, as the scanner comes
// to it: the first with row 1, then the row above each row.
class PackedRows : public RowSource {
 public:
  PackedRows(std::int64_t width, std::int64_t height)
      : width_(width), height_(height), rows_(RowWordsFor(width), height) {}

  std::int64_t Width() const final { return width_; }
  std::int64_t Height() const final { return height_; }
  ImageRows Rows(std::int64_t row) final {
    // Rows only of a picture with columns and rows; anything else is a programming error.
    if (row < 1 || row > height_ || width_ < 1) std::abort();
    return rows_.Rows(row, [this](std::int64_t r, std::uint64_t* into) { PackRow(r, into); });
  }

 protected:
  // Packs picture row `row` (1: the bottom row) into `into`, RowWordsFor(Width()) words. Rows
  // come in order, from row 1; an earlier row starts again from row 1.
  virtual void PackRow(std::int64_t row, std::uint64_t* into) = 0;

 private:
  std::int64_t width_;
  std::int64_t height_;
  NeighbourRows<std::uint64_t> rows_;
};

}  // namespace kubify
