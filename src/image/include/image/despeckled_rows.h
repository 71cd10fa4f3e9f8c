// A picture with its specks dropped: every piece of solid pixels that touch at an edge or a
// corner and that has at most `largest` pixels becomes background, before the scanner sees a row.
//
// It streams. The rows of the picture underneath are read in order and cut into runs, and each
// run is joined to the pieces of the runs it touches in the row below (union-find over pieces,
// each piece counting its pixels and its last row). A piece is decided once it is larger than
// `largest`, or closed (no run of the last row read is in it), when its size is final. A row is
// held as its solid bits and the runs whose pieces were still open when the row above was
// joined (in a noisy picture, few); a dropped piece's bits are cleared as it is decided, and the
// row is handed on once no held run of it is open. A piece of at most `largest` pixels spans at
// most `largest` rows, so a row waits for at most min(largest, height) rows. Beyond kMemoryLimit
// bytes of held rows, the oldest go to an unnamed temporary file until they are handed on.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "image/packed_rows.h"
#include "image/row_source.h"

namespace kubify {

class DespeckledRows final : public PackedRows {
 public:
  static constexpr std::int64_t kMemoryLimit = std::int64_t{4} << 20;

  // The rows of `picture` without its pieces of at most `largest` (1 to 9999) pixels.
  // `memoryLimit` is for the tests.
  DespeckledRows(std::unique_ptr<RowSource> picture, int largest,
                 std::int64_t memoryLimit = kMemoryLimit);
  DespeckledRows(const DespeckledRows&) = delete;
  DespeckledRows& operator=(const DespeckledRows&) = delete;
  ~DespeckledRows() override;

  std::int64_t MissingPixels() const override { return picture_->MissingPixels(); }
  // Whether held rows went to the temporary file at some point, for the tests.
  bool Spilled() const { return spilled_; }

  // A run of solid pixels, columns first to last (1-based), and its piece's node.
  struct Run {
    std::uint16_t first;
    std::uint16_t last;
    std::int32_t piece;
  };

 private:
  // A piece of the picture, or a part of one joined to another (parent not itself).
  struct Node {
    std::int32_t parent;
    std::int32_t refs;  // held runs and joined parts that refer to it
    std::int32_t lastRow;
    std::uint32_t size;  // pixels, of a piece
  };
  // A row not yet handed on: its bits, and its runs whose pieces were open when last looked at.
  struct HeldRow {
    std::vector<std::uint64_t> bits;
    std::vector<Run> open;
  };

  void PackRow(std::int64_t row, std::uint64_t* into) override;

  void Restart();
  // Reads the next row of the picture and joins its runs to the pieces of the row below.
  void ReadRow();
  // Clears the bits of the decided runs of `runs` whose pieces are dropped and lets go of them;
  // the open ones go to `open`.
  void Settle(std::vector<Run>& runs, HeldRow& row, std::vector<Run>& open);
  // Whether the front row is ready to hand on, loading it first when needed.
  bool FrontReady();
  void SpillOldRows();
  std::int64_t HeldBytes(const HeldRow& row) const {
    return static_cast<std::int64_t>(row.bits.size() * 8 + row.open.size() * sizeof(Run));
  }

  std::int32_t Find(std::int32_t node) const {
    while (nodes_[static_cast<std::size_t>(node)].parent != node) {
      node = nodes_[static_cast<std::size_t>(node)].parent;
    }
    return node;
  }
  // The same, and every node on the way moved up to its grandparent, so that paths stay short.
  std::int32_t FindHalving(std::int32_t node) {
    const std::int32_t parent = nodes_[static_cast<std::size_t>(node)].parent;
    return parent == node ? node : HalveFrom(node);
  }
  std::int32_t HalveFrom(std::int32_t node);
  std::int32_t NewNode(std::uint32_t size);
  std::int32_t Join(std::int32_t a, std::int32_t b);
  // Lets go of one reference to `node`, and of the nodes that then have none.
  void Release(std::int32_t node) {
    if (--nodes_[static_cast<std::size_t>(node)].refs == 0) Free(node);
  }
  void Free(std::int32_t node);
  bool Decided(std::int32_t piece) const {
    const Node& n = nodes_[static_cast<std::size_t>(piece)];
    return n.size > largest_ || n.lastRow < read_ || read_ == Height();
  }

  std::unique_ptr<RowSource> picture_;
  std::uint32_t largest_;
  std::int64_t memoryLimit_;
  std::size_t words_;

  std::vector<Node> nodes_;
  std::vector<std::int32_t> free_;
  std::int64_t read_ = 0;   // the last row of the picture read
  std::vector<Run> below_;  // the runs of row read_
  std::vector<Run> runs_;   // the row being read
  std::vector<Run> open_;

  // The held rows after the front one, oldest first: those in the file, then those in memory.
  std::deque<std::int32_t> fileRows_;  // their open runs
  std::int64_t fileRead_ = 0;          // byte offsets in the file
  std::int64_t fileWrite_ = 0;
  std::deque<HeldRow> memoryRows_;
  std::int64_t memoryBytes_ = 0;
  std::vector<HeldRow> spare_;  // rows handed on, their room kept for new ones
  int fd_ = -1;
  bool spilled_ = false;
  std::vector<std::uint8_t> record_;  // a row on its way to or from the file

  // The front row: the next to hand on.
  bool frontLoaded_ = false;
  std::int64_t front_ = 0;  // its row number
  HeldRow frontRow_;
};

}  // namespace kubify
