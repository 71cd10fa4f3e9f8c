// Whole runs of the built program under valgrind's memcheck: any invalid read or write, use of
// an uninitialised value, or leak fails the run with valgrind's own exit status.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/test_support.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KUBIFY_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KUBIFY_SANITIZED 1
#endif
#endif

namespace kubify::test {
namespace {

constexpr int kMemcheckFailed = 99;

struct MemcheckCase {
  const char* name;
  std::string prepare;  // shell command that makes the input in the scratch folder
  const char* arguments;
  int status;              // the program's own exit status
  const char* consoleHas;  // a console line that shows the run took its path
};

void PrintTo(const MemcheckCase& c, std::ostream* out) { *out << c.name; }

class MemcheckTest : public testing::TestWithParam<MemcheckCase> {};

TEST_P(MemcheckTest, RunIsClean) {
  KUBIFY_NEEDS_TOOL("valgrind");
#ifdef KUBIFY_SANITIZED
  GTEST_SKIP() << "valgrind cannot run a binary built with a sanitizer";
#endif
  const MemcheckCase& c = GetParam();
  // Some inputs are made by Pillow or ImageMagick.
  if (c.prepare.find("from PIL") != std::string::npos) KUBIFY_NEEDS_TOOL("Pillow");
  if (c.prepare.starts_with("convert ")) KUBIFY_NEEDS_TOOL("/usr/bin/convert");
  ScratchDir dir;
  ASSERT_EQ(RunShell(dir.path(), c.prepare).status, 0);
  const RunResult run =
      RunShell(dir.path(), "valgrind -q --error-exitcode=" + std::to_string(kMemcheckFailed) +
                               " --leak-check=full --log-file=memcheck.log " +
                               ShellQuote(KubifyBinary()) + " " + c.arguments);
  const std::string log = ReadFile(dir / "memcheck.log");
  EXPECT_EQ(run.status, c.status) << log;
  EXPECT_EQ(log, "");
  EXPECT_NE(run.output.find(c.consoleHas), std::string::npos) << run.output;
}

const std::string kCopyLogo =
    "cp " + ShellQuote(std::string(SourceDir()) + "/examples/LOGO.TGA") + " LOGO.TGA";

INSTANTIATE_TEST_SUITE_P(
    Runs, MemcheckTest,
    testing::Values(
        MemcheckCase{"Plain", kCopyLogo, "logo logo", 0, "Number of primitives in output object:"},
        MemcheckCase{"Smoothing", kCopyLogo, "logo logo /s /b1", 0,
                     "Number of primitives in output object:"},
        // Run-length encoded and stored top row first (Pillow), the stream cut short: decoded in
        // blocks, backwards, the missing pixels filled in.
        MemcheckCase{"RunLengthTopRowFirst",
                     "/usr/bin/python3 -c \"from PIL import Image, ImageDraw\n"
                     "im = Image.new('L', (40, 30), 255)\n"
                     "ImageDraw.Draw(im).ellipse((2, 2, 37, 27), fill=0)\n"
                     "im.save('PIC.TGA', compression='tga_rle', orientation=1)\" && "
                     "truncate -s -60 PIC.TGA",
                     "pic out /s/3", 0, "Number of primitives in output object:"},
        // A plain file stored top row first and right to left, cut short inside its pixels.
        MemcheckCase{"ShortMirroredTopRowFirst",
                     "/usr/bin/python3 -c \"header = bytes([0, 0, 3] + [0] * 9 +\n"
                     "                      [9, 0, 7, 0, 8, 0x30])\n"
                     "open('PIC.TGA', 'wb').write(header + bytes([0, 255, 9] * 15))\"",
                     "pic out /s", 0, "Number of primitives in output object:"},
        // Raw netpbm read in place, inverted; and committed PNG and plain PGM files through the
        // bit store.
        MemcheckCase{"RawNetpbm",
                     "cp " +
                         ShellQuote(std::string(SourceDir()) + "/tests/data/formats/raw1000.ppm") +
                         " PIC.TGA",
                     "pic out /s/i", 0, "Number of primitives in output object:"},
        MemcheckCase{"InterlacedPng",
                     "cp " +
                         ShellQuote(std::string(SourceDir()) +
                                    "/tests/data/formats/im-rgba-interlaced.png") +
                         " PIC.TGA",
                     "pic out /s", 0, "Number of primitives in output object:"},
        MemcheckCase{
            "PlainNetpbm",
            "cp " + ShellQuote(std::string(SourceDir()) + "/tests/data/formats/plain1000.pgm") +
                " PIC.TGA",
            "pic out /s", 0, "Number of primitives in output object:"},
        // A true-colour image (type 2) from a real tool is refused before any geometry.
        MemcheckCase{"RefusedInput", "convert -size 8x4 xc:red -type TrueColor PIC.TGA", "pic out",
                     1, "Input Targa file is not a B&W 8-bit image. (Type 3)"}),
    [](const testing::TestParamInfo<MemcheckCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kubify::test
