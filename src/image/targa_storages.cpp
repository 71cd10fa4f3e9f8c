#include "image/targa_storages.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "image/file_window.h"
#include "image/row_ring.h"
#include "image/targa_rle.h"
#include "image/word_bytes.h"
#include "text/page_buffer.h"

namespace kubify {

namespace {

// Rows stored right to left are mirrored eight bytes at a time: a word's bytes swapped end for end.
void MirrorCopy(const std::uint8_t* from, std::uint8_t* to, std::int64_t width) {
  std::int64_t i = 0;
  for (; i + 8 <= width; i += 8)
    StoreWord(to + width - i - 8, __builtin_bswap64(LoadWord(from + i)));
  for (; i < width; ++i) to[width - 1 - i] = from[i];
}
void Mirror(std::uint8_t* row, std::int64_t width) {
  std::int64_t low = 0;
  std::int64_t high = width;
  for (; high - low >= 16; low += 8, high -= 8) {
    const std::uint64_t first = LoadWord(row + low);
    StoreWord(row + low, __builtin_bswap64(LoadWord(row + high - 8)));
    StoreWord(row + high - 8, __builtin_bswap64(first));
  }
  std::reverse(row + low, row + high);
}

void MirrorIfStored(const Storage& storage, std::uint8_t* row) {
  if (storage.rightToLeft) Mirror(row, storage.width);
}

// Plain rows stored left to right: handed out where the window holds them, never copied. The
// window holds the three rows at once; it moves forwards through a file stored bottom row first
// and backwards through one stored top row first.
class PlainRows final : public StoredRows {
 public:
  PlainRows(InputFile& file, const Storage& storage, std::size_t windowSize)
      : StoredRows(storage),
        window_(file, FileWindow::SizeFor(static_cast<std::int64_t>(windowSize), 3 * storage.width,
                                          file.Length())) {}

  ImageRows Advance(std::int64_t row) override {
    const std::int64_t w = storage_.width;
    const bool backwards = storage_.topRowFirst;
    // The row above lies a row further on in the file, or a row back when stored top first.
    const std::int64_t up = backwards ? -w : w;
    const std::int64_t current = storage_.RowOffset(row);
    const std::int64_t below = row > 1 ? current - up : current;
    const std::int64_t above = row < storage_.height ? current + up : current;
    const std::int64_t first = backwards ? above : below;
    const std::int64_t last = (backwards ? below : above) + w;
    const std::uint8_t* held = window_.Hold(first, last, backwards);
    return RowsAround<std::uint8_t>(row, storage_.height, [&](std::int64_t r) {
      return held + (current + (r - row) * up - first);
    });
  }

 private:
  FileWindow window_;
};

// Every row read in order, each into the ring as it comes; Load(r) fills picture row r.
class RingRows : public StoredRows {
 public:
  explicit RingRows(const Storage& storage)
      : StoredRows(storage), rows_(storage.width, storage.height) {}

  ImageRows Advance(std::int64_t row) override {
    return rows_.Rows(row, [this](std::int64_t r, std::uint8_t* into) { Load(r, into); });
  }

 protected:
  // Fills `into` with picture row `row`: each row once, in order.
  virtual void Load(std::int64_t row, std::uint8_t* into) = 0;

 private:
  NeighbourRows<std::uint8_t> rows_;
};

// Plain rows stored right to left: each copied mirrored out of the window.
class MirroredPlainRows final : public RingRows {
 public:
  MirroredPlainRows(InputFile& file, const Storage& storage, std::size_t windowSize)
      : RingRows(storage),
        window_(file, FileWindow::SizeFor(static_cast<std::int64_t>(windowSize), storage.width,
                                          file.Length())) {}

 private:
  void Load(std::int64_t row, std::uint8_t* into) override {
    const std::int64_t first = storage_.RowOffset(row);
    const std::uint8_t* held = window_.Hold(first, first + storage_.width, storage_.topRowFirst);
    MirrorCopy(held, into, storage_.width);
  }

  FileWindow window_;
};

// A run-length file stored bottom row first: decoded forwards, row by row, into the ring.
class RleRows final : public RingRows {
 public:
  RleRows(InputFile& file, const Storage& storage, std::size_t windowSize)
      : RingRows(storage), window_(file, windowSize), decoder_(window_, file.Length()) {
    RleRows::Restart();
  }

  void Restart() override { decoder_.state = RleState{storage_.dataOffset}; }
  std::int64_t MissingPixels() const override { return decoder_.state.missing; }

 private:
  void Load(std::int64_t, std::uint8_t* into) override {
    decoder_.Pixels<true>(into, storage_.width);
    MirrorIfStored(storage_, into);
  }

