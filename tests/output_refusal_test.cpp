// Only an include is ever written: a picture or other file that is no text, named as OUTPUT, and
// the input image itself reached by another name, are refused untouched; a named pipe as include
// gets the text when its reader comes. Every case runs the built program in a scratch folder on
// files written by Pillow or by hand.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "support/child_run.h"
#include "support/known_texts.h"
#include "support/test_support.h"

namespace kubify {
namespace {

using test::kBanner;
using test::ReadFile;
using test::RunKubifyFully;
using test::RunShell;
using test::ScratchDir;
using test::WriteFile;

// Bytes and modification time, set well into the past first so that any write would show.
struct Snapshot {
  std::string bytes;
  struct timespec modified;
};

Snapshot Freeze(const std::string& path) {
  const struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
  EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), past, 0), 0) << path;
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return {ReadFile(path), status.st_mtim};
}

void ExpectUnchanged(const std::string& path, const Snapshot& before) {
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0) << path;
  EXPECT_TRUE(ReadFile(path) == before.bytes) << path;
  EXPECT_EQ(status.st_mtim.tv_sec, before.modified.tv_sec) << path;
  EXPECT_EQ(status.st_mtim.tv_nsec, before.modified.tv_nsec) << path;
}

// Pictures as users have them, written by Pillow: A.PNG is the black-and-white input.
void WritePictures(const ScratchDir& dir) {
  const std::string script = R"(
from PIL import Image
Image.new('1', (4, 4), 0).save('a.png')
Image.new('L', (1, 1), 0).save('small.png')
Image.new('RGBA', (16, 16), (10, 20, 30, 128)).save('icon.png')
Image.new('P', (8, 8), 3).save('palette.png')
Image.new('P', (8, 8), 1).save('pic.gif')
Image.new('RGB', (8, 8), (200, 0, 0)).save('pic.jpg')
Image.new('RGB', (8, 8), (200, 0, 0)).save('pic.bmp')
Image.new('RGB', (8, 8), (200, 0, 0)).save('pic.tif')
Image.new('RGB', (8, 8), (200, 0, 0)).save('pic.webp')
Image.new('RGB', (8, 8), (200, 0, 0)).save('pic.ppm')
Image.new('L', (8, 8), 0).save('pic.tga')
)";
  WriteFile(dir / "make.py", script);
  ASSERT_EQ(RunShell(dir.path(), "/usr/bin/python3 make.py").status, 0);
}

