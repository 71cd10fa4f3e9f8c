// A window of the input file's bytes, filled by large reads. Bytes at or past the end of the file
// read as 0, so the pixels that a short file lacks are solid.
//
// The window moves along the file in either direction: forwards for files stored bottom row
// first and for run-length streams, backwards for plain files stored top row first, which are
// read from their end. A move keeps what the old window and the new one share, so the rows that
// a reader still hands out stay in it; large windows start and end on page boundaries of the file
// and of memory, so that the system's copies from the page cache run at full speed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "system/files.h"
#include "text/page_buffer.h"

namespace kubify {

class FileWindow {
 public:
  // Windows of at least this size move by whole pages.
  static constexpr std::int64_t kAlignedFrom = 1 << 16;

  // What a reader of rows of `rowBytes` bytes wants: 16 times the three rows that the wedges look
  // at, between 256 KiB and 1 MiB; a larger window than the rows need costs cache misses on busy
  // images.
  static std::int64_t WantedFor(std::int64_t rowBytes);
  // The capacity for a reader that wants `wanted` bytes and holds up to `held` at once, of a file
  // of `fileLength` bytes: no more than the file where it is shorter, always room for what is
  // held, at page sizes with the pages that rounding out can cost.
  static std::size_t SizeFor(std::int64_t wanted, std::int64_t held, std::int64_t fileLength);

  // A window of `capacity` bytes (at least 1) over `file`.
  FileWindow(InputFile& file, std::size_t capacity);

  std::int64_t Capacity() const { return capacity_; }
  // The most bytes that Hold can give in one piece.
  std::int64_t LongestHold() const { return capacity_ - (page_ - 1); }

  // The bytes at offsets [first, last) (0-based, last - first at most LongestHold()), from a
  // window placed to hold them all. A miss places the window so that it starts with `first`
  // (forwards) or ends with `last` (backwards), rounded out to pages: the bytes beyond, in the
  // direction the reader goes, come with it. The pointer stays good until the next call.
  const std::uint8_t* Hold(std::int64_t first, std::int64_t last, bool backwards) {
    if (first >= start_ && last <= start_ + length_) return bytes_.get() + (first - start_);
    return HoldSlow(first, last, backwards);
  }

  // The bytes from `offset` on that the window holds, after moving it forwards to `offset` when
  // it does not: `*count` (at least 1) of them from the pointer returned.
  const std::uint8_t* From(std::int64_t offset, std::int64_t* count) {
    if (offset < start_ || offset >= start_ + length_) MoveTo(offset & ~(page_ - 1));
    *count = start_ + length_ - offset;
    return bytes_.get() + (offset - start_);
  }

 private:
  const std::uint8_t* HoldSlow(std::int64_t first, std::int64_t last, bool backwards);
  // Makes the window hold [start, start + capacity).
  void MoveTo(std::int64_t start);
  // Fills bytes_[at, at + count) with the file's bytes from `offset`, zeros past its end.
  void Read(std::int64_t offset, std::int64_t at, std::int64_t count);

  InputFile& file_;
  std::int64_t capacity_;
  std::int64_t page_;
  PageBuffer<std::uint8_t> bytes_;  // uninitialised: read only where filled
  std::int64_t start_ = 0;          // file offset of bytes_[0]
  std::int64_t length_ = 0;         // bytes held: 0 or capacity_
};

}  // namespace kubify
