#include "image/image_open.h"

#include "image/netpbm_reader.h"
#include "image/png_reader.h"
#include "image/targa_source.h"

namespace kubify {

OpenedImage OpenImage(InputFile file, bool invert) {
  unsigned char first[8] = {};
  const std::size_t count = file.ReadAt(0, first, sizeof first);
  OpenedImage opened;
  const bool png = HasPngSignature(first, count);
  if (png || HasNetpbmMagic(first, count)) {
    opened.heldFile = std::make_unique<InputFile>(std::move(file));
    opened.file = opened.heldFile.get();
    DecodedImage decoded =
        png ? DecodePng(*opened.file, invert) : DecodeNetpbm(*opened.file, invert);
    opened.image = std::move(decoded.image);
    opened.refusal = decoded.refusal;
    opened.reason = std::move(decoded.reason);
    return opened;
  }
  auto targa = std::make_unique<TargaSource>(std::move(file), 0, invert);
  const TargaVerdict verdict = targa->Validate();
  if (verdict == TargaVerdict::kOk) {
    opened.file = &targa->file();
    opened.image = std::move(targa);
    return opened;
  }
  // A refused file stays open: the run says what it is.
  opened.refusal =
      verdict == TargaVerdict::kEmpty ? ImageRefusal::kEmpty : ImageRefusal::kWrongType;
  opened.heldFile = std::make_unique<InputFile>(std::move(targa->file()));
  opened.file = opened.heldFile.get();
  return opened;
}

}  // namespace kubify
