/*
 * Copies file bytes through the window in pieces, since one held stretch may end before the count
 * does.
 */
#include "image/targa_rle.h"

namespace kubify {

void RleDecoder::Copy(std::uint8_t* out, std::int64_t offset, std::int64_t count) {
  while (count > 0) {
    // Checked for each piece, so bytes before the file's end are kept.
    if (offset >= fileLength_) {
      std::memset(out, 0, static_cast<std::size_t>(count));
      return;
    }
    std::int64_t held;
    const std::uint8_t* from = window_.From(offset, &held);
    const std::int64_t n = std::min(held, count);
    std::memcpy(out, from, static_cast<std::size_t>(n));
    out += n;
    offset += n;
    count -= n;
  }
}

}  // namespace kubify
