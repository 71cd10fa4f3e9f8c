// "-" as INPUT and OUTPUT, and devices and FIFOs as names: the built program in pipes, on real
// files, against the texts it writes for the same pictures by name.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "support/known_texts.h"
#include "support/test_support.h"

namespace kubify {
namespace {

using test::Entries;
using test::kBanner;
using test::ReadFile;
using test::RunShell;
using test::ScratchDir;
using test::ShellQuote;
using test::WriteFile;

std::string Kubify() { return ShellQuote(test::KubifyBinary()); }

// A PNG picture through a pipe in and out gives the text it gives by name.
TEST(StandardStreams, PngThroughPipesAsByName) {
  KUBIFY_NEEDS_TOOL("/usr/bin/convert");
  ScratchDir dir;
  const std::string logo = std::string(test::SourceDir()) + "/examples/LOGO.TGA";
  ASSERT_EQ(RunShell(dir.path(), "/usr/bin/convert " + ShellQuote(logo) + " logo.png").status, 0);
  ASSERT_EQ(RunShell(dir.path(), "cp logo.png image.png && " + Kubify() +
                                     " logo.png logo.inc /3/s"
                                     " && " +
                                     Kubify() + " image.png image.inc /3/s")
                .status,
            0);
  const std::string byName = ReadFile(dir / "logo.inc");
  ASSERT_NE(byName.find("#declare LOGO = union {"), std::string::npos);

  // Both pipes: the include alone on standard output, the console on standard error, and the
  // object named IMAGE.
  const auto both =
      RunShell(dir.path(), "cat logo.png | " + Kubify() + " - - /3/s 2>console; echo $? >status");
  EXPECT_EQ(both.output, ReadFile(dir / "image.inc"));
  EXPECT_EQ(ReadFile(dir / "console"),
            kBanner + "Converting - to -.\n\nNumber of primitives in output object:  172 \n\n");
  EXPECT_EQ(ReadFile(dir / "status"), "0\n");
  // Standard input into a named include: the object named after it.
  ASSERT_EQ(RunShell(dir.path(), "mkdir scene && cat logo.png | " + Kubify() +
                                     " - scene/logo.inc -3s >/dev/null")
                .status,
            0);
  EXPECT_EQ(ReadFile(dir / "scene/logo.inc"), byName);
}

// A Targa picture, read from its end, through a pipe and a FIFO.
TEST(StandardStreams, TargaFromAPipeAndAFifo) {
  ScratchDir dir;
  WriteFile(dir / "pic.tga", test::TargaBytes(6, 2, test::kWorkedPixels));
  const std::string primitives = "\nNumber of primitives in output object:  3 \n\n";
  const auto piped = test::RunKubifyFully(dir.path(), "- pic /1 <pic.tga");
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.output, kBanner + "Converting - to PIC.INC.\n" + primitives);
  EXPECT_EQ(piped.errors, "");
  EXPECT_EQ(ReadFile(dir / "PIC.INC"), test::kWorkedInclude);
  const auto fifo =
      RunShell(dir.path(),
               "mkdir in && mkfifo in/pic && { timeout 10 sh -c 'cat pic.tga >in/pic' "
               ">/dev/null 2>&1 & } && " +
                   Kubify() + " in/pic fifo.inc -1");
  EXPECT_EQ(fifo.status, 0);
  EXPECT_EQ(fifo.output, kBanner + "Converting IN/PIC to FIFO.INC.\n" + primitives);
  EXPECT_EQ(ReadFile(dir / "fifo.inc"), test::kWorkedInclude);
  // /dev/stdin to a file is taken as typed too, and read as "-" is.
  ASSERT_EQ(RunShell(dir.path(), Kubify() + " - stdin /1 <pic.tga && " + Kubify() +
                                     " /dev/stdin dev.inc /1 <pic.tga")
                .status,
            0);
  EXPECT_EQ(ReadFile(dir / "dev.inc"), ReadFile(dir / "STDIN.INC"));
}

// An include on standard output is a fresh text: written where the output stands, nothing looked
// for before it and nothing put back; failures are reported as for a file.
TEST(StandardStreams, IncludeOnStandardOutput) {
  ScratchDir dir;
  WriteFile(dir / "PIC.TGA", test::TargaBytes(6, 2, test::kWorkedPixels));
  WriteFile(dir / "all.inc", "earlier\x1a");
  ASSERT_EQ(RunShell(dir.path(), Kubify() + " pic - /1 >>all.inc 2>/dev/null").status, 0);
  EXPECT_EQ(ReadFile(dir / "all.inc"), "earlier\x1a" + test::kWorkedInclude);

  const auto full = RunShell(dir.path(), Kubify() + " pic - /1 2>&1 >/dev/full");
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.output, kBanner +
                             "Converting PIC.TGA to -.\n\n"
                             "Disk full in module KUBIFY2 at address 2E10:0031\n"
                             "kubify: -: No space left on device\n");
}

