#include "system/picture_signatures.h"

#include <cstring>
#include <string_view>

namespace kubify {

const char* PictureFormat(const unsigned char* head, std::size_t size) {
  const auto starts = [&](std::string_view signature, std::size_t at = 0) {
    return size >= at + signature.size() &&
           std::memcmp(head + at, signature.data(), signature.size()) == 0;
  };
  if (starts("\x89PNG\r\n\x1a\n")) return "a PNG";
  if (starts("GIF87a") || starts("GIF89a")) return "a GIF";
  if (starts("\xff\xd8\xff")) return "a JPEG";
  // "BM" and the header's reserved bytes, which are zero, so that a text beginning "BM" is none.
  if (starts("BM") && size >= 14 && starts(std::string_view("\0\0\0\0", 4), 6)) return "a BMP";
  if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4))) {
    return "a TIFF";
  }
  if (starts("RIFF") && starts("WEBP", 8)) return "a WebP";
  if (size >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '7' && head[2] != '\0' &&
      std::strchr(" \t\n\v\f\r", head[2]) != nullptr) {
    return "a netpbm";
  }
  return nullptr;
}

}  // namespace kubify
