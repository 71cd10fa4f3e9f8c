// A picture in memory as the geometry reads it, for the scanner, writer and conversion tests:
// no file per case. It records the rows asked for.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "image/row_source.h"

namespace kubify::test {

class MemoryRows : public RowSource {
 public:
  // `pixels` row 1 first, `width` to a row; 0 is solid.
  MemoryRows(std::int64_t width, std::vector<std::uint8_t> pixels)
      : width_(width),
        height_(width > 0 ? static_cast<std::int64_t>(pixels.size()) / width : 0),
        pixels_(std::move(pixels)) {}

  // The picture of a plain type-3 Targa file stored bottom row first, as TargaBytes writes it:
  // the size from its header, pixels missing from the end read as solid, bytes beyond the
  // picture ignored.
  static MemoryRows OfTarga(const std::string& bytes) {
    const auto word = [&](std::size_t at) {
      return static_cast<int>(static_cast<unsigned char>(bytes[at]) |
                              static_cast<unsigned char>(bytes[at + 1]) << 8);
    };
    const int width = word(12);
    const int height = word(14);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height, 0);
    for (std::size_t i = 0; i < pixels.size() && 18 + i < bytes.size(); ++i) {
      pixels[i] = static_cast<std::uint8_t>(bytes[18 + i]);
    }
    MemoryRows rows(width, std::move(pixels));
    rows.height_ = height;
    return rows;
  }

  std::int64_t Width() const override { return width_; }
  std::int64_t Height() const override { return height_; }
  ImageRows Rows(std::int64_t row) override {
    order_.push_back(row);
    const auto at = [&](std::int64_t r) -> const std::uint8_t* {
      return r < 1 || r > height_ ? nullptr : pixels_.data() + (r - 1) * width_;
    };
    return ImageRows{at(row - 1), at(row), at(row + 1)};
  }
  // The rows asked for, in order.
  const std::vector<std::int64_t>& Order() const { return order_; }
  bool Solid(std::int64_t column, std::int64_t row) const {
    return column >= 1 && column <= width_ && row >= 1 && row <= height_ &&
           pixels_[static_cast<std::size_t>((row - 1) * width_ + column - 1)] == 0;
  }

 private:
  std::int64_t width_;
  std::int64_t height_;
  std::vector<std::uint8_t> pixels_;
  std::vector<std::int64_t> order_;
};

}  // namespace kubify::test
