// The store of a decoded picture's solid pixels: the same rows whether the bits stay in memory
// or go through the temporary file in blocks, whatever order the rows come in.
#include "image/solid_bits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace kubify {
namespace {

TEST(SolidBits, RowsComeBackBottomFirstFromMemoryAndFromTheFile) {
  std::mt19937 random(7);
  // Heights whose groups of interlaced rows (every eighth from row 0 and from row 4, every fourth
  // from row 2, the odd rows) are of equal and of different sizes.
  for (const auto& [width, height] :
       {std::pair{1, 37}, {63, 33}, {64, 37}, {65, 34}, {200, 33}, {200, 37}}) {
    // solid[y][x], y = 0 the top row.
    std::vector<std::vector<bool>> solid(height, std::vector<bool>(width));
    for (auto& row : solid) {
      for (std::size_t x = 0; x < row.size(); ++x) row[x] = random() % 3 == 0;
    }
    // Memory limits: all in memory; a block of one row; a block of a few rows. Rows added in
    // order, each row's even columns in one sweep and then the odd ones, or as the seven passes
    // of an interlaced picture.
    for (const std::int64_t limit : {std::int64_t{1} << 20, std::int64_t{8}, std::int64_t{100}}) {
      for (const auto order : {SolidBits::RowOrder::kInOrder, SolidBits::RowOrder::kInterlaced}) {
        SCOPED_TRACE("width " + std::to_string(width) + ", limit " + std::to_string(limit) +
                     (order == SolidBits::RowOrder::kInterlaced ? ", interlaced" : ""));
        SolidBits bits(width, height, order, limit);
        EXPECT_EQ(bits.InMemory(), limit == std::int64_t{1} << 20);
        const auto add = [&](int y, int firstColumn, int step) {
          std::vector<std::uint64_t> words(static_cast<std::size_t>(bits.RowWords()));
          for (int x = firstColumn; x < width; x += step) {
            if (solid[y][x]) words[x / 64] |= std::uint64_t{1} << (x % 64);
          }
          bits.AddToRow(y, words.data());
        };
        if (order == SolidBits::RowOrder::kInOrder) {
          for (int pass = 0; pass < 2; ++pass) {
            for (int y = pass; y < height; y += 2) {
              for (int half = 0; half < 2; ++half) add(y, half, 2);
            }
          }
        } else {
          const int firstRow[7] = {0, 0, 4, 0, 2, 0, 1}, rowStep[7] = {8, 8, 8, 4, 4, 2, 2};
          const int firstColumn[7] = {0, 4, 0, 2, 0, 1, 0}, columnStep[7] = {8, 8, 4, 4, 2, 2, 1};
          for (int pass = 0; pass < 7; ++pass) {
            for (int y = firstRow[pass]; y < height; y += rowStep[pass]) {
              add(y, firstColumn[pass], columnStep[pass]);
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
}

}  // namespace
}  // namespace kubify
