// Many runs into one include file, and runs that fail while appending: each run adds one whole
// text or leaves the include as it found it. The built program runs in a scratch folder; parallel
// runs are started at once from here, failures are a file-size limit set in the child, a full
// tmpfs mounted for the include's folder, and stop signals sent while a large text is written.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "support/child_run.h"
#include "support/known_texts.h"
#include "support/report_lines.h"
#include "support/test_support.h"

namespace kubify {
namespace {

using test::kBanner;
using test::ReadFile;
using test::ReportLine;
using test::RunKubify;
using test::RunShell;
using test::ScratchDir;
using test::Site;
using test::TargaBytes;
using test::WriteFile;

using test::Child;

Child Start(const std::string& dir, const std::vector<std::string>& arguments,
            const std::string& console, long long sizeLimit = -1) {
  return test::StartKubify(dir, arguments, console, {.sizeLimit = sizeLimit});
}

int Wait(const Child& child) { return test::WaitFor(child); }

int ExitStatus(const Child& child) { return test::ExitStatusOf(child); }

// Checks that `file` is exactly the texts `texts`, each once, in some order.
void ExpectWholeTextsInSomeOrder(const std::string& file, const std::vector<std::string>& texts) {
  std::vector<bool> used(texts.size(), false);
  std::size_t at = 0, total = 0;
  for (const std::string& text : texts) total += text.size();
  EXPECT_EQ(file.size(), total);
  for (std::size_t found = 0; found < texts.size(); ++found) {
    std::size_t match = texts.size();
    for (std::size_t i = 0; i < texts.size() && match == texts.size(); ++i) {
      if (!used[i] && file.compare(at, texts[i].size(), texts[i]) == 0) match = i;
    }
    if (match == texts.size()) {
      ADD_FAILURE() << "no whole text at byte " << at << " of " << file.size();
      return;
    }
    used[match] = true;
    at += texts[match].size();
  }
}

// POV-Ray 3.7 reads the include and every object declared in it.
void ExpectPovrayParses(const ScratchDir& dir, const std::string& include,
                        const std::vector<std::string>& objects) {
  std::string scene = test::PovraySceneHead(include);
  for (const std::string& object : objects) scene += "object { " + object + " }\n";
  const auto run = test::RunPovray(dir, scene, "-D -GA +W8 +H8 -F");
  EXPECT_EQ(run.status, 0) << run.output;
}

struct Picture {
  std::string name;  // input name and declared object
  std::string syntax;
  std::string include;   // where the parallel run writes
  std::string text;      // its text when run alone
  bool refused = false;  // a colour image: the run writes nothing and ends with status 1
};

// Writes the pictures and gets each one's text from a run alone.
void PrepareAlone(const ScratchDir& dir, std::vector<Picture>& pictures) {
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    Picture& p = pictures[i];
    if (p.refused) {
      WriteFile(dir / (p.name + ".TGA"), test::TargaBytes(2, 2, {0, 0, 0, 0}, 2));
      continue;
    }
    WriteFile(dir / (p.name + ".TGA"), test::NoiseTarga(120 + static_cast<int>(i), 100, i + 1));
    const auto alone = RunKubify(dir.path(), p.name + " SOLO " + p.syntax);
    ASSERT_EQ(alone.status, 0) << alone.output;
    p.text = ReadFile(dir / "SOLO.INC");
    ASSERT_GT(p.text.size(), 100000u);
    ASSERT_EQ(unlink((dir / "SOLO.INC").c_str()), 0);
  }
}

// Starts every run at once, waits for all of them and checks each include.
void RunTogether(const ScratchDir& dir, const std::vector<Picture>& pictures,
                 const std::vector<std::string>& includes) {
  for (const std::string& include : includes) unlink((dir / (include + ".INC")).c_str());
  std::vector<Child> children;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    std::vector<std::string> arguments = {pictures[i].name, pictures[i].include};
    if (!pictures[i].syntax.empty()) arguments.push_back(pictures[i].syntax);
    children.push_back(Start(dir.path(), arguments, "console" + std::to_string(i)));
  }
  for (std::size_t i = 0; i < children.size(); ++i) {
    EXPECT_EQ(ExitStatus(children[i]), pictures[i].refused ? 1 : 0) << pictures[i].name;
  }
  for (const std::string& include : includes) {
    std::vector<std::string> texts;
    for (const Picture& p : pictures) {
      if (p.include == include && !p.refused) texts.push_back(p.text);
    }
    ExpectWholeTextsInSomeOrder(ReadFile(dir / (include + ".INC")), texts);
  }
}

