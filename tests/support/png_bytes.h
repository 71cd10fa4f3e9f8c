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

}  // namespace kubify::test
