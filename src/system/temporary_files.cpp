/*
 * Supplies scratch files that have no name left once they are handed out, so the system frees them
 * when their descriptor closes. CreateTemporaryFile tries an unnamed file in the temporary folder,
 * then one in the folder given to UseForTemporaryFiles, which must therefore be called earlier to
 * count, and last a named file unlinked at once. Failures are thrown as FatalFailure.
 */
#include "system/temporary_files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "file_io.h"

namespace kubify {

namespace {

std::string& IncludeFolder() {
  static std::string folder;
  return folder;
}

}  // namespace

std::string TemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

void UseForTemporaryFiles(const std::string& includeFolder) { IncludeFolder() = includeFolder; }

// EISDIR comes from kernels that do not know O_TMPFILE and see only a folder opened for writing.
bool NoUnnamedFiles(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

int CreateTemporaryFile(FailurePlace where) {
  const std::string folder = TemporaryFolder();
  int fd = CreateUnnamedFileIn(folder, 0600);
  if (fd >= 0) return fd;
  if (!NoUnnamedFiles(errno)) RaiseTemporaryFileFailure(errno, FileOperation::kCreate, where);
  // A failure here is not reported, since mkstemp below may still succeed.
  if (!IncludeFolder().empty()) {
    fd = CreateUnnamedFileIn(IncludeFolder(), 0600);
    if (fd >= 0) return fd;
  }
  // Named only for the moment between mkstemp and unlink, in a folder that is $TMPDIR's owner's.
  std::string path = folder + "/kubify-XXXXXX";
  fd = ::mkstemp(path.data());
  if (fd < 0) RaiseTemporaryFileFailure(errno, FileOperation::kCreate, where);
  ::unlink(path.c_str());
  return fd;
}

// Returns a negative value with errno set on failure. O_EXCL is left out because it would forbid
// linking the file to a name later, as OwnFile does.
int CreateUnnamedFileIn(const std::string& folder, unsigned mode) {
  return file_io::OpenRetrying(folder.c_str(), O_TMPFILE | O_RDWR, static_cast<mode_t>(mode));
}

void RaiseTemporaryFileFailure(int error, FileOperation operation, FailurePlace where,
                               const std::string& folder) {
  throw FatalFailure{KindForError(error, operation), where,
                     Reason(folder, std::string("temporary file: ") + std::strerror(error))};
}

void WriteTemporaryAt(int fd, const void* bytes, std::size_t count, std::int64_t offset,
                      FailurePlace where, const std::string& folder) {
  if (const int error = file_io::WriteFully(fd, bytes, count, offset)) {
    RaiseTemporaryFileFailure(error, FileOperation::kWrite, where, folder);
  }
}

std::size_t ReadTemporaryAt(int fd, void* bytes, std::size_t count, std::int64_t offset,
                            FailurePlace where) {
  // Fewer bytes than `count` is no error here; the caller gets the number read.
  const std::int64_t got = file_io::ReadFully(fd, bytes, count, offset);
  if (got < 0) RaiseTemporaryFileFailure(errno, FileOperation::kRead, where);
  return static_cast<std::size_t>(got);
}

}  // namespace kubify