TEST(ParallelRuns, ThirtyTwoRunsIntoOneIncludeEachAddOneWholeText) {
  KUBIFY_NEEDS_TOOL("povray");
  ScratchDir dir;
  std::vector<Picture> pictures;
  std::vector<std::string> objects;
  for (int i = 0; i < 32; ++i) {
    std::string name = "P";  // appended: "P" + ... trips GCC 12's -Wrestrict
    name += std::to_string(10 + i);
    pictures.push_back({name, "/3", "ALL", ""});
    objects.push_back(name);
  }
  ASSERT_NO_FATAL_FAILURE(PrepareAlone(dir, pictures));
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    RunTogether(dir, pictures, {"ALL"});
    if (HasFailure()) break;
  }
  ExpectPovrayParses(dir, "ALL.INC", objects);
}

// Runs into different includes do not wait for each other, and each include gets its own
// runs' texts: the classic ones in one, the "/3" ones in the other. Refused images among them
// write nothing, and never remove an include that another run created and wrote to.
TEST(ParallelRuns, AMixOfRunsIntoTwoIncludes) {
  KUBIFY_NEEDS_TOOL("povray");
  ScratchDir dir;
  std::vector<Picture> pictures;
  std::vector<std::string> modern;
  for (int i = 0; i < 32; ++i) {
    std::string name = "Q";
    name += std::to_string(10 + i);
    const bool three = i % 3 != 0;
    const bool refused = i % 4 == 1;
    pictures.push_back({name, three ? "/3" : "", three ? "MODERN" : "CLASSIC", "", refused});
    if (three && !refused) modern.push_back(name);
  }
  ASSERT_NO_FATAL_FAILURE(PrepareAlone(dir, pictures));
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    RunTogether(dir, pictures, {"MODERN", "CLASSIC"});
    if (HasFailure()) break;
  }
  ExpectPovrayParses(dir, "MODERN.INC", modern);
}

// A run waits for the lock of its own include and for nothing else.
TEST(ParallelRuns, ARunWaitsWhileItsIncludeIsLocked) {
  ScratchDir dir;
  WriteFile(dir / "PIC.TGA", test::NoiseTarga(20, 20, 7));
  WriteFile(dir / "HELD.INC", "// earlier\r\n");
  const int held = open((dir / "HELD.INC").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);

  const Child waiting = Start(dir.path(), {"PIC", "HELD"}, "console");
  const auto other = RunKubify(dir.path(), "PIC OTHER");
  EXPECT_EQ(other.status, 0);
  const std::string text = ReadFile(dir / "OTHER.INC");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int status = 0;
  EXPECT_EQ(waitpid(waiting.pid, &status, WNOHANG), 0) << "the run did not wait for the lock";
  EXPECT_EQ(ReadFile(dir / "HELD.INC"), "// earlier\r\n");

  close(held);
  EXPECT_EQ(ExitStatus(waiting), 0);
  EXPECT_EQ(ReadFile(dir / "HELD.INC"), "// earlier\r\n" + text);
}

// The text of an include that holds earlier objects: that of another picture.
std::string EarlierObjects(const ScratchDir& dir) {
  WriteFile(dir / "OLD.TGA", test::NoiseTarga(30, 30, 99));
  EXPECT_EQ(RunKubify(dir.path(), "OLD EARLIER").status, 0);
  const std::string earlier = ReadFile(dir / "EARLIER.INC");
  unlink((dir / "EARLIER.INC").c_str());
  return earlier;
}

// A picture whose text is many stores long (tens of megabytes).
std::string LargePicture() { return test::NoiseTarga(2000, 2000, 5); }

const std::string kDiskFull = ReportLine(FailureKind::kDiskFull, Site::kIncludeWrite);

