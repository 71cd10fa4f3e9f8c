// The key prompt after a fatal report, on a real terminal: tmux runs the program in a pane, the
// test types keys into it and reads the screen back. The failure is always the same real one: the
// include file is a symbolic link to /dev/full. When the program waits for the key is learnt from
// the program itself (its system call and its terminal's modes), never from a pause.
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>

#include "gtest/gtest.h"
#include "support/report_lines.h"
#include "support/terminal_pane.h"
#include "support/test_support.h"
#include "system/fatal_error.h"

namespace kubify {
namespace {

using test::Eventually;
using test::FileExists;
using test::ReadFile;
using test::ScratchDir;
using test::ShellQuote;
using test::TerminalPane;
using test::WriteFile;

constexpr std::string_view kPrompt = "Hit any key to return to system";
const std::string kReason = "kubify: FULL.INC: No space left on device";

// Whether the program `pid` in `pane` waits for the key. Where its system call can be seen, it is
// blocked reading standard input: only the prompt reads there, after discarding the keys typed
// ahead, and a read that finds a key does not block. Where it is hidden (another user's process
// under a ptrace scope), the terminal reads keys one by one, as the prompt sets it right before
// reading.
bool WaitsForTheKey(const std::string& pid, TerminalPane& pane) {
  const std::string call = ReadFile("/proc/" + pid + "/syscall");
  if (call.empty()) return (pane.LocalModes() & (ICANON | ECHO | ISIG)) == 0;
  std::istringstream fields(call);
  long number = -1;
  std::string firstArgument;
  fields >> number >> firstArgument;
  return number == SYS_read && firstArgument == "0x0";
}

class KeyPrompt : public ::testing::Test {
 protected:
  void SetUp() override {
    KUBIFY_NEEDS_TOOL("tmux");
    WriteFile(dir_ / "LOGO.TGA", ReadFile(std::string(test::SourceDir()) + "/examples/LOGO.TGA"));
    std::filesystem::create_symlink("/dev/full", dir_ / "FULL.INC");
  }
  // The pane's command: `run` (the program and its redirections), then its exit status into
  // STATUS, written last. Waits for a file GO first when `gated`.
  std::string PaneCommand(const std::string& run, bool gated) const {
    const std::string gate =
        gated ? "echo READY; while [ ! -e GO ]; do sleep 0.05; done; echo; " : "";
    return "stty -g >BEFORE; " + gate + run + "; echo $? >STATUS.NEW; stty -g >AFTER; " +
           "mv STATUS.NEW STATUS; exec sleep 600";
  }
  std::string Kubify() const { return ShellQuote(test::KubifyBinary()) + " LOGO FULL"; }
  // The same, with the program's process number left in PID.
  std::string KubifyTellingItsPid() const {
    return "sh -c " + ShellQuote("echo $$ >PID.NEW && mv PID.NEW PID && exec " + Kubify());
  }
  bool Ended() const { return FileExists(dir_ / "STATUS"); }

  ScratchDir dir_;
};

TEST_F(KeyPrompt, WaitsForOneKeyThatIsNotEchoedAndDiscardsKeysTypedAhead) {
  const std::string report = test::ReportLine(FailureKind::kDiskFull, test::Site::kIncludeWrite);
  // The reason line comes after the report, before the prompt.
  const std::string shown = "KUBIFY version 2\n\nConverting LOGO.TGA to FULL.INC.\n" + report +
                            kReason + "\n\n" + std::string(kPrompt);
  const int promptRow = 2 + static_cast<int>(std::count(shown.begin(), shown.end(), '\n'));
  for (const char* key : {"z", "C-c"}) {
    SCOPED_TRACE(key);
    std::filesystem::remove(dir_ / "GO");
    std::filesystem::remove(dir_ / "STATUS");
    std::filesystem::remove(dir_ / "PID");
    TerminalPane pane(dir_.path(), PaneCommand(KubifyTellingItsPid(), true));
    ASSERT_TRUE(Eventually([&] { return pane.Screen() == "READY"; })) << pane.Screen();
    // A key typed before the report: the terminal echoes it, nobody reads it.
    pane.Type("a");
    ASSERT_TRUE(Eventually([&] { return pane.Screen() == "READY\na"; })) << pane.Screen();
    WriteFile(dir_ / "GO", "");

    ASSERT_TRUE(Eventually([&] { return pane.Screen().find(kPrompt) != std::string::npos; }))
        << pane.Screen();
    EXPECT_EQ(pane.Screen(), "READY\na\n" + shown);
    // The key is awaited on the prompt line, and the one typed ahead did not count; the terminal
    // has neither line editing nor echo nor signal keys meanwhile.
    std::string pid = ReadFile(dir_ / "PID");
    pid.erase(pid.find_last_not_of('\n') + 1);
    ASSERT_TRUE(Eventually([&] { return WaitsForTheKey(pid, pane) || Ended(); }));
    EXPECT_FALSE(Ended());
    EXPECT_EQ(pane.LocalModes() & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(pane.Cursor(), std::make_pair(static_cast<int>(kPrompt.size()), promptRow));

    pane.Type(key);
    ASSERT_TRUE(Eventually([&] { return Ended(); })) << pane.Screen();
    EXPECT_EQ(ReadFile(dir_ / "STATUS"), "1\n");  // Ctrl-C is a key here, not a signal
    // The run has ended, but tmux may not have drawn its last bytes yet.
    EXPECT_TRUE(Eventually([&] { return pane.Cursor() == std::make_pair(0, promptRow + 1); }))
        << pane.Cursor().first << " " << pane.Cursor().second;
    EXPECT_EQ(pane.Screen(), "READY\na\n" + shown);
    EXPECT_EQ(ReadFile(dir_ / "AFTER"), ReadFile(dir_ / "BEFORE"));
  }
}

TEST_F(KeyPrompt, NoPromptAndNoWaitUnlessBothEndsAreTheTerminal) {
  const std::string console = "KUBIFY version 2\n\nConverting LOGO.TGA to FULL.INC.\n" +
                              test::ReportLine(FailureKind::kDiskFull, test::Site::kIncludeWrite);
  {
    SCOPED_TRACE("input from /dev/null");
    TerminalPane pane(dir_.path(), PaneCommand(Kubify() + " </dev/null", false));
    ASSERT_TRUE(Eventually([&] { return Ended(); })) << pane.Screen();
    EXPECT_EQ(ReadFile(dir_ / "STATUS"), "1\n");
    // Drawn by tmux after it read the bytes, which may come after the run's end.
    EXPECT_TRUE(Eventually([&] { return pane.Screen() + "\n" == console + kReason + "\n"; }))
        << pane.Screen();
  }
  std::filesystem::remove(dir_ / "STATUS");
  {
    SCOPED_TRACE("output to a file");
    TerminalPane pane(dir_.path(), PaneCommand(Kubify() + " >CONSOLE", false));
    ASSERT_TRUE(Eventually([&] { return Ended(); })) << pane.Screen();
    EXPECT_EQ(ReadFile(dir_ / "STATUS"), "1\n");
    EXPECT_EQ(ReadFile(dir_ / "CONSOLE"), console);
    EXPECT_TRUE(Eventually([&] { return pane.Screen() == kReason; })) << pane.Screen();
  }
}

}  // namespace
}  // namespace kubify
