#include "writer/held_text.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "system/fatal_error.h"
#include "system/files.h"

namespace kubify {

HeldText::HeldText(std::size_t memory) : ByteStore(std::max<std::size_t>(memory, 1)) {}

HeldText::~HeldText() {
  if (fd_ >= 0) ::close(fd_);
}

void HeldText::Drain(const char* bytes, std::size_t count) {
  if (fd_ < 0) fd_ = CreateTemporaryFile(place::kHeldText);
  WriteTemporaryAt(fd_, bytes, count, spilled_, place::kHeldText);
  spilled_ += static_cast<std::int64_t>(count);
}

void HeldText::MoveTo(ByteStore& out) {
  // What went to the temporary file came first; the buffer holds the latest text.
  if (spilled_ > 0) {
    std::vector<char> part(std::size_t{1} << 16);
    for (std::int64_t at = 0; at < spilled_;) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::int64_t>(spilled_ - at, part.size()));
      // The file holds every byte spilled: one that ends early has lost some.
      if (ReadTemporaryAt(fd_, part.data(), want, at, place::kHeldText) < want) {
        RaiseTemporaryFileFailure(EIO, FileOperation::kRead, place::kHeldText);
      }
      out.Put(part.data(), want);
      at += static_cast<std::int64_t>(want);
    }
    spilled_ = 0;
  }
  out.Put(Pending());
  Discard();
}

}  // namespace kubify
