#include "include_open.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_io.h"
#include "system/temporary_files.h"

namespace kubify {

using file_io::Fail;
using file_io::OpenAtRetrying;
using file_io::OpenRetrying;

namespace {

// The folder and name of the file open as `fd`, as the kernel tells them: where a file made
// through a symbolic link really is. The folder found is checked to hold that very file under
// the name, since it may have been renamed between the telling and its opening. False when /proc
// does not tell.
bool WhereOpen(int fd, int& folder, std::string& name) {
  struct stat open;
  if (::fstat(fd, &open) != 0) return false;
  char entry[40];
  std::snprintf(entry, sizeof entry, "/proc/self/fd/%d", fd);
  for (int attempt = 0; attempt < 8; ++attempt) {
    char target[PATH_MAX];
    const ssize_t length = ::readlink(entry, target, sizeof target - 1);
    if (length <= 0 || target[0] != '/') return false;
    const std::string path(target, static_cast<std::size_t>(length));
    folder = OpenRetrying(file_io::FolderOf(path).c_str(), O_PATH | O_DIRECTORY);
    name = file_io::BaseOf(path);
    struct stat there;
    if (folder >= 0 && ::fstatat(folder, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        there.st_dev == open.st_dev && there.st_ino == open.st_ino) {
      return true;
    }
    if (folder >= 0) ::close(folder);
  }
  return false;
}

// Opens an existing include: -1 with errno set when there is none or it is refused.
int OpenExisting(const char* path) {
  struct stat status;
  // A pipe is opened for writing only: the open waits for a reader, as any writer's does, so
  // that the text does not go into a pipe that nobody reads.
  if (::stat(path, &status) == 0 && S_ISFIFO(status.st_mode)) return OpenRetrying(path, O_WRONLY);
  return file_io::OpenNamed(path, O_RDWR, place::kIncludeCreate);
}

[[noreturn]] void FailToOpen(int error, const char* path) {
  // A file that may be written but not read is still refused, with the same message.
  if (file_io::IsRefusal(error)) {
    const int writeOnly = OpenRetrying(path, O_WRONLY);
    if (writeOnly >= 0) ::close(writeOnly);
  }
  Fail(error, FileOperation::kOpen, place::kIncludeOpen, path);
}

}  // namespace

OpenedInclude OpenInclude(const std::string& path, int& folder, bool mayStayUnnamed,
                          PutBack& putBack) {
  const char* name = path.c_str();
  const std::string base = file_io::BaseOf(path);
  for (;;) {
    int fd = OpenExisting(name);
    if (fd >= 0) return {fd};
    if (errno != ENOENT) FailToOpen(errno, name);
    // The folder as the name leads to it now, whatever was found there before.
    const int here = OpenRetrying(file_io::FolderOf(path).c_str(), O_PATH | O_DIRECTORY);
    if (here < 0) Fail(errno, FileOperation::kCreate, place::kIncludeCreate, name);
    if (mayStayUnnamed) {
      const int unnamed = OpenAtRetrying(here, ".", O_TMPFILE | O_RDWR, 0666);
      if (unnamed >= 0) {
        if (folder >= 0) ::close(folder);
        folder = here;
        return {-1, unnamed};
      }
      if (!NoUnnamedFiles(errno)) {
        const int error = errno;
        ::close(here);
        Fail(error, FileOperation::kCreate, place::kIncludeCreate, name);
      }
    }
    {
      // Made and noted as one step: a stop at any point after it takes the file back.
      StopSignalsHeld held;
      fd = OpenAtRetrying(here, base.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
      if (fd >= 0) {
        putBack.NoteCreated(fd, here, base);
        return {fd, -1, true};
      }
    }
    const int error = errno;
    ::close(here);
    if (error != EEXIST) Fail(error, FileOperation::kCreate, place::kIncludeCreate, name);
    // The name is taken after all: by a file made meanwhile, or by a symbolic link, whose target
    // the kernel opens, or makes when it is missing.
    fd = OpenExisting(name);
    if (fd >= 0) return {fd};
    if (errno != ENOENT) FailToOpen(errno, name);
    {
      StopSignalsHeld held;
      fd = OpenRetrying(name, O_RDWR | O_CREAT, 0666);
      if (fd >= 0) {
        int own = -1;
        std::string made;
        if (WhereOpen(fd, own, made)) putBack.NoteCreated(fd, own, made);
        return {fd, -1, true};
      }
    }
    // The link is gone again: the name is free.
    if (errno != ENOENT) Fail(errno, FileOperation::kCreate, place::kIncludeCreate, name);
  }
}

}  // namespace kubify
