// Standard input as the image and standard output as the include: the pipes of a conversion.
// Apart from files.cpp, which opens files by name.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "file_io.h"
#include "system/files.h"
#include "system/terminal.h"

namespace kubify {

using file_io::Fail;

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
    copy = CreateTemporaryFile(place::kScratchCreate);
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
  // Written straight through, as a device is: whatever standard output leads to, this run's text
  // is all it gets from us, and nothing is put back.
  return std::unique_ptr<IncludeFile>(new IncludeFile("-", fd));
}

}  // namespace kubify
