// The input image: an uncompressed black-and-white Targa file (type 3, one byte per pixel).
//
// The 18-byte header, by 1-based position (only the starred fields are read):
//
//   pos  1      image ID length      (taken as 0)
//   pos  2      colour map type
//   pos  3    * image type           must be 3
//   pos  4-8    colour map layout
//   pos  9-12   x and y origin
//   pos 13-14 * width,  little-endian, signed 16-bit
//   pos 15-16 * height, little-endian, signed 16-bit
//   pos 17      pixel depth          (taken as 8)
//   pos 18      image descriptor     (rows used in stored order)
//   pos 19...   pixels, row after row, `width` bytes each
//
// The pixel at column c, row r lies at position (r - 1) * width + 18 + c. Addressing is linear:
// column 0 of a row is the last pixel of the row before, column width + 1 the first of the next.
// Every position at or past the end of the file reads as 0, so missing pixels are solid.
//
// Bytes are read through one fixed window of the file, placed so that it holds the row being
// scanned and the rows on either side of it; memory does not depend on the image size.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "output/files.h"
#include "output/page_buffer.h"

namespace kubify {

// The first byte in [p, end) that is not 0, or end.
const std::uint8_t* FirstNonZeroByte(const std::uint8_t* p, const std::uint8_t* end);

// The first byte in [p, end) that is 0 (kWantZero) or not 0, or end.
template <bool kWantZero>
const std::uint8_t* FirstByte(const std::uint8_t* p, const std::uint8_t* end) {
  if constexpr (kWantZero) {
    const void* zero = std::memchr(p, 0, static_cast<std::size_t>(end - p));
    return zero == nullptr ? end : static_cast<const std::uint8_t*>(zero);
  } else {
    return FirstNonZeroByte(p, end);
  }
}

enum class TargaVerdict { kOk, kEmpty, kWrongType };

class TargaSource {
 public:
  static constexpr std::int64_t kHeaderSize = 18;

  // Opens the image by name, creating a missing file empty. Ends the program on failure.
  static TargaSource Open(const std::string& name);
  explicit TargaSource(InputFile file, std::size_t windowSize = kDefaultWindow);

  std::int64_t FileLength() const { return file_.Length(); }
  TargaVerdict Validate();

  // The unsigned byte at 1-based position `position`; 0 at or past the end of the file.
  std::uint8_t ByteAt(std::int64_t position) {
    const std::int64_t offset = position - 1 - windowStart_;
    if (offset >= 0 && offset < windowLength_) return window_[offset];
    return ByteAtSlow(position);
  }
  // Signed 16-bit little-endian word at positions p and p + 1.
  std::int16_t WordAt(std::int64_t position);

  // Width and height from the header, as signed 16-bit values.
  std::int64_t Width() { return WordAt(13); }
  std::int64_t Height() { return WordAt(15); }

  // The pixel at column `column`, row `row` of an image `width` pixels wide.
  std::uint8_t PixelAt(std::int64_t column, std::int64_t row, std::int64_t width) {
    return ByteAt(PixelPosition(column, row, width));
  }
  static std::int64_t PixelPosition(std::int64_t column, std::int64_t row, std::int64_t width) {
    return (row - 1) * width + kHeaderSize + column;
  }

  // The first position in [from, to] whose byte is 0 (FindZero) or not 0 (FindNonZero), or
  // to + 1 when there is none. Runs and gaps are short in busy images, so the window is searched
  // inline eight bytes at a time first; long stretches and window misses go out of line.
  std::int64_t FindZero(std::int64_t from, std::int64_t to) { return FindInline<true>(from, to); }
  std::int64_t FindNonZero(std::int64_t from, std::int64_t to) {
    return FindInline<false>(from, to);
  }

  // The bytes at positions [first, last], from a window placed to hold them all; null when they
  // do not fit in the window or do not all lie in the file. The pointer stays good until the
  // window moves, that is until a read or search outside the bytes it holds.
  const std::uint8_t* Hold(std::int64_t first, std::int64_t last) {
    const std::int64_t offset = first - 1 - windowStart_;
    if (offset >= 0 && last - windowStart_ <= windowLength_) return window_.get() + offset;
    return HoldSlow(first, last);
  }

  // Where the window is placed relative to a missed position: this many bytes before it, so
  // that the previous row is still held when the scanner or a next-row read moves it.
  void SetLookBehind(std::int64_t bytes) { lookBehind_ = bytes; }
  // Enlarges the window to `size` bytes (never past the file's length); what it held is read
  // again when next needed. Every refill moves the look-behind to the front of the window, so
  // wide rows want a window many times their look-behind.
  void WidenWindow(std::size_t size);

  InputFile& file() { return file_; }

 private:
  static constexpr std::size_t kDefaultWindow = 1 << 18;
  std::uint8_t ByteAtSlow(std::int64_t position);
  const std::uint8_t* HoldSlow(std::int64_t first, std::int64_t last);
  // Makes the window hold `position`, which lies before the end of the file, and up to
  // `lookBehind` bytes before it.
  void Fill(std::int64_t position, std::int64_t lookBehind);
  template <bool kWantZero>
  std::int64_t Find(std::int64_t from, std::int64_t to);
  template <bool kWantZero>
  std::int64_t FindInline(std::int64_t from, std::int64_t to) {
    static_assert(std::endian::native == std::endian::little);
    const std::int64_t offset = from - 1 - windowStart_;
    // Two words, when both lie in the window and in the range (a negative offset, before the
    // window, compares as a huge unsigned one).
    if (static_cast<std::uint64_t>(offset) <= static_cast<std::uint64_t>(windowLength_ - 16) &&
        windowLength_ >= 16 && from + 15 <= to) {
      const std::uint8_t* at = window_.get() + offset;
      for (int word = 0; word < 2; ++word, at += 8) {
        std::uint64_t bytes;
        std::memcpy(&bytes, at, 8);
        // Little-endian: the lowest marked byte is the first hit. For zeros, the borrow trick
        // marks exactly the first zero byte (later marks may be spurious, but are never lowest).
        const std::uint64_t hits =
            kWantZero ? (bytes - 0x0101010101010101u) & ~bytes & 0x8080808080808080u : bytes;
        if (hits != 0) return from + 8 * word + (std::countr_zero(hits) >> 3);
      }
      return Find<kWantZero>(from + 16, to);
    }
    return Find<kWantZero>(from, to);
  }

  InputFile file_;
  PageBuffer<std::uint8_t> window_;  // uninitialised: read only where filled
  std::size_t windowSize_ = 0;
  std::int64_t windowStart_ = 0;   // 0-based file offset of window_[0]
  std::int64_t windowLength_ = 0;  // valid bytes in the window
  std::int64_t lookBehind_ = 0;
};

}  // namespace kubify
