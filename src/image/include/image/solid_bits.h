// The solid pixels of a decoded picture, one bit a pixel, for the formats that store the top row
// first and cannot be read backwards (PNG, plain netpbm). The decoder sets the bits row by row,
// in any order; the scanner then reads the rows bottom row first, as the bits themselves.
//
// Up to kMemoryLimit bytes of bits stay in memory; a larger picture keeps them in a temporary
// file (in $TMPDIR, else /tmp), unlinked as soon as it is made, worked on a block at a time.
// A failed write or read of that file is a fatal report.
#pragma once

#include <cstdint>
#include <vector>

#include "image/row_ring.h"
#include "image/row_source.h"

namespace kubify {

class SolidBits final : public RowSource {
 public:
  static constexpr std::int64_t kMemoryLimit = std::int64_t{4} << 20;

  // How the rows come: in order, or as the seven passes of an interlaced (Adam7) picture, which
  // come back to every part of the picture. For those the temporary file keeps the rows in four
  // groups by the passes that add to them (every eighth row from row 0, every eighth from row 4,
  // every fourth from row 2, the odd rows), a block of each group held at a time, so that a pass
  // reads and writes only the groups it adds to: under three times the bits' size in all,
  // where seven sweeps over the whole file would move thirteen times.
  enum class RowOrder { kInOrder, kInterlaced };

  // A picture with no solid pixel yet. `memoryLimit` is for the tests.
  SolidBits(std::int64_t width, std::int64_t height, RowOrder order = RowOrder::kInOrder,
            std::int64_t memoryLimit = kMemoryLimit);
  SolidBits(const SolidBits&) = delete;
  SolidBits& operator=(const SolidBits&) = delete;
  ~SolidBits() override;

  // 64-bit words per row: bit k of word j is the pixel of column 64 j + k + 1.
  std::int64_t RowWords() const { return words_; }
  bool InMemory() const { return fd_ < 0; }

  // Adds the solid pixels of `bits` (RowWords() words, no bits past the width) to stored row
  // `stored` (0: the top row). Rows go fastest in order, each pass of an interlaced picture too.
  void AddToRow(std::int64_t stored, const std::uint64_t* bits);
  // After the last row: the bits are complete.
  void Finish();

  std::int64_t Width() const override { return width_; }
  std::int64_t Height() const override { return height_; }
  ImageRows Rows(std::int64_t row) override;

 private:
  // Rows first, first + step, ... of the picture, kept together in the file from row `start` on.
  struct Group {
    int first;
    int step;
    std::int64_t start;
    std::int64_t rows;
    std::vector<std::uint64_t> block;
    std::int64_t heldBlock = 0;  // the block in `block`
    bool dirty = false;
  };

  Group& GroupOf(std::int64_t stored);
  // The bits of stored row `stored`, from the block of its group that holds it.
  std::uint64_t* RowBits(Group& group, std::int64_t stored);
  std::uint64_t* RowBits(std::int64_t stored) { return RowBits(GroupOf(stored), stored); }
  void StoreBlock(Group& group);
  void LoadBlock(Group& group, std::int64_t block);

  std::int64_t width_;
  std::int64_t height_;
  std::int64_t words_;
  std::int64_t blockRows_;  // rows of a block: all of them in memory
  std::vector<Group> groups_;
  int fd_ = -1;                            // the temporary file, or -1 in memory
  NeighbourRows<std::uint64_t> heldRows_;  // copies of the rows, when they are in the file
};

}  // namespace kubify
