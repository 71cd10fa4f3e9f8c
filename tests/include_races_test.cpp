// Runs into an include while users and other runs act on it: files moved or saved over its name,
// its folder renamed, text appended without the lock, a run killed or stopped at any moment.
// A run only ever adds one whole text to its own include or leaves no trace; a user's file is
// never removed or cut. The test stops the run (SIGSTOP) at the point where it has opened its
// output, which it sees in /proc, acts, and lets the run go on.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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
    const Child run =
        StartAndStopEarly(dir, {refused ? "cut.png" : "BIG", "d1/OUT"}, dir / "d1", file, settings);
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
    if (refused) {
      kill(run.pid, SIGCONT);
      EXPECT_EQ(test::ExitStatusOf(run), 1);
    } else {
      // Sent while the run is stopped, the signal is acted on as it goes on, before its next
      // step: sent after, it may come when a loaded machine has let the run finish.
      kill(run.pid, SIGTERM);
      kill(run.pid, SIGCONT);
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
  EXPECT_TRUE(test::WaitUntil(run, [&] { return test::WaitsForLock(run); }));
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

// The random-signal harness: batches of eight runs into one include, new or with earlier text,
// with or without unnamed files, all stopped at a random moment by one of the stop signals. The
// include is left absent (when it was new) or as earlier text and whole texts, each at most once;
// never empty, and nothing else is left in its folder. KUBIFY_STRESS_TRIALS sets the number of
// batches (1000 for a long run by hand).
TEST(IncludeRaces, RandomStopSignalsLeaveOnlyWholeTexts) {
  ScratchDir dir;
  std::vector<std::string> names, texts;
  long alone = 0;
  for (int i = 0; i < 8; ++i) {
    std::string name = "R";
    name += std::to_string(i);
    names.push_back(name);
    WriteFile(dir / (name + ".TGA"), test::NoiseTarga(120 + i, 80, i + 11));
    alone = std::max(alone, RunTime(dir, {name, "SOLO"}));
    texts.push_back(ReadFile(dir / "SOLO.INC"));
    unlink((dir / "SOLO.INC").c_str());
  }
  const std::string earlier = "// earlier text\r\n";
  constexpr int kSignals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1, SIGUSR2,
                              SIGALRM, SIGPROF, SIGVTALRM, SIGXCPU, SIGXFSZ, SIGPIPE};
  const char* trials = std::getenv("KUBIFY_STRESS_TRIALS");
  const int count = trials != nullptr ? std::atoi(trials) : 100;
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  const std::string leaksUnchecked =
      "ASAN_OPTIONS=" + std::string(sanitizer != nullptr ? sanitizer : "") +
      (sanitizer != nullptr ? ":" : "") + "detect_leaks=0";
  std::mt19937 random(29);
  int absent = 0, empty = 0, broken = 0, left = 0;
  for (int trial = 0; trial < count; ++trial) {
    const bool existing = random() % 2 == 0;
    const bool byName = random() % 2 == 0;
    const int signal = kSignals[random() % std::size(kSignals)];
    unlink((dir / "ALL.INC").c_str());
    if (existing) WriteFile(dir / "ALL.INC", earlier);
    std::vector<Child> runs;
    for (int i = 0; i < 8; ++i) {
      test::ChildSettings settings;
      settings.ownProcessGroup = i == 0;
      settings.group = i == 0 ? 0 : runs[0].pid;
      if (byName) settings.shim = {test::NoUnnamedFiles()};
      // A sanitized run's leak check at its exit stops the process to scan it, and a signal in
      // that moment can leave it stopped for good; it is not what this test looks at.
      settings.environment = {leaksUnchecked};
      runs.push_back(
          StartKubify(dir.path(), {names[i], "ALL"}, "console" + std::to_string(i), settings));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % (2 * alone + 1)));
    killpg(runs[0].pid, signal);
    for (const Child& run : runs) test::WaitFor(run);
    std::set<std::string> entries = Entries(dir.path());
    for (auto at = entries.begin(); at != entries.end();) {
      const bool ours = at->rfind("console", 0) == 0 || at->find(".TGA") != std::string::npos ||
                        *at == "WHOLE.INC" || *at == "ALL.INC";
      at = ours ? entries.erase(at) : std::next(at);
    }
    left += static_cast<int>(entries.size());
    if (!FileExists(dir / "ALL.INC")) {
      ++absent;
      if (existing) ++broken;
      continue;
    }
    std::string all = ReadFile(dir / "ALL.INC");
    if (all.empty()) ++empty;
    if (existing) {
      if (all.rfind(earlier, 0) != 0) {
        ++broken;
        continue;
      }
      all.erase(0, earlier.size());
    }
    if (!WholeTexts(all, texts)) ++broken;
  }
  EXPECT_EQ(empty, 0) << "empty includes left";
  EXPECT_EQ(broken, 0) << "includes with a partial text, or earlier text lost";
  EXPECT_EQ(left, 0) << "other files left in the include's folder";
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
  EXPECT_TRUE(test::WaitUntil(run, [&] { return test::WaitsForLock(run); }));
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
  EXPECT_TRUE(test::WaitUntil(run, [&] { return test::WaitsForLock(run); }));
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

