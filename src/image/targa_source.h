// The input image: a black-and-white Targa file of 8-bit pixels, uncompressed (image type 3) or
// run-length encoded (type 11), stored in any of the four orders the format allows.
//
// The 18-byte header, by 0-based offset (only the starred fields are read):
//
//   0    * image ID length        bytes of the ID field that follows the header
//   1    * colour map type        1: a colour map follows the ID field; anything else: none
//   2    * image type             3 or 11
//   3-4    first colour map entry
//   5-6  * colour map length      entries (little-endian, unsigned)
//   7    * colour map entry size  bits per entry, rounded up to whole bytes
//   8-11   x and y origin
//   12-13 * width,  little-endian, signed 16-bit
//   14-15 * height, little-endian, signed 16-bit
//   16   * pixel depth            must be 8
//   17   * image descriptor       bit 5: top row stored first; bit 4: rows stored right to left
//   18...  ID field, colour map, then the pixel data: `height` stored rows of `width` pixels,
//          plain bytes (type 3) or one run-length stream over the whole image (type 11)
//
// Rows and columns count from 1 in the picture, whatever the storage: row 1 is the picture's
// bottom row and column 1 its left column. Pixels that a short file lacks (the last ones stored,
// wherever they fall in the picture) read as 0, so they are solid.
//
// The rows are pulled in picture order, the way libpng's png_read_row hands them out: Rows(r)
// gives row r with the rows on either side, and compression and storage order stay in here.
// Memory does not depend on the image size: plain files are read through one window (backwards,
// from their end, when the top row is stored first) and their rows are handed out where the
// window holds them; run-length data and right-to-left rows are decoded into a few rows' room.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "image/row_source.h"
#include "output/files.h"

namespace kubify {

enum class TargaVerdict { kOk, kEmpty, kWrongType };

// The header fields in use.
struct TargaHeader {
  std::uint8_t idLength = 0;
  std::uint8_t colourMapType = 0;
  std::uint8_t imageType = 0;
  std::uint16_t colourMapLength = 0;
  std::uint8_t colourMapEntryBits = 0;
  std::int16_t width = 0;
  std::int16_t height = 0;
  std::uint8_t pixelDepth = 0;
  std::uint8_t descriptor = 0;

  static constexpr std::int64_t kSize = 18;

  // Where the pixel data begin: after the header, the ID field and a colour map.
  std::int64_t PixelDataOffset() const;
  bool RunLength() const { return imageType == 11; }
  bool TopRowFirst() const { return (descriptor & 0x20) != 0; }
  bool RightToLeft() const { return (descriptor & 0x10) != 0; }
};

class StoredRows;  // the reader of one storage, in targa_source.cpp

class TargaSource final : public RowSource {
 public:
  // Opens the image by name; a missing file opens with no bytes. Ends the program on failure.
  static TargaSource Open(const std::string& name);
  // `windowSize` bounds the reader's windows and blocks (0: sized from the image's width); a
  // window always holds at least the three rows that the wedges look at.
  explicit TargaSource(InputFile file, std::size_t windowSize = 0);
  // The readers refer to the file: a source stays where it was made.
  TargaSource(const TargaSource&) = delete;
  TargaSource& operator=(const TargaSource&) = delete;
  ~TargaSource() override;

  std::int64_t FileLength() const { return file_.Length(); }
  // Empty for an empty file; wrong type unless the image type is 3 or 11 and the pixel depth 8.
  TargaVerdict Validate() const;

  const TargaHeader& Header() const { return header_; }
  // Width and height from the header, as signed 16-bit values.
  std::int64_t Width() const override { return header_.width; }
  std::int64_t Height() const override { return header_.height; }

  // Picture row `row` (1 to Height(), for an image that Validate accepts and that is at least one
  // pixel wide) with its neighbours. Rows are read in order: asking for a later row reads on,
  // asking for an earlier one starts again from row 1. The pointers stay good until the next call.
  ImageRows Rows(std::int64_t row) override {
    if (row != row_) Seek(row);
    return rows_;
  }

  // Pixels past the end of a short file: from the sizes for plain data, counted while decoding
  // for run-length data (after the last row was read).
  std::int64_t MissingPixels() const override;

  InputFile& file() { return file_; }

 private:
  void Seek(std::int64_t row);

  InputFile file_;
  TargaHeader header_;
  std::size_t windowSize_;
  std::unique_ptr<StoredRows> reader_;
  std::int64_t row_ = 0;  // the row that rows_ is about; 0 before the first
  ImageRows rows_;
};

}  // namespace kubify