TEST(PictureAsOutput, RefusedUntouchedWithItsKind) {
  KUBIFY_NEEDS_TOOL("Pillow");
  ScratchDir dir;
  ASSERT_NO_FATAL_FAILURE(WritePictures(dir));
  // Text that is no picture by its first bytes, around the bounds of the NUL byte rule.
  WriteFile(dir / "plain.pbm", "P1\n2 2\n0 1\n1 0\n");
  std::string late(4096 + 200, 'x');
  late[4096] = '\0';  // past the first 4096 bytes and before the last 128
  std::string early = late;
  early[4095] = '\0';
  early[4096] = 'x';
  std::string atEnd = late;
  atEnd[4096] = 'x';
  atEnd[atEnd.size() - 128] = '\0';
  WriteFile(dir / "late.inc", late);
  WriteFile(dir / "early.inc", early);
  WriteFile(dir / "atend.inc", atEnd);
  WriteFile(dir / "bm.inc", "BMW = 1; // not a bitmap\r\n");
  // Pictures whose bytes hold no NUL byte: only their signatures tell them.
  WriteFile(dir / "logo.svg", "<?xml version=\"1.0\"?>\n<svg width=\"4\" height=\"4\"/>\n");
  WriteFile(dir / "pic.pam",
            "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\nxy");
  std::filesystem::create_symlink("a.png", dir / "LINK.INC");

  const struct {
    const char* arguments;
    const char* shown;  // the output as the console shows it
    const char* found;  // and as standard error names it
    const char* what;   // empty: converted
  } cases[] = {
      {"a.png small.png /3", "SMALL.PNG", "small.png", "a PNG picture"},
      {"a.png icon.png", "ICON.PNG", "icon.png", "a PNG picture"},
      {"a.png palette.png", "PALETTE.PNG", "palette.png", "a PNG picture"},
      {"a.png pic.gif", "PIC.GIF", "pic.gif", "a GIF picture"},
      {"a.png pic.jpg", "PIC.JPG", "pic.jpg", "a JPEG picture"},
      {"a.png pic.bmp", "PIC.BMP", "pic.bmp", "a BMP picture"},
      {"a.png pic.tif", "PIC.TIF", "pic.tif", "a TIFF picture"},
      {"a.png pic.webp", "PIC.WEBP", "pic.webp", "a WebP picture"},
      {"a.png pic.ppm", "PIC.PPM", "pic.ppm", "a netpbm picture"},
      {"a.png plain.pbm", "PLAIN.PBM", "plain.pbm", "a netpbm picture"},
      {"a.png pic.pam", "PIC.PAM", "pic.pam", "a netpbm picture"},
      {"a.png logo.svg", "LOGO.SVG", "logo.svg", "an SVG picture"},
      {"a.png pic.tga", "PIC.TGA", "pic.tga", "holds a NUL byte"},
      {"a.png early.inc", "EARLY.INC", "early.inc", "holds a NUL byte"},
      {"a.png atend.inc", "ATEND.INC", "atend.inc", "holds a NUL byte"},
      {"a.png a.png", "A.PNG", "a.png", "is the input image"},
      {"a.png link /3", "LINK.INC", "LINK.INC", "is the input image"},
      {"a.png late.inc", "", "late.inc", ""},
      {"a.png bm.inc", "", "bm.inc", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Snapshot output = Freeze(dir / c.found);
    const Snapshot input = Freeze(dir / "a.png");
    const test::FullRun run = RunKubifyFully(dir.path(), c.arguments);
    ExpectUnchanged(dir / "a.png", input);
    if (*c.what == '\0') {
      EXPECT_EQ(run.status, 0) << run.output << run.errors;
      EXPECT_GT(ReadFile(dir / c.found).size(), output.bytes.size());
      continue;
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, kBanner + c.shown + " is not a POV-Ray include file.\n");
    EXPECT_EQ(run.errors, "kubify: " + std::string(c.found) + ": " + c.what +
                              ", not a POV-Ray include file; nothing written\n");
    ExpectUnchanged(dir / c.found, output);
  }

  // Two pictures that a glob names: the second is no include.
  std::filesystem::create_directory(dir / "glob");
  std::filesystem::copy_file(dir / "a.png", dir / "glob/a.png");
  std::filesystem::copy_file(dir / "small.png", dir / "glob/small.png");
  const Snapshot small = Freeze(dir / "glob/small.png");
  const test::FullRun glob = RunKubifyFully(dir / "glob", "*.png /3");
  EXPECT_EQ(glob.status, 1);
  EXPECT_EQ(glob.output, kBanner + "SMALL.PNG is not a POV-Ray include file.\n");
  EXPECT_EQ(glob.errors,
            "kubify: small.png: a PNG picture, not a POV-Ray include file; nothing written\n");
  ExpectUnchanged(dir / "glob/small.png", small);
}

// A named pipe as include: the run waits for its reader, as any writer into a pipe does, and the
// reader gets the whole text; with nobody reading, no text goes into the pipe to be lost.
TEST(PipeAsOutput, TheRunWaitsForItsReaderAndTheReaderGetsTheText) {
  ScratchDir dir;
  WriteFile(dir / "PIC.TGA", test::TargaBytes(6, 2, test::kWorkedPixels));
  ASSERT_EQ(mkfifo((dir / "OUT.INC").c_str(), 0644), 0);
  const test::Child run = test::StartKubify(dir.path(), {"PIC", "OUT", "/1"}, "console");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(test::Ended(run)) << "the run did not wait for a reader";

  // A reader with a time limit, so that a run that wrote into nobody's pipe shows as no text.
  EXPECT_EQ(RunShell(dir.path(), "timeout 20 cat OUT.INC >got").status, 0);
  EXPECT_EQ(test::ExitStatusOf(run), 0);
  EXPECT_EQ(ReadFile(dir / "got"), test::kWorkedInclude);
}

}  // namespace
}  // namespace kubify
