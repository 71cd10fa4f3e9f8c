#include "system/files.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "system/name_lookup.h"

namespace kubify {

namespace {

// What it takes to put the include back as this run found it, prepared before the first byte of
// text goes out, so that the stop-signal handler needs nothing but a few system calls. A static
// record because the handler can reach nothing else; the open files themselves are the run's.
struct RestorePlan {
  volatile sig_atomic_t armed = 0;
  int fd = -1;           // a duplicate of the include's descriptor, open until the run is done
  bool created = false;  // removed, not cut back
  char path[PATH_MAX] = {};
  off_t length = 0;               // the old length
  off_t start = 0;                // where this run's text begins
  unsigned char saved[128] = {};  // the old bytes from `start` to `length`
};
RestorePlan plan;

// Async-signal-safe: called from the stop-signal handler too.
void PutBack() {
  if (plan.created) {
    ::unlink(plan.path);
    return;
  }
  if (::ftruncate(plan.fd, plan.length) != 0) return;
  const std::size_t count = static_cast<std::size_t>(plan.length - plan.start);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t put =
        ::pwrite(plan.fd, plan.saved + done, count - done, plan.start + static_cast<off_t>(done));
    if (put > 0) {
      done += static_cast<std::size_t>(put);
    } else if (put < 0 && errno != EINTR) {
      return;
    }
  }
}

// Puts the include back, then ends the process as the signal would have.
void OnStopSignal(int signal) {
  const int error = errno;
  if (plan.armed) PutBack();
  plan.armed = 0;
  errno = error;
  ::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
}

void CatchStopSignals() {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current;
    // A signal ignored by whoever started the run stays ignored.
    if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigfillset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
}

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

FatalFailure Failure(int error, FileOperation operation, FailurePlace where,
                     std::string_view path) {
  return FatalFailure{KindForError(error, operation), where, Reason(path, std::strerror(error))};
}

[[noreturn]] void Fail(int error, FileOperation operation, FailurePlace where,
                       std::string_view path) {
  throw Failure(error, operation, where, path);
}

// Opens `path` for reading and writing: the descriptor, or -1 with errno set. The system refuses
// a new descriptor before it looks at the name, so running out of them shows here; for a file
// that does not exist yet that is a failure to create it, thrown at `create`.
int OpenReadWrite(const char* path, FailurePlace create) {
  const int fd = OpenRetrying(path, O_RDWR);
  if (fd >= 0 || (errno != EMFILE && errno != ENFILE)) return fd;
  const int error = errno;
  struct stat status;
  if (::stat(path, &status) != 0 && errno == ENOENT) {
    Fail(error, FileOperation::kCreate, create, path);
  }
  errno = error;
  return fd;
}

// Reads up to `count` bytes from `offset`; returns how many there were, or -1 with errno set.
std::int64_t ReadAll(int fd, unsigned char* bytes, std::size_t count, std::int64_t offset) {
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n = ::pread(fd, bytes + got, count - got, offset + static_cast<off_t>(got));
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

std::string TemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

}  // namespace

int CreateTemporaryFile(FailurePlace where) {
  std::string path = TemporaryFolder() + "/kubify-XXXXXX";
  const int fd = ::mkstemp(path.data());
  if (fd < 0) RaiseTemporaryFileFailure(errno, FileOperation::kCreate, where);
  ::unlink(path.c_str());
  return fd;
}

void RaiseTemporaryFileFailure(int error, FileOperation operation, FailurePlace where) {
  throw FatalFailure{
      KindForError(error, operation), where,
      Reason(TemporaryFolder(), std::string("temporary file: ") + std::strerror(error))};
}

void WriteTemporaryAt(int fd, const void* bytes, std::size_t count, std::int64_t offset,
                      FailurePlace where) {
  const auto* at = static_cast<const char*>(bytes);
  while (count > 0) {
    const ssize_t put = ::pwrite(fd, at, count, static_cast<off_t>(offset));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0)
      RaiseTemporaryFileFailure(put == 0 ? ENOSPC : errno, FileOperation::kWrite, where);
    at += put;
    offset += put;
    count -= static_cast<std::size_t>(put);
  }
}

std::size_t ReadTemporaryAt(int fd, void* bytes, std::size_t count, std::int64_t offset,
                            FailurePlace where) {
  const std::int64_t got = ReadAll(fd, static_cast<unsigned char*>(bytes), count, offset);
  if (got < 0) RaiseTemporaryFileFailure(errno, FileOperation::kRead, where);
  return static_cast<std::size_t>(got);
}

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
    : fd_(fd), length_(length), path_(std::move(path)), missing_(fd < 0) {}

