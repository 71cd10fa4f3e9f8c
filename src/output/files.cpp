#include "output/files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <utility>

#include "output/name_lookup.h"

namespace kubify {

namespace {

InputFile* openInput = nullptr;
IncludeFile* openInclude = nullptr;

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

bool IsRefusal(int error) { return error == EACCES || error == EPERM; }

int OpenRetrying(const char* name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(name, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

struct Places {
  FailurePlace name, open, create;
};

std::string Reason(std::string_view path, std::string_view what) {
  return std::string(path) + ": " + std::string(what);
}

[[noreturn]] void Fail(int error, FileOperation operation, FailurePlace where, const char* path) {
  ReportFatalError(KindForError(error, operation), where, Reason(path, std::strerror(error)));
}

// Creates `name` empty when it does not exist; reports when it cannot be created. No O_EXCL: a
// dangling symbolic link gets its target created, and a file that appeared meanwhile is kept as
// it is (there is no O_TRUNC).
void CreateEmpty(const char* name, FailurePlace where) {
  const int fd = OpenRetrying(name, O_RDWR | O_CREAT, 0666);
  if (fd < 0) Fail(errno, FileOperation::kCreate, where, name);
  ::close(fd);
}

// The system refuses a new descriptor before it looks at the name, so running out of them shows
// at the first open; for a file that does not exist yet that is a failure to create it.
// Keeps errno as it was.
bool OutOfDescriptorsForNewFile(int error, const char* name) {
  if (error != EMFILE && error != ENFILE) return false;
  struct stat status;
  const bool missing = ::stat(name, &status) != 0 && errno == ENOENT;
  errno = error;
  return missing;
}

void CheckName(const std::string& name, FailurePlace where) {
  const std::optional<FailureKind> kind = CheckFileName(name);
  if (!kind) return;
  ReportFatalError(
      *kind, where,
      Reason(name,
             *kind == FailureKind::kBadFileName
                 ? "a file name here may not hold a control character or any of \"*?+,;<=>[]|:"
                 : "there are no drive letters here"));
}

// Whether the folder that `path` names a file in exists: then a missing file is just missing,
// and otherwise the error of the folder's lookup is kept in errno.
bool FolderExists(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  struct stat status;
  if (::stat(folder.c_str(), &status) != 0) return false;
  if (S_ISDIR(status.st_mode)) return true;
  errno = ENOTDIR;
  return false;
}

}  // namespace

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

std::optional<FailureKind> CheckFileName(std::string_view name) {
  const bool drive = name.size() >= 2 && name[1] == ':' &&
                     ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  for (std::size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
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

InputFile::InputFile(int fd, std::int64_t length, std::string path)
    : fd_(fd), length_(length), path_(std::move(path)), missing_(fd < 0) {
  openInput = this;
}

InputFile::InputFile(InputFile&& other) noexcept
    : fd_(other.fd_),
      length_(other.length_),
      path_(std::move(other.path_)),
      missing_(other.missing_) {
  other.fd_ = -1;
  if (openInput == &other) openInput = this;
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (openInput == this) openInput = nullptr;
}

InputFile InputFile::Open(const std::string& name) {
  CheckName(name, place::kInputName);
  const std::string found = FindByName(name);
  const char* path = found.c_str();
  int fd = OpenRetrying(path, O_RDWR);
  if (fd < 0 && OutOfDescriptorsForNewFile(errno, path)) {
    Fail(errno, FileOperation::kCreate, place::kInputCreate, path);
  }
  // A missing image is never created: an empty file of its name would be found before the real
  // one that the user makes next, in another spelling. A missing folder fails as it always has.
  if (fd < 0 && errno == ENOENT) {
    if (!FolderExists(found)) Fail(errno, FileOperation::kCreate, place::kInputCreate, path);
    return InputFile(-1, 0, found);
  }
  // A refused image is tried again for writing alone, then for reading alone.
  if (fd < 0 && IsRefusal(errno)) fd = OpenRetrying(path, O_WRONLY);
  if (fd < 0 && (IsRefusal(errno) || errno == EROFS || errno == ETXTBSY)) {
    fd = OpenRetrying(path, O_RDONLY);
  }
  if (fd < 0) Fail(errno, FileOperation::kOpen, place::kInputOpen, path);
  struct stat status;
  if (::fstat(fd, &status) != 0) {
    const int error = errno;
    ::close(fd);
    Fail(error, FileOperation::kOpen, place::kInputLength, path);
  }
  return InputFile(fd, S_ISREG(status.st_mode) ? status.st_size : 0, found);
}

std::size_t InputFile::ReadAt(std::int64_t offset, unsigned char* bytes, std::size_t count) {
  if (missing_) return 0;
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got = ::pread(fd_, bytes + done, count - done, offset + done);
    if (got > 0) {
      done += static_cast<std::size_t>(got);
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      Fail(errno, FileOperation::kRead, place::kInputRead, path_.c_str());
    }
  }
  return done;
}

std::optional<FileFailure> InputFile::Close() {
  if (fd_ < 0) return std::nullopt;
  const int result = ::close(fd_);
  const int error = errno;
  fd_ = -1;
  if (openInput == this) openInput = nullptr;
  if (result != 0 && error != EINTR) {
    return FileFailure{KindForError(error, FileOperation::kClose), place::kInputClose, error,
                       path_};
  }
  return std::nullopt;
}

IncludeFile::IncludeFile(int fd, std::int64_t start, std::string path)
    : ByteStore(kStoreSize), fd_(fd), start_(start), path_(std::move(path)) {
  StartAt(static_cast<std::size_t>(start) % kPageAlignment);
  openInclude = this;
}

IncludeFile::~IncludeFile() {
  if (fd_ >= 0) ::close(fd_);
  if (openInclude == this) openInclude = nullptr;
}

IncludeFile& IncludeFile::Open(const std::string& name) {
  CheckName(name, place::kIncludeName);
  const std::string found = FindByName(name);
  const char* path = found.c_str();
  int fd = OpenRetrying(path, O_RDWR);
  if (fd < 0 && OutOfDescriptorsForNewFile(errno, path)) {
    Fail(errno, FileOperation::kCreate, place::kIncludeCreate, path);
  }
  if (fd < 0 && errno == ENOENT) {
    CreateEmpty(path, place::kIncludeCreate);
    fd = OpenRetrying(path, O_RDWR);
  }
  if (fd < 0) {
    const int error = errno;
    // A file that may be written but not read is still refused, with the same message.
    if (IsRefusal(error)) {
      const int writeOnly = OpenRetrying(path, O_WRONLY);
      if (writeOnly >= 0) ::close(writeOnly);
    }
    Fail(error, FileOperation::kOpen, place::kIncludeOpen, path);
  }

  // This run's text begins at the first end-of-text byte among the last 128, or at the end.
  std::int64_t start = 0;
  struct stat status;
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
    const std::int64_t size = status.st_size;
    const std::int64_t tailStart = size > 128 ? size - 128 : 0;
    unsigned char tail[128];
    std::size_t got = 0;
    while (got < static_cast<std::size_t>(size - tailStart)) {
      const ssize_t n = ::pread(fd, tail + got, size - tailStart - got, tailStart + got);
      if (n > 0) {
        got += static_cast<std::size_t>(n);
      } else if (n == 0) {
        break;
      } else if (errno != EINTR) {
        const int error = errno;
        ::close(fd);
        Fail(error, FileOperation::kRead, place::kIncludeRead, path);
      }
    }
    start = tailStart + static_cast<std::int64_t>(got);
    if (const void* eot = std::memchr(tail, 26, got)) {
      start = tailStart + (static_cast<const unsigned char*>(eot) - tail);
    }
    if (::lseek(fd, start, SEEK_SET) < 0) {
      const int error = errno;
      ::close(fd);
      Fail(error, FileOperation::kOpen, place::kIncludeSeek, path);
    }
  }
  static std::unique_ptr<IncludeFile> file;
  file.reset(new IncludeFile(fd, start, found));
  return *file;
}

namespace {

// Stores `count` bytes; a short store is "Disk full".
std::optional<FileFailure> WriteAll(int fd, const char* bytes, std::size_t count,
                                    const std::string& path) {
  while (count > 0) {
    const ssize_t put = ::write(fd, bytes, count);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 || static_cast<std::size_t>(put) < count) {
      const int error = put < 0 ? errno : ENOSPC;
      const FailureKind kind =
          put < 0 ? KindForError(error, FileOperation::kWrite) : FailureKind::kDiskFull;
      return FileFailure{kind, place::kIncludeWrite, error, path};
    }
    bytes += put;
    count -= static_cast<std::size_t>(put);
  }
  return std::nullopt;
}

}  // namespace

std::optional<FileFailure> IncludeFile::Store(const char* bytes, std::size_t count) {
  if (fd_ < 0) return std::nullopt;
  std::optional<FileFailure> failure = WriteAll(fd_, bytes, count, path_);
  // The file is closed at once; what is still buffered is dropped.
  if (failure) CloseNow();
  return failure;
}

void IncludeFile::Drain(const char* bytes, std::size_t count) {
  if (auto failure = Store(bytes, count)) ReportFileFailure(*failure);
}

void IncludeFile::CloseNow() {
  Discard();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (openInclude == this) openInclude = nullptr;
}

std::optional<FileFailure> IncludeFile::CloseForReport() {
  // Stored directly, not through Flush(), so that a failure comes back instead of reporting.
  std::optional<FileFailure> failure = Store(Pending().data(), Pending().size());
  Discard();
  if (fd_ >= 0) {
    const int result = ::close(fd_);
    const int error = errno;
    fd_ = -1;
    if (!failure && result != 0 && error != EINTR) {
      failure = FileFailure{KindForError(error, FileOperation::kClose), place::kIncludeClose, error,
                            path_};
    }
  }
  if (openInclude == this) openInclude = nullptr;
  return failure;
}

void IncludeFile::Close() {
  if (auto failure = CloseForReport()) ReportFileFailure(*failure);
}

void ReportFileFailure(const FileFailure& failure) {
  ReportFatalError(failure.kind, failure.place, Reason(failure.path, std::strerror(failure.error)));
}

std::optional<FileFailure> CloseEveryOpenFile() {
  std::optional<FileFailure> first;
  if (openInclude != nullptr) first = openInclude->CloseForReport();
  if (openInput != nullptr) {
    auto failure = openInput->Close();
    if (!first) first = failure;
  }
  return first;
}

}  // namespace kubify
