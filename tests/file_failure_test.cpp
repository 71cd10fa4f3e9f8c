// Fatal file failures, provoked for real: missing folders, bad names, /dev/full, file-size and
// descriptor limits, sockets, busy executables and an unprivileged user. Every case runs the built
// program in a scratch folder and checks the console, the exit status and what the files hold.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/child_run.h"
#include "support/known_texts.h"
#include "support/png_bytes.h"
#include "support/report_lines.h"
#include "support/test_support.h"
#include "system/files.h"

namespace kubify {
namespace {

using test::Entries;
using test::FileExists;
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

std::string OpenFailure(FailureKind kind, Site where) { return kBanner + ReportLine(kind, where); }

std::string LogoBytes() { return ReadFile(std::string(test::SourceDir()) + "/examples/LOGO.TGA"); }

// Bytes and modification time of a file, to show that a run did not write it.
struct Snapshot {
  std::string bytes;
  struct timespec modified;
};

// Sets the modification time well into the past first, so that any write would show.
Snapshot Freeze(const std::string& path) {
  const struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
  EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), past, AT_SYMLINK_NOFOLLOW), 0) << path;
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return {ReadFile(path), status.st_mtim};
}

void ExpectUnchanged(const std::string& path, const Snapshot& before) {
  struct stat status {};
  ASSERT_EQ(lstat(path.c_str(), &status), 0) << path;
  EXPECT_EQ(ReadFile(path), before.bytes) << path;
  EXPECT_EQ(status.st_mtim.tv_sec, before.modified.tv_sec) << path;
  EXPECT_EQ(status.st_mtim.tv_nsec, before.modified.tv_nsec) << path;
}

TEST(FatalReport, TypeMismatchShowsBannerTwoEmptyLinesAndTheReport) {
  ScratchDir dir;
  const RunResult run = RunKubify(dir.path(), "PIC OUT /B%");
  EXPECT_EQ(run.output,
            "KUBIFY version 2\n\n\nType mismatch in module KUBIFY2 at address 1A2F:0040\n");
  EXPECT_EQ(run.output, OpenFailure(FailureKind::kTypeMismatch, Site::kBoundingLevel));
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(Entries(dir.path()).empty());
}

TEST(FatalReport, EachBadCharacterInEitherNameIsRefusedBeforeAnyOpen) {
  const std::vector<std::string> words = {"A\tB",
                                          "A\x01"
                                          "B",
                                          "A+B",
                                          "A*B",
                                          "A?B",
                                          "A,B",
                                          "A;B",
                                          "A<B",
                                          "A=B",
                                          "A>B",
                                          "A[B",
                                          "A]B",
                                          "A|B",
                                          "A\"B",
                                          "AB:C",
                                          ":AB",
                                          "1:AB"};
  for (const std::string& word : words) {
    SCOPED_TRACE(ShellQuote(word));
    {
      ScratchDir dir;
      const RunResult run = RunKubify(dir.path(), ShellQuote(word) + " OUT");
      EXPECT_EQ(run.output, OpenFailure(FailureKind::kBadFileName, Site::kInputName));
      EXPECT_EQ(run.status, 1);
      EXPECT_TRUE(Entries(dir.path()).empty());
    }
    {
      ScratchDir dir;
      WriteFile(dir / "LOGO.TGA", LogoBytes());
      const RunResult run = RunKubify(dir.path(), "LOGO " + ShellQuote(word));
      EXPECT_EQ(run.output, OpenFailure(FailureKind::kBadFileName, Site::kIncludeName));
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(Entries(dir.path()), std::set<std::string>{"LOGO.TGA"});
    }
  }
}

struct OpenCase {
  const char* what;
  std::function<void(const ScratchDir&)> setUp;
  const char* arguments;
  FailureKind kind;
  Site where;
  std::set<std::string> entriesAfter;  // top-level names in the scratch folder afterwards
};

