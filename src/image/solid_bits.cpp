#include "image/solid_bits.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "system/fatal_error.h"
#include "system/files.h"

namespace kubify {

namespace {

// Blocks of the temporary file: large enough that its reads and writes are few.
constexpr std::int64_t kBlockBytes = std::int64_t{1} << 19;

// The bytes of eight pixels for each byte of bits: 0 where the bit is set.
struct WideBytes {
  std::uint64_t of[256];
  constexpr WideBytes() : of() {
    for (int bits = 0; bits < 256; ++bits) {
      std::uint64_t word = 0;
      for (int k = 0; k < 8; ++k) {
        if ((bits >> k & 1) == 0) word |= std::uint64_t{1} << (8 * k);
      }
      of[bits] = word;
    }
  }
};
constexpr WideBytes kWide;

}  // namespace

SolidBits::SolidBits(std::int64_t width, std::int64_t height, std::int64_t memoryLimit)
    : width_(width),
      height_(height),
      words_((std::max<std::int64_t>(width, 0) + 63) / 64),
      rows_(std::max<std::int64_t>(width, 1), height) {
  const std::int64_t rowBytes = 8 * words_;
  const std::int64_t rows = std::max<std::int64_t>(height, 0);
  if (rowBytes * rows <= memoryLimit) {
    blockRows_ = std::max<std::int64_t>(rows, 1);
  } else {
    blockRows_ = std::max<std::int64_t>(1, std::min(memoryLimit, kBlockBytes) / rowBytes);
    fd_ = CreateTemporaryFile(place::kScratchCreate);
  }
  block_.assign(static_cast<std::size_t>(blockRows_ * words_), 0);
}

SolidBits::~SolidBits() {
  if (fd_ >= 0) ::close(fd_);
}

void SolidBits::StoreBlock() {
  if (!dirty_ || fd_ < 0) return;
  const std::int64_t first = heldBlock_ * blockRows_;
  const std::int64_t rows = std::min(blockRows_, height_ - first);
  WriteTemporaryAt(fd_, block_.data(), static_cast<std::size_t>(rows * words_ * 8),
                   first * words_ * 8, place::kScratchWrite);
  dirty_ = false;
}

void SolidBits::LoadBlock(std::int64_t block) {
  StoreBlock();
  heldBlock_ = block;
  auto* bytes = reinterpret_cast<char*>(block_.data());
  const std::size_t size = block_.size() * 8;
  // Blocks not written yet hold no solid pixels.
  const std::size_t done =
      ReadTemporaryAt(fd_, bytes, size, block * blockRows_ * words_ * 8, place::kScratchRead);
  std::memset(bytes + done, 0, size - done);
}

std::uint64_t* SolidBits::RowBits(std::int64_t stored) {
  const std::int64_t block = stored / blockRows_;
  if (block != heldBlock_) LoadBlock(block);
  return block_.data() + (stored - block * blockRows_) * words_;
}

void SolidBits::AddToRow(std::int64_t stored, const std::uint64_t* bits) {
  std::uint64_t* row = RowBits(stored);
  for (std::int64_t j = 0; j < words_; ++j) row[j] |= bits[j];
  dirty_ = true;
}

void SolidBits::Finish() { StoreBlock(); }

void SolidBits::Widen(std::int64_t row, std::uint8_t* into) {
  const auto* bits = reinterpret_cast<const std::uint8_t*>(RowBits(height_ - row));
  // Whole bytes of bits, up to seven pixels past the width: the ring's rows have room to spare.
  const std::int64_t bytes = (width_ + 7) / 8;
  for (std::int64_t i = 0; i < bytes; ++i) std::memcpy(into + 8 * i, &kWide.of[bits[i]], 8);
}

ImageRows SolidBits::Rows(std::int64_t row) {
  // Rows only of a picture with columns and rows; anything else is a programming error.
  if (row < 1 || row > height_ || width_ < 1) std::abort();
  return rows_.Rows(row, [this](std::int64_t r, std::uint8_t* into) { Widen(r, into); });
}

}  // namespace kubify