// Started with SIGHUP ignored (nohup), a run keeps it ignored and finishes its text. The hang-up
// comes while the run waits for the include that the test holds, its whole text converted: a run
// that had caught it would end there, and one that has not cannot end before it comes.
TEST(StopSignals, AnIgnoredHangUpStaysIgnored) {
  ScratchDir dir;
  WriteFile(dir / "PIC.TGA", test::NoiseTarga(1500, 1500, 2));
  RunTime(dir, {"PIC", "WHOLE"});
  const std::string text = ReadFile(dir / "WHOLE.INC");
  const std::string earlier = "// earlier\r\n";
  WriteFile(dir / "HELD.INC", earlier);
  const int held = open((dir / "HELD.INC").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const Child run = StartKubify(dir.path(), {"PIC", "HELD"}, "console", {.ignoreHangUp = true});
  EXPECT_TRUE(test::WaitUntil(run, [&] { return WaitsForLock(run); }));
  // Pending from here on, the signal is acted on before the run's next step.
  kill(run.pid, SIGHUP);
  close(held);
  EXPECT_EQ(test::ExitStatusOf(run), 0);
  EXPECT_TRUE(ReadFile(dir / "HELD.INC") == earlier + text);
}

// Whether the child has stopped itself (state "T" in /proc/PID/stat).
bool HasStopped(const Child& child) {
  std::ifstream stat("/proc/" + std::to_string(child.pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t paren = line.rfind(')');
  return paren != std::string::npos && line.compare(paren + 2, 1, "T") == 0;
}

// An editor saves over the include while a run writes straight into it, by rename or by deleting
// and saving again: the run's text would be in a file that has no name, so it goes where a
// waiting run's text goes, after the editor's file.
TEST(IncludeRaces, AnIncludeSavedOverMidRunGetsTheTextUnderItsName) {
  ScratchDir dir;
  const std::string earlier = "// earlier text\r\n";
  WriteFile(dir / "BIG.TGA", test::NoiseTarga(2000, 2000, 3));
  RunTime(dir, {"BIG", "WHOLE"});
  const std::string text = ReadFile(dir / "WHOLE.INC");
  for (const Act act : {Act::kRenamedOver, Act::kDeletedAndSaved}) {
    SCOPED_TRACE(act == Act::kRenamedOver ? "renamed over" : "deleted and saved");
    WriteFile(dir / "OUT.INC", earlier);
    const Child run = StartKubify(dir.path(), {"BIG", "OUT"}, "console");
    ASSERT_TRUE(test::WaitUntil(run, [&] {
      struct stat status {};
      return stat((dir / "OUT.INC").c_str(), &status) == 0 &&
             status.st_size > static_cast<off_t>(earlier.size()) + (1 << 20);
    }));
    ASSERT_TRUE(Stop(run));
    if (act == Act::kRenamedOver) {
      WriteFile(dir / "mine", kMine);
      ASSERT_EQ(rename((dir / "mine").c_str(), (dir / "OUT.INC").c_str()), 0);
    } else {
      ASSERT_EQ(unlink((dir / "OUT.INC").c_str()), 0);
      WriteFile(dir / "OUT.INC", kMine);
    }
    kill(run.pid, SIGCONT);
    EXPECT_EQ(test::ExitStatusOf(run), 0);
    EXPECT_TRUE(ReadFile(dir / "OUT.INC") == kMine + text) << "the text is not under the name";
  }
}

// On a file system without unnamed files a run makes its include by name. When it is stopped,
// an editor renames its file over the name just as the run takes its file back (the shim does it
// before the run's first rename or unlink): the editor's file stays.
TEST(IncludeRaces, AFileRenamedOverTheNameAsTheRunTakesItsFileBackStays) {
  ScratchDir dir;
  WriteFile(dir / "BIG.TGA", test::NoiseTarga(2000, 2000, 3));
  WriteFile(dir / "mine", kMine);
  test::ChildSettings settings;
  settings.shim = {test::NoUnnamedFiles(),
                   "KUBIFY_SHIM_RENAME=" + dir / "mine" + ":" + dir / "OUT.INC"};
  const Child run = StartKubify(dir.path(), {"BIG", "OUT"}, "console", settings);
  ASSERT_TRUE(test::WaitUntil(run, [&] { return FileExists(dir / "OUT.INC"); }));
  kill(run.pid, SIGINT);
  const int ended = test::WaitFor(run);
  EXPECT_TRUE(WIFSIGNALED(ended) && WTERMSIG(ended) == SIGINT) << ended;
  EXPECT_EQ(ReadFile(dir / "OUT.INC"), kMine);
  EXPECT_EQ(Entries(dir.path()),
            (std::set<std::string>{"BIG.TGA", "OUT.INC", "console", "console.err"}));
}

// Without unnamed files: run A makes the include by name but B locks it first and writes straight
// in (A's first lock waits, stopped by the shim). Both stopped by SIGINT, A first: A takes its
// file back only under the lock, after B has cut its text out, so no empty include is left.
TEST(IncludeRaces, TwoRunsStoppedAroundAnIncludeMadeByNameLeaveNoEmptyFile) {
  ScratchDir dir;
  WriteFile(dir / "PIC.TGA", test::NoiseTarga(20, 20, 6));
  WriteFile(dir / "BIG.TGA", test::NoiseTarga(3000, 3000, 5));
  test::ChildSettings first;
  first.shim = {test::NoUnnamedFiles(), "KUBIFY_SHIM_STOP_BEFORE_FLOCK=1"};
  const Child a = StartKubify(dir.path(), {"PIC", "OUT"}, "consoleA", first);
  ASSERT_TRUE(test::WaitUntil(a, [&] { return HasStopped(a); }));
  ASSERT_TRUE(FileExists(dir / "OUT.INC"));
  test::ChildSettings second;
  second.shim = {test::NoUnnamedFiles()};
  const Child b = StartKubify(dir.path(), {"BIG", "OUT"}, "consoleB", second);
  ASSERT_TRUE(test::WaitUntil(b, [&] {
    struct stat status {};
    return stat((dir / "OUT.INC").c_str(), &status) == 0 && status.st_size > (1 << 20);
  }));
  kill(a.pid, SIGINT);
  kill(a.pid, SIGCONT);
  // A waits for B's lock to take its file back (a run that removed it at once ends here).
  test::WaitUntil(a, [&] { return test::WaitsForLock(a); });
  kill(b.pid, SIGINT);
  const int endedB = test::WaitFor(b);
  const int endedA = test::WaitFor(a);
  EXPECT_TRUE(WIFSIGNALED(endedA) && WTERMSIG(endedA) == SIGINT) << endedA;
  EXPECT_TRUE(WIFSIGNALED(endedB) && WTERMSIG(endedB) == SIGINT) << endedB;
  EXPECT_FALSE(FileExists(dir / "OUT.INC")) << "an empty include was left";
}

// The value of /proc/sys/fs/protected_symlinks, set to `value` while the object lives.
class ProtectedSymlinks {
 public:
  explicit ProtectedSymlinks(const std::string& value) {
    std::ifstream in(kPath);
    std::getline(in, old_);
    std::ofstream out(kPath);
    out << value << "\n";
    out.close();
    std::ifstream check(kPath);
    std::string now;
    std::getline(check, now);
    set_ = now == value;
  }
  ~ProtectedSymlinks() {
    if (set_ && !old_.empty()) std::ofstream(kPath) << old_ << "\n";
  }
  bool Set() const { return set_; }

 private:
  static constexpr const char* kPath = "/proc/sys/fs/protected_symlinks";
  std::string old_;
  bool set_ = false;
};

// Root converts into a sticky folder that anyone may write, where another user makes the name a
// link to a root-only file just after the run found the name missing (the shim makes it then).
// The kernel refuses to follow another user's link there, and so must the run: the root-only
// file is never made.
TEST(IncludeRaces, ALinkMadeByAnotherUserInAStickyFolderIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, and another user's link";
  const passwd* other = getpwnam("nobody");
  if (other == nullptr) {
    test::RunShell("/", "useradd --system --no-create-home kubify-other 2>/dev/null");
    other = getpwnam("kubify-other");
  }
  if (other == nullptr) GTEST_SKIP() << "no second user, and useradd could not make one";
  const ProtectedSymlinks protect("1");
  if (!protect.Set()) GTEST_SKIP() << "fs.protected_symlinks cannot be set to 1 here";
  ScratchDir dir;
  WriteFile(dir / "PIC.TGA", test::NoiseTarga(20, 20, 6));
  ASSERT_EQ(mkdir((dir / "sticky").c_str(), 0777), 0);
  ASSERT_EQ(chmod((dir / "sticky").c_str(), 01777), 0);
  ASSERT_EQ(mkdir((dir / "rootonly").c_str(), 0700), 0);
  const std::string target = dir / "rootonly/new2.txt";
  test::ChildSettings settings;
  settings.shim = {"KUBIFY_SHIM_LINK=C.INC:" + target + ":" + std::to_string(other->pw_uid)};
  const Child run = StartKubify(dir.path(), {"PIC", "sticky/C.INC"}, "console", settings);
  EXPECT_EQ(test::ExitStatusOf(run), 1);
  EXPECT_EQ(ReadFile(run.console + ".err"), "kubify: sticky/C.INC: Permission denied\n");
  EXPECT_FALSE(FileExists(target)) << "the run followed the link itself";
  struct stat link {};
  ASSERT_EQ(lstat((dir / "sticky/C.INC").c_str(), &link), 0) << "the shim made no link";
  EXPECT_TRUE(S_ISLNK(link.st_mode));
}

}  // namespace
}  // namespace kubify
