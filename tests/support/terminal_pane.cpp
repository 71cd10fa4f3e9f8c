/*
 * Turns requests about the pane into tmux command lines that Tmux runs through RunShell, reading
 * the answers from the output. The constructor starts a detached session on a socket name of its
 * own, and later calls reach that server by the same name until the destructor kills it. The
 * pane's program runs on meanwhile, so a caller can poll for an expected screen with Eventually.
 */
#include "support/terminal_pane.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

namespace kubify::test {

bool Eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TerminalPane::TerminalPane(const std::string& dir, const std::string& command, int columns)
    : dir_(dir) {
  static std::atomic<int> count{0};
  // The process id keeps apart test processes that run side by side, the counter the panes of one
  // process.
  socket_ = "kubify-pane-" + std::to_string(getpid()) + "-" + std::to_string(++count);
  // Quoted twice: the inner quotes are for the shell that tmux starts, the outer ones for the
  // shell of RunShell.
  const auto started = Tmux("new-session -d -x " + std::to_string(columns) + " -y 24 " +
                            ShellQuote("exec sh -c " + ShellQuote(command)));
  EXPECT_EQ(started.status, 0) << started.output;
}

TerminalPane::~TerminalPane() { Tmux("kill-server"); }

std::string TerminalPane::Screen() {
  std::istringstream lines(Tmux("capture-pane -p").output);
  std::string screen, line;
  while (std::getline(lines, line)) {
    // On a blank line find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole line
    // goes.
    line.erase(line.find_last_not_of(' ') + 1);
    screen += line + "\n";
  }
  return screen.erase(screen.find_last_not_of('\n') + 1);
}

std::pair<int, int> TerminalPane::Cursor() {
  std::istringstream position(Tmux("display-message -p '#{cursor_x} #{cursor_y}'").output);
  std::pair<int, int> cursor{-1, -1};
  position >> cursor.first >> cursor.second;
  return cursor;
}

tcflag_t TerminalPane::LocalModes() {
  std::string tty = Tmux("display-message -p '#{pane_tty}'").output;
  tty.erase(tty.find_last_not_of('\n') + 1);
  // Opened aside, without becoming anybody's controlling terminal and without waiting.
  const int fd = open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  struct termios modes {};
  const bool known = fd >= 0 && tcgetattr(fd, &modes) == 0;
  if (fd >= 0) close(fd);
  EXPECT_TRUE(known) << "cannot read the modes of " << tty;
  return modes.c_lflag;
}

void TerminalPane::Type(const std::string& keys) { Tmux("send-keys " + keys); }

void TerminalPane::RecordTo(const std::string& path) {
  Tmux("pipe-pane " + ShellQuote("cat >> " + ShellQuote(path)));
}

RunResult TerminalPane::Tmux(const std::string& arguments) {
  return RunShell(dir_, "env -u TMUX tmux -f /dev/null -L " + socket_ + " " + arguments);
}

}  // namespace kubify::test