TEST(FatalReport, OpeningFailuresReportTheirKindAndTouchNothingElse) {
  const auto logo = [](const ScratchDir& dir) { WriteFile(dir / "LOGO.TGA", LogoBytes()); };
  const std::vector<OpenCase> cases = {
      {"drive letter without a slash, input",
       nullptr,
       "C:X OUT",
       FailureKind::kDeviceUnavailable,
       Site::kInputName,
       {}},
      {"drive letter without a slash, output",
       logo,
       "LOGO c:x",
       FailureKind::kDeviceUnavailable,
       Site::kIncludeName,
       {"LOGO.TGA"}},
      {"drive letter with a slash names a missing folder",
       nullptr,
       "C:/X OUT",
       FailureKind::kPathNotFound,
       Site::kInputCreate,
       {}},
      {"input in a missing folder",
       nullptr,
       "NOPE/PIC OUT",
       FailureKind::kPathNotFound,
       Site::kInputCreate,
       {}},
      {"input below a plain file",
       [](const ScratchDir& dir) { WriteFile(dir / "FILE", "x"); },
       "FILE/PIC OUT",
       FailureKind::kPathNotFound,
       Site::kInputOpen,
       {"FILE"}},
      {"output in a missing folder, missing input not created",
       nullptr,
       "PIC NOPE/OUT",
       FailureKind::kPathNotFound,
       Site::kIncludeCreate,
       {}},
      {"output in a missing folder",
       logo,
       "LOGO NOPE/OUT",
       FailureKind::kPathNotFound,
       Site::kIncludeCreate,
       {"LOGO.TGA"}},
      {"input name a folder",
       [](const ScratchDir& dir) { std::filesystem::create_directory(dir / "PIC.TGA"); },
       "PIC OUT",
       FailureKind::kPathFileAccessError,
       Site::kInputOpen,
       {"PIC.TGA"}},
      {"include name a folder",
       [&](const ScratchDir& dir) {
         logo(dir);
         std::filesystem::create_directory(dir / "OUT.INC");
       },
       "LOGO OUT",
       FailureKind::kPathFileAccessError,
       Site::kIncludeOpen,
       {"LOGO.TGA", "OUT.INC"}},
      {"include a link to itself",
       [&](const ScratchDir& dir) {
         logo(dir);
         std::filesystem::create_symlink("OUT.INC", dir / "OUT.INC");
       },
       "LOGO OUT",
       FailureKind::kPathFileAccessError,
       Site::kIncludeOpen,
       {"LOGO.TGA", "OUT.INC"}},
      {"input a socket",
       [](const ScratchDir& dir) { MakeSocket(dir / "PIC.TGA"); },
       "PIC OUT",
       FailureKind::kDeviceUnavailable,
       Site::kInputOpen,
       {"PIC.TGA"}},
      {"include a socket",
       [&](const ScratchDir& dir) {
         logo(dir);
         MakeSocket(dir / "OUT.INC");
       },
       "LOGO OUT",
       FailureKind::kDeviceUnavailable,
       Site::kIncludeOpen,
       {"LOGO.TGA", "OUT.INC"}},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    if (c.setUp) c.setUp(dir);
    const RunResult run = RunKubify(dir.path(), c.arguments);
    EXPECT_EQ(run.output, OpenFailure(c.kind, c.where));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Entries(dir.path()), c.entriesAfter);
    if (FileExists(dir / "LOGO.TGA")) {
      EXPECT_EQ(ReadFile(dir / "LOGO.TGA"), LogoBytes());
    }
    // A missing input image is created empty before the include file is opened.
    if (std::filesystem::is_regular_file(dir / "PIC.TGA")) {
      EXPECT_EQ(ReadFile(dir / "PIC.TGA"), "");
    }
  }
}

TEST(FatalReport, DanglingIncludeLinkGetsItsTargetCreated) {
  ScratchDir dir;
  // Three runs in two rows of six pixels.
  WriteFile(dir / "PIC.TGA", test::TargaBytes(6, 2, test::kWorkedPixels));
  std::filesystem::create_symlink("TARGET", dir / "OUT.INC");
  EXPECT_EQ(RunKubify(dir.path(), "PIC OUT /1").status, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "OUT.INC"));
  EXPECT_EQ(ReadFile(dir / "TARGET"), test::kWorkedInclude);
}

TEST(FatalReport, IncludeOnDevFullIsDiskFullAndInputIsNotWritten) {
  ScratchDir dir;
  WriteFile(dir / "LOGO.TGA", LogoBytes());
  const Snapshot input = Freeze(dir / "LOGO.TGA");
  std::filesystem::create_symlink("/dev/full", dir / "FULL.INC");
  const RunResult run = RunKubify(dir.path(), "LOGO FULL");
  EXPECT_EQ(run.output, kBanner + "Converting LOGO.TGA to FULL.INC.\n" +
                            ReportLine(FailureKind::kDiskFull, Site::kIncludeWrite));
  EXPECT_EQ(run.status, 1);
  ExpectUnchanged(dir / "LOGO.TGA", input);
}

