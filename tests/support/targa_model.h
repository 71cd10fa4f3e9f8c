// The picture a Targa file holds, decoded straight from the format without the program's reader:
// the model that the reader's tests and the image fuzz target check it against.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace kubify::test {

// Header at offsets 0 to 17: ID length, colour map type, image type, map length (5-6) and entry
// bits (7), width (12-13), height (14-15), descriptor (17: bit 5 top row first, bit 4 right to
// left). The pixels follow the ID field and, for colour map type 1, the map. Type 3 stores them
// plainly, any other type as packets: a header byte, count = low 7 bits + 1, then one value to
// repeat (high bit set) or count values. Bytes past the end read as 0, and a stream that ends
// leaves the rest of the pixels 0. Gives the width x height picture, row 1 (the bottom row)
// first, each row from column 1.
inline std::vector<std::uint8_t> TargaPicture(std::string_view bytes, std::int64_t width,
                                              std::int64_t height) {
  const auto byte = [&](std::int64_t at) -> int {
    return at < static_cast<std::int64_t>(bytes.size()) ? static_cast<std::uint8_t>(bytes[at]) : 0;
  };
  std::int64_t at = 18 + byte(0);
  if (byte(1) == 1) at += (byte(5) | byte(6) << 8) * ((byte(7) + 7) / 8);
  const std::int64_t count = width * height;
  std::vector<std::uint8_t> stored(static_cast<std::size_t>(count), 0);
  if (byte(2) == 3) {
    for (std::int64_t i = 0; i < count; ++i) stored[i] = static_cast<std::uint8_t>(byte(at + i));
  } else {
    std::int64_t i = 0;
    while (i < count && at < static_cast<std::int64_t>(bytes.size())) {
      const int header = byte(at++);
      const int repeat = header & 0x80 ? byte(at++) : -1;
      for (int k = 0; k <= (header & 0x7f) && i < count; ++k) {
        stored[i++] = static_cast<std::uint8_t>(repeat >= 0 ? repeat : byte(at++));
      }
    }
  }
  std::vector<std::uint8_t> picture(stored.size());
  const bool topRowFirst = (byte(17) & 0x20) != 0;
  const bool rightToLeft = (byte(17) & 0x10) != 0;
  for (std::int64_t s = 0; s < height; ++s) {
    const std::int64_t row = topRowFirst ? height - 1 - s : s;
    for (std::int64_t i = 0; i < width; ++i) {
      const std::int64_t column = rightToLeft ? width - 1 - i : i;
      picture[row * width + column] = stored[s * width + i];
    }
  }
  return picture;
}

}  // namespace kubify::test
