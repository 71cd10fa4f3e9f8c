/*
 * Decodes the 18 header bytes into fields, works out from them where the pixels begin, and judges
 * the image type twice: loosely for plausibility, strictly for conversion.
 */
#include "image/targa_header.h"

#include <initializer_list>

namespace kubify {

std::int64_t TargaHeader::PixelDataOffset() const {
  std::int64_t offset = kSize + idLength;
  // Entry bits round up to whole bytes: 256 entries of 15 bits take 256 * 2 = 512 bytes.
  if (colourMapType == 1) offset += std::int64_t{colourMapLength} * ((colourMapEntryBits + 7) / 8);
  return offset;
}

TargaHeader ReadTargaHeader(InputFile& file) {
  std::uint8_t bytes[TargaHeader::kSize] = {};
  // A shorter file leaves the remaining bytes, and so their fields, 0.
  file.ReadAt(0, bytes, sizeof bytes);
  return ParseTargaHeader(bytes);
}

TargaHeader ParseTargaHeader(const std::uint8_t* bytes) {
  const auto word = [&](int offset) { return bytes[offset] | bytes[offset + 1] << 8; };
  TargaHeader header;
  header.idLength = bytes[0];
  header.colourMapType = bytes[1];
  header.imageType = bytes[2];
  header.colourMapLength = static_cast<std::uint16_t>(word(5));
  header.colourMapEntryBits = bytes[7];
  // Signed: bytes FF FF give -1, not 65535.
  header.width = static_cast<std::int16_t>(word(12));
  header.height = static_cast<std::int16_t>(word(14));
  header.pixelDepth = bytes[16];
  header.descriptor = bytes[17];
  return header;
}

bool CouldBeTarga(const TargaHeader& header) {
  const auto isOneOf = [](int value, std::initializer_list<int> values) {
    for (const int v : values) {
      if (v == value) return true;
    }
    return false;
  };
  return header.colourMapType <= 1 && isOneOf(header.imageType, {1, 2, 3, 9, 10, 11, 32, 33}) &&
         isOneOf(header.pixelDepth, {1, 2, 4, 8, 15, 16, 24, 32});
}

TargaVerdict CheckTarga(const TargaHeader& header, std::int64_t fileLength) {
  // Tested first, since an empty file's all-zero header would otherwise count as the wrong type.
  if (fileLength == 0) return TargaVerdict::kEmpty;
  if ((header.imageType != 3 && header.imageType != 11) || header.pixelDepth != 8) {
    return TargaVerdict::kWrongType;
  }
  return TargaVerdict::kOk;
}

}  // namespace kubify
