// PNG files written byte by byte, for the tests that need pictures of any size without a tool:
// one IDAT chunk of stored (uncompressed) deflate blocks, every row with filter type 0.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace kubify::test {

inline std::uint32_t Crc32(const std::string& bytes) {
  std::uint32_t crc = 0xffffffff;
  for (const char c : bytes) {
    crc ^= static_cast<std::uint8_t>(c);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

inline std::string BigEndian32(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

inline std::string PngChunk(const std::string& type, const std::string& data) {
  return BigEndian32(static_cast<std::uint32_t>(data.size())) + type + data +
         BigEndian32(Crc32(type + data));
}

// A PNG of `rows` (top row first, each its packed samples without the filter byte; for an
// interlaced file the passes' rows in order); `extra` chunks go between IHDR and IDAT.
inline std::string PngBytes(int width, int height, int depth, int colourType,
                            const std::vector<std::string>& rows, const std::string& extra = "",
                            bool interlaced = false) {
  std::string raw;
  for (const std::string& row : rows) raw += '\0' + row;
  std::string deflate = "\x78\x01";
  std::uint32_t a = 1, b = 0;
  for (const char c : raw) {
    a = (a + static_cast<std::uint8_t>(c)) % 65521;
    b = (b + a) % 65521;
  }
  std::size_t at = 0;
  do {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
    const bool last = at + n == raw.size();
    deflate += static_cast<char>(last ? 1 : 0);
    deflate += static_cast<char>(n & 0xff);
    deflate += static_cast<char>(n >> 8);
    deflate += static_cast<char>(~n & 0xff);
    deflate += static_cast<char>((~n >> 8) & 0xff);
    deflate += raw.substr(at, n);
    at += n;
  } while (at < raw.size());
  deflate += BigEndian32(b << 16 | a);
  const std::string header = BigEndian32(static_cast<std::uint32_t>(width)) +
                             BigEndian32(static_cast<std::uint32_t>(height)) +
                             static_cast<char>(depth) + static_cast<char>(colourType) +
                             std::string(2, '\0') + static_cast<char>(interlaced ? 1 : 0);
  return "\x89PNG\r\n\x1a\n" + PngChunk("IHDR", header) + extra + PngChunk("IDAT", deflate) +
         PngChunk("IEND", "");
}

// The scanlines of the seven passes of an interlaced file (Adam7), in order, from the rows of the
// same picture not interlaced: `bits` bits a pixel, packed as in those rows; an empty pass has
// none.
inline std::vector<std::string> Adam7Scanlines(const std::vector<std::string>& rows, int width,
                                               int bits) {
  const int firstRow[7] = {0, 0, 4, 0, 2, 0, 1}, rowStep[7] = {8, 8, 8, 4, 4, 2, 2};
  const int firstColumn[7] = {0, 4, 0, 2, 0, 1, 0}, columnStep[7] = {8, 8, 4, 4, 2, 2, 1};
  const auto bit = [](const std::string& row, int at) {
    return static_cast<std::uint8_t>(row[static_cast<std::size_t>(at / 8)]) >> (7 - at % 8) & 1;
  };
  std::vector<std::string> scanlines;
  for (int pass = 0; pass < 7; ++pass) {
    const int count = (width - firstColumn[pass] + columnStep[pass] - 1) / columnStep[pass];
    if (count <= 0) continue;
    for (int y = firstRow[pass]; y < static_cast<int>(rows.size()); y += rowStep[pass]) {
      std::string scanline(static_cast<std::size_t>((count * bits + 7) / 8), '\0');
      for (int k = 0; k < count; ++k) {
        const int x = firstColumn[pass] + k * columnStep[pass];
        for (int b = 0; b < bits; ++b) {
          const int to = k * bits + b;
          if (bit(rows[static_cast<std::size_t>(y)], x * bits + b)) {
            scanline[static_cast<std::size_t>(to / 8)] |= static_cast<char>(0x80 >> (to % 8));
          }
        }
      }
      scanlines.push_back(scanline);
    }
  }
  return scanlines;
}

}  // namespace kubify::test
