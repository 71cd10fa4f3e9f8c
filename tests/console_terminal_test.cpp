// The console on a real terminal: tmux runs the program, the screen is read back, and the raw
// bytes the program wrote are recorded.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/terminal_pane.h"
#include "support/test_support.h"

namespace kubify {
namespace {

using test::Eventually;
using test::FileExists;
using test::ReadFile;
using test::ScratchDir;
using test::ShellQuote;
using test::TerminalPane;

struct TerminalRun {
  std::unique_ptr<TerminalPane> pane;
  int status = -1;  // -1 when the program did not end
};

// Runs `arguments` on a terminal `columns` wide, with the raw bytes recorded to RAW, and waits
// until the program has ended and RAW holds `last`.
TerminalRun RunOnTerminal(const ScratchDir& dir, const std::string& arguments, int columns,
                          const std::string& last) {
  const std::string command = "while [ ! -f GO ]; do sleep 0.02; done; " +
                              ShellQuote(test::KubifyBinary()) + " " + arguments +
                              "; echo $? > STATUS.NEW; mv STATUS.NEW STATUS; exec sleep 600";
  TerminalRun run;
  run.pane = std::make_unique<TerminalPane>(dir.path(), command, columns);
  run.pane->RecordTo(dir / "RAW");
  test::WriteFile(dir / "GO", "");
  if (Eventually([&] { return FileExists(dir / "STATUS"); }) &&
      Eventually([&] { return ReadFile(dir / "RAW").find(last) != std::string::npos; })) {
    run.status = std::stoi(ReadFile(dir / "STATUS"));
  }
  return run;
}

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
  KUBIFY_NEEDS_TOOL("tmux");
  ScratchDir dir;
  // 21 rows at level 1 (5 rows a group): five groups, a run in every row.
  std::vector<std::uint8_t> pixels(42, 0);
  pixels.back() = 255;
  test::WriteFile(dir / "TALL.TGA", test::TargaBytes(2, 21, pixels));
  const TerminalRun run = RunOnTerminal(dir, "tall out /b1", 80, "wants /3");
  ASSERT_EQ(run.status, 0);
  // The cell: len("TALL.TGA") + len("OUT.INC") + 18.
  EXPECT_EQ(SpinnerGlyphs(ReadFile(dir / "RAW"), 33),
            (std::vector<std::string>{"/", "-", "\\", "|", "/", "-", " "}));
  EXPECT_EQ(run.pane->Screen(),
            "KUBIFY version 2\n\nConverting TALL.TGA to OUT.INC.\n\n"
            "Number of primitives in output object:  21\n\n"
            "kubify: OUT.INC: classic syntax, for POV-Ray 1 and 2; POV-Ray 3.7 wants /3");
}

// The classic text, which today's POV-Ray refuses, is said to a person at a terminal, last;
// with "/3", or with standard error going elsewhere, nothing is.
TEST(ConsoleOnATerminal, ClassicSyntaxSaidOnATerminal) {
  KUBIFY_NEEDS_TOOL("tmux");
  const std::string note =
      "\n\nkubify: OUT.INC: classic syntax, for POV-Ray 1 and 2; POV-Ray 3.7 wants /3";
  const struct {
    const char* arguments;
    const char* last;   // what the run writes last
    std::string after;  // on the screen, after the summary
  } cases[] = {
      {"pic out", "wants /3", note},
      {"pic out /s", "wants /3", note},
      {"pic out /3", "object:  1 ", ""},
      {"pic out 2>ERR", "object:  1 ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    ScratchDir dir;
    test::WriteFile(dir / "PIC.TGA", test::TargaBytes(2, 1, {0, 255}));
    const TerminalRun run = RunOnTerminal(dir, c.arguments, 80, c.last);
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.pane->Screen(),
              "KUBIFY version 2\n\nConverting PIC.TGA to OUT.INC.\n\n"
              "Number of primitives in output object:  1" +
                  c.after);
    if (FileExists(dir / "ERR")) {
      EXPECT_EQ(ReadFile(dir / "ERR"), "");
    }
  }
}

// The spinner's cell may be the terminal's last column; one column beyond it there is none.
TEST(ConsoleOnATerminal, SpinnerInTheLastColumn) {
  KUBIFY_NEEDS_TOOL("tmux");
  const struct {
    int columns;
    std::vector<std::string> glyphs;
  } cases[] = {
      {33, {"/", "-", "\\", "|", "/", "-", " "}},
      {32, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    ScratchDir dir;
    test::WriteFile(dir / "TALL.TGA", test::TargaBytes(2, 21, std::vector<std::uint8_t>(42, 0)));
    const TerminalRun run = RunOnTerminal(dir, "tall out /b1", c.columns, "primitives");
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(SpinnerGlyphs(ReadFile(dir / "RAW"), 33), c.glyphs);
  }
}

TEST(ConsoleOnATerminal, ItemsBreakAtTheTerminalsWidth) {
  KUBIFY_NEEDS_TOOL("tmux");
  ScratchDir dir;
  // A part too long for the file system, refused; its reason line goes to a file. The word
  // starts on a line of its own and goes on over the next ones.
  const std::string word = std::string(251, 'W') + "E";
  const TerminalRun run = RunOnTerminal(dir, "x " + word + " 2>ERR", 40, "WE");
  ASSERT_EQ(run.status, 2);
  std::string lines;
  for (std::size_t at = 0; at < word.size(); at += 40) {
    lines += '\n';
    lines.append(word, at, 40);
  }
  EXPECT_EQ(run.pane->Screen(), "KUBIFY version 2\n\nInvalid Filename:" + lines);
}

}  // namespace
}  // namespace kubify
