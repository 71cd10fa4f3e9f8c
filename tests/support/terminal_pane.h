// A real terminal for tests: a tmux server of its own runs one command in a pane.
#pragma once

#include <termios.h>

#include <functional>
#include <string>
#include <utility>

#include "support/test_support.h"

namespace kubify::test {

// Polls `done` until it holds or thirty seconds have passed.
bool Eventually(const std::function<bool()>& done);

// One tmux server of its own running `command` (with sh) in `dir`, `columns` x 24, killed when
// the object goes.
class TerminalPane {
 public:
  TerminalPane(const std::string& dir, const std::string& command, int columns = 80);
  ~TerminalPane();
  TerminalPane(const TerminalPane&) = delete;
  TerminalPane& operator=(const TerminalPane&) = delete;

  // The screen's lines with trailing blanks removed, joined by "\n", trailing empty lines dropped.
  std::string Screen();
  // Cursor column and row, 0-based.
  std::pair<int, int> Cursor();
  // The local modes (ICANON, ECHO, ISIG, ...) the pane's terminal is in now, as its program set
  // them.
  tcflag_t LocalModes();
  // `keys` in tmux's key names ("z", "C-c").
  void Type(const std::string& keys);
  // Appends every byte the pane's program writes from now on to `path`.
  void RecordTo(const std::string& path);

 private:
  RunResult Tmux(const std::string& arguments);
  std::string dir_;
  std::string socket_;
};

}  // namespace kubify::test
