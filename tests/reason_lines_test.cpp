// The reason on standard error: one line for every run that ends with status 1 or 2, and one
// for each warning, while the console text stays as it was. Every case runs the built program in
// a scratch folder on real files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "image/file_kind.h"
#include "support/known_texts.h"
#include "support/test_support.h"

namespace kubify {
namespace {

using test::kBanner;
using test::kNotBlackAndWhite;
using test::ReadFile;
using test::RunKubifyFully;
using test::RunShell;
using test::ScratchDir;
using test::TargaBytes;
using test::WriteFile;

// A picture written by ImageMagick in the format that `file`'s extension names.
void Convert(const ScratchDir& dir, const std::string& file) {
  // ASSERT_EQ returns from this helper alone, so a caller goes on after a failed conversion. The
  // name reaches the shell unquoted and must hold no spaces. A prefix such as PAM: picks the
  // format in place of the extension.
  ASSERT_EQ(RunShell(dir.path(),
                     "/usr/bin/convert -size 4x3 xc:white -fill black -draw "
                     "'point 1,1' " +
                         file)
                .status,
            0)
      << file;
}

// Status and standard error are compared in every case, so an empty errors string means that
// nothing may be written there.
struct ReasonCase {
  const char* what;
  // Fills the scratch folder before the run; null when the case needs no files.
  std::function<void(const ScratchDir&)> setUp;
  std::string arguments;
  int status;
  std::string errors;        // all of standard error
  std::string console = "";  // when not empty, all of standard output after the banner
};

TEST(ReasonLines, EveryRefusalAndFailure) {
  // The smallest image that converts, one solid pixel, for cases whose failure has to come from
  // the output name.
  const auto logo = [](const ScratchDir& dir) {
    WriteFile(dir / "LOGO.TGA", TargaBytes(1, 1, {0}));
  };
  // Status 2 goes with a command line that cannot be used, status 1 with names or files that fail.
  // The part of 252 letters is too long once .INC is added: 252 + 4 = 256 bytes, one more than the
  // 255 a file name may have on Linux. A missing image is named in capitals with its extension
  // added (NOSUCH.TGA), one that exists as it is spelled on disk (Empty.tga).
  const std::vector<ReasonCase> cases = {
      {"no words", nullptr, "", 2, "kubify: INPUT and OUTPUT must be named\n"},
      {"one name", nullptr, "logo /s", 2, "kubify: OUTPUT must be named\n"},
      {"a third name", nullptr, "a b c.tga", 2,
       "kubify: c.tga: a third name; only INPUT and OUTPUT are named\n"},
      {"a part too long", nullptr, "a b/c/" + std::string(252, 'd'), 2,
       "kubify: b/c/" + std::string(252, 'd') + ": File name too long\n"},
      {"a bounding level of %", nullptr, "a b /s/b%", 2,
       "kubify: /B%: the bounding level must be a digit from 1 to 9\n"},
      {"help is no failure", nullptr, "--help", 0, ""},
      {"a bad character", nullptr, "'a*b' out", 1,
       "kubify: A*B.TGA: a file name here may not hold a control character or any of "
       "\"*?+,;<=>[]|:\n",
       "\nBad file name in module KUBIFY2 at address 2E10:0011\n"},
      {"a drive letter", logo, "logo c:x", 1, "kubify: C:X.INC: there are no drive letters here\n"},
      {"a missing image", nullptr, "nosuch out", 1,
       "kubify: NOSUCH.TGA: No such file or directory\n", test::kMissingImage},
      {"an empty image", [](const ScratchDir& dir) { WriteFile(dir / "Empty.tga", ""); },
       "empty out", 1, "kubify: Empty.tga: the file is empty\n"},
      {"an image in a missing folder", nullptr, "nope/pic out", 1,
       "kubify: NOPE/PIC.TGA: No such file or directory\n",
       "\nPath not found in module KUBIFY2 at address 2E10:0013\n"},
      {"an image that is a folder",
       [](const ScratchDir& dir) { std::filesystem::create_directory(dir / "pic.tga"); }, "pic out",
       1, "kubify: pic.tga: Is a directory\n"},
      {"an include file in a missing folder", logo, "logo nope/out.inc", 1,
       "kubify: nope/out.inc: No such file or directory\n"},
      {"a full disk",
       [&](const ScratchDir& dir) {
         logo(dir);
         // /dev/full can be opened but refuses every write for lack of space, so the run fails
         // after its "Converting" line, not at opening. The link's lower-case name shows that the
         // reason gives the file as found, while the console keeps FULL.INC.
         std::filesystem::create_symlink("/dev/full", dir / "full.inc");
       },
       "logo FULL", 1, "kubify: full.inc: No space left on device\n",
       "Converting LOGO.TGA to FULL.INC.\n\nDisk full in module KUBIFY2 at address 2E10:0031\n"},
      {"a Targa file of another type",
       [](const ScratchDir& dir) {
         // Twelve data bytes are 2 by 2 pixels of 3 bytes each, to agree with the depth set below.
         WriteFile(dir / "PIC.TGA", TargaBytes(2, 2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 2));
         std::string bytes = ReadFile(dir / "PIC.TGA");
         // Byte 16 of a Targa header is the number of bits per pixel, which the reason line quotes
         // beside the image type.
         bytes[16] = 24;
         WriteFile(dir / "PIC.TGA", bytes);
       },
       "pic out", 1, "kubify: PIC.TGA: a Targa file of image type 2, 24 bits per pixel\n",
       kNotBlackAndWhite},
      {"a text file", [](const ScratchDir& dir) { WriteFile(dir / "notes.txt", "Dear diary,\n"); },
       "notes.txt out", 1, "kubify: notes.txt: not an image file\n", kNotBlackAndWhite},
  };
  for (const ReasonCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    // Calling an empty std::function throws, hence the test.
    if (c.setUp) c.setUp(dir);
    const auto run = RunKubifyFully(dir.path(), c.arguments);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.errors, c.errors);
    // Without a console text only the status and standard error are judged, so the help text
    // itself is not compared here.
    if (!c.console.empty()) {
      EXPECT_EQ(run.output, kBanner + c.console);
    }
  }
}

// Files of formats that are not read, refused as Targa files, named for what they are, with a way
// to convert them; and a colour Targa file that ImageMagick writes.
TEST(ReasonLines, RefusedImagesSayWhatTheyAre) {
  // One folder serves all the cases: each has its own input name, and every run is expected to be
  // refused.
  ScratchDir dir;
  WriteFile(dir / "logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\"/>\n");
  // The svg element comes only after a declaration, a document type and a comment, so looking at
  // the first tag alone would not recognise this file.
  WriteFile(dir / "drawn.svg",
            "<?xml version=\"1.0\"?>\n<!DOCTYPE svg>\n<!-- a comment -->\n<svg width=\"4\"/>\n");
  WriteFile(dir / "doc.pdf", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n");
  // The length is passed because the text holds zero bytes, at the first of which a plain C string
  // would end: 4 + 8 + 4 + 8 = 24, also the box size 0x18 in the fourth byte. The literal is split
  // after \x18 because the f of ftyp would otherwise be read as another hex digit.
  WriteFile(dir / "photo.heic", std::string("\0\0\0\x18"
                                            "ftypheic\0\0\0\0mif1heic",
                                            24));
  // The space in the name makes the suggested command quote both of its file names, where logo.svg
  // needs no quotes.
  WriteFile(dir / "my pic.avif", std::string("\0\0\0\x1c"
                                             "ftypavif\0\0\0\0avifmif1",
                                             24));
  // Signature, version 1, six reserved zero bytes and 3 channels. The advice for this file quotes
  // layers.psd[0] because a shell takes square brackets as a pattern.
  WriteFile(dir / "layers.psd", std::string("8BPS\0\x01\0\0\0\0\0\0\0\x03", 14));
  // The dot in the folder's name checks that only the file's extension is cut: the output in the
  // advice is art.d/doc, not art.
  std::filesystem::create_directory(dir / "art.d");
  WriteFile(dir / "art.d/doc.pdf", "%PDF-1.7\n");
  const struct {
    const char* file;
    const char* kind;
  } cases[] = {
      {"logo.svg", "an SVG file; convert it first, e.g. rsvg-convert logo.svg -o logo.png"},
      {"drawn.svg", "an SVG file; convert it first, e.g. rsvg-convert drawn.svg -o drawn.png"},
      {"doc.pdf", "a PDF file; convert it first, e.g. pdftocairo -png -singlefile doc.pdf doc"},
      {"photo.heic", "a HEIC file; convert it first, e.g. heif-convert photo.heic photo.png"},
      {"my pic.avif",
       "an AVIF file; convert it first, e.g. heif-convert 'my pic.avif' 'my pic.png'"},
      {"layers.psd", "a Photoshop file; convert it first, e.g. convert 'layers.psd[0]' layers.png"},
      {"art.d/doc.pdf",
       "a PDF file; convert it first, e.g. pdftocairo -png -singlefile art.d/doc.pdf art.d/doc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Single quotes keep a name with a space one argument to the shell.
    const auto run = RunKubifyFully(dir.path(), std::string("'").append(c.file).append("' out"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, kBanner + kNotBlackAndWhite);
    EXPECT_EQ(run.errors, "kubify: " + std::string(c.file) + ": " + c.kind + "\n");
  }
  // A plain return, since GTEST_SKIP would report the whole test as skipped although the cases
  // above have run.
  if (!test::HasTool("/usr/bin/convert")) return;
  // The picture holds only black and white, yet it is refused: the header's image type decides,
  // not the colours.
  Convert(dir, "pic.tga");
  const auto run = RunKubifyFully(dir.path(), "pic.tga out");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.errors, "kubify: pic.tga: a Targa file of image type 2, 32 bits per pixel\n");
}

// The formats that are not refused as Targa files are named all the same.
TEST(ReasonLines, DescribesOtherFormatsFromTheirFirstBytes) {
  KUBIFY_NEEDS_TOOL("/usr/bin/convert");
  ScratchDir dir;
  const struct {
    const char* file;
    const char* kind;
  } cases[] = {
      {"pic.png", "a PNG file"},          {"pic.tif", "a TIFF file"},
      {"pic.webp", "a WebP file"},        {"pic.bmp", "a BMP file"},
      {"pic.pbm", "a netpbm file"},       {"pic.pgm", "a netpbm file"},
      {"pic.ppm", "a netpbm file"},       {"PAM:pic.pam", "a netpbm file"},
      {"PGM:plain.pgm", "a netpbm file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Convert(dir, c.file);
    std::string name = c.file;
    // Drops a format prefix: PAM:pic.pam has its colon at 3 and leaves pic.pam. Without a colon
    // find gives npos, and npos + 1 wraps to 0, which keeps the whole name.
    name = name.substr(name.find(':') + 1);
    const std::string bytes = ReadFile(dir / name);
    // Called directly, because a run of the program would give no refusal line naming these
    // formats.
    EXPECT_EQ(DescribeFileStart(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
              c.kind);
  }
}

// Warnings: the conversion, its console text and its status stay as they are.
TEST(ReasonLines, WarningsForShortAndEmptyImages) {
  // Builds a 4 by 2 image of type 11. A packet's high bit marks a repeat and its low seven bits
  // hold the count less one, so \x83\xff is four background pixels and leaves 4 of the 8 missing,
  // while \x03 announces four literal values.
  const auto runLength = [](const std::string& packets, bool topRowFirst) {
    std::string bytes = TargaBytes(4, 2, {}, 11);
    if (topRowFirst) bytes[17] = 0x20;
    return bytes + packets;
  };
  // Only the value 0 is solid; 1 and 9 are background. In the first case the bottom row reads
  // solid, background, solid and gives two boxes, and the two missing rows give one each, hence 4.
  // As a signed 16-bit number 40000 is -25536. The P4 rows of 70 bits take 9 bytes each, hence 18,
  // and are read as netpbm despite the name PIC.TGA.
  const struct {
    const char* what;
    std::string bytes;
    const char* primitives;
    std::string errors;
  } cases[] = {
      {"plain, 7 of 9 pixels missing", TargaBytes(3, 3, {0, 255}), " 4 ",
       "kubify: PIC.TGA: 7 pixels missing at the end of the file, read as solid\n"},
      {"plain, one pixel missing", TargaBytes(2, 1, {255}), " 1 ",
       "kubify: PIC.TGA: 1 pixel missing at the end of the file, read as solid\n"},
      {"plain, whole", TargaBytes(2, 1, {255, 0}), " 1 ", ""},
      // A run of 4, then the stream ends: the second row is missing.
      {"run-length, after a packet", runLength("\x83\xff", false), " 1 ",
       "kubify: PIC.TGA: 4 pixels missing at the end of the file, read as solid\n"},
      {"run-length top row first", runLength("\x83\xff", true), " 1 ",
       "kubify: PIC.TGA: 4 pixels missing at the end of the file, read as solid\n"},
      // Literal values cut after two of four, and a repeat packet without its value.
      {"run-length, inside a literal", runLength(std::string("\x03\xff\xff", 3), false), " 2 ",
       "kubify: PIC.TGA: 6 pixels missing at the end of the file, read as solid\n"},
      {"run-length, before a value", runLength("\x83\xff\x83", false), " 1 ",
       "kubify: PIC.TGA: 4 pixels missing at the end of the file, read as solid\n"},
      {"run-length, whole", runLength("\x83\xff\x83\xff", false), " 0 ",
       "kubify: PIC.TGA: no solid pixel: the object is empty\n"},
      {"no solid pixel", TargaBytes(2, 2, {1, 255, 255, 9}), " 0 ",
       "kubify: PIC.TGA: no solid pixel: the object is empty\n"},
      {"no columns", TargaBytes(0, 2, {}), " 0 ",
       "kubify: PIC.TGA: no solid pixel: the object is empty\n"},
      // All black, but sides of 32768 and more are negative 16-bit values: read as empty.
      {"40000 columns", TargaBytes(40000, 3, std::vector<std::uint8_t>(120000, 0)), " 0 ",
       "kubify: PIC.TGA: 40000 by 3 pixels; Targa sides of 32768 and more are read as empty\n"},
      {"32768 rows", TargaBytes(2, 32768, std::vector<std::uint8_t>(65536, 0)), " 0 ",
       "kubify: PIC.TGA: 2 by 32768 pixels; Targa sides of 32768 and more are read as empty\n"},
      // Every pixel solid: a colour photo read as it is.
      {"every pixel solid", TargaBytes(3, 2, {0, 0, 0, 0, 0, 0}), " 2 ",
       "kubify: PIC.TGA: every pixel is solid: the object is one slab; a colour picture wants "
       "/T\n"},
      {"every pixel but one solid", TargaBytes(3, 2, {0, 0, 0, 0, 0, 9}), " 2 ", ""},
      {"every bit solid", std::string("P4\n70 2\n") + std::string(18, '\xff'), " 2 ",
       "kubify: PIC.TGA: every pixel is solid: the object is one slab; a colour picture wants "
       "/T\n"},
      // Pixels read as solid because they are missing: that is said instead.
      {"every pixel missing", TargaBytes(2, 2, {}), " 2 ",
       "kubify: PIC.TGA: 4 pixels missing at the end of the file, read as solid\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    WriteFile(dir / "PIC.TGA", c.bytes);
    const auto run = RunKubifyFully(dir.path(), "pic out");
    EXPECT_EQ(run.status, 0);
    // The whole console text is compared, so a warning that strayed to standard output would fail
    // here. The spaces around the number are part of the text.
    EXPECT_EQ(run.output, kBanner + "Converting PIC.TGA to OUT.INC.\n\n" +
                              "Number of primitives in output object: " + c.primitives + "\n\n");
    EXPECT_EQ(run.errors, c.errors);
  }
}

// The system's own words for a refused file, with its name as typed and found. Permissions
// need a user the file system can refuse; tests run as root in CI.
TEST(ReasonLines, PermissionDenied) {
  // Root passes permission checks, so the run has to be made as another user, and only root can
  // switch to one.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
  KUBIFY_NEEDS_TOOL("setpriv");
  ScratchDir dir;
  // The program is copied in because the unprivileged user may have no access to the build folder.
  std::filesystem::copy_file(test::KubifyBinary(), dir / "KUBIFY");
  WriteFile(dir / "LOGO.TGA", TargaBytes(1, 1, {0}));
  std::filesystem::create_directory(dir / "out");
  // Mode 755, set outright so that the umask plays no part: others may enter and list the folder
  // but not create a file in it.
  std::filesystem::permissions(
      dir / "out", std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                       std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                       std::filesystem::perms::others_exec);
  // The order of the redirections matters: standard error first takes over the captured output,
  // then standard output is thrown away. The other way round both would be lost.
  const auto run = test::RunAsNobody(dir.path(), "./KUBIFY logo out/logo.inc 2>&1 >/dev/null");
  // A shell gives 126 for a program it may not execute and 127 for one it cannot find, so here the
  // converter never started.
  if (run.status == 126 || run.status == 127) GTEST_SKIP() << "the scratch folder is not usable";
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "kubify: out/logo.inc: Permission denied\n");
}

}  // namespace
}  // namespace kubify
