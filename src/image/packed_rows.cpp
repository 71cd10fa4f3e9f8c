/*
 * Turns rows of pixels into 64-bit words of solid bits, the leftmost pixel in the lowest bit.
 * PackTopBitFirst takes one-bit pixels and can invert them. For one-byte pixels, FindCutoff
 * reduces the 256-entry table to one threshold where it can, and Pack then compares with that
 * instead of looking bytes up.
 */
#include "image/packed_rows.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace kubify {

namespace {

// Each byte with its bits in reverse order.
struct ReversedBytes {
  std::uint8_t of[256];
  constexpr ReversedBytes() : of() {
    for (int b = 0; b < 256; ++b) {
      int r = 0;
      for (int k = 0; k < 8; ++k) r |= (b >> k & 1) << (7 - k);
      of[b] = static_cast<std::uint8_t>(r);
    }
  }
};
constexpr ReversedBytes kReversed;

}  // namespace

void PackTopBitFirst(std::uint64_t* into, const std::uint8_t* bytes, std::int64_t width,
                     bool flip) {
  // Eight bytes of eight pixels at a time, each byte's bits reversed in place; the last word's
  // bytes one by one, the padding after the last pixel cleared.
  const std::uint64_t mask = flip ? ~std::uint64_t{0} : 0;
  const std::int64_t rowBytes = (width + 7) / 8;
  const std::int64_t words = RowWordsFor(width);
  const std::int64_t whole = rowBytes / 8;
  for (std::int64_t j = 0; j < whole; ++j) {
    std::uint64_t w;
    std::memcpy(&w, bytes + 8 * j, 8);
    // Swapping neighbouring bits, then pairs, then nibbles reverses every byte where it stands:
    // 0x80 becomes 0x01.
    w = (w >> 1 & 0x5555555555555555) | (w & 0x5555555555555555) << 1;
    w = (w >> 2 & 0x3333333333333333) | (w & 0x3333333333333333) << 2;
    w = (w >> 4 & 0x0f0f0f0f0f0f0f0f) | (w & 0x0f0f0f0f0f0f0f0f) << 4;
    into[j] = w ^ mask;
  }
  if (whole < words) {
    std::uint64_t w = 0;
    for (std::int64_t i = 8 * whole; i < rowBytes; ++i) {
      w |= std::uint64_t{kReversed.of[bytes[i]]} << (8 * (i - 8 * whole));
    }
    into[whole] = w ^ mask;
  }
  // At a multiple of 64 there is no padding, and this mask would be 0 and wipe the last word.
  if (width % 64 != 0) into[words - 1] &= (std::uint64_t{1} << (width % 64)) - 1;
}

// Succeeds when the table changes value at most once: solid for 0 to 127 alone gives cutoff_ 128
// and above_ false, a uniform table gives 256. A second change leaves cutoff_ untouched.
void ByteClasses::FindCutoff() {
  int edge = 1;
  while (edge < 256 && solid_[edge] == solid_[0]) ++edge;
  int next = edge;
  while (next < 256 && solid_[next] != solid_[0]) ++next;
  if (next < 256) return;
  cutoff_ = edge;
  above_ = !solid_[0];
}

void ByteClasses::Pack(std::uint64_t* into, const std::uint8_t* bytes, std::int64_t width) const {
  if (cutoff_ < 0) {
    PackBits(into, width, [&](std::int64_t x) { return solid_[bytes[x]]; });
    return;
  }
  const std::int64_t words = RowWordsFor(width);
  for (std::int64_t j = 0; j < words; ++j) into[j] = 0;
  std::int64_t x = 0;
#ifdef __SSE2__
  // A cutoff of 256 does not fit the signed byte compare, so uniform tables take the scalar loop.
  if (cutoff_ >= 1 && cutoff_ <= 255) {
    // Unsigned bytes compared as signed ones, both moved by 128.
    const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i limit = _mm_set1_epi8(static_cast<char>(cutoff_ ^ 0x80));
    const int flip = above_ ? 0xffff : 0;
    for (; x + 16 <= width; x += 16) {
      const __m128i v =
          _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + x)), bias);
      const int below = _mm_movemask_epi8(_mm_cmplt_epi8(v, limit)) ^ flip;
      // x is a multiple of 16, so these 16 bits never straddle two words.
      into[x / 64] |= static_cast<std::uint64_t>(below & 0xffff) << (x % 64);
    }
  }
#endif
  for (; x < width; ++x) {
    const bool solid = (bytes[x] < cutoff_) != above_;
    into[x / 64] |= static_cast<std::uint64_t>(solid) << (x % 64);
  }
}

}  // namespace kubify
