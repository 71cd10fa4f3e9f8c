// Runs into an include while users and other runs act on it: files moved or saved over its name,
// its folder renamed, text appended without the lock, a run killed or stopped at any moment.
// A run only ever adds one whole text to its own include or leaves no trace; a user's file is
// never removed or cut. The test stops the run (SIGSTOP) at the point where it has opened its
// output, which it sees in /proc, acts, and lets the run go on.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "support/child_run.h"
#include "support/known_texts.h"
#include "support/test_support.h"

namespace kubify {
namespace {

using test::Child;
using test::Entries;
using test::FileExists;
using test::ReadFile;
using test::ScratchDir;
using test::StartKubify;
using test::WriteFile;

// Stops the child and waits until it is stopped; false when it ended first.
bool Stop(const Child& child) {
  if (kill(child.pid, SIGSTOP) != 0) return false;
  siginfo_t info{};
  // Left waitable, for the test's own wait afterwards.
  return waitid(P_PID, static_cast<id_t>(child.pid), &info, WSTOPPED | WEXITED | WNOWAIT) == 0 &&
         info.si_code == CLD_STOPPED;
}

// Whether the child waits for a lock: /proc/locks lists a waiter as "-> FLOCK ... PID ...".
bool WaitsForLock(const Child& child) {
  std::ifstream locks("/proc/locks");
  std::string pid = " ";  // appended: " " + ... trips GCC 12's -Wrestrict
  pid += std::to_string(child.pid);
  pid += ' ';
  for (std::string line; std::getline(locks, line);) {
    if (line.find("->") != std::string::npos && line.find(pid) != std::string::npos) return true;
  }
  return false;
}

// Starts the converter and stops it while it writes its output `file` in `folder`: an unnamed file
// not yet named, or `file` by its name while it is still empty. A run seen only past that point
// is killed and started again.
Child StartAndStopEarly(const ScratchDir& dir, const std::vector<std::string>& arguments,
                        const std::string& folder, const std::string& file,
                        const test::ChildSettings& settings = {}) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    const Child run = StartKubify(dir.path(), arguments, "console", settings);
    const auto unnamed = [&] { return test::UnnamedFileSize(run, folder).has_value(); };
    const bool seen = test::WaitUntil(run, [&] { return unnamed() || FileExists(file); });
    if (seen && Stop(run)) {
      struct stat status {};
      const bool named = stat(file.c_str(), &status) == 0;
      if ((unnamed() && !named) || (named && status.st_size == 0)) return run;
    }
    kill(run.pid, SIGKILL);
    test::WaitFor(run);
    unlink(file.c_str());
  }
  ADD_FAILURE() << "the run was never seen early in its output";
  return Child{};
}

const std::string kMine = "// the user's own file\r\n";

enum class Act { kRenamedOver, kDeletedAndSaved, kFolderRenamed, kAppendedWithoutLock };

