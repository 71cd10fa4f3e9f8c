// The console: standard output (standard error while the include text goes to standard output),
// and the few terminal services the program needs.
//
// Console bytes are buffered and never fail: a closed or full console must not stop a
// conversion. When the console is a terminal the spinner is drawn with relative cursor moves.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "text/text_sink.h"

namespace kubify {

// Opens /dev/null on any of descriptors 0, 1 and 2 that is closed (for reading on 0, for writing
// on 1 and 2), so that no file the program opens can take a console descriptor and receive
// console text. False when one could not be opened; then no file may be opened at all.
bool OpenClosedStandardDescriptors();
// Whether standard output was closed when OpenClosedStandardDescriptors found it so.
bool StandardOutputWasClosed();

// Whether the open file `fd`, or the file `path` leads to, is the run's standard output itself
// (the same file or the same pipe, by device and inode).
bool IsStandardOutput(int fd);
bool IsStandardOutput(const std::string& path);

// The console's descriptor: standard output until the run moves it to standard error.
int ConsoleDescriptor();
void MoveConsoleToStandardError();

// The buffered store behind the console sink, on the console; write errors are ignored.
// The run owns it, so that the fatal report can flush it.
class ConsoleStore : public ByteStore {
 public:
  ConsoleStore() : ByteStore(8192) {}
  ~ConsoleStore() override { Flush(); }

 protected:
  void Drain(const char* bytes, std::size_t count) override;
};
// Unbuffered write to the console, for the fatal report.
void WriteToStandardOutput(std::string_view text);

// One line on standard error, unbuffered: "kubify: " and `what` (a Reason() where a file is
// concerned), control characters shown as "?". Console text stays as it is; this is the reason a
// script sees.
void WriteReason(std::string_view what);

bool IsTerminal(int fd);
// The terminal's width in columns, or 80 when `fd` is no terminal or does not tell.
int ConsoleWidth(int fd);

// Cursor up one row, then to `column` (1-based) of that row.
std::string CursorToColumnOnRowAbove(int column);

// Waits a moment, discards typed-ahead keys, reads one key without echo and restores the
// terminal's settings (also when standard input is at its end).
void WaitForOneKey();

}  // namespace kubify
