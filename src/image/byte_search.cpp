#include "image/byte_search.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "image/word_bytes.h"

namespace kubify {

// Long solid runs are skipped 64 bytes at a time in 16-byte vectors where the machine has them,
// else 32 bytes at a time in words; then the word that holds the end is found, and the byte in
// it by its lowest set bit (the words are little-endian).
const std::uint8_t* FirstNonZeroByte(const std::uint8_t* p, const std::uint8_t* end) {
  static_assert(std::endian::native == std::endian::little);
#if defined(__SSE2__)
  const auto load = [](const std::uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  };
  while (end - p >= 64) {
    const __m128i any =
        _mm_or_si128(_mm_or_si128(load(p), load(p + 16)), _mm_or_si128(load(p + 32), load(p + 48)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) != 0xFFFF) break;
    p += 64;
  }
#else
  while (end - p >= 32 &&
         (LoadWord(p) | LoadWord(p + 8) | LoadWord(p + 16) | LoadWord(p + 24)) == 0)
    p += 32;
#endif
  while (end - p >= 8) {
    if (const std::uint64_t word = LoadWord(p)) return p + (std::countr_zero(word) >> 3);
    p += 8;
  }
  while (p < end && *p == 0) ++p;
  return p;
}

}  // namespace kubify
