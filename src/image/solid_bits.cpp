#include "image/solid_bits.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "system/fatal_error.h"
#include "system/files.h"

namespace kubify {

namespace {

// Blocks of the temporary file: large enough that its reads and writes are few.
constexpr std::int64_t kBlockBytes = std::int64_t{1} << 19;

}  // namespace

SolidBits::SolidBits(std::int64_t width, std::int64_t height, RowOrder order,
                     std::int64_t memoryLimit)
    : width_(width),
      height_(height),
      words_((std::max<std::int64_t>(width, 0) + 63) / 64),
      heldRows_(0, 0) {
  const std::int64_t rowBytes = 8 * words_;
  const std::int64_t rows = std::max<std::int64_t>(height, 0);
  if (rowBytes * rows <= memoryLimit) {
    blockRows_ = std::max<std::int64_t>(rows, 1);
    groups_.push_back({0, 1, 0, rows, {}});
  } else {
    fd_ = CreateTemporaryFile(place::kScratchCreate);
    heldRows_ = NeighbourRows<std::uint64_t>(words_, height_);
    if (order == RowOrder::kInterlaced) {
      constexpr std::pair<int, int> kGroups[] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
      for (const auto& [first, step] : kGroups) {
        const std::int64_t start = groups_.empty() ? 0 : groups_.back().start + groups_.back().rows;
        groups_.push_back(
            {first, step, start, std::max<std::int64_t>(0, (rows - first + step - 1) / step), {}});
      }
    } else {
      groups_.push_back({0, 1, 0, rows, {}});
    }
    const std::int64_t budget =
        std::min(memoryLimit, kBlockBytes) / static_cast<std::int64_t>(groups_.size());
    blockRows_ = std::max<std::int64_t>(1, budget / rowBytes);
  }
  for (Group& group : groups_) group.block.assign(static_cast<std::size_t>(blockRows_ * words_), 0);
}

SolidBits::~SolidBits() {
  if (fd_ >= 0) ::close(fd_);
}

SolidBits::Group& SolidBits::GroupOf(std::int64_t stored) {
  if (groups_.size() == 1) return groups_[0];
  // Odd rows; every fourth from row 2; every eighth from row 4; every eighth from row 0.
  return groups_[stored % 2 == 1 ? 3 : stored % 4 == 2 ? 2 : stored % 8 == 4 ? 1 : 0];
}

void SolidBits::StoreBlock(Group& group) {
  if (!group.dirty || fd_ < 0) return;
  const std::int64_t first = group.heldBlock * blockRows_;
  const std::int64_t rows = std::min(blockRows_, group.rows - first);
  WriteTemporaryAt(fd_, group.block.data(), static_cast<std::size_t>(rows * words_ * 8),
                   (group.start + first) * words_ * 8, place::kScratchWrite);
  group.dirty = false;
}

void SolidBits::LoadBlock(Group& group, std::int64_t block) {
  StoreBlock(group);
  group.heldBlock = block;
  auto* bytes = reinterpret_cast<char*>(group.block.data());
  const std::int64_t first = block * blockRows_;
  const std::size_t size =
      static_cast<std::size_t>(std::min(blockRows_, group.rows - first) * words_ * 8);
  // Blocks not written yet hold no solid pixels.
  const std::size_t done =
      ReadTemporaryAt(fd_, bytes, size, (group.start + first) * words_ * 8, place::kScratchRead);
  std::memset(bytes + done, 0, size - done);
}

std::uint64_t* SolidBits::RowBits(Group& group, std::int64_t stored) {
  const std::int64_t index = stored / group.step;  // in the group: `first` is below the step
  const std::int64_t block = index / blockRows_;
  if (block != group.heldBlock) LoadBlock(group, block);
  return group.block.data() + (index - block * blockRows_) * words_;
}

void SolidBits::AddToRow(std::int64_t stored, const std::uint64_t* bits) {
  Group& group = GroupOf(stored);
  std::uint64_t* row = RowBits(group, stored);
  for (std::int64_t j = 0; j < words_; ++j) row[j] |= bits[j];
  group.dirty = true;
}

void SolidBits::Finish() {
  for (Group& group : groups_) StoreBlock(group);
}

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
