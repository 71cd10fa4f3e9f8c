// Which reader opens an image: the file's first bytes decide. The PNG signature gives a PNG,
// "P1" to "P6" a netpbm file, and anything else is read as a Targa file, whatever the name.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "image/decoded_image.h"
#include "system/files.h"

namespace kubify {

// The input image: its file and its reader. The run owns both, so that the fatal report can close
// the file whatever reads it when a read fails; the reader only refers to the file.
struct OpenedImage {
  std::unique_ptr<InputFile> file;   // the image's file, open until the run closes it
  std::unique_ptr<RowSource> image;  // null when refused; made after the file, gone before it
  ImageRefusal refusal = ImageRefusal::kNone;
  std::string reason;  // what the file is, or the decoder's own words, for a refusal

  // Takes the opened input file, before anything reads it.
  void HoldFile(InputFile opened) { file = std::make_unique<InputFile>(std::move(opened)); }
};

// Opens the reader of the file that `opened` holds, or records its refusal. A PNG or netpbm
// picture is decoded and checked whole here, before any include text is written. With `invert`,
// light pixels are the solid ones; `threshold` is "/T"'s percentage, 0 when it was not given.
void OpenImage(OpenedImage& opened, bool invert, int threshold = 0);

}  // namespace kubify