TEST(FailedAppend, FileSizeLimitLeavesTheIncludeAsItWas) {
  ScratchDir dir;
  const std::string earlier = EarlierObjects(dir);
  WriteFile(dir / "BIG.TGA", LargePicture());
  const long long old = static_cast<long long>(earlier.size());
  const struct {
    const char* what;
    long long limit;
    bool existing;
  } cases[] = {
      {"limit inside the first store", old + 1000, true},
      {"limit inside a later store", old + 3 * (1 << 18) + 77, true},
      {"limit at the old end", old, true},
      {"new include, limit inside a later store", 5 * (1 << 18), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.existing) {
      WriteFile(dir / "OUT.INC", earlier);
    } else {
      unlink((dir / "OUT.INC").c_str());
    }
    const Child run = Start(dir.path(), {"BIG", "OUT"}, "console", c.limit);
    EXPECT_EQ(ExitStatus(run), 1);
    EXPECT_EQ(ReadFile(run.console), kBanner + "Converting BIG.TGA to OUT.INC.\n" + kDiskFull);
    EXPECT_EQ(ReadFile(run.console + ".err"), "kubify: OUT.INC: File too large\n");
    test::ExpectAsItWas(dir / "OUT.INC", c.existing, earlier);
  }
}

// A small tmpfs holds the include's folder; a filler file takes most of what is left.
TEST(FailedAppend, FullDeviceLeavesTheIncludeAsItWas) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  ScratchDir dir;
  const std::string earlier = EarlierObjects(dir);
  WriteFile(dir / "BIG.TGA", LargePicture());
  ASSERT_EQ(mkdir((dir / "full").c_str(), 0755), 0);
  if (mount("tmpfs", (dir / "full").c_str(), "tmpfs", 0, "size=2m") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  const struct {
    const char* what;
    bool existing;
  } cases[] = {{"include with earlier objects", true}, {"new include", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    unlink((dir / "full/OUT.INC").c_str());
    if (c.existing) WriteFile(dir / "full/OUT.INC", earlier);
    RunShell(dir.path(),
             "rm -f full/filler; dd if=/dev/zero of=full/filler bs=4096 count=300 "
             "2>/dev/null");
    const Child run = Start(dir.path(), {"BIG", "full/OUT"}, "console");
    EXPECT_EQ(ExitStatus(run), 1);
    EXPECT_EQ(ReadFile(run.console), kBanner + "Converting BIG.TGA to FULL/OUT.INC.\n" + kDiskFull);
    test::ExpectAsItWas(dir / "full/OUT.INC", c.existing, earlier);
  }
  umount((dir / "full").c_str());
}

// A stop signal while the text is being written: the include as it was, then the end that the
// signal brings.
TEST(FailedAppend, StopSignalWhileWritingLeavesTheIncludeAsItWas) {
  ScratchDir dir;
  const std::string earlier = EarlierObjects(dir);
  // Large enough that the run is still writing when the signal comes: over 100 megabytes.
  WriteFile(dir / "BIG.TGA", test::NoiseTarga(3000, 3000, 5));
  // Every signal whose default ends the run, as a user, a terminal, a timer or a limit sends it.
  const struct {
    int signal;
    bool existing;
  } cases[] = {{SIGTERM, true},  {SIGINT, true},  {SIGHUP, true},  {SIGQUIT, true},
               {SIGUSR1, true},  {SIGUSR2, true}, {SIGALRM, true}, {SIGVTALRM, true},
               {SIGPROF, true},  {SIGXCPU, true}, {SIGXFSZ, true}, {SIGPIPE, true},
               {SIGTERM, false}, {SIGQUIT, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(strsignal(c.signal) + std::string(c.existing ? ", earlier text" : ", new"));
    // Sent once a few stores are out: into the include, or into the unnamed file that becomes a
    // new include only when its text is whole. A run that a loaded machine lets finish before
    // the test sees that is started again.
    const long long grown = static_cast<long long>(earlier.size() * c.existing + 4 * (1 << 18));
    bool signalled = false;
    for (int attempt = 0; attempt < 20 && !signalled; ++attempt) {
      unlink((dir / "OUT.INC").c_str());
      if (c.existing) WriteFile(dir / "OUT.INC", earlier);
      const Child run = Start(dir.path(), {"BIG", "OUT"}, "console");
      signalled = test::WaitUntil(run, [&] {
        struct stat status {};
        if (c.existing) {
          return stat((dir / "OUT.INC").c_str(), &status) == 0 && status.st_size >= grown;
        }
        return test::UnnamedFileSize(run, dir.path()).value_or(0) >= grown;
      });
      if (!signalled) {
        Wait(run);
        continue;
      }
      kill(run.pid, c.signal);
      const int ended = Wait(run);
      EXPECT_TRUE(WIFSIGNALED(ended) && WTERMSIG(ended) == c.signal) << ended;
      test::ExpectAsItWas(dir / "OUT.INC", c.existing, earlier);
    }
    EXPECT_TRUE(signalled) << "the run ended before the signal, every time";
  }
}

// Appends `lines` with O_APPEND and no lock, as a shell's ">>" does, each after the include grew by
// another store of the run's text.
void AppendWhileItWrites(const Child& run, const std::string& include, std::int64_t from,
                         const std::vector<std::string>& lines) {
  const int fd = open(include.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::int64_t seen = from;
  for (const std::string& line : lines) {
    ASSERT_TRUE(test::WaitUntil(run, [&] {
      struct stat status {};
      return stat(include.c_str(), &status) == 0 && status.st_size >= seen + (1 << 18);
    })) << "the run ended first";
    ASSERT_EQ(write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    struct stat status {};
    stat(include.c_str(), &status);
    seen = status.st_size;
  }
  close(fd);
}

// Whether `file` is `text` with `lines` put between its bytes, each once and in their order.
bool InterleavedWith(std::string file, const std::string& text,
                     const std::vector<std::string>& lines) {
  std::size_t at = 0;
  for (const std::string& line : lines) {
    at = file.find(line, at);
    if (at == std::string::npos) return false;
    file.erase(at, line.size());
  }
  return file == text;
}

// A program that appends without the lock while a run writes straight in loses none of its
// lines: the run's text is appended as ">>" appends, between whole writes.
TEST(ParallelRuns, AProgramAppendingWithoutTheLockLosesNothing) {
  ScratchDir dir;
  const std::string earlier = EarlierObjects(dir);
  WriteFile(dir / "BIG.TGA", test::NoiseTarga(2500, 2500, 8));
  ASSERT_EQ(RunKubify(dir.path(), "BIG WHOLE").status, 0);
  const std::string text = ReadFile(dir / "WHOLE.INC");
  std::vector<std::string> lines;
  for (int i = 0; i < 60; ++i)
    lines.push_back("// a line of the logger, " + std::to_string(i) + "\n");
  WriteFile(dir / "OUT.INC", earlier);
  const Child run = Start(dir.path(), {"BIG", "OUT"}, "console");
  ASSERT_NO_FATAL_FAILURE(
      AppendWhileItWrites(run, dir / "OUT.INC", static_cast<std::int64_t>(earlier.size()), lines));
  EXPECT_EQ(ExitStatus(run), 0);
  EXPECT_TRUE(InterleavedWith(ReadFile(dir / "OUT.INC"), earlier + text, lines))
      << "a line or the run's text was lost";

  // Stopped after such lines came amid its text, the run cuts nothing: that would cut them too.
  WriteFile(dir / "OUT.INC", earlier);
  const Child stopped = Start(dir.path(), {"BIG", "OUT"}, "console");
  ASSERT_NO_FATAL_FAILURE(AppendWhileItWrites(
      stopped, dir / "OUT.INC", static_cast<std::int64_t>(earlier.size()), {lines[0], lines[1]}));
  kill(stopped.pid, SIGTERM);
  const int ended = Wait(stopped);
  EXPECT_TRUE(WIFSIGNALED(ended) && WTERMSIG(ended) == SIGTERM) << ended;
  const std::string left = ReadFile(dir / "OUT.INC");
  EXPECT_EQ(left.rfind(earlier, 0), 0u);
  EXPECT_NE(left.find(lines[0]), std::string::npos);
  EXPECT_NE(left.find(lines[1]), std::string::npos);
}

// One include holds one syntax: a run into an include whose text begins with the other syntax's
// texture line writes nothing and says why, on the console and on standard error.
TEST(IncludeSyntax, NoTextOfTheOtherSyntaxIsAdded) {
  const std::string classic = "#declare Texture1 = texture { color red 1 }\r\n";
  const std::string three =
      "#ifndef (Texture1) #declare Texture1 = texture { pigment { color red 1 } } #end\r\n";
  const struct {
    const char* what;
    std::string held;
    const char* arguments;
    bool refused;
    const char* onDisk = "OUT.INC";
  } cases[] = {
      {"classic text, \"/3\" asked for", classic + "\r\n#declare A = composite {\r\n", "pic out /3",
       true, "out.inc"},
      {"\"/3\" text, classic asked for", three + "\r\n#declare A = union {\r\n", "pic out", true},
      {"\"/3\" text with a line feed alone", three.substr(0, three.size() - 2) + "\n", "pic out",
       true},
      {"the texture line alone, with an end-of-text byte after it", classic + "\x1a", "pic out -3",
       true},
      {"the same syntax", three + "\r\n", "pic out /3", false},
      {"the texture line not first", "// mine\r\n" + classic, "pic out /3", false},
      {"a longer first line", classic.substr(0, classic.size() - 2) + " // mine\r\n", "pic out /3",
       false},
      {"only the end-of-text byte before", "\x1a" + classic, "pic out /3", false},
      {"an empty file", "", "pic out /3", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    WriteFile(dir / "PIC.TGA", test::NoiseTarga(8, 8, 3));
    WriteFile(dir / c.onDisk, c.held);
    const auto run = RunKubify(dir.path(), std::string(c.arguments) + " 2>reason");
    if (c.refused) {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.output, kBanner + "OUT.INC holds text in the other POV-Ray syntax.\n");
      // The reason names the file as found on disk, and says what to do.
      const bool three = std::string(c.arguments).find('3') != std::string::npos;
      EXPECT_EQ(
          ReadFile(dir / "reason"),
          "kubify: " + std::string(c.onDisk) +
              (three ? ": holds classic text; write a new include, or convert without /3\n"
                     : ": holds POV-Ray 3.x text; write a new include, or convert with /3\n"));
      EXPECT_EQ(ReadFile(dir / c.onDisk), c.held);
    } else {
      EXPECT_EQ(run.status, 0) << run.output;
      EXPECT_GT(ReadFile(dir / c.onDisk).size(), c.held.size());
    }
  }
}

// Where the include's file system makes no unnamed files, O_TMPFILE fails with EOPNOTSUPP (NFS,
// FAT, FUSE), EISDIR or EINVAL (older kernels): the include is made by name and gets its whole
// text. Any other error is a failure of its making, and no file is left.
TEST(IncludeCreation, WithoutUnnamedFilesTheIncludeIsMadeByName) {
  ScratchDir dir;
  WriteFile(dir / "PIC.TGA", test::NoiseTarga(30, 30, 4));
  ASSERT_EQ(RunKubify(dir.path(), "PIC WHOLE").status, 0);
  const std::string text = ReadFile(dir / "WHOLE.INC");
  ASSERT_EQ(unlink((dir / "WHOLE.INC").c_str()), 0);
  const struct {
    int error;
    std::string failure;  // the console's report; empty when the run converts
    const char* reason = "";
  } cases[] = {
      {EOPNOTSUPP, ""},
      {EISDIR, ""},
      {EINVAL, ""},
      {EACCES, ReportLine(FailureKind::kPathFileAccessError, Site::kIncludeCreate),
       "kubify: OUT.INC: Permission denied\n"},
      {EIO, ReportLine(FailureKind::kDeviceIoError, Site::kIncludeCreate),
       "kubify: OUT.INC: Input/output error\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(strerror(c.error));
    const Child run = test::StartKubify(dir.path(), {"PIC", "OUT"}, "console",
                                        {.shim = {test::NoUnnamedFiles(c.error)}});
    if (c.failure.empty()) {
      EXPECT_EQ(ExitStatus(run), 0);
      EXPECT_TRUE(ReadFile(dir / "OUT.INC") == text);
      ASSERT_EQ(unlink((dir / "OUT.INC").c_str()), 0);
    } else {
      EXPECT_EQ(ExitStatus(run), 1);
      EXPECT_EQ(ReadFile(run.console), kBanner + c.failure);
      EXPECT_EQ(ReadFile(run.console + ".err"), c.reason);
    }
    EXPECT_EQ(test::Entries(dir.path()),
              (std::set<std::string>{"PIC.TGA", "console", "console.err"}));
  }
}

// A folder of its own in /dev/shm (tmpfs), another file system than the scratch folders'.
class ShmFolder {
 public:
  ShmFolder() {
    char name[] = "/dev/shm/kubify-test-XXXXXX";
    if (mkdtemp(name) != nullptr) path_ = name;
  }
  ~ShmFolder() {
    if (!path_.empty()) std::filesystem::remove_all(path_);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A text held beyond memory while another run holds the include, spilled into $TMPDIR on another
// file system than the include (its folder makes no unnamed files, so the spill cannot go beside
// it): the kernel will not copy across (EXDEV) into the end-of-text byte's place, so the text is
// copied by reading and writing.
TEST(IncludeCreation, ASpillOnAnotherFileSystemIsCopiedByReadAndWrite) {
  ScratchDir dir;
  const ShmFolder tmp;
  if (tmp.path().empty()) GTEST_SKIP() << "no folder can be made in /dev/shm";
  struct stat include {
  }, spill{};
  ASSERT_EQ(stat(dir.path().c_str(), &include), 0);
  ASSERT_EQ(stat(tmp.path().c_str(), &spill), 0);
  if (include.st_dev == spill.st_dev) GTEST_SKIP() << "/dev/shm is on the scratch file system";
  WriteFile(dir / "PIC.TGA", test::NoiseTarga(1000, 1000, 4));
  ASSERT_EQ(RunKubify(dir.path(), "PIC WHOLE").status, 0);
  const std::string text = ReadFile(dir / "WHOLE.INC");
  ASSERT_GT(text.size(), std::size_t{4} << 20);
  const std::string earlier = "// earlier\r\n";
  WriteFile(dir / "OUT.INC", earlier + "\x1a");
  const int held = open((dir / "OUT.INC").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const Child run = test::StartKubify(
      dir.path(), {"PIC", "OUT"}, "console",
      {.shim = {test::NoUnnamedFiles()}, .environment = {"TMPDIR=" + tmp.path()}});
  EXPECT_TRUE(test::WaitUntil(run, [&] { return test::WaitsForLock(run); }));
  close(held);
  EXPECT_EQ(ExitStatus(run), 0);
  EXPECT_EQ(ReadFile(run.console + ".err"), "");
  EXPECT_TRUE(ReadFile(dir / "OUT.INC") == earlier + text);
  EXPECT_TRUE(test::Entries(tmp.path()).empty());
}

// Temporary files go to $TMPDIR, unnamed; where it makes no unnamed files, into a file made there
// and unlinked at once; each failure names the folder, not the include.
TEST(IncludeCreation, TemporaryFilesInTmpdir) {
  ScratchDir dir;
  WriteFile(dir / "PIC.TGA", test::NoiseTarga(1000, 1000, 4));
  // The text that standard input gives, as the object is named after the include.
  ScratchDir alone;
  ASSERT_EQ(RunKubify(alone.path(), "- OUT <" + dir / "PIC.TGA").status, 0);
  const std::string text = ReadFile(alone / "OUT.INC");
  ScratchDir tmp;
  const std::string heldFull = kBanner + "Converting PIC.TGA to OUT.INC.\n" +
                               ReportLine(FailureKind::kDiskFull, Site::kHeldText);
  const bool root = geteuid() == 0;
  const std::string full = tmp / "full";
  ASSERT_EQ(mkdir(full.c_str(), 0755), 0);
  const bool mounted = root && mount("tmpfs", full.c_str(), "tmpfs", 0, "size=1m") == 0;
  const struct {
    const char* what;
    std::string tmpdir;
    bool unnamed;       // whether O_TMPFILE works
    const char* input;  // "-" reads PIC.TGA from standard input
    int status;
    std::string console;  // with status 1
    std::string reason;
    bool needsMount = false;
  } cases[] = {
      {"standard input, unnamed", tmp.path(), true, "-", 0, "", ""},
      {"standard input, without unnamed files", tmp.path(), false, "-", 0, "", ""},
      {"standard input, a missing TMPDIR", tmp / "missing", true, "-", 1,
       kBanner + ReportLine(FailureKind::kPathNotFound, Site::kScratchCreate),
       "kubify: " + tmp / "missing" + ": temporary file: No such file or directory\n"},
      {"held text, a full TMPDIR, without unnamed files", full, false, "PIC", 1, heldFull,
       "kubify: " + full + ": temporary file: No space left on device\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsMount && !mounted) continue;
    unlink((dir / "OUT.INC").c_str());
    test::ChildSettings settings;
    settings.environment = {"TMPDIR=" + c.tmpdir};
    if (!c.unnamed) settings.shim = {test::NoUnnamedFiles()};
    if (std::string(c.input) == "-") settings.input = dir / "PIC.TGA";
    const Child run = test::StartKubify(dir.path(), {c.input, "OUT"}, "console", settings);
    EXPECT_EQ(ExitStatus(run), c.status);
    if (c.status == 0) {
      EXPECT_TRUE(ReadFile(dir / "OUT.INC") == text);
    } else {
      EXPECT_EQ(ReadFile(run.console), c.console);
      EXPECT_EQ(ReadFile(run.console + ".err"), c.reason);
      EXPECT_FALSE(test::FileExists(dir / "OUT.INC"));
    }
    if (c.tmpdir != tmp / "missing") {
      std::set<std::string> left = test::Entries(c.tmpdir);
      left.erase("full");
      EXPECT_TRUE(left.empty()) << "a temporary file was left";
    }
  }
  if (!mounted) GTEST_SKIP() << "the full TMPDIR needs root to mount a small tmpfs";
  umount(full.c_str());
}

// A run into an include that declares its object's name already says so, and appends as ever:
// another picture of the same name, a run again, a declaration across the reader's 64 KiB
// chunks. A name that only begins the same, one in other letters or one not at a line's start
// is another name.
TEST(IncludeNames, ANameDeclaredAlreadyIsSaid) {
  const std::string texture = "#declare Texture1 = texture { color red 1 }\r\n";
  const std::string said =
      "kubify: OUT.INC: LOGO_1 is declared there already; a scene sees the last one\n";
  // Lines before a declaration of LOGO_1 whose line end, the byte before "#declare", lies at
  // `at`.
  const auto declaredAt = [&](std::size_t at, const std::string& name) {
    std::string text = texture;
    while (text.size() < at)
      text += std::string(std::min<std::size_t>(70, at - text.size()), '/') + "\r\n";
    text.resize(at);
    text.back() = '\n';
    return text + "#declare " + name + " = composite {\r\n}\r\n";
  };
  const struct {
    const char* what;
    std::string held;
    bool warned;
  } cases[] = {
      {"declared", texture + "#declare LOGO_1 = composite {\r\n}\r\n", true},
      {"declared first of all", "#declare LOGO_1 = 1;\r\n" + texture, true},
      {"line end just before a chunk's end", declaredAt(65535, "LOGO_1"), true},
      {"declaration across two chunks", declaredAt(65530, "LOGO_1"), true},
      {"line end in the next chunk", declaredAt(65537, "LOGO_1"), true},
      {"another name", texture + "#declare LOGO_10 = composite {\r\n}\r\n", false},
      {"other letters", texture + "#declare logo_1 = composite {\r\n}\r\n", false},
      {"not at a line's start", texture + " #declare LOGO_1 = composite {\r\n", false},
      {"in a comment", texture + "// #declare LOGO_1 = composite {\r\n", false},
      {"across chunks, another name", declaredAt(65530, "LOGO_2"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    WriteFile(dir / "logo-1.tga", test::kDot);
    WriteFile(dir / "OUT.INC", c.held);
    const auto run = test::RunKubifyFully(dir.path(), "logo-1.tga out");
    EXPECT_EQ(run.status, 0);
    const std::string warning =
        "kubify: logo-1.tga: every pixel is solid: the object is one slab; a colour picture "
        "wants /T\n";
    EXPECT_EQ(run.errors, warning + (c.warned ? said : ""));
    EXPECT_EQ(ReadFile(dir / "OUT.INC"), c.held + test::DotInclude("LOGO_1"));
  }

  // Pictures whose names make one identifier, and a run again.
  ScratchDir dir;
  for (const char* picture : {"logo-1.tga", "logo_1.tga"}) {
    WriteFile(dir / picture, TargaBytes(2, 1, {0, 255}));
  }
  std::string expected;
  for (const char* picture : {"logo-1.tga", "logo_1.tga", "logo_1.tga"}) {
    SCOPED_TRACE(picture);
    const auto run = test::RunKubifyFully(dir.path(), std::string(picture) + " out /3");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, expected.empty() ? "" : said);
    std::filesystem::remove(dir / "ONE.INC");
    ASSERT_EQ(RunKubify(dir.path(), std::string(picture) + " one /3").status, 0);
    expected += ReadFile(dir / "ONE.INC");
    EXPECT_EQ(ReadFile(dir / "OUT.INC"), expected);
  }
}

}  // namespace
}  // namespace kubify
