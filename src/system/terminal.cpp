/*
 * Looks after the standard descriptors and the console. OpenClosedStandardDescriptors has to run
 * before other files are opened, or one of them could be given a standard number that was closed.
 * Console text goes to `consoleDescriptor`, standard output until MoveConsoleToStandardError
 * switches it, while WriteReason uses standard error in either case.
 */
#include "system/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "file_io.h"
#include "text/shown_text.h"

namespace kubify {

namespace {

int consoleDescriptor = STDOUT_FILENO;
// Remembered because the null device opened in its place makes the descriptor look open
// afterwards.
bool standardOutputClosed = false;

// The console never fails a conversion: what it refuses is dropped.
void WriteAll(int fd, const char* bytes, std::size_t count) {
  file_io::WriteFully(fd, bytes, count);
}

}  // namespace

bool OpenClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    if (fd == STDOUT_FILENO) standardOutputClosed = true;
    // Every lower descriptor is open by now, so a successful open returns this very one.
    if (::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) != fd) return false;
  }
  return true;
}

bool StandardOutputWasClosed() { return standardOutputClosed; }

bool IsStandardOutput(int fd) {
  struct stat file, output;
  return ::fstat(fd, &file) == 0 && ::fstat(STDOUT_FILENO, &output) == 0 &&
         file.st_dev == output.st_dev && file.st_ino == output.st_ino;
}

// stat follows links, so a link to the file behind standard output matches too; a path that does
// not exist gives false.
bool IsStandardOutput(const std::string& path) {
  struct stat file, output;
  return ::stat(path.c_str(), &file) == 0 && ::fstat(STDOUT_FILENO, &output) == 0 &&
         file.st_dev == output.st_dev && file.st_ino == output.st_ino;
}

int ConsoleDescriptor() { return consoleDescriptor; }

void MoveConsoleToStandardError() { consoleDescriptor = STDERR_FILENO; }

void ConsoleStore::Drain(const char* bytes, std::size_t count) {
  WriteAll(consoleDescriptor, bytes, count);
}

void WriteToStandardOutput(std::string_view text) {
  WriteAll(consoleDescriptor, text.data(), text.size());
}

void WriteReason(std::string_view what) {
  const std::string line = "kubify: " + ShownText(what) + "\n";
  WriteAll(STDERR_FILENO, line.data(), line.size());
}

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

int ConsoleWidth(int fd) {
  struct winsize size {};
  // A terminal may report 0 columns, which counts as unknown and gives 80.
  if (IsTerminal(fd) && ::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
  return 80;
}

std::string CursorToColumnOnRowAbove(int column) {
  return "\x1b[A\x1b[" + std::to_string(column) + "G";
}

void WaitForOneKey() {
  struct termios saved;
  const bool haveSettings = ::tcgetattr(STDIN_FILENO, &saved) == 0;
  struct timespec pause {
    0, 300 * 1000 * 1000
  };
  // nanosleep leaves the remaining time in `pause`, so after a signal only the rest of the 300 ms
  // is slept. Keys typed up to then are flushed and do not count as the answer.
  while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
  ::tcflush(STDIN_FILENO, TCIFLUSH);
  if (haveSettings) {
    struct termios raw = saved;
    // No echo, no line editing, and Ctrl-C is just a key, so the settings are always restored.
    raw.c_lflag &= ~(ICANON | ECHO | ISIG);
    // The read returns as soon as one byte is there and waits for it without a time limit.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  char key;
  while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
  if (haveSettings) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

}  // namespace kubify