// Alternating solid and background pixels: 50000 boxes, over two megabytes of text, so that a
// limit can fall inside a later store of the include file.
std::string CheckerImage() {
  const int width = 1000, height = 100;
  std::vector<std::uint8_t> pixels(width * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) pixels[y * width + x] = (x + y) % 2 == 0 ? 0 : 255;
  }
  return test::TargaBytes(width, height, pixels);
}

struct LimitCase {
  const char* what;
  bool bigImage;
  std::string existing;  // include-file bytes before the run
  std::size_t start;     // where this run's text begins in it
  int blocks;            // `ulimit -f`, 512-byte blocks
};

// The include is put back as the run found it, or removed when the run created it.
// The access flags ("flags:" of /proc/PID/fdinfo, octal) of the child's descriptor that leads
// to `path`, or -1 when it holds none.
int AccessOfOpenFile(const test::Child& child, const std::string& path) {
  const std::string proc = "/proc/" + std::to_string(child.pid);
  const std::string wanted = std::filesystem::canonical(path);
  DIR* fds = opendir((proc + "/fd").c_str());
  if (fds == nullptr) return -1;
  int access = -1;
  while (const dirent* entry = readdir(fds)) {
    std::error_code error;
    if (std::filesystem::read_symlink(proc + "/fd/" + entry->d_name, error) != wanted) continue;
    std::ifstream info(proc + "/fdinfo/" + entry->d_name);
    for (std::string line; std::getline(info, line);) {
      if (line.rfind("flags:", 0) == 0) access = std::stoi(line.substr(6), nullptr, 8) & O_ACCMODE;
    }
  }
  closedir(fds);
  return access;
}