  FileWindow window_;
  RleDecoder decoder_;
};

// A run-length file stored top row first, whose bottom row comes last and cannot be decoded
// backwards. A first pass over the stream notes where it stands at the start of every block of
// k stored rows (a few bytes per block); then the blocks are decoded forwards from those points,
// the last block first, into two buffers that take turns, and their rows handed out in reverse.
// Three neighbouring rows lie in at most two blocks, since a block holds at least two rows. The
// window moves backwards over the stream, block by block.
class RleTopFirstRows final : public StoredRows {
 public:
  // Blocks of about `blockSize` bytes, at least two rows.
  RleTopFirstRows(InputFile& file, const Storage& storage, std::size_t windowSize,
                  std::size_t blockSize)
      : StoredRows(storage),
        window_(file, windowSize),
        decoder_(window_, file.Length()),
        fileLength_(file.Length()),
        blockRows_(
            std::max<std::int64_t>(2, static_cast<std::int64_t>(blockSize) / storage.width)) {
    blockRows_ = std::min(blockRows_, storage_.height);
    const std::int64_t blocks = (storage_.height + blockRows_ - 1) / blockRows_;
    starts_.reserve(static_cast<std::size_t>(blocks) + 1);
    decoder_.state = RleState{storage_.dataOffset};
    for (std::int64_t stored = 0; stored < storage_.height; ++stored) {
      if (stored % blockRows_ == 0) starts_.push_back(decoder_.state);
      decoder_.Pixels<false>(nullptr, storage_.width);
    }
    starts_.push_back(decoder_.state);  // where the last block's bytes end
    for (PageBuffer<std::uint8_t>& block : blocks_) {
      block = AllocatePageBuffer<std::uint8_t>(
          static_cast<std::size_t>(blockRows_ * storage_.width + kRowSlack));
    }
  }

  // The first pass decoded the whole stream.
  std::int64_t MissingPixels() const override { return starts_.back().missing; }

  ImageRows Advance(std::int64_t row) override {
    const std::int64_t keep = BlockOf(row);
    return RowsAround<std::uint8_t>(row, storage_.height,
                                    [&](std::int64_t r) { return Row(r, keep); });
  }

 private:
  std::int64_t BlockOf(std::int64_t row) const { return storage_.StoredRow(row) / blockRows_; }

  // Picture row `row`, decoding its block into the buffer that does not hold block `keep`.
  const std::uint8_t* Row(std::int64_t row, std::int64_t keep) {
    const std::int64_t block = BlockOf(row);
    int buffer = held_[0] == block ? 0 : held_[1] == block ? 1 : -1;
    if (buffer < 0) {
      buffer = held_[0] == keep ? 1 : 0;
      Decode(block, blocks_[buffer].get());
      held_[buffer] = block;
    }
    const std::int64_t index = storage_.StoredRow(row) - block * blockRows_;
    return blocks_[buffer].get() + index * storage_.width;
  }

  void Decode(std::int64_t block, std::uint8_t* into) {
    decoder_.state = starts_[static_cast<std::size_t>(block)];
    // The block's bytes, and the blocks stored before it, which come next, in one read.
    const std::int64_t first = decoder_.state.offset;
    const std::int64_t last =
        std::min(starts_[static_cast<std::size_t>(block) + 1].offset, fileLength_);
    if (first < last && last - first <= window_.LongestHold()) window_.Hold(first, last, true);
    const std::int64_t rows = std::min(blockRows_, storage_.height - block * blockRows_);
    for (std::int64_t i = 0; i < rows; ++i) {
      std::uint8_t* row = into + i * storage_.width;
      decoder_.Pixels<true>(row, storage_.width);
      MirrorIfStored(storage_, row);
    }
  }

  FileWindow window_;
  RleDecoder decoder_;
  std::int64_t fileLength_;
  std::int64_t blockRows_;
  std::vector<RleState> starts_;  // per block, and the end of the last
  PageBuffer<std::uint8_t> blocks_[2];
  std::int64_t held_[2] = {-1, -1};
};

}  // namespace

std::unique_ptr<StoredRows> MakeStoredRows(InputFile& file, const Storage& storage, bool runLength,
                                           std::size_t windowSize, std::size_t blockSize) {
  if (!runLength) {
    if (storage.rightToLeft) return std::make_unique<MirroredPlainRows>(file, storage, windowSize);
    return std::make_unique<PlainRows>(file, storage, windowSize);
  }
  if (storage.topRowFirst) {
    return std::make_unique<RleTopFirstRows>(file, storage, windowSize, blockSize);
  }
  return std::make_unique<RleRows>(file, storage, windowSize);
}

}  // namespace kubify
