#include "image/image_open.h"

#include <cerrno>
#include <cstring>

#include "image/file_kind.h"
#include "image/netpbm_reader.h"
#include "image/png_reader.h"
#include "image/targa_source.h"

namespace kubify {

void OpenImage(OpenedImage& opened, bool invert, int threshold) {
  InputFile& file = *opened.file;
  unsigned char first[8] = {};
  const std::size_t count = file.ReadAt(0, first, sizeof first);
  const bool png = HasPngSignature(first, count);
  if (png || HasNetpbmMagic(first, count)) {
    DecodedImage decoded =
        png ? DecodePng(file, invert, threshold) : DecodeNetpbm(file, invert, threshold);
    opened.image = std::move(decoded.image);
    opened.refusal = decoded.refusal;
    opened.reason = std::move(decoded.reason);
    return;
  }
  auto targa = std::make_unique<TargaSource>(file, 0, invert, threshold);
  switch (targa->Validate()) {
    case TargaVerdict::kOk:
      opened.image = std::move(targa);
      break;
    case TargaVerdict::kEmpty:
      opened.refusal = ImageRefusal::kEmpty;
      opened.reason = file.Missing() ? std::strerror(ENOENT) : "the file is empty";
      break;
    case TargaVerdict::kWrongType: {
      opened.refusal = ImageRefusal::kWrongType;
      std::uint8_t start[TargaHeader::kSize];
      opened.reason = DescribeFileStart(start, file.ReadAt(0, start, sizeof start));
      break;
    }
  }
}

}  // namespace kubify
