#include "writer/held_text.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "system/fatal_error.h"
#include "system/files.h"

namespace kubify {

namespace {

[[noreturn]] void Fail(FileOperation operation) {
  RaiseTemporaryFileFailure(errno, operation, place::kHeldText);
}

}  // namespace

HeldText::HeldText(std::size_t memory) : ByteStore(std::max<std::size_t>(memory, 1)) {}

HeldText::~HeldText() {
  if (fd_ >= 0) ::close(fd_);
}

void HeldText::Drain(const char* bytes, std::size_t count) {
  if (fd_ < 0) fd_ = CreateTemporaryFile(place::kHeldText);
  while (count > 0) {
    const ssize_t put = ::pwrite(fd_, bytes, count, spilled_);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = ENOSPC;
      Fail(FileOperation::kWrite);
    }
    bytes += put;
    count -= static_cast<std::size_t>(put);
    spilled_ += put;
  }
}

void HeldText::MoveTo(ByteStore& out) {
  // What went to the temporary file came first; the buffer holds the latest text.
  if (spilled_ > 0) {
    std::vector<char> part(std::size_t{1} << 16);
    for (std::int64_t at = 0; at < spilled_;) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::int64_t>(spilled_ - at, part.size()));
      const ssize_t got = ::pread(fd_, part.data(), want, at);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        if (got == 0) errno = EIO;
        Fail(FileOperation::kRead);
      }
      out.Put(part.data(), static_cast<std::size_t>(got));
      at += got;
    }
    spilled_ = 0;
  }
  out.Put(Pending());
  Discard();
}

}  // namespace kubify