// OUTPUT named otherwise but leading to standard output is standard output: the include text
// alone goes there, into a file (new or with earlier text) or a pipe, and the console to standard
// error, as with "-".
TEST(StandardStreams, OutputThatIsStandardOutputKeepsTheConsoleOut) {
  ScratchDir dir;
  WriteFile(dir / "PIC.TGA", test::TargaBytes(6, 2, test::kWorkedPixels));
  const std::string earlier = "// earlier\r\n";
  const struct {
    const char* output;
    const char* redirection;
    std::string before;  // the file's text before the run; none for a pipe
    bool pipe = false;
  } cases[] = {
      {"/dev/stdout", ">out", ""},
      {"/dev/stdout", ">>out", earlier},
      {"/dev/stdout", "| cat >out", "", true},
      {"/dev/fd/1", ">out", ""},
      {"/dev/fd/1", ">>out", earlier},
      {"/proc/self/fd/1", "| cat >out", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.output) + " " + c.redirection);
    WriteFile(dir / "out", c.before);
    const auto run = RunShell(dir.path(), Kubify() + " pic " + c.output + " /1 2>console " +
                                              c.redirection + "; echo $? >status");
    EXPECT_EQ(ReadFile(dir / "status"), "0\n");
    EXPECT_EQ(ReadFile(dir / "out"), c.before + test::kWorkedInclude);
    std::string shown = c.output;
    for (char& ch : shown) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(ReadFile(dir / "console"), kBanner + "Converting PIC.TGA to " + shown +
                                             ".\n\nNumber of primitives in output object:  3 "
                                             "\n\n");
  }
}

// A closed standard output is no place for the include: the null device that stands in for it
// would swallow the text.
TEST(StandardStreams, ClosedStandardOutputIsAFailure) {
  ScratchDir dir;
  WriteFile(dir / "PIC.TGA", test::TargaBytes(6, 2, test::kWorkedPixels));
  RunShell(dir.path(), Kubify() + " pic - /1 >&- 2>console; echo $? >status");
  EXPECT_EQ(ReadFile(dir / "status"), "1\n");
  EXPECT_EQ(ReadFile(dir / "console"), kBanner +
                                           "\nPath/File access error in module KUBIFY2 at "
                                           "address 2E10:0022\n"
                                           "kubify: -: standard output is closed\n");
  EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{"PIC.TGA", "console", "status"}));
}

// An empty standard input is a missing image; nothing is left behind.
TEST(StandardStreams, EmptyStandardInput) {
  ScratchDir dir;
  const auto run = test::RunKubifyFully(dir.path(), "- out </dev/null");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, kBanner + test::kMissingImage);
  EXPECT_EQ(run.errors, "kubify: -: the file is empty\n");
  EXPECT_EQ(Entries(dir.path()), std::set<std::string>());
}

}  // namespace
}  // namespace kubify
