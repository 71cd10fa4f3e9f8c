#include "held_text.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "file_io.h"
#include "system/temporary_files.h"

namespace kubify {

namespace {

constexpr std::size_t kPart = 1 << 16;

// Copies `length` bytes of `from` from `offset` to `put`, or to the file position of `to` in the
// kernel while `inKernel` (a copy across file systems, EXDEV, goes through the buffer). Returns 0
// or the error number.
int CopyText(int from, std::int64_t offset, std::int64_t length, int to, bool inKernel,
             const std::function<int(const char*, std::size_t)>& put) {
  loff_t at = offset;
  const std::int64_t end = offset + length;
  std::unique_ptr<char[]> buffer;
  while (at < end) {
    if (inKernel) {
      const ssize_t copied =
          ::copy_file_range(from, &at, to, nullptr, static_cast<std::size_t>(end - at), 0);
      if (copied > 0) continue;
      if (copied == 0) return EIO;  // the text's file ends early: some of it is lost
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != EINVAL && errno != EOPNOTSUPP && errno != ENOSYS) {
        return errno;
      }
      inKernel = false;
    }
    if (!buffer) buffer = std::make_unique<char[]>(kPart);
    const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(end - at, kPart));
    const std::int64_t got = file_io::ReadFully(from, buffer.get(), want, at);
    if (got < 0) return errno;
    if (static_cast<std::size_t>(got) < want) return EIO;
    if (const int error = put(buffer.get(), want)) return error;
    at += static_cast<loff_t>(want);
  }
  return 0;
}

}  // namespace

void HeldText::KeepIn(int file) {
  Clear();
  file_ = file;
  fileIsInclude_ = true;
}

int HeldText::Add(const char* bytes, std::size_t count) {
  if (file_ < 0 && memory_.size() + count <= kMemory) {
    memory_.append(bytes, count);
    return 0;
  }
  if (file_ < 0) Spill();
  if (const int error = file_io::WriteFully(file_, bytes, count, fileLength_)) return error;
  fileLength_ += static_cast<std::int64_t>(count);
  return 0;
}

void HeldText::Fail(int error, const std::string& include) const {
  if (fileIsInclude_) file_io::Fail(error, FileOperation::kWrite, place::kIncludeWrite, include);
  RaiseTemporaryFileFailure(error, FileOperation::kWrite, place::kHeldText, fileFolder_);
}

int HeldText::AddFrom(int from, std::int64_t offset, std::int64_t length) {
  if (file_ < 0) Spill();
  if (::lseek(file_, fileLength_, SEEK_SET) < 0) return errno;
  const int error =
      CopyText(from, offset, length, file_, true, [this](const char* bytes, std::size_t count) {
        return file_io::WriteFully(file_, bytes, count);
      });
  if (error == 0) fileLength_ += length;
  return error;
}

void HeldText::Spill() {
  // Beside the include where its folder allows it, so that the text is copied in the kernel.
  file_ = CreateUnnamedFileIn(folder_, 0600);
  // Named in a reason as a folder is: without the separator at its end.
  fileFolder_ =
      folder_.size() > 1 && folder_.back() == '/' ? folder_.substr(0, folder_.size() - 1) : folder_;
  if (file_ < 0) {
    file_ = CreateTemporaryFile(place::kHeldText);
    fileFolder_ = TemporaryFolder();
  }
  WriteTemporaryAt(file_, memory_.data(), memory_.size(), 0, place::kHeldText, fileFolder_);
  fileIsInclude_ = false;
  fileLength_ = static_cast<std::int64_t>(memory_.size());
  std::string().swap(memory_);
}

int HeldText::WriteTo(int to, bool inKernel,
                      const std::function<int(const char*, std::size_t)>& put) {
  if (const int error = put(memory_.data(), memory_.size())) return error;
  if (file_ < 0) return 0;
  return CopyText(file_, 0, fileLength_, to, inKernel, put);
}

void HeldText::Clear() {
  std::string().swap(memory_);
  if (file_ >= 0) ::close(file_);
  file_ = -1;
  fileLength_ = 0;
  fileIsInclude_ = false;
}

}  // namespace kubify
