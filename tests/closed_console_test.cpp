// Runs as a script or a cron job may start them: standard input, output or error closed, output
// on a full device or into a pipe nobody reads. No file of the run may take a console
// descriptor, so the image keeps its bytes and the include file holds only its own text; the
// console text is dropped and the run ends as it always does.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/known_texts.h"
#include "support/report_lines.h"
#include "support/test_support.h"
#include "system/terminal.h"

namespace kubify {
namespace {

using test::CrLf;
using test::Entries;
using test::kBanner;
using test::MakeSocket;
using test::ReadFile;
using test::ReportLine;
using test::RunKubify;
using test::RunResult;
using test::RunShell;
using test::ScratchDir;
using test::ShellQuote;
using test::Site;
using test::WriteFile;

// Row 1: background, solid, solid; row 2: solid, background, background.
const std::string kImage = test::TargaBytes(3, 2, {255, 0, 0, 0, 255, 255});

const std::string kInclude = CrLf({
    "#declare Texture1 = texture { color red 1 }",
    "",
    "#declare PIC = composite {",
    "    object {",
    "        union {",
    "            box { < 1  0 -.5>< 3  1 .5>}",
    "            box { < 0  1 -.5>< 1  2 .5>}",
    "        }",
    "    bounded_by{ box{<-.01 -.01 -.51>< 3.01  2.01 .51>} }",
    "    texture { Texture1 }",
    "    }",
    "",
    "bounded_by{ box{<-.02 -.02 -.52>< 3.02  2.02 .52>} }",
    "translate <-1.5 -1 0>",
    "}",
    "",
});

struct Scenario {
  const char* what;
  const char* arguments;
  int status;
  std::string console;
  std::set<std::string> entries;  // the scratch folder's names afterwards
};

const Scenario kScenarios[] = {
    {"conversion",
     "PIC OUT",
     0,
     kBanner + "Converting PIC.TGA to OUT.INC.\n\nNumber of primitives in output object:  2 \n\n",
     {"PIC.TGA", "OUT.INC"}},
    {"disk full",
     "PIC FULL",
     1,
     kBanner + "Converting PIC.TGA to FULL.INC.\n" +
         ReportLine(FailureKind::kDiskFull, Site::kIncludeWrite),
     {"PIC.TGA", "FULL.INC"}},
    {"path not found",
     "PIC NOPE/OUT",
     1,
     kBanner + ReportLine(FailureKind::kPathNotFound, Site::kIncludeCreate),
     {"PIC.TGA"}},
};

struct Console {
  const char* what;
  const char* redirections;  // after the command; empty for the closed pipe
  bool outputSeen;           // whether standard output still reaches the test
};

const Console kConsoles[] = {
    {"standard output closed", ">&-", false},
    {"standard input closed", "<&-", true},
    {"standard error closed", "2>&-", true},
    {"all three closed", "<&- >&- 2>&-", false},
    {"standard output on /dev/full", ">/dev/full", false},
    {"standard output into a pipe closed at once", "", false},
};

// Runs the program in `dir` with its standard output the writing end of a pipe whose reading
// end is closed before the program starts: every console write fails with EPIPE.
int RunIntoClosedPipe(const std::string& dir, const std::string& arguments) {
  int ends[2];
  if (pipe(ends) != 0) return -1;
  close(ends[0]);
  const std::string command = "exec " + ShellQuote(test::KubifyBinary()) + " " + arguments;
  const pid_t child = fork();
  if (child == 0) {
    const int input = open("/dev/null", O_RDONLY);
    if (chdir(dir.c_str()) != 0 || input < 0 || dup2(input, 0) < 0 || dup2(ends[1], 1) < 0) {
      _exit(127);
    }
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ends[1]);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ClosedConsole, FilesKeepTheirTextAndTheRunEndsAsBefore) {
  for (const Scenario& scenario : kScenarios) {
    for (const Console& console : kConsoles) {
      SCOPED_TRACE(std::string(scenario.what) + ", " + console.what);
      ScratchDir dir;
      WriteFile(dir / "PIC.TGA", kImage);
      std::filesystem::create_symlink("/dev/full", dir / "FULL.INC");
      RunResult run;
      if (*console.redirections == '\0') {
        run.status = RunIntoClosedPipe(dir.path(), scenario.arguments);
      } else {
        run = RunKubify(dir.path(), std::string(scenario.arguments) + " " + console.redirections);
      }
      EXPECT_EQ(run.status, scenario.status);
      EXPECT_EQ(run.output, console.outputSeen ? scenario.console : "");
      EXPECT_EQ(ReadFile(dir / "PIC.TGA"), kImage);
      std::set<std::string> entries = scenario.entries;
      entries.insert("FULL.INC");
      EXPECT_EQ(Entries(dir.path()), entries);
      EXPECT_EQ(std::filesystem::read_symlink(dir / "FULL.INC"), "/dev/full");
      if (entries.count("OUT.INC") != 0) {
        EXPECT_EQ(ReadFile(dir / "OUT.INC"), kInclude);
      }
    }
  }
}

// In a child with the descriptors of `closedMask` (bit 0 for standard input, ...) closed: after
// the guard, each closed one must be /dev/null, readable on 0 and writable on 1 and 2, and each
// open one untouched. The child's exit status holds one bit per descriptor that is wrong.
int GuardInChild(int closedMask) {
  const pid_t child = fork();
  if (child != 0) {
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }
  struct stat before[3];
  for (int fd = 0; fd < 3; ++fd) {
    if (fstat(fd, &before[fd]) != 0) _exit(64);
    if ((closedMask & (1 << fd)) != 0) close(fd);
  }
  if (!OpenClosedStandardDescriptors()) _exit(128);
  int wrong = 0;
  for (int fd = 0; fd < 3; ++fd) {
    struct stat now;
    const int flags = fcntl(fd, F_GETFL);
    bool right = flags >= 0 && fstat(fd, &now) == 0;
    if (right && (closedMask & (1 << fd)) != 0) {
      right = S_ISCHR(now.st_mode) && now.st_rdev == makedev(1, 3) &&
              (flags & O_ACCMODE) == (fd == 0 ? O_RDONLY : O_WRONLY);
    } else if (right) {
      right = now.st_dev == before[fd].st_dev && now.st_ino == before[fd].st_ino;
    }
    if (!right) wrong |= 1 << fd;
  }
  _exit(wrong);
}

TEST(ClosedConsole, GuardOpensNullDeviceOnEachClosedDescriptorOnly) {
  for (int closedMask = 0; closedMask < 8; ++closedMask) {
    EXPECT_EQ(GuardInChild(closedMask), 0) << "closed: " << closedMask;
  }
}

// When /dev/null itself cannot be opened in place of a closed descriptor, the run ends before
// it opens any file. /dev/null is covered, in a mount namespace of the run's own, by a socket,
// which no open accepts.
TEST(ClosedConsole, WithoutANullDeviceNothingIsOpened) {
  if (geteuid() != 0 || RunShell("/", "unshare -m true 2>/dev/null").status != 0) {
    GTEST_SKIP() << "needs a mount namespace of its own (root and unshare)";
  }
  ScratchDir aside;
  const std::string socketPath = aside / "NULL";
  MakeSocket(socketPath);
  ASSERT_FALSE(HasFailure());

  ScratchDir dir;
  WriteFile(dir / "PIC.TGA", kImage);
  for (const char* closed : {"<&-", ">&-", "2>&-"}) {
    SCOPED_TRACE(closed);
    const std::string run = "mount --bind " + ShellQuote(socketPath) + " /dev/null && exec " +
                            ShellQuote(test::KubifyBinary()) + " PIC NOPE/OUT " + closed;
    const RunResult result = RunShell(dir.path(), "unshare -m sh -c " + ShellQuote(run));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(ReadFile(dir / "PIC.TGA"), kImage);
    EXPECT_EQ(Entries(dir.path()), std::set<std::string>{"PIC.TGA"});
  }
}

}  // namespace
}  // namespace kubify
