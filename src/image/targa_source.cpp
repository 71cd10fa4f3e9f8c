#include "image/targa_source.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "image/file_window.h"
#include "output/page_buffer.h"

namespace kubify {

std::int64_t TargaHeader::PixelDataOffset() const {
  std::int64_t offset = kSize + idLength;
  if (colourMapType == 1) offset += std::int64_t{colourMapLength} * ((colourMapEntryBits + 7) / 8);
  return offset;
}

// The image's rows as stored: where stored row s (0-based, in file order) lies and which
// picture row it is.
struct Storage {
  std::int64_t width;
  std::int64_t height;
  std::int64_t dataOffset;
  bool topRowFirst;
  bool rightToLeft;

  // Stored row of picture row `row`.
  std::int64_t StoredRow(std::int64_t row) const { return topRowFirst ? height - row : row - 1; }
  std::int64_t RowOffset(std::int64_t row) const { return dataOffset + StoredRow(row) * width; }
};

// The reader of one storage: the rows around the next picture row, from row 1 on.
class StoredRows {
 public:
  explicit StoredRows(const Storage& storage) : storage_(storage) {}
  virtual ~StoredRows() = default;
  // The rows around picture row `row`: row 1 after construction and after Restart, else the
  // row after the last one.
  virtual ImageRows Advance(std::int64_t row) = 0;
  // Back to the start, for row 1 again.
  virtual void Restart() {}
  // Pixels of run-length data that the stream lacked, once every row was read.
  virtual std::int64_t MissingPixels() const { return 0; }

 protected:
  Storage storage_;
};

namespace {

// Room to spare after every decoded row: the run-length decoder writes 16 or 32 bytes at a time.
constexpr std::int64_t kRowSlack = 32;

std::uint64_t Load8(const std::uint8_t* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}
void Store8(std::uint8_t* p, std::uint64_t word) { std::memcpy(p, &word, 8); }

// Rows stored right to left are mirrored eight bytes at a time: a word's bytes swapped end for end.
void MirrorCopy(const std::uint8_t* from, std::uint8_t* to, std::int64_t width) {
  std::int64_t i = 0;
  for (; i + 8 <= width; i += 8) Store8(to + width - i - 8, __builtin_bswap64(Load8(from + i)));
  for (; i < width; ++i) to[width - 1 - i] = from[i];
}
void Mirror(std::uint8_t* row, std::int64_t width) {
  std::int64_t low = 0;
  std::int64_t high = width;
  for (; high - low >= 16; low += 8, high -= 8) {
    const std::uint64_t first = Load8(row + low);
    Store8(row + low, __builtin_bswap64(Load8(row + high - 8)));
    Store8(row + high - 8, __builtin_bswap64(first));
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
      : StoredRows(storage), window_(file, WindowFor(storage.width, windowSize)) {}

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
    ImageRows rows;
    rows.current = held + (current - first);
    if (row > 1) rows.previous = held + (below - first);
    if (row < storage_.height) rows.next = held + (above - first);
    return rows;
  }

 private:
  static std::size_t WindowFor(std::int64_t width, std::size_t windowSize) {
    const std::int64_t rows = 3 * width;
    std::int64_t size = std::max(static_cast<std::int64_t>(windowSize), rows);
    if (size >= FileWindow::kAlignedFrom) size = std::max(size, rows + std::int64_t{4096});
    return static_cast<std::size_t>(size);
  }

  FileWindow window_;
};

// Rows that are copied or decoded before they are handed out, into the room of three rows that
// take turns: the row below, the row, the row above.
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

// Every row read in order, each into the ring as it comes; Load(r) fills picture row r.
class RingRows : public StoredRows {
 public:
  explicit RingRows(const Storage& storage) : StoredRows(storage), ring_(storage.width) {}

  ImageRows Advance(std::int64_t row) override {
    if (row == 1) Load(1, ring_.Slot(1));
    if (row + 1 <= storage_.height) Load(row + 1, ring_.Slot(row + 1));
    ImageRows rows;
    rows.current = ring_.Slot(row);
    if (row > 1) rows.previous = ring_.Slot(row - 1);
    if (row < storage_.height) rows.next = ring_.Slot(row + 1);
    return rows;
  }

 protected:
  // Fills `into` with picture row `row`: each row once, in order.
  virtual void Load(std::int64_t row, std::uint8_t* into) = 0;

 private:
  RowRing ring_;
};

// Plain rows stored right to left: each copied mirrored out of the window.
class MirroredPlainRows final : public RingRows {
 public:
  MirroredPlainRows(InputFile& file, const Storage& storage, std::size_t windowSize)
      : RingRows(storage), window_(file, std::max<std::size_t>(windowSize, 2 * storage.width)) {}

