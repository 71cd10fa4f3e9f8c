// The store of a decoded picture's solid pixels: the same rows whether the bits stay in memory
// or go through the temporary file in blocks, whatever order the rows come in.
#include "image/solid_bits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace kubify {
namespace {

TEST(SolidBits, RowsComeBackBottomFirstFromMemoryAndFromTheFile) {
  std::mt19937 random(7);
  for (const int width : {1, 63, 64, 65, 200}) {
    const int height = 37;
    // solid[y][x], y = 0 the top row.
    std::vector<std::vector<bool>> solid(height, std::vector<bool>(width));
    for (auto& row : solid) {
      for (std::size_t x = 0; x < row.size(); ++x) row[x] = random() % 3 == 0;
    }
    // Memory limits: all in memory; a block of one row; a block of a few rows.
    for (const std::int64_t limit : {std::int64_t{1} << 20, std::int64_t{8}, std::int64_t{100}}) {
      SCOPED_TRACE("width " + std::to_string(width) + ", limit " + std::to_string(limit));
      SolidBits bits(width, height, limit);
      EXPECT_EQ(bits.InMemory(), limit == std::int64_t{1} << 20);
      // Added like interlaced passes: each row's even columns in one sweep, then the odd ones.
      for (int pass = 0; pass < 2; ++pass) {
        for (int y = pass; y < height; y += 2) {
          for (int half = 0; half < 2; ++half) {
            std::vector<std::uint64_t> words(static_cast<std::size_t>(bits.RowWords()));
            for (int x = half; x < width; x += 2) {
              if (solid[y][x]) words[x / 64] |= std::uint64_t{1} << (x % 64);
            }
            bits.AddToRow(y, words.data());
          }
        }
      }
      bits.Finish();
      // Twice: a later read starts again from row 1.
      for (int round = 0; round < 2; ++round) {
        for (int row = 1; row <= height; ++row) {
          const ImageRows rows = bits.Rows(row);
          const int y = height - row;
          // The rows come as the bits themselves, with none set past the width.
          ASSERT_EQ(rows.current, nullptr);
          ASSERT_NE(rows.currentBits, nullptr);
          for (int x = 0; x < 64 * bits.RowWords(); ++x) {
            const bool inside = x < width;
            ASSERT_EQ(SolidIn(rows.currentBits, x + 1), inside && solid[y][x])
                << "row " << row << " column " << x;
            if (row > 1) {
              ASSERT_EQ(SolidIn(rows.previousBits, x + 1), inside && solid[y + 1][x]);
            }
            if (row < height) {
              ASSERT_EQ(SolidIn(rows.nextBits, x + 1), inside && solid[y - 1][x]);
            }
          }
          EXPECT_EQ(rows.previousBits == nullptr, row == 1);
          EXPECT_EQ(rows.nextBits == nullptr, row == height);
        }
      }
    }
  }
}

}  // namespace
}  // namespace kubify