TEST(IncludeRaces, AUsersFileIsNeverRemovedOrCut) {
  KUBIFY_NEEDS_TOOL("Pillow");
  ScratchDir dir;
  WriteFile(dir / "BIG.TGA", test::NoiseTarga(2000, 2000, 3));
  // A large PNG cut short: refused only when its decoding reaches the end.
  ASSERT_EQ(test::RunShell(dir.path(),
                           "/usr/bin/python3 -c \"from PIL import Image; import os; "
                           "Image.frombytes('L', (3000, 3000), os.urandom(9000000))"
                           ".save('whole.png')\" && head -c 1500000 whole.png >cut.png")
                .status,
            0);
  // On a file system without unnamed files (the shim) the run makes the include by name at its
  // start, through the link where OUT.INC is one.
  const struct {
    const char* what;
    Act act;
    bool throughLink;  // OUT.INC a dangling link to TARGET.INC
    bool byName;       // without unnamed files
  } cases[] = {
      {"a file renamed over the include", Act::kRenamedOver, false, false},
      {"a file renamed over the include made by name", Act::kRenamedOver, false, true},
      {"a file renamed over the link's target", Act::kRenamedOver, true, true},
      {"the include deleted and saved again", Act::kDeletedAndSaved, false, false},
      {"the include made by name deleted and saved again", Act::kDeletedAndSaved, false, true},
      {"the link's target deleted and saved again", Act::kDeletedAndSaved, true, true},
      {"the folder renamed and made again", Act::kFolderRenamed, false, false},
      {"the folder of an include made by name renamed", Act::kFolderRenamed, false, true},
      {"the link's folder renamed and made again", Act::kFolderRenamed, true, true},
      {"text appended to the include made by name without the lock", Act::kAppendedWithoutLock,
       false, true},
      {"text appended to the link's target without the lock", Act::kAppendedWithoutLock, true,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir / "d1");
    std::filesystem::remove_all(dir / "d2");
    std::filesystem::create_directory(dir / "d1");
    if (c.throughLink) std::filesystem::create_symlink("TARGET.INC", dir / "d1/OUT.INC");
    const std::string base = c.throughLink ? "TARGET.INC" : "OUT.INC";
    const bool refused = c.act == Act::kDeletedAndSaved;
    const std::string file = dir / ("d1/" + base);
    test::ChildSettings settings;
    if (c.byName) settings.shim = {test::NoUnnamedFiles()};
    const Child run = StartAndStopEarly(dir, {refused ? "cut.png" : "BIG", "d1/OUT"}, dir / "d1",
                                        file, settings);
    ASSERT_GT(run.pid, 0);
    switch (c.act) {
      case Act::kRenamedOver:
        WriteFile(dir / "mine", kMine);
        ASSERT_EQ(rename((dir / "mine").c_str(), file.c_str()), 0);
        break;
      case Act::kDeletedAndSaved:
        unlink(file.c_str());
        WriteFile(file, kMine);
        break;
      case Act::kFolderRenamed:
        ASSERT_EQ(rename((dir / "d1").c_str(), (dir / "d2").c_str()), 0);
        std::filesystem::create_directory(dir / "d1");
        WriteFile(file, kMine);
        break;
      case Act::kAppendedWithoutLock: {
        const int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, kMine.data(), kMine.size()), static_cast<ssize_t>(kMine.size()));
        close(fd);
        break;
      }
    }
    kill(run.pid, SIGCONT);
    if (refused) {
      EXPECT_EQ(test::ExitStatusOf(run), 1);
    } else {
      kill(run.pid, SIGTERM);
      const int ended = test::WaitFor(run);
      EXPECT_TRUE(WIFSIGNALED(ended) && WTERMSIG(ended) == SIGTERM) << ended;
    }
    EXPECT_EQ(ReadFile(file), kMine);
    // No partial or empty include anywhere: the renamed folder holds at most the link.
    std::set<std::string> left = {base};
    if (c.throughLink && c.act != Act::kFolderRenamed) left.insert("OUT.INC");
    EXPECT_EQ(Entries(dir / "d1"), left);
    if (c.act == Act::kFolderRenamed) {
      EXPECT_EQ(Entries(dir / "d2"),
                c.throughLink ? std::set<std::string>{"OUT.INC"} : std::set<std::string>{});
    }
  }
}

// A run whose turn to append has not come is stopped while it waits for the lock: it leaves the
// include as the run before it made it, and no empty file.
TEST(IncludeRaces, ARunStoppedWhileItWaitsForTheLockLeavesNoTrace) {
  ScratchDir dir;
  WriteFile(dir / "PIC.TGA", test::NoiseTarga(1000, 1000, 5));
  const Child run = StartAndStopEarly(dir, {"PIC", "OUT"}, dir.path(), dir / "OUT.INC");
  ASSERT_GT(run.pid, 0);
  // Another run's whole text takes the name first and holds the lock.
  const std::string other = "// another run's text\r\n";
  const bool named = !FileExists(dir / "OUT.INC");
  if (named) WriteFile(dir / "OUT.INC", other);
  const int held = open((dir / "OUT.INC").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  const bool locked = flock(held, LOCK_EX | LOCK_NB) == 0;
  kill(run.pid, SIGCONT);
  ASSERT_TRUE(locked) << "the stopped run holds the lock";
  EXPECT_TRUE(test::WaitUntil(run, [&] { return WaitsForLock(run); }));
  kill(run.pid, SIGTERM);
  const int ended = test::WaitFor(run);
  EXPECT_TRUE(WIFSIGNALED(ended) && WTERMSIG(ended) == SIGTERM) << ended;
  close(held);
  if (named) {
    EXPECT_EQ(ReadFile(dir / "OUT.INC"), other);
  } else {
    EXPECT_FALSE(FileExists(dir / "OUT.INC")) << "an empty include was left";
  }
}

// How long a run of `arguments` takes alone, in microseconds.
long RunTime(const ScratchDir& dir, const std::vector<std::string>& arguments) {
  const auto start = std::chrono::steady_clock::now();
  const Child run = StartKubify(dir.path(), arguments, "console");
  EXPECT_EQ(test::ExitStatusOf(run), 0);
  return static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count());
}

