// Which reader opens an image: each format with a signature (PNG, netpbm) is asked in turn
// whether the file's first bytes are its own, and a file that none claims is read as a Targa
// file, which has no signature, whatever the name.
#pragma once

#include "image/decoded_image.h"
#include "image/solid_rule.h"
#include "system/files.h"

namespace kubify {

// The reader of `file`, which the caller keeps open while the reader lives, or its refusal. A
// PNG or netpbm picture is checked whole here, before any include text is written.
OpenedImage OpenImage(InputFile& file, const SolidRule& rule);

}  // namespace kubify
