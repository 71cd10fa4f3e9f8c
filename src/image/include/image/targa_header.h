// The Targa file's 18-byte header, by 0-based offset (only the starred fields are read):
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
#pragma once

#include <cstdint>

#include "system/files.h"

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

// The header in its kSize bytes.
TargaHeader ParseTargaHeader(const std::uint8_t* bytes);
// The header of `file`; a short file's missing header bytes read as 0.
TargaHeader ReadTargaHeader(InputFile& file);

// Whether a file that begins with `header` could be a Targa file of any kind: its colour map
// type, image type and pixel depth are all ones that the format defines (Targa files have no
// signature).
bool CouldBeTarga(const TargaHeader& header);

// Empty for an empty file; wrong type unless the image type is 3 or 11 and the pixel depth 8.
TargaVerdict CheckTarga(const TargaHeader& header, std::int64_t fileLength);

}  // namespace kubify
