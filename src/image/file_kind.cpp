/*
 * Names a file's likely format from its first bytes, trying fixed signatures before the Targa
 * header, which has no signature and can only be judged by its field values.
 */
#include "image/file_kind.h"

#include <cstring>

#include "image/netpbm_reader.h"
#include "image/png_reader.h"
#include "image/targa_header.h"

namespace kubify {

std::string DescribeFileStart(const std::uint8_t* bytes, std::size_t count) {
  if (HasPngSignature(bytes, count)) return "a PNG file";
  if (IsNetpbmFileStart(bytes, count)) return "a netpbm file";
  // Formats that are not read, by their signatures.
  static const struct {
    const char* magic;
    std::size_t length;
    const char* kind;
  } kMagic[] = {
      {"BM", 2, "a BMP file"},     {"GIF87a", 6, "a GIF file"},
      {"GIF89a", 6, "a GIF file"}, {"\xff\xd8\xff", 3, "a JPEG file"},
      {"II*\0", 4, "a TIFF file"}, {"MM\0*", 4, "a TIFF file"},
  };
  for (const auto& m : kMagic) {
    // The length is tested first so that memcmp stays inside a short file's bytes; it is stored
    // because the TIFF marks contain a zero byte.
    if (count >= m.length && std::memcmp(bytes, m.magic, m.length) == 0) return m.kind;
  }
  // ParseTargaHeader takes no count, so all 18 bytes must be there.
  if (count >= TargaHeader::kSize) {
    const TargaHeader header = ParseTargaHeader(bytes);
    if (CouldBeTarga(header)) {
      const int depth = header.pixelDepth;
      return "a Targa file of image type " + std::to_string(header.imageType) + ", " +
             std::to_string(depth) + (depth == 1 ? " bit" : " bits") + " per pixel";
    }
  }
  return "not an image file";
}

}  // namespace kubify
