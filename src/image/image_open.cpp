/*
 * Chooses a reader by a file's content: its first bytes go to each recogniser in table order, and
 * the first match opens the file. A file that none claims goes to the Targa reader. Either way the
 * caller gets a row source or a refusal, whose kind Lines turns into console text.
 */
#include "image/image_open.h"

#include <cstdint>

#include "image/bmp_reader.h"
#include "image/gif_reader.h"
#include "image/jpeg_reader.h"
#include "image/netpbm_reader.h"
#include "image/png_reader.h"
#include "image/targa_source.h"
#include "image/tiff_reader.h"
#include "image/webp_reader.h"
#include "system/picture_signatures.h"

namespace kubify {

namespace {

struct ImageFormat {
  // Whether the file's first bytes (up to kStartBytes) are this format's.
  bool (*recognises)(const std::uint8_t* bytes, std::size_t count);
  OpenedImage (*open)(InputFile& file, const SolidRule& rule);
};

// The formats that a signature tells, in the order they are asked, one a line.
// clang-format off
constexpr ImageFormat kFormats[] = {
    {HasPngSignature, OpenPng},
    {HasNetpbmMagic, OpenNetpbm},
    {HasJpegSignature, OpenJpeg},
    {HasGifSignature, OpenGif},
    {HasBmpSignature, OpenBmp},
    {HasTiffSignature, OpenTiff},
    {HasWebpSignature, OpenWebp},
};
// clang-format on

constexpr std::size_t kStartBytes = kSignatureBytes;

}  // namespace

// The views point at string literals, so they stay good after the refusal is gone.
std::vector<std::string_view> ImageRefusal::Lines() const {
  switch (kind) {
    case Kind::kEmpty:
      return {"Input Targa file either does not exist ", "or it has an incorrect file size."};
    case Kind::kWrongType:
      return {"Input Targa file is not a B&W 8-bit image. (Type 3)"};
    case Kind::kDamaged:
      return {"Input image file is damaged or incomplete."};
    // The limit is spelled out in the text, so it must change together with kMaxSide.
    case Kind::kTooLarge:
      return {"Input image is larger than 65535 by 65535 pixels."};
  }
  // Reached only when `kind` holds none of the listed values.
  return {};
}

OpenedImage OpenImage(InputFile& file, const SolidRule& rule) {
  std::uint8_t start[kStartBytes] = {};
  const std::size_t count = file.ReadAt(0, start, sizeof start);
  for (const ImageFormat& format : kFormats) {
    // The first match is final: if its reader refuses the file, that refusal is returned and no
    // later format is tried.
    if (format.recognises(start, count)) return format.open(file, rule);
  }
  return OpenTarga(file, rule);
}

}  // namespace kubify