 private:
  void Load(std::int64_t row, std::uint8_t* into) override {
    const std::int64_t first = storage_.RowOffset(row);
    const std::uint8_t* held = window_.Hold(first, first + storage_.width, storage_.topRowFirst);
    MirrorCopy(held, into, storage_.width);
  }

  FileWindow window_;
};

// Where a run-length stream stands: the offset of its next byte and the packet under way.
struct RleState {
  std::int64_t offset = 0;
  std::int32_t remaining = 0;  // pixels left in the packet
  bool repeat = false;         // a run of `value`; else literal bytes at `offset`
  std::uint8_t value = 0;
  std::int64_t missing = 0;  // pixels given as 0 since the start because the stream had ended
};

// Targa run-length packets: a header byte, whose low 7 bits plus 1 count the packet's pixels;
// with the high bit set one pixel value follows, repeated, else that many literal values. The
// stream runs over the whole image, across rows. When it ends early, even inside a packet, the
// pixels it does not give read as 0; the window reads zeros past the end of the file.
//
// Rows are decoded into room with kRowSlack bytes to spare after them: packets whose bytes the
// window holds are written 16 or 32 bytes at a time, which may go up to 31 bytes past the row.
class RleDecoder {
 public:
  RleDecoder(FileWindow& window, std::int64_t fileLength)
      : window_(window), fileLength_(fileLength) {}

  RleState state;

  // The stream's next `count` pixels, into `out` (kWrite) or passed over.
  template <bool kWrite>
  void Pixels(std::uint8_t* out, std::int64_t count) {
    RleState s = state;  // in registers: the row's bytes may alias anything
    std::int64_t done = 0;
    while (done < count) {
      if (s.remaining == 0) {
        if (s.offset >= fileLength_) {  // no more packets: the rest reads as 0
          if constexpr (kWrite) std::memset(out + done, 0, static_cast<std::size_t>(count - done));
          s.missing += count - done;
          break;
        }
        done = WholePackets<kWrite>(out, done, count, s);
        if (done == count) break;
        if (s.remaining != 0) continue;
        const std::uint8_t header = Byte(s.offset++);
        s.remaining = (header & 0x7f) + 1;
        s.repeat = (header & 0x80) != 0;
        if (s.repeat) {
          // A repeat packet cut before its value gives zeros, like the stream's end after it.
          if (s.offset >= fileLength_) {
            s.remaining = 0;
            continue;
          }
          s.value = Byte(s.offset++);
        }
      }
      const std::int64_t n = std::min<std::int64_t>(s.remaining, count - done);
      if (s.repeat) {
        if constexpr (kWrite) std::memset(out + done, s.value, static_cast<std::size_t>(n));
      } else {
        if constexpr (kWrite) Copy(out + done, s.offset, n);
        if (s.offset + n > fileLength_) s.missing += std::min(n, s.offset + n - fileLength_);
        s.offset += n;
      }
      s.remaining -= static_cast<std::int32_t>(n);
      done += n;
    }
    state = s;
  }

 private:
  // Decodes packets from s.offset, at a packet's start, while the window holds all their bytes
  // and 31 more; the pixels from `done` on, up to `count`, go to `out` (kWrite) or are passed
  // over. The packet that `count` cuts is left under way in `s`. Gives the pixels done.
  template <bool kWrite>
  std::int64_t WholePackets(std::uint8_t* out, std::int64_t done, std::int64_t count, RleState& s) {
    std::int64_t held;
    const std::uint8_t* const begin = window_.From(s.offset, &held);
    const std::uint8_t* const end = begin + std::min(held, fileLength_ - s.offset);
    const std::uint8_t* p = begin;
    while (end - p >= 1 + 128 + 31 && done < count) {
      const std::uint8_t header = *p++;
      const std::int64_t n = (header & 0x7f) + 1;
      const std::int64_t give = std::min(n, count - done);
      std::uint8_t* to = kWrite ? out + done : nullptr;
      if (header & 0x80) {
        const std::uint8_t value = *p++;
        if constexpr (kWrite) {
          std::uint8_t pattern[16];
          std::memset(pattern, value, sizeof pattern);
          std::memcpy(to, pattern, 16);
          for (std::int64_t k = 16; k < give; k += 32) {
            std::memcpy(to + k, pattern, 16);
            std::memcpy(to + k + 16, pattern, 16);
          }
        }
        if (give < n) {
          s.remaining = static_cast<std::int32_t>(n - give);
          s.repeat = true;
          s.value = value;
        }
      } else {
        if constexpr (kWrite) {
          std::memcpy(to, p, 16);
          for (std::int64_t k = 16; k < give; k += 32) {
            std::memcpy(to + k, p + k, 16);
            std::memcpy(to + k + 16, p + k + 16, 16);
          }
        }
        p += give;
        if (give < n) {
          s.remaining = static_cast<std::int32_t>(n - give);
          s.repeat = false;
        }
      }
      done += give;
    }
    s.offset += p - begin;
    return done;
  }

