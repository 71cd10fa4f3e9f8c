// Standard input as the image and standard output as the include: the pipes of a conversion.
// Apart from files.cpp, which opens files by name.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "system/files.h"
#include "system/terminal.h"

namespace kubify {

namespace {

[[noreturn]] void Fail(int error, FileOperation operation, FailurePlace where,
                       const std::string& name) {
  throw FatalFailure{KindForError(error, operation), where, Reason(name, std::strerror(error))};
}

// An unnamed file in $TMPDIR (else /tmp) where the system makes them, else one made and unlinked.
int UnnamedTemporaryFile() {
  const char* folder = std::getenv("TMPDIR");
  const std::string in = folder != nullptr && *folder != '\0' ? folder : "/tmp";
  const int fd = ::open(in.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  return fd >= 0 ? fd : CreateTemporaryFile(place::kScratchCreate);
}

}  // namespace

InputFile InputFile::FromStream(const std::string& name) {
  const bool standardInput = name == "-";
  int source = STDIN_FILENO;
  if (!standardInput) {
    do {
      source = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    } while (source < 0 && errno == EINTR);
    if (source < 0) Fail(errno, FileOperation::kOpen, place::kInputOpen, name);
  }
  // The readers read at offsets, the Targa reader from the end, so a stream is kept whole first.
  int copy = -1;
  try {
    copy = UnnamedTemporaryFile();
    static constexpr std::size_t kBlock = 1 << 16;
    const auto block = std::make_unique<char[]>(kBlock);
    std::int64_t length = 0;
    for (;;) {
      const ssize_t got = ::read(source, block.get(), kBlock);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) Fail(errno, FileOperation::kRead, place::kInputRead, name);
      if (got == 0) break;
      WriteTemporaryAt(copy, block.get(), static_cast<std::size_t>(got), length,
                       place::kScratchWrite);
      length += got;
    }
    if (!standardInput) ::close(source);
    return InputFile(copy, length, name, std::nullopt);
  } catch (...) {
    if (copy >= 0) ::close(copy);
    if (!standardInput) ::close(source);
    throw;
  }
}

std::unique_ptr<IncludeFile> IncludeFile::OnStandardOutput() {
  // The null device in its place would swallow the text with status 0.
  if (StandardOutputWasClosed()) {
    throw FatalFailure{KindForError(EBADF, FileOperation::kOpen), place::kIncludeOpen,
                       Reason("-", "standard output is closed")};
  }
  // A descriptor of its own, so that closing the include leaves standard output as it was.
  const int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) Fail(errno, FileOperation::kOpen, place::kIncludeOpen, "-");
  std::unique_ptr<IncludeFile> file(new IncludeFile("-"));
  // Written straight through, as a device is: whatever standard output leads to, this run's text
  // is all it gets from us, and nothing is put back.
  file->fd_ = fd;
  file->mode_ = Mode::kDirect;
  file->regular_ = false;
  return file;
}

}  // namespace kubify