InputFile::InputFile(InputFile&& other) noexcept
    : fd_(other.fd_),
      length_(other.length_),
      path_(std::move(other.path_)),
      missing_(other.missing_) {
  other.fd_ = -1;
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

InputFile InputFile::Open(const std::string& name) {
  CheckName(name, place::kInputName);
  const std::string found = FindByName(name);
  const char* path = found.c_str();
  int fd = OpenReadWrite(path, place::kInputCreate);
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
  const std::int64_t got = ReadAll(fd_, bytes, count, offset);
  if (got < 0) Fail(errno, FileOperation::kRead, place::kInputRead, path_);
  return static_cast<std::size_t>(got);
}

std::optional<FatalFailure> InputFile::Close() {
  if (fd_ < 0) return std::nullopt;
  const int result = ::close(fd_);
  const int error = errno;
  fd_ = -1;
  if (result != 0 && error != EINTR) {
    return Failure(error, FileOperation::kClose, place::kInputClose, path_);
  }
  return std::nullopt;
}

IncludeFile::IncludeFile(int fd, std::int64_t start, std::string path)
    : ByteStore(kStoreSize), fd_(fd), start_(start), path_(std::move(path)) {
  StartAt(static_cast<std::size_t>(start) % kPageAlignment);
}

IncludeFile::~IncludeFile() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

// Creates the missing include empty; reports when it cannot be created. Returns whether this run
// made the file, so that only such a file is ever removed again: one that appeared meanwhile
// belongs to another run. No O_TRUNC, and a dangling symbolic link gets its target created.
bool CreateIncludeEmpty(const char* name) {
  int fd = OpenRetrying(name, O_RDWR | O_CREAT | O_EXCL, 0666);
  bool created = fd >= 0;
  if (fd < 0 && errno == EEXIST) {
    struct stat status;
    created = ::lstat(name, &status) == 0 && S_ISLNK(status.st_mode) && ::stat(name, &status) != 0;
    fd = OpenRetrying(name, O_RDWR | O_CREAT, 0666);
  }
  if (fd < 0) Fail(errno, FileOperation::kCreate, place::kIncludeCreate, name);
  ::close(fd);
  return created;
}

// The file this run created, by the name that removes the file itself rather than a link to it.
void NoteCreated(const char* name) {
  plan.created = true;
  char* resolved = ::realpath(name, nullptr);
  const char* use = resolved != nullptr ? resolved : name;
  std::strncpy(plan.path, use, sizeof plan.path - 1);
  std::free(resolved);
}

[[noreturn]] void CloseAndFail(int fd, FileOperation operation, FailurePlace where,
                               const char* path) {
  const int error = errno;
  if (plan.created) ::unlink(plan.path);
  plan.created = false;
  ::close(fd);
  Fail(error, operation, where, path);
}

}  // namespace

