// The console: standard output, and the few terminal services the program needs.
//
// Console bytes are buffered and never fail: a closed or full standard output must not stop a
// conversion. When standard output is a terminal the spinner is drawn with relative cursor moves.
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

// The buffered store behind the console sink, on standard output; write errors are ignored.
// The run owns it, so that the fatal report can flush it.
class ConsoleStore : public ByteStore {
 public:
  ConsoleStore() : ByteStore(8192) {}
  ~ConsoleStore() override { Flush(); }

 protected:
  void Drain(const char* bytes, std::size_t count) override;
};
// Unbuffered write to standard output, for the fatal report.
void WriteToStandardOutput(std::string_view text);

// One line on standard error, unbuffered: "kubify: " and `what` (a Reason() where a file is
// concerned). Console text stays as it is; this is the reason a script sees.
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