  std::uint8_t Byte(std::int64_t offset) {
    std::int64_t held;
    return *window_.From(offset, &held);
  }
  void Copy(std::uint8_t* out, std::int64_t offset, std::int64_t count) {
    while (count > 0) {
      if (offset >= fileLength_) {
        std::memset(out, 0, static_cast<std::size_t>(count));
        return;
      }
      std::int64_t held;
      const std::uint8_t* from = window_.From(offset, &held);
      const std::int64_t n = std::min(held, count);
      std::memcpy(out, from, static_cast<std::size_t>(n));
      out += n;
      offset += n;
      count -= n;
    }
  }

  FileWindow& window_;
  std::int64_t fileLength_;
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
    ImageRows rows;
    rows.current = Row(row, keep);
    if (row > 1) rows.previous = Row(row - 1, keep);
    if (row < storage_.height) rows.next = Row(row + 1, keep);
    return rows;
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

TargaSource TargaSource::Open(const std::string& name) {
  return TargaSource(InputFile::Open(name));
}

TargaSource::TargaSource(InputFile file, std::size_t windowSize)
    : file_(std::move(file)), windowSize_(windowSize) {
  std::uint8_t bytes[TargaHeader::kSize] = {};
  file_.ReadAt(0, bytes, sizeof bytes);  // a short file's missing header bytes read as 0
  const auto word = [&](int offset) { return bytes[offset] | bytes[offset + 1] << 8; };
  header_.idLength = bytes[0];
  header_.colourMapType = bytes[1];
  header_.imageType = bytes[2];
  header_.colourMapLength = static_cast<std::uint16_t>(word(5));
  header_.colourMapEntryBits = bytes[7];
  header_.width = static_cast<std::int16_t>(word(12));
  header_.height = static_cast<std::int16_t>(word(14));
  header_.pixelDepth = bytes[16];
  header_.descriptor = bytes[17];
}

TargaSource::~TargaSource() = default;

TargaVerdict TargaSource::Validate() const {
  if (FileLength() == 0) return TargaVerdict::kEmpty;
  if ((header_.imageType != 3 && header_.imageType != 11) || header_.pixelDepth != 8) {
    return TargaVerdict::kWrongType;
  }
  return TargaVerdict::kOk;
}

std::int64_t TargaSource::MissingPixels() const {
  if (Validate() != TargaVerdict::kOk || Width() < 1 || Height() < 1) return 0;
  if (header_.RunLength()) return reader_ != nullptr ? reader_->MissingPixels() : 0;
  const std::int64_t pixels = Width() * Height();
  const std::int64_t stored = std::max<std::int64_t>(0, FileLength() - header_.PixelDataOffset());
  return std::max<std::int64_t>(0, pixels - stored);
}

void TargaSource::Seek(std::int64_t row) {
  // Rows only of an accepted image with columns and rows; anything else is a programming error.
  if (row < 1 || row > Height()) std::abort();
  if (reader_ == nullptr) {
    if (Validate() != TargaVerdict::kOk || Width() < 1) std::abort();
    const Storage storage{Width(), Height(), header_.PixelDataOffset(), header_.TopRowFirst(),
                          header_.RightToLeft()};
    // Windows of 16 times the three rows, between 256 KiB and 1 MiB: a larger window than the
    // rows need costs cache misses on busy images.
    const std::int64_t wanted =
        windowSize_ != 0 ? static_cast<std::int64_t>(windowSize_)
                         : std::clamp<std::int64_t>(16 * (2 * Width() + 64), std::int64_t{1} << 18,
                                                    std::int64_t{1} << 20);
    // A small file needs no more window than itself (the readers widen it to what they need).
    const auto window = static_cast<std::size_t>(std::min(wanted, FileLength()));
    if (!header_.RunLength()) {
      if (storage.rightToLeft) {
        reader_ = std::make_unique<MirroredPlainRows>(file_, storage, window);
      } else {
        reader_ = std::make_unique<PlainRows>(file_, storage, window);
      }
    } else if (storage.topRowFirst) {
      // Blocks of a quarter of the window that the width calls for: their bytes, decoded and
      // mirrored, stay in the cache while the scanner reads them.
      reader_ = std::make_unique<RleTopFirstRows>(file_, storage, window,
                                                  static_cast<std::size_t>(wanted / 4));
    } else {
      reader_ = std::make_unique<RleRows>(file_, storage, window);
    }
  }
  if (row < row_) {
    reader_->Restart();
    row_ = 0;
  }
  while (row_ < row) rows_ = reader_->Advance(++row_);
}

}  // namespace kubify
