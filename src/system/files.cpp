/*
 * Turns system error numbers into the failures that a user sees, and wraps the system's open, read
 * and write calls so that interrupted or partial transfers are carried on. The low-level wrappers
 * report failure through their return value or errno and leave the caller to decide. Fail,
 * CheckName and, in one case, OpenNamed throw a FatalFailure instead. Its kind comes from
 * KindForError or CheckFileName, so the operation passed along with an error number can change the
 * message.
 */
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "file_io.h"
#include "system/file_errors.h"

namespace kubify {

namespace {

struct ErrorKind {
  int error;
  FailureKind kind;
};

// The system's error numbers and the failure kinds users see for them. Anything not listed is
// "Path/File access error"; a few numbers depend on the operation and are handled below.
constexpr ErrorKind kErrorKinds[] = {
    {ENOENT, FailureKind::kPathNotFound},        {ENOTDIR, FailureKind::kPathNotFound},
    {EACCES, FailureKind::kPathFileAccessError}, {EPERM, FailureKind::kPathFileAccessError},
    {EROFS, FailureKind::kPermissionDenied},     {ETXTBSY, FailureKind::kPermissionDenied},
    {EBUSY, FailureKind::kPermissionDenied},     {EAGAIN, FailureKind::kPermissionDenied},
    {EDEADLK, FailureKind::kPermissionDenied},   {ENOLCK, FailureKind::kPermissionDenied},
    {EIO, FailureKind::kDeviceIoError},          {ENXIO, FailureKind::kDeviceUnavailable},
    {ENODEV, FailureKind::kDeviceUnavailable},
};

}  // namespace

// The cases that depend on the operation come before the table. ENOSPC, for example, is kDiskFull
// while writing and kTooManyFiles while creating, but during a read it falls through to
// kPathFileAccessError.
FailureKind KindForError(int error, FileOperation operation) {
  if (operation == FileOperation::kWrite &&
      (error == ENOSPC || error == EDQUOT || error == EFBIG)) {
    return FailureKind::kDiskFull;
  }
  if (operation == FileOperation::kCreate &&
      (error == EMFILE || error == ENFILE || error == ENOSPC || error == EDQUOT)) {
    return FailureKind::kTooManyFiles;
  }
  for (const ErrorKind& entry : kErrorKinds) {
    if (entry.error == error) return entry.kind;
  }
  return FailureKind::kPathFileAccessError;
}

// An empty result means that the name passes, as it does for an empty name. "C:/A" passes, "C:A"
// and "C:" give kDeviceUnavailable, and "AB:C" gives kBadFileName because its colon is not at
// index 1.
std::optional<FailureKind> CheckFileName(std::string_view name) {
  const bool drive = name.size() >= 2 && name[1] == ':' &&
                     ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  for (std::size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    // The test for c < 32 must come first: strchr also finds the terminating NUL, so it would
    // match a zero byte.
    if (c < 32 || c == 127 || std::strchr("\"*?+,;<=>[]|", c) != nullptr ||
        (c == ':' && !(i == 1 && drive))) {
      return FailureKind::kBadFileName;
    }
  }
  // There are no drive letters here, so a drive-relative name names a drive that does not exist.
  if (drive && (name.size() == 2 || (name[2] != '/' && name[2] != '\\'))) {
    return FailureKind::kDeviceUnavailable;
  }
  return std::nullopt;
}

namespace file_io {

int OpenRetrying(const char* name, int flags, mode_t mode) {
  return OpenAtRetrying(AT_FDCWD, name, flags, mode);
}

int OpenAtRetrying(int folder, const char* name, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::openat(folder, name, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Returns 0 or the error number. A negative offset writes at the file position; otherwise pwrite
// leaves that position alone.
int WriteFully(int fd, const void* bytes, std::size_t count, std::int64_t offset) {
  const char* at = static_cast<const char*>(bytes);
  while (count > 0) {
    const ssize_t put =
        offset < 0 ? ::write(fd, at, count) : ::pwrite(fd, at, count, static_cast<off_t>(offset));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno;
    // Without this, a write that takes nothing would repeat forever.
    if (put == 0) return ENOSPC;
    // After a partial write the rest follows on: with 10 bytes for offset 100 and 4 taken, 6
    // remain for offset 104.
    at += put;
    count -= static_cast<std::size_t>(put);
    if (offset >= 0) offset += put;
  }
  return 0;
}

// A result below `count` means that the file ended early. On an error the result is -1 with errno
// set, even if some bytes had already arrived.
std::int64_t ReadFully(int fd, void* bytes, std::size_t count, std::int64_t offset) {
  unsigned char* into = static_cast<unsigned char*>(bytes);
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n = ::pread(fd, into + got, count - got, offset + static_cast<off_t>(got));
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      return -1;
    }
  }
  return static_cast<std::int64_t>(got);
}

FatalFailure Failure(int error, FileOperation operation, FailurePlace where,
                     std::string_view path) {
  return FatalFailure{KindForError(error, operation), where, Reason(path, std::strerror(error))};
}

void Fail(int error, FileOperation operation, FailurePlace where, std::string_view path) {
  throw Failure(error, operation, where, path);
}

void CheckName(const std::string& name, FailurePlace where) {
  const std::optional<FailureKind> kind = CheckFileName(name);
  if (!kind) return;
  throw FatalFailure{
      *kind, where,
      Reason(name,
             *kind == FailureKind::kBadFileName
                 ? "a file name here may not hold a control character or any of \"*?+,;<=>[]|:"
                 : "there are no drive letters here")};
}

// When descriptors run out, stat can still look at the name because it needs none. A missing file
// then counts as a failed creation and throws kTooManyFiles; otherwise the caller gets -1.
int OpenNamed(const char* path, int flags, FailurePlace create) {
  const int fd = OpenRetrying(path, flags);
  if (fd >= 0 || (errno != EMFILE && errno != ENFILE)) return fd;
  const int error = errno;
  struct stat status;
  if (::stat(path, &status) != 0 && errno == ENOENT) {
    Fail(error, FileOperation::kCreate, create, path);
  }
  // The stat call may have overwritten errno, and the caller needs the error of the open.
  errno = error;
  return fd;
}

// Keeps the separator, so "/A" gives "/" and "B/A" gives "B/"; a bare name gives ".".
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

std::string BaseOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsRefusal(int error) { return error == EACCES || error == EPERM; }

}  // namespace file_io

}  // namespace kubify
