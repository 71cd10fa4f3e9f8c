#include "image/file_kind.h"

#include <cstring>
#include <initializer_list>

namespace kubify {

namespace {

bool StartsWith(const std::uint8_t* bytes, std::size_t count, const char* magic,
                std::size_t length) {
  return count >= length && std::memcmp(bytes, magic, length) == 0;
}

bool IsOneOf(int value, std::initializer_list<int> values) {
  for (const int v : values) {
    if (v == value) return true;
  }
  return false;
}

}  // namespace

std::string DescribeFileStart(const std::uint8_t* bytes, std::size_t count) {
  static const struct {
    const char* magic;
    std::size_t length;
    const char* kind;
  } kMagic[] = {
      {"\x89PNG\r\n\x1a\n", 8, "a PNG file"},
      {"BM", 2, "a BMP file"},
      {"GIF87a", 6, "a GIF file"},
      {"GIF89a", 6, "a GIF file"},
      {"\xff\xd8\xff", 3, "a JPEG file"},
      {"II*\0", 4, "a TIFF file"},
      {"MM\0*", 4, "a TIFF file"},
  };
  for (const auto& m : kMagic) {
    if (StartsWith(bytes, count, m.magic, m.length)) return m.kind;
  }
  // P1 to P7 and a blank: the netpbm formats.
  if (count >= 3 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7' &&
      std::strchr(" \t\r\n", bytes[2]) != nullptr && bytes[2] != 0) {
    return "a netpbm file";
  }
  // Targa files have no signature; a header whose colour map type, image type and depth are
  // all ones the format defines is taken for one.
  if (count >= 18 && bytes[1] <= 1 && IsOneOf(bytes[2], {1, 2, 3, 9, 10, 11, 32, 33}) &&
      IsOneOf(bytes[16], {1, 2, 4, 8, 15, 16, 24, 32})) {
    const int depth = bytes[16];
    return "a Targa file of image type " + std::to_string(bytes[2]) + ", " + std::to_string(depth) +
           (depth == 1 ? " bit" : " bits") + " per pixel";
  }
  return "not an image file";
}

}  // namespace kubify