TEST(IncludeRaces, KilledAtAnyMomentANewIncludeIsWholeOrAbsent) {
  ScratchDir dir;
  WriteFile(dir / "PIC.TGA", test::NoiseTarga(500, 500, 9));
  const long alone = RunTime(dir, {"PIC", "WHOLE"});
  const std::string whole = ReadFile(dir / "WHOLE.INC");
  std::mt19937 random(23);
  int absent = 0, complete = 0;
  for (int trial = 0; trial < 100; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    unlink((dir / "OUT.INC").c_str());
    const Child run = StartKubify(dir.path(), {"PIC", "OUT"}, "console");
    std::this_thread::sleep_for(std::chrono::microseconds(random() % (alone + alone / 4 + 1)));
    kill(run.pid, SIGKILL);
    test::WaitFor(run);
    if (!FileExists(dir / "OUT.INC")) {
      ++absent;
      continue;
    }
    ++complete;
    ASSERT_TRUE(ReadFile(dir / "OUT.INC") == whole) << "a partial include was left";
  }
  std::set<std::string> left = Entries(dir.path());
  left.erase("OUT.INC");
  EXPECT_EQ(left, (std::set<std::string>{"PIC.TGA", "WHOLE.INC", "console", "console.err"}))
      << absent << " absent, " << complete << " whole";
}

// Whether `file` is whole texts of `texts`, each at most once, in some order.
bool WholeTexts(const std::string& file, const std::vector<std::string>& texts) {
  std::vector<bool> used(texts.size(), false);
  for (std::size_t at = 0; at < file.size();) {
    std::size_t match = texts.size();
    for (std::size_t i = 0; i < texts.size() && match == texts.size(); ++i) {
      if (!used[i] && file.compare(at, texts[i].size(), texts[i]) == 0) match = i;
    }
    if (match == texts.size()) return false;
    used[match] = true;
    at += texts[match].size();
  }
  return true;
}

// As `xargs -P8` starts them, into a missing include, and the whole batch stopped by SIGINT or
// SIGTERM (as from the terminal) at a random moment.
TEST(IncludeRaces, EightRunsStoppedTogetherLeaveOnlyWholeTexts) {
  ScratchDir dir;
  std::vector<std::string> names, texts;
  long alone = 0;
  for (int i = 0; i < 8; ++i) {
    std::string name = "P";  // appended: "P" + ... trips GCC 12's -Wrestrict
    name += std::to_string(i);
    names.push_back(name);
    WriteFile(dir / (name + ".TGA"), test::NoiseTarga(150 + i, 100, i + 1));
    alone = std::max(alone, RunTime(dir, {name, "SOLO"}));
    texts.push_back(ReadFile(dir / "SOLO.INC"));
    unlink((dir / "SOLO.INC").c_str());
  }
  std::mt19937 random(8);
  int absent = 0, empty = 0, broken = 0;
  for (int trial = 0; trial < 300; ++trial) {
    unlink((dir / "ALL.INC").c_str());
    std::vector<Child> runs;
    for (int i = 0; i < 8; ++i) {
      test::ChildSettings settings;
      settings.ownProcessGroup = i == 0;
      settings.group = i == 0 ? 0 : runs[0].pid;
      runs.push_back(
          StartKubify(dir.path(), {names[i], "ALL"}, "console" + std::to_string(i), settings));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % (2 * alone + 1)));
    killpg(runs[0].pid, trial % 2 == 0 ? SIGINT : SIGTERM);
    for (const Child& run : runs) test::WaitFor(run);
    if (!FileExists(dir / "ALL.INC")) {
      ++absent;
      continue;
    }
    const std::string all = ReadFile(dir / "ALL.INC");
    if (all.empty()) ++empty;
    if (!WholeTexts(all, texts)) ++broken;
  }
  EXPECT_EQ(empty, 0) << "empty includes left";
  EXPECT_EQ(broken, 0) << "includes with a partial text";
  RecordProperty("absent", absent);
}

