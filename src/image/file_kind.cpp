/*
 * Puts into words what a file's first bytes show it to be, trying the known signatures first and
 * then whether they make a plausible Targa header.
 */
#include "image/file_kind.h"

#include "image/targa_header.h"
#include "system/picture_signatures.h"

namespace kubify {

std::string DescribeFileStart(const std::uint8_t* bytes, std::size_t count,
                              const std::string& path) {
  if (const PictureSignature* signature = FindPictureSignature(bytes, count)) {
    return std::string(signature->kind) + " file" + ConvertAdvice(*signature, path);
  }
  // The parser is not told the count, so a whole header must be there first.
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