// The image is only read, so it is opened for reading only: watchers see no write access and
// another program's read lease does not hold the run up. The run is held where it has the image
// open, waiting for the reader of its include, a FIFO.
TEST(InputFile, OpenedForReadingOnly) {
  ScratchDir dir;
  const struct {
    const char* file;
    std::string bytes;
  } cases[] = {
      {"PIC.TGA", test::TargaBytes(6, 2, test::kWorkedPixels)},
      {"pic.png", test::PngBytes(8, 1, 1, 0, {std::string(1, '\x0f')})},
      {"pic.pgm", std::string("P5 2 1 255\n") + '\0' + '\xff'},
  };
  ASSERT_EQ(mkfifo((dir / "OUT.INC").c_str(), 0644), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    WriteFile(dir / c.file, c.bytes);
    const test::Child run = test::StartKubify(dir.path(), {c.file, "OUT"}, "console");
    int access = -1;
    EXPECT_TRUE(test::WaitUntil(run, [&] {
      access = AccessOfOpenFile(run, dir / c.file);
      return access >= 0;
    }));
    EXPECT_EQ(access, O_RDONLY);
    // The reader lets the run go on and end.
    const int reader = open((dir / "OUT.INC").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    char drain[4096];
    while (read(reader, drain, sizeof drain) > 0) {
    }
    close(reader);
    EXPECT_EQ(test::ExitStatusOf(run), 0);
  }
}

TEST(FatalReport, FileSizeLimitLeavesTheIncludeAsItWas) {
  const std::string withEndOfText = std::string(1000, 'X') + "\x1a" + std::string(20, 'J');
  const std::vector<LimitCase> cases = {
      {"small text, new file", false, "", 0, 4},
      {"limit inside the second store", true, "", 0, 3000},
      {"existing text with an end-of-text byte", false, withEndOfText, 1000, 4},
      {"existing text already past the limit", false, withEndOfText, 1000, 1},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    WriteFile(dir / "PIC.TGA", c.bigImage ? CheckerImage() : LogoBytes());
    ASSERT_EQ(RunKubify(dir.path(), "PIC WHOLE").status, 0);
    const std::string text = ReadFile(dir / "WHOLE.INC");
    const std::size_t limit = static_cast<std::size_t>(c.blocks) * 512;
    ASSERT_LT(limit, c.start + text.size());
    const Snapshot input = Freeze(dir / "PIC.TGA");
    if (!c.existing.empty()) WriteFile(dir / "OUT.INC", c.existing);

    ScratchDir errors;
    const RunResult run = RunShell(dir.path(), "ulimit -f " + std::to_string(c.blocks) +
                                                   " && exec " + ShellQuote(test::KubifyBinary()) +
                                                   " PIC OUT 2>" + ShellQuote(errors / "reason"));
    EXPECT_EQ(run.output, kBanner + "Converting PIC.TGA to OUT.INC.\n" +
                              ReportLine(FailureKind::kDiskFull, Site::kIncludeWrite));
    EXPECT_EQ(run.status, 1);
    // The system's own reason: a short write is written on, and the next write says why.
    EXPECT_EQ(ReadFile(errors / "reason"), "kubify: OUT.INC: File too large\n");
    test::ExpectAsItWas(dir / "OUT.INC", !c.existing.empty(), c.existing);
    ExpectUnchanged(dir / "PIC.TGA", input);
  }
}

// Runs with only a few descriptors: fds 0 to 2 and the input image take four.
RunResult RunWithFourDescriptors(const ScratchDir& dir, const std::string& arguments) {
  return RunShell(dir.path(), "exec 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-; ulimit -n 4 && exec " +
                                  ShellQuote(test::KubifyBinary()) + " " + arguments);
}

TEST(FatalReport, NoDescriptorLeftForTheIncludeFile) {
  ScratchDir dir;
  WriteFile(dir / "LOGO.TGA", LogoBytes());
  const RunResult missing = RunWithFourDescriptors(dir, "LOGO NEW");
  EXPECT_EQ(missing.output, OpenFailure(FailureKind::kTooManyFiles, Site::kIncludeCreate));
  EXPECT_EQ(missing.status, 1);
  EXPECT_FALSE(FileExists(dir / "NEW.INC"));

  WriteFile(dir / "OLD.INC", "old text\r\n");
  const Snapshot old = Freeze(dir / "OLD.INC");
  const RunResult existing = RunWithFourDescriptors(dir, "LOGO OLD");
  EXPECT_EQ(existing.output, OpenFailure(FailureKind::kPathFileAccessError, Site::kIncludeOpen));
  EXPECT_EQ(existing.status, 1);
  ExpectUnchanged(dir / "OLD.INC", old);
}

TEST(FatalReport, RunningProgramIsPermissionDeniedAsIncludeAndReadOnlyAsInput) {
  // Writing to a running executable is refused with ETXTBSY on most kernels; check that first,
  // on this very test program, without writing anything.
  const int probe = open("/proc/self/exe", O_WRONLY);
  if (probe >= 0) close(probe);
  if (probe >= 0 || errno != ETXTBSY) {
    GTEST_SKIP() << "running programs are not refused for writing here";
  }
  ScratchDir dir;
  WriteFile(dir / "LOGO.TGA", LogoBytes());
  std::filesystem::copy_file(test::KubifyBinary(), dir / "KUBIFY");
  std::filesystem::permissions(dir / "KUBIFY", std::filesystem::perms::owner_all);
  std::filesystem::create_symlink("KUBIFY", dir / "BUSY.INC");
  std::filesystem::create_symlink("KUBIFY", dir / "BUSY.TGA");
  const Snapshot program = Freeze(dir / "KUBIFY");
  const RunResult include = RunShell(dir.path(), "./KUBIFY LOGO BUSY");
  EXPECT_EQ(include.output, OpenFailure(FailureKind::kPermissionDenied, Site::kIncludeOpen));
  EXPECT_EQ(include.status, 1);
  // The image falls back to reading alone, and is then read: an ELF header is no Targa type 3.
  const RunResult input = RunShell(dir.path(), "./KUBIFY BUSY OUT");
  EXPECT_EQ(input.output, kBanner + test::kNotBlackAndWhite);
  EXPECT_EQ(input.status, 1);
  // The include file that the run created for the refused image is gone again.
  EXPECT_FALSE(FileExists(dir / "OUT.INC"));
  ExpectUnchanged(dir / "KUBIFY", program);
}

// Permission refusals need a user the file system can refuse; tests run as root in CI.
class UnprivilegedRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
    if (RunShell("/", "command -v setpriv >/dev/null").status != 0) {
      GTEST_SKIP() << "setpriv is not installed";
    }
    // A copy of the program, so that the build folder need not be open to that user.
    std::filesystem::copy_file(test::KubifyBinary(), dir_ / "KUBIFY");
    if (RunAsNobody("-w . -a -x KUBIFY", "test").status != 0) {
      GTEST_SKIP() << "the scratch folder is not usable by nobody";
    }
    WriteFile(dir_ / "LOGO.TGA", LogoBytes());
  }
  RunResult RunAsNobody(const std::string& arguments, const std::string& program = "./KUBIFY") {
    return test::RunAsNobody(dir_.path(), program + " " + arguments);
  }
  static void SetMode(const std::string& path, std::filesystem::perms mode) {
    std::filesystem::permissions(path, mode);
  }
  ScratchDir dir_;
};

