// The console on a real terminal: tmux runs the program, capture-pane shows the screen and
// pipe-pane the raw bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace kubify {
namespace {

using test::ReadFile;
using test::RunShell;
using test::ScratchDir;
using test::ShellQuote;

class Terminal {
 public:
  // Starts `command` in `dir` on a fresh terminal of `columns` x 24 once Go() is called.
  Terminal(const ScratchDir& dir, int columns, const std::string& command)
      : dir_(dir), socket_("kubify-console-" + std::to_string(getpid())) {
    const std::string script =
        "while [ ! -f go ]; do sleep 0.02; done; " + command + "; echo $? > status; sleep 120";
    Tmux("new-session -d -s main -x " + std::to_string(columns) + " -y 24 " +
         ShellQuote("cd " + ShellQuote(dir.path()) + " && " + script));
    Tmux("pipe-pane -t main " + ShellQuote("cat >> " + ShellQuote(dir / "raw")));
  }
  ~Terminal() { Tmux("kill-server"); }

  // Lets the command run and waits until it has ended; returns its exit status.
  int Go() {
    RunShell(dir_.path(), "touch go");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!test::FileExists(dir_ / "status")) {
      if (std::chrono::steady_clock::now() > deadline) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let pipe-pane catch up
    return std::stoi(ReadFile(dir_ / "status"));
  }

  // The screen's rows, trailing blanks removed, trailing empty rows dropped.
  std::vector<std::string> Screen() {
    const std::string text = Tmux("capture-pane -p -t main");
    std::vector<std::string> rows;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string row = text.substr(start, end - start);
      row.erase(row.find_last_not_of(' ') + 1);
      rows.push_back(row);
      start = end + 1;
    }
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
  }

  std::string Raw() { return ReadFile(dir_ / "raw"); }

 private:
  std::string Tmux(const std::string& arguments) {
    return RunShell(dir_.path(), "tmux -L " + socket_ + " -f /dev/null " + arguments).output;
  }
  const ScratchDir& dir_;
  std::string socket_;
};

// The glyphs drawn in the spinner cell, in order: each is written right after the cursor was
// moved up one row and to the cell's column.
std::vector<std::string> SpinnerGlyphs(const std::string& raw, int column) {
  const std::string move = "\x1b[A\x1b[" + std::to_string(column) + "G";
  std::vector<std::string> glyphs;
  for (std::size_t at = raw.find(move); at != std::string::npos; at = raw.find(move, at + 1)) {
    glyphs.push_back(raw.substr(at + move.size(), 1));
  }
  return glyphs;
}

TEST(ConsoleOnATerminal, SpinnerTurnsOncePerGroupAndEndsBlank) {
  ScratchDir dir;
  // 21 rows at level 1 (5 rows a group): five groups.
  test::WriteFile(dir / "TALL.TGA", test::TargaBytes(2, 21, std::vector<std::uint8_t>(42, 0)));
  Terminal terminal(dir, 80, ShellQuote(test::KubifyBinary()) + " tall out /b1");
  ASSERT_EQ(terminal.Go(), 0);
  // The cell: len("TALL.TGA") + len("OUT.INC") + 18.
  EXPECT_EQ(SpinnerGlyphs(terminal.Raw(), 33),
            (std::vector<std::string>{"/", "-", "\\", "|", "/", "-", " "}));
  EXPECT_EQ(terminal.Screen(), (std::vector<std::string>{
                                   "KUBIFY version 2",
                                   "",
                                   "Converting TALL.TGA to OUT.INC.",
                                   "",
                                   "Number of primitives in output object:  21",
                               }));
}

TEST(ConsoleOnATerminal, ItemsBreakAtTheTerminalsWidth) {
  ScratchDir dir;
  const std::string word(30, 'W');
  Terminal terminal(dir, 40, ShellQuote(test::KubifyBinary()) + " x " + word);
  ASSERT_EQ(terminal.Go(), 2);
  EXPECT_EQ(terminal.Screen(), (std::vector<std::string>{
                                   "KUBIFY version 2",
                                   "",
                                   "Invalid Filename:",
                                   word,
                               }));
}

}  // namespace
}  // namespace kubify