std::unique_ptr<IncludeFile> IncludeFile::Open(const std::string& name) {
  CheckName(name, place::kIncludeName);
  const std::string found = FindByName(name);
  const char* path = found.c_str();
  int fd;
  struct stat status;
  for (;;) {
    plan.created = false;
    fd = OpenReadWrite(path, place::kIncludeCreate);
    if (fd < 0 && errno == ENOENT) {
      const bool created = CreateIncludeEmpty(path);
      if (created) NoteCreated(path);
      fd = OpenRetrying(path, O_RDWR);
      // Refused although just made: removed again unless another run has written to it since.
      if (fd < 0 && created) {
        const int error = errno;
        struct stat made;
        if (::stat(plan.path, &made) == 0 && made.st_size == 0) ::unlink(plan.path);
        plan.created = false;
        errno = error;
      }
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
    // One run at a time per include: the lock is held until the file is closed, and a run that
    // waits for it just waits. Only then is the end of earlier text looked for.
    int locked;
    do {
      locked = ::flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    // Without the lock a created file may be another run's by now: it is never removed then.
    if (locked != 0) plan.created = false;
    if (::fstat(fd, &status) != 0)
      CloseAndFail(fd, FileOperation::kOpen, place::kIncludeOpen, path);
    if (locked != 0 && S_ISREG(status.st_mode)) {
      CloseAndFail(fd, FileOperation::kOpen, place::kIncludeOpen, path);
    }
    // The run before this one removed the file it had created, and the name is free again.
    if (!S_ISREG(status.st_mode) || status.st_nlink > 0) break;
    ::close(fd);
  }

  // This run's text begins at the first end-of-text byte among the last 128, or at the end.
  std::int64_t start = 0;
  if (S_ISREG(status.st_mode)) {
    const std::int64_t size = status.st_size;
    // A file made by this run that another run wrote into first is that run's now.
    if (size > 0) plan.created = false;
    const std::int64_t tailStart = size > 128 ? size - 128 : 0;
    const std::int64_t got =
        ReadAll(fd, plan.saved, static_cast<std::size_t>(size - tailStart), tailStart);
    if (got < 0) CloseAndFail(fd, FileOperation::kRead, place::kIncludeRead, path);
    start = tailStart + got;
    if (const void* eot = std::memchr(plan.saved, 26, static_cast<std::size_t>(got))) {
      start = tailStart + (static_cast<const unsigned char*>(eot) - plan.saved);
    }
    if (size > 0 && ::lseek(fd, start, SEEK_SET) < 0) {
      CloseAndFail(fd, FileOperation::kOpen, place::kIncludeSeek, path);
    }
    // Kept from `start` on: the bytes this run may write over.
    plan.length = static_cast<off_t>(tailStart + got);
    plan.start = static_cast<off_t>(start);
    std::memmove(plan.saved, plan.saved + (start - tailStart),
                 static_cast<std::size_t>(plan.length - plan.start));
    // A second descriptor, so that a failed close still leaves one to put the file back with.
    plan.fd = ::dup(fd);
    if (plan.fd < 0) plan.fd = fd;
    plan.armed = 1;
    CatchStopSignals();
  }
  return std::unique_ptr<IncludeFile>(new IncludeFile(fd, start, found));
}

bool IncludeFile::EarlierTextBeginsWithLine(std::string_view line) {
  if (fd_ < 0 || start_ == 0) return false;
  unsigned char first[256];
  const std::size_t want =
      static_cast<std::size_t>(std::min<std::int64_t>(start_, line.size() + 2));
  if (want > sizeof first) return false;
  const std::int64_t got = ReadAll(fd_, first, want, 0);
  if (got < 0) {
    const int error = errno;
    Abandon();
    throw Failure(error, FileOperation::kRead, place::kIncludeRead, path_);
  }
  const std::string_view held(reinterpret_cast<const char*>(first), static_cast<std::size_t>(got));
  if (held.substr(0, line.size()) != line) return false;
  const std::string_view rest = held.substr(line.size());
  return rest.empty() ? got == start_ : rest[0] == '\n' || rest.substr(0, 2) == "\r\n";
}

namespace {

// Stores `count` bytes in one write; a short store is "Disk full" at once.
std::optional<FatalFailure> WriteAll(int fd, const char* bytes, std::size_t count,
                                     const std::string& path) {
  if (count == 0) return std::nullopt;
  ssize_t put;
  do {
    put = ::write(fd, bytes, count);
  } while (put < 0 && errno == EINTR);
  if (put >= 0 && static_cast<std::size_t>(put) == count) return std::nullopt;
  return Failure(put < 0 ? errno : ENOSPC, FileOperation::kWrite, place::kIncludeWrite, path);
}

}  // namespace

std::optional<FatalFailure> IncludeFile::Store(const char* bytes, std::size_t count) {
  if (fd_ < 0) return std::nullopt;
  if (count > 0) wroteText_ = true;
  std::optional<FatalFailure> failure = WriteAll(fd_, bytes, count, path_);
  // The file is put back and closed at once; what is still buffered is dropped.
  if (failure) Abandon();
  return failure;
}

void IncludeFile::Drain(const char* bytes, std::size_t count) {
  if (auto failure = Store(bytes, count)) throw *failure;
}

void IncludeFile::Abandon() {
  Discard();
  if (plan.armed) PutBack();
  Release();
}

void IncludeFile::Release() {
  plan.armed = 0;
  plan.created = false;
  if (fd_ >= 0) ::close(fd_);
  if (plan.fd >= 0 && plan.fd != fd_) ::close(plan.fd);
  plan.fd = -1;
  fd_ = -1;
}

std::optional<FatalFailure> IncludeFile::CloseForReport() {
  if (fd_ < 0) return std::nullopt;
  // A file this run created and wrote nothing to goes again.
  if (plan.created && !wroteText_ && Pending().empty()) {
    Discard();
    PutBack();
    Release();
    return std::nullopt;
  }
  // Stored directly, not through Flush(), so that a failure comes back instead of reporting.
  if (std::optional<FatalFailure> failure = Store(Pending().data(), Pending().size())) {
    return failure;
  }
  Discard();
  const int closing = fd_;
  const int result = ::close(closing);
  const int error = errno;
  fd_ = -1;
  // Without a second descriptor the plan held this one, which is closed now.
  if (plan.fd == closing) plan.fd = -1;
  if (result != 0 && error != EINTR) {
    Abandon();
    return Failure(error, FileOperation::kClose, place::kIncludeClose, path_);
  }
  Release();
  return std::nullopt;
}

void IncludeFile::Close() {
  if (auto failure = CloseForReport()) throw *failure;
}

}  // namespace kubify
