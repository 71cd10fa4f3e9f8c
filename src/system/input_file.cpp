#include "system/input_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "file_io.h"
#include "system/name_lookup.h"

namespace kubify {

using file_io::Fail;
using file_io::OpenRetrying;

namespace {

// Whether the folder that `path` names a file in exists: then a missing file is just missing,
// and otherwise the error of the folder's lookup is kept in errno.
bool FolderExists(const std::string& path) {
  struct stat status;
  if (::stat(file_io::FolderOf(path).c_str(), &status) != 0) return false;
  if (S_ISDIR(status.st_mode)) return true;
  errno = ENOTDIR;
  return false;
}

}  // namespace

InputFile::InputFile(int fd, std::int64_t length, std::string path,
                     std::optional<FileIdentity> identity)
    : fd_(fd), length_(length), path_(std::move(path)), identity_(identity), missing_(fd < 0) {}

InputFile::InputFile(InputFile&& other) noexcept
    : fd_(other.fd_),
      length_(other.length_),
      path_(std::move(other.path_)),
      identity_(other.identity_),
      missing_(other.missing_) {
  other.fd_ = -1;
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

InputFile InputFile::Open(const std::string& name) {
  file_io::CheckName(name, place::kInputName);
  const std::string found = FindByName(name);
  const char* path = found.c_str();
  // Read-only: the image is never written, and a write access would tell watchers that it
  // changed and wait for another program's read lease.
  const int fd = file_io::OpenNamed(path, O_RDONLY, place::kInputCreate);
  // A missing image is never created: an empty file of its name would be found before the real
  // one that the user makes next, in another spelling. A missing folder fails as it always has.
  if (fd < 0 && errno == ENOENT) {
    if (!FolderExists(found)) Fail(errno, FileOperation::kCreate, place::kInputCreate, path);
    return InputFile(-1, 0, found, std::nullopt);
  }
  if (fd < 0) Fail(errno, FileOperation::kOpen, place::kInputOpen, path);
  struct stat status;
  if (::fstat(fd, &status) != 0) {
    const int error = errno;
    ::close(fd);
    Fail(error, FileOperation::kOpen, place::kInputLength, path);
  }
  // A folder opens for reading, as it never did for writing.
  if (S_ISDIR(status.st_mode)) {
    ::close(fd);
    Fail(EISDIR, FileOperation::kOpen, place::kInputOpen, path);
  }
  if (!S_ISREG(status.st_mode)) return InputFile(fd, 0, found, std::nullopt);
  return InputFile(fd, status.st_size, found,
                   FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                                static_cast<std::uint64_t>(status.st_ino)});
}

std::size_t InputFile::ReadAt(std::int64_t offset, unsigned char* bytes, std::size_t count) {
  if (missing_) return 0;
  const std::int64_t got = file_io::ReadFully(fd_, bytes, count, offset);
  if (got < 0) Fail(errno, FileOperation::kRead, place::kInputRead, path_);
  return static_cast<std::size_t>(got);
}

std::optional<FatalFailure> InputFile::Close() {
  if (fd_ < 0) return std::nullopt;
  const int result = ::close(fd_);
  const int error = errno;
  fd_ = -1;
  if (result != 0 && error != EINTR) {
    return file_io::Failure(error, FileOperation::kClose, place::kInputClose, path_);
  }
  return std::nullopt;
}

}  // namespace kubify
