#include "image/targa_source.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kubify {

TargaSource TargaSource::Open(const std::string& name) {
  return TargaSource(InputFile::Open(name));
}

TargaSource::TargaSource(InputFile file, std::size_t windowSize) : file_(std::move(file)) {
  const std::int64_t length = file_.Length();
  // A small file needs no more window than itself.
  windowSize_ = static_cast<std::size_t>(std::max<std::int64_t>(
      1, std::min<std::int64_t>(static_cast<std::int64_t>(windowSize), length)));
  window_ = AllocatePageBuffer<std::uint8_t>(windowSize_);
}

void TargaSource::WidenWindow(std::size_t size) {
  size = static_cast<std::size_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(size), file_.Length()));
  if (size <= windowSize_) return;
  window_ = AllocatePageBuffer<std::uint8_t>(size);
  windowSize_ = size;
  windowStart_ = 0;
  windowLength_ = 0;
}

TargaVerdict TargaSource::Validate() {
  if (FileLength() == 0) return TargaVerdict::kEmpty;
  if (ByteAt(3) != 3) return TargaVerdict::kWrongType;
  return TargaVerdict::kOk;
}

std::int16_t TargaSource::WordAt(std::int64_t position) {
  const unsigned value = ByteAt(position) | (ByteAt(position + 1) << 8);
  return static_cast<std::int16_t>(value);
}

std::uint8_t TargaSource::ByteAtSlow(std::int64_t position) {
  if (position < 1 || position > FileLength()) return 0;
  Fill(position, lookBehind_);
  return window_[position - 1 - windowStart_];
}

const std::uint8_t* TargaSource::HoldSlow(std::int64_t first, std::int64_t last) {
  if (first < 1 || last < first || last > FileLength() ||
      last - first >= static_cast<std::int64_t>(windowSize_)) {
    return nullptr;
  }
  // The held bytes are all the scanner needs for a while: no look-behind before them.
  Fill(first, 0);
  const std::int64_t offset = first - 1 - windowStart_;
  if (offset >= 0 && last - windowStart_ <= windowLength_) return window_.get() + offset;
  return nullptr;
}

void TargaSource::Fill(std::int64_t position, std::int64_t lookBehind) {
  const std::int64_t size = static_cast<std::int64_t>(windowSize_);
  std::int64_t start = position - 1 - std::min(lookBehind, size / 2);
  if (size >= 65536) start &= ~std::int64_t{4095};  // whole pages for large windows
  start = std::max<std::int64_t>(0, start);
  // Near the end of the file, keep the window full of file bytes.
  start = std::min(start, std::max<std::int64_t>(0, FileLength() - size));
  const std::size_t wanted =
      static_cast<std::size_t>(std::min<std::int64_t>(size, FileLength() - start));
  // The bytes that the old window already holds from the new start on (the look-behind, as the
  // scanner moves forward) are moved to the front instead of being read again.
  std::size_t kept = 0;
  const std::int64_t heldEnd = windowStart_ + windowLength_;
  if (start >= windowStart_ && start < heldEnd) {
    kept = std::min(static_cast<std::size_t>(heldEnd - start), wanted);
    std::memmove(window_.get(), window_.get() + (start - windowStart_), kept);
  }
  windowStart_ = start;
  windowLength_ = static_cast<std::int64_t>(kept);
  windowLength_ += static_cast<std::int64_t>(
      file_.ReadAt(start + static_cast<std::int64_t>(kept), window_.get() + kept, wanted - kept));
  // A file that shrank since it was opened reads as zeros past its new end.
  if (windowLength_ < static_cast<std::int64_t>(wanted)) {
    std::memset(window_.get() + windowLength_, 0, wanted - windowLength_);
    windowLength_ = static_cast<std::int64_t>(wanted);
  }
}

namespace {

std::uint64_t Word(const std::uint8_t* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

}  // namespace

// Long solid runs are skipped 64 bytes at a time in 16-byte vectors where the machine has them,
// else 32 bytes at a time in words; then the word that holds the end is found, and the byte in
// it by its lowest set bit (the words are little-endian).
const std::uint8_t* FirstNonZeroByte(const std::uint8_t* p, const std::uint8_t* end) {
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
  while (end - p >= 32 && (Word(p) | Word(p + 8) | Word(p + 16) | Word(p + 24)) == 0) p += 32;
#endif
  while (end - p >= 8) {
    if (const std::uint64_t word = Word(p)) return p + (std::countr_zero(word) >> 3);
    p += 8;
  }
  while (p < end && *p == 0) ++p;
  return p;
}

template <bool kWantZero>
std::int64_t TargaSource::Find(std::int64_t from, std::int64_t to) {
  std::int64_t position = std::max<std::int64_t>(from, 1);
  while (position <= to) {
    if (position > FileLength()) return kWantZero ? position : to + 1;  // all zero from here
    std::int64_t offset = position - 1 - windowStart_;
    if (offset < 0 || offset >= windowLength_) {
      Fill(position, lookBehind_);
      offset = position - 1 - windowStart_;
    }
    const std::int64_t last = std::min({to, FileLength(), windowStart_ + windowLength_});
    const std::uint8_t* begin = window_.get() + offset;
    const std::uint8_t* end = begin + (last - position + 1);
    const std::uint8_t* hit = FirstByte<kWantZero>(begin, end);
    if (hit < end) return position + (hit - begin);
    position = last + 1;
  }
  return to + 1;
}

template std::int64_t TargaSource::Find<true>(std::int64_t from, std::int64_t to);
template std::int64_t TargaSource::Find<false>(std::int64_t from, std::int64_t to);

}  // namespace kubify