// A run into an include that another run holds converts meanwhile, into its own store, and only
// appends when its turn comes.
TEST(ParallelRuns, ARunConvertsWhileAnotherHoldsTheInclude) {
  ScratchDir dir;
  WriteFile(dir / "PIC.TGA", test::NoiseTarga(1000, 1000, 4));
  RunTime(dir, {"PIC", "WHOLE"});
  const std::string text = ReadFile(dir / "WHOLE.INC");
  ASSERT_GT(text.size(), std::size_t{4} << 20);
  const std::string earlier = "// earlier\r\n";
  WriteFile(dir / "HELD.INC", earlier);
  const int held = open((dir / "HELD.INC").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const Child run = StartKubify(dir.path(), {"PIC", "HELD"}, "console");
  // The whole text waits in the run's unnamed file beside the include.
  EXPECT_TRUE(test::WaitUntil(run, [&] {
    return test::UnnamedFileSize(run, dir.path()).value_or(0) ==
           static_cast<long long>(text.size());
  }));
  EXPECT_TRUE(test::WaitUntil(run, [&] { return WaitsForLock(run); }));
  EXPECT_EQ(ReadFile(dir / "HELD.INC"), earlier);
  close(held);
  EXPECT_EQ(test::ExitStatusOf(run), 0);
  EXPECT_TRUE(ReadFile(dir / "HELD.INC") == earlier + text);
}

// The include is checked again when the turn comes: another run may have written the other
// syntax first.
TEST(ParallelRuns, TheOtherSyntaxWrittenMeanwhileIsRefusedWhenTheTurnComes) {
  ScratchDir dir;
  WriteFile(dir / "PIC.TGA", test::NoiseTarga(20, 20, 6));
  WriteFile(dir / "HELD.INC", "");
  const int held = open((dir / "HELD.INC").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const Child run = StartKubify(dir.path(), {"PIC", "HELD", "/3"}, "console");
  EXPECT_TRUE(test::WaitUntil(run, [&] { return WaitsForLock(run); }));
  const std::string classic = test::DotInclude("DOT");
  ASSERT_EQ(write(held, classic.data(), classic.size()), static_cast<ssize_t>(classic.size()));
  close(held);
  EXPECT_EQ(test::ExitStatusOf(run), 1);
  EXPECT_EQ(ReadFile(run.console), test::kBanner +
                                       "Converting PIC.TGA to HELD.INC.\n"
                                       "HELD.INC holds text in the other POV-Ray syntax.\n");
  EXPECT_EQ(ReadFile(run.console + ".err"),
            "kubify: HELD.INC: holds classic text; write a new include, or convert without /3\n");
  EXPECT_EQ(ReadFile(dir / "HELD.INC"), classic);
}

// Started with SIGHUP ignored (nohup), a run keeps it ignored and finishes its text.
TEST(StopSignals, AnIgnoredHangUpStaysIgnored) {
  ScratchDir dir;
  WriteFile(dir / "PIC.TGA", test::NoiseTarga(1500, 1500, 2));
  RunTime(dir, {"PIC", "WHOLE"});
  const std::string text = ReadFile(dir / "WHOLE.INC");
  const Child run = StartKubify(dir.path(), {"PIC", "OUT"}, "console", {.ignoreHangUp = true});
  ASSERT_TRUE(test::WaitUntil(
      run, [&] { return test::UnnamedFileSize(run, dir.path()).value_or(0) > (1 << 20); }));
  kill(run.pid, SIGHUP);
  EXPECT_EQ(test::ExitStatusOf(run), 0);
  EXPECT_TRUE(ReadFile(dir / "OUT.INC") == text);
}

}  // namespace
}  // namespace kubify
