// Which reader opens an image: the file's first bytes decide. The PNG signature gives a PNG,
// "P1" to "P6" a netpbm file, and anything else is read as a Targa file, whatever the name.
#pragma once

#include <memory>
#include <string>

#include "image/decoded_image.h"
#include "system/files.h"

namespace kubify {

struct OpenedImage {
  std::unique_ptr<RowSource> image;  // null when refused
  ImageRefusal refusal = ImageRefusal::kNone;
  std::string reason;                   // the decoder's own words, for a PNG or netpbm refusal
  InputFile* file = nullptr;            // the image's file, open until the run closes it
  std::unique_ptr<InputFile> heldFile;  // the file of a decoded (PNG or netpbm) picture
};

// The reader of `file`, or its refusal. A PNG or netpbm picture is decoded and checked whole
// here, before any include text is written. With `invert`, light pixels are the solid ones.
OpenedImage OpenImage(InputFile file, bool invert);

}  // namespace kubify
