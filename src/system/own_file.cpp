/*
 * Keeps a file's real name from showing a half-written text. Open refuses a name held by anything
 * but a file that `isOwn` accepts, then starts an unnamed file in the same folder, or a hidden
 * named one where unnamed files are not supported. Bytes put into the store reach it through
 * Drain, and Publish flushes them before it gives the file its real name. Withdraw takes the file
 * back, before or after that step.
 */
#include "system/own_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <random>

#include "file_io.h"
#include "system/temporary_files.h"

namespace kubify {

namespace {

// Gives the unnamed file `fd` the name `name` in `folder`: 0, or -1 with errno set (EEXIST when
// the name is taken).
int LinkUnnamed(int fd, int folder, const char* name) {
  if (::linkat(fd, "", folder, name, AT_EMPTY_PATH) == 0) return 0;
  if (errno == EEXIST) return -1;
  // Older kernels give the empty path only to CAP_DAC_READ_SEARCH; the descriptor's entry in
  // /proc leads to the same file.
  char entry[40];
  std::snprintf(entry, sizeof entry, "/proc/self/fd/%d", fd);
  // The entry is a symbolic link: without AT_SYMLINK_FOLLOW the call would try to link the entry
  // itself, not the file behind it.
  return ::linkat(AT_FDCWD, entry, folder, name, AT_SYMLINK_FOLLOW);
}

}  // namespace

OwnFile::OwnFile(std::string path, OwnFileTest isOwn)
    : ByteStore(kStoreSize), path_(std::move(path)), isOwn_(isOwn) {}

OwnFile::~OwnFile() {
  // An unnamed file vanishes with its last descriptor, but a hidden name has to be removed, and
  // before CloseAll, since it is relative to `folder_`. A rename in Publish leaves
  // `temporaryName_` set, hence the test of `published_`.
  if (!published_ && !temporaryName_.empty()) ::unlinkat(folder_, temporaryName_.c_str(), 0);
  CloseAll();
}

void OwnFile::CloseAll() {
  if (fd_ >= 0) ::close(fd_);
  if (folder_ >= 0) ::close(folder_);
  fd_ = folder_ = -1;
}

void OwnFile::Fail(int error, FileOperation operation) const {
  const FailurePlace where = operation == FileOperation::kWrite  ? place::kOwnFileWrite
                             : operation == FileOperation::kOpen ? place::kOwnFileOpen
                                                                 : place::kOwnFileLink;
  file_io::Fail(error, operation, where, path_);
}

std::variant<std::unique_ptr<OwnFile>, OwnFileRefusal> OwnFile::Open(const std::string& path,
                                                                     OwnFileTest isOwn) {
  std::unique_ptr<OwnFile> file(new OwnFile(path, isOwn));
  if (std::optional<OwnFileRefusal> refusal = file->Examine()) return *refusal;
  const std::string folder = file_io::FolderOf(path);
  file->folder_ = file_io::OpenRetrying(folder.c_str(), O_PATH | O_DIRECTORY);
  if (file->folder_ < 0) file->Fail(errno, FileOperation::kOpen);
  file->fd_ = CreateUnnamedFileIn(folder, 0666);
  if (file->fd_ < 0 && NoUnnamedFiles(errno)) {
    // A hidden name of its own, renamed at the end: a stopped run may leave it, never a part of
    // the file under the real name.
    std::random_device random;
    const std::string base = file_io::BaseOf(path);
    for (int attempt = 0; attempt < 100 && file->fd_ < 0; ++attempt) {
      char name[NAME_MAX + 1];
      // At most 200 bytes of the base are used: 1 + 200 + 1 + 8 hex digits make 210, within
      // NAME_MAX.
      std::snprintf(name, sizeof name, ".%.200s.%08x", base.c_str(), random());
      file->temporaryName_ = name;
      file->fd_ = file_io::OpenAtRetrying(file->folder_, file->temporaryName_.c_str(),
                                          O_CREAT | O_EXCL | O_RDWR, 0666);
      if (file->fd_ < 0 && errno != EEXIST) break;
    }
    // After EEXIST the name belongs to someone else's file, which the destructor must not remove.
    if (file->fd_ < 0) file->temporaryName_.clear();
  }
  if (file->fd_ < 0) file->Fail(errno, FileOperation::kCreate);
  return file;
}

std::optional<OwnFileRefusal> OwnFile::Examine() const {
  struct stat status;
  if (::lstat(path_.c_str(), &status) != 0) {
    if (errno == ENOENT) return std::nullopt;
    Fail(errno, FileOperation::kOpen);
  }
  if (S_ISLNK(status.st_mode)) return OwnFileRefusal{"a symbolic link"};
  if (S_ISDIR(status.st_mode)) return OwnFileRefusal{"a folder"};
  if (!S_ISREG(status.st_mode)) return OwnFileRefusal{"not a regular file"};
  // The name may lead elsewhere since lstat: O_NOFOLLOW refuses a link put there, and O_NONBLOCK
  // keeps a FIFO from holding up the open.
  const int fd = file_io::OpenRetrying(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    Fail(errno, FileOperation::kOpen);
  }
  char head[kHeadSize];
  const std::int64_t got = file_io::ReadFully(fd, head, sizeof head, 0);
  const int error = errno;
  ::close(fd);
  if (got < 0) Fail(error, FileOperation::kRead);
  if (isOwn_(std::string_view(head, static_cast<std::size_t>(got)))) return std::nullopt;
  return OwnFileRefusal{"a file that this program did not write"};
}

void OwnFile::Drain(const char* bytes, std::size_t count) {
  if (const int error = file_io::WriteFully(fd_, bytes, count)) Fail(error, FileOperation::kWrite);
}

std::optional<OwnFileRefusal> OwnFile::Publish() {
  Flush();
  struct stat status;
  // Taken while the descriptor is still open; Withdraw later compares the device and inode.
  if (::fstat(fd_, &status) != 0) Fail(errno, FileOperation::kWrite);
  const std::string name = file_io::BaseOf(path_);
  // Our own file under the name goes first; another run may put its own there meanwhile, which
  // is replaced in the same way.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (std::optional<OwnFileRefusal> refusal = Examine()) return refusal;
    int linked;
    if (temporaryName_.empty()) {
      linked = LinkUnnamed(fd_, folder_, name.c_str());
      // linkat does not replace, so a taken name is removed and the pass repeated: with an own
      // file there, pass 1 removes it, and pass 2 finds the name free and links. ENOENT only means
      // that someone else removed it first.
      if (linked != 0 && errno == EEXIST) {
        if (::unlinkat(folder_, name.c_str(), 0) != 0 && errno != ENOENT) {
          Fail(errno, FileOperation::kCreate);
        }
        continue;
      }
    } else {
      linked = ::renameat(folder_, temporaryName_.c_str(), folder_, name.c_str());
    }
    if (linked != 0) Fail(errno, FileOperation::kCreate);
    published_ = true;
    device_ = static_cast<std::uint64_t>(status.st_dev);
    inode_ = static_cast<std::uint64_t>(status.st_ino);
    // Linux has released the descriptor even when close reports EINTR, so that is no failure;
    // `fd_` becomes -1 either way, lest CloseAll close the number again.
    if (::close(fd_) != 0 && errno != EINTR) {
      fd_ = -1;
      Fail(errno, FileOperation::kClose);
    }
    fd_ = -1;
    return std::nullopt;
  }
  Fail(EEXIST, FileOperation::kCreate);
  return std::nullopt;
}

void OwnFile::Withdraw() {
  if (published_) {
    struct stat status;
    const std::string name = file_io::BaseOf(path_);
    // Another run may have put its own file under the name since, so the name goes only while it
    // leads to the very file published here.
    if (::fstatat(folder_, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        static_cast<std::uint64_t>(status.st_dev) == device_ &&
        static_cast<std::uint64_t>(status.st_ino) == inode_) {
      ::unlinkat(folder_, name.c_str(), 0);
    }
    published_ = false;
  } else if (!temporaryName_.empty()) {
    ::unlinkat(folder_, temporaryName_.c_str(), 0);
    temporaryName_.clear();
  }
  Discard();
  CloseAll();
}

}  // namespace kubify
