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

}  // namespace

SolidBits::SolidBits(std::int64_t width, std::int64_t height, std::int64_t memoryLimit)
    : width_(width),
      height_(height),
      words_((std::max<std::int64_t>(width, 0) + 63) / 64),
      heldRows_(0, 0) {
  const std::int64_t rowBytes = 8 * words_;
  const std::int64_t rows = std::max<std::int64_t>(height, 0);
  if (rowBytes * rows <= memoryLimit) {
    blockRows_ = std::max<std::int64_t>(rows, 1);
  } else {
    blockRows_ = std::max<std::int64_t>(1, std::min(memoryLimit, kBlockBytes) / rowBytes);
    fd_ = CreateTemporaryFile(place::kScratchCreate);
    heldRows_ = NeighbourRows<std::uint64_t>(words_, height_);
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

ImageRows SolidBits::Rows(std::int64_t row) {
  // Rows only of a picture with columns and rows; anything else is a programming error.
  if (row < 1 || row > height_ || width_ < 1) std::abort();
  const auto bits = [this](std::int64_t r) { return RowBits(height_ - r); };
  // In memory the rows are handed out where they lie; from the file each is copied as it comes
  // into view, since the block that holds it may go before its neighbours do.
  if (InMemory()) return RowsAround<std::uint64_t>(row, height_, bits);
  return heldRows_.Rows(row, [&](std::int64_t r, std::uint64_t* into) {
    std::memcpy(into, bits(r), static_cast<std::size_t>(words_) * 8);
  });
}

}  // namespace kubify