using std::filesystem::perms;
constexpr perms kReadOnly = perms::owner_read | perms::group_read | perms::others_read;
constexpr perms kWriteOnly = perms::owner_write | perms::group_write | perms::others_write;
constexpr perms kNoWrite = kReadOnly | perms::owner_exec | perms::group_exec | perms::others_exec;

TEST_F(UnprivilegedRun, IncludeFileThatCannotBeReadAndWrittenIsRefusedUntouched) {
  for (perms mode : {kReadOnly, kWriteOnly}) {
    SCOPED_TRACE(static_cast<int>(mode));
    WriteFile(dir_ / "OLD.INC", "earlier text\r\n");
    SetMode(dir_ / "OLD.INC", mode);
    const Snapshot old = Freeze(dir_ / "OLD.INC");
    const RunResult run = RunAsNobody("LOGO OLD");
    EXPECT_EQ(run.output, OpenFailure(FailureKind::kPathFileAccessError, Site::kIncludeOpen));
    EXPECT_EQ(run.status, 1);
    ExpectUnchanged(dir_ / "OLD.INC", old);
    std::filesystem::remove(dir_ / "OLD.INC");
  }
}

TEST_F(UnprivilegedRun, ReadOnlyInputImageIsConvertedAndNotWritten) {
  ASSERT_EQ(RunKubify(dir_.path(), "LOGO WHOLE").status, 0);
  SetMode(dir_ / "LOGO.TGA", kReadOnly);
  const Snapshot input = Freeze(dir_ / "LOGO.TGA");
  const RunResult run = RunAsNobody("LOGO OUT");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output.find("Converting LOGO.TGA to OUT.INC."), kBanner.size());
  EXPECT_EQ(ReadFile(dir_ / "OUT.INC"), ReadFile(dir_ / "WHOLE.INC"));
  ExpectUnchanged(dir_ / "LOGO.TGA", input);
}

// The image is opened for reading only, so a write-only one is refused at its opening.
TEST_F(UnprivilegedRun, WriteOnlyInputImageIsRefusedWhenOpened) {
  SetMode(dir_ / "LOGO.TGA", kWriteOnly);
  const Snapshot input = Freeze(dir_ / "LOGO.TGA");
  const RunResult run = RunAsNobody("LOGO OUT");
  EXPECT_EQ(run.output, OpenFailure(FailureKind::kPathFileAccessError, Site::kInputOpen));
  EXPECT_EQ(run.status, 1);
  ExpectUnchanged(dir_ / "LOGO.TGA", input);
  // The open fails before the include file is opened, so none is created.
  EXPECT_FALSE(FileExists(dir_ / "OUT.INC"));
}

TEST_F(UnprivilegedRun, FolderWhereNoFileCanBeCreated) {
  std::filesystem::create_directory(dir_ / "RO");
  SetMode(dir_ / "RO", kNoWrite);
  const RunResult include = RunAsNobody("LOGO RO/OUT");
  EXPECT_EQ(include.output, OpenFailure(FailureKind::kPathFileAccessError, Site::kIncludeCreate));
  EXPECT_EQ(include.status, 1);
  // A missing image is never created, so the folder does not matter for it.
  const RunResult input = RunAsNobody("RO/PIC OUT");
  EXPECT_EQ(input.output, kBanner + test::kMissingImage);
  EXPECT_EQ(input.status, 1);
  EXPECT_TRUE(Entries(dir_ / "RO").empty());
}

TEST_F(UnprivilegedRun, WithoutThreadsEveryBlockIsStoredInTurn) {
  // The program needs no thread of its own: a user with a limit of no further processes or
  // threads converts the same, block after block. (The leak checker of a sanitized build would
  // need a thread, so it is left out.)
  WriteFile(dir_ / "PIC.TGA", CheckerImage());
  ASSERT_EQ(RunKubify(dir_.path(), "PIC WHOLE").status, 0);
  const std::string whole = ReadFile(dir_ / "WHOLE.INC");
  ASSERT_GT(whole.size(), 4 * IncludeFile::kStoreSize);
  const RunResult run = RunShell(dir_.path(),
                                 "ASAN_OPTIONS=detect_leaks=0 prlimit --nproc=0 setpriv "
                                 "--reuid=2000000000 --regid=2000000000 --clear-groups ./KUBIFY "
                                 "PIC OUT");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(ReadFile(dir_ / "OUT.INC") == whole);
}

}  // namespace
}  // namespace kubify
