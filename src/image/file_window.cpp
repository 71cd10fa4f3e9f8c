#include "image/file_window.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kubify {

std::int64_t FileWindow::WantedFor(std::int64_t rowBytes) {
  return std::clamp<std::int64_t>(16 * (2 * rowBytes + 64), std::int64_t{1} << 18,
                                  std::int64_t{1} << 20);
}

std::size_t FileWindow::SizeFor(std::int64_t wanted, std::int64_t held, std::int64_t fileLength) {
  std::int64_t size = std::max(std::min(wanted, fileLength), held);
  if (size >= kAlignedFrom) size = std::max(size, held + 2 * std::int64_t{kPageAlignment});
  return static_cast<std::size_t>(std::max<std::int64_t>(size, 1));
}

FileWindow::FileWindow(InputFile& file, std::size_t capacity)
    : file_(file),
      capacity_(std::max<std::int64_t>(1, static_cast<std::int64_t>(capacity))),
      page_(1) {
  if (capacity_ >= kAlignedFrom) {
    page_ = static_cast<std::int64_t>(kPageAlignment);
    capacity_ = (capacity_ + page_ - 1) & ~(page_ - 1);
  }
  bytes_ = AllocatePageBuffer<std::uint8_t>(static_cast<std::size_t>(capacity_));
}

const std::uint8_t* FileWindow::HoldSlow(std::int64_t first, std::int64_t last, bool backwards) {
  // The readers never ask for more than a window holds; anything else is a programming error.
  if (first < 0 || last < first || last - first > LongestHold()) std::abort();
  std::int64_t start = first & ~(page_ - 1);
  if (backwards) {
    const std::int64_t end = (last + page_ - 1) & ~(page_ - 1);
    start = std::max<std::int64_t>(0, end - capacity_);
  }
  MoveTo(start);
  return bytes_.get() + (first - start_);
}

void FileWindow::MoveTo(std::int64_t start) {
  const std::int64_t end = start + capacity_;
  const std::int64_t heldEnd = start_ + length_;
  const std::int64_t keptFirst = std::max(start, start_);
  const std::int64_t keptLast = std::min(end, heldEnd);
  if (keptFirst < keptLast) {
    // What both windows hold moves to its new place instead of being read again.
    std::memmove(bytes_.get() + (keptFirst - start), bytes_.get() + (keptFirst - start_),
                 static_cast<std::size_t>(keptLast - keptFirst));
    Read(start, 0, keptFirst - start);
    Read(keptLast, keptLast - start, end - keptLast);
  } else {
    Read(start, 0, capacity_);
  }
  start_ = start;
  length_ = capacity_;
}

void FileWindow::Read(std::int64_t offset, std::int64_t at, std::int64_t count) {
  if (count <= 0) return;
  std::uint8_t* into = bytes_.get() + at;
  std::size_t got = 0;
  if (offset < file_.Length()) {
    got = file_.ReadAt(offset, into, static_cast<std::size_t>(count));
  }
  // Past the end of the file (or of a file that shrank since it was opened): zeros.
  std::memset(into + got, 0, static_cast<std::size_t>(count) - got);
}

}  // namespace kubify
