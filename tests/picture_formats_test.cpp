// The JPEG, GIF, BMP, TIFF, WebP and PAM readers: files committed under tests/data/pictures (see
// write-files.py there), each converting as the same picture decoded by another decoder and
// written as PNG; damaged and cut files refused before any text; and, where the tools are
// installed, files that they write now.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/committed_images.h"
#include "support/test_support.h"

namespace kubify {
namespace {

using test::ReadFile;
using test::RunKubifyFully;
using test::RunShell;
using test::ScratchDir;
using test::WriteFile;

const char* const kDamaged = "KUBIFY version 2\n\nInput image file is damaged or incomplete.\n";

// Converts `bytes` as PIC with `options`: the run and the include text.
std::pair<test::FullRun, std::string> Convert(const std::string& bytes,
                                              const std::string& options) {
  ScratchDir dir;
  // The readers go by the first bytes, not the name: every picture is PIC.TGA.
  WriteFile(dir / "PIC.TGA", bytes);
  const test::FullRun run = RunKubifyFully(dir.path(), "pic out " + options);
  return {run, test::FileExists(dir / "OUT.INC") ? ReadFile(dir / "OUT.INC") : std::string()};
}

// `bytes` converts as `png` does, byte for byte, with each set of options; with "/C" a lossy
// picture of more than 256 colours is refused as the PNG file is.
void ExpectConvertsAsPng(const std::string& bytes, const std::string& png) {
  for (const char* options : {"/S", "/3/S/1", "/I", "/T30/3", "/I/T70/S", "/A/S", "/A/I", "/C"}) {
    SCOPED_TRACE(options);
    const auto got = Convert(bytes, options);
    const auto want = Convert(png, options);
    if (options[1] != 'C') {
      EXPECT_EQ(want.first.status, 0);
    }
    EXPECT_EQ(got.first.status, want.first.status) << got.first.errors;
    if (want.first.status != 0) {
      EXPECT_EQ(got.first.errors, want.first.errors);
    }
    EXPECT_EQ(got.first.output, want.first.output);
    EXPECT_TRUE(got.second == want.second) << "the include texts differ";
  }
}

void ExpectDamaged(const std::string& bytes, const std::string& what) {
  SCOPED_TRACE(what);
  const auto run = Convert(bytes, "/S");
  EXPECT_EQ(run.first.status, 1);
  EXPECT_EQ(run.first.output, kDamaged);
  EXPECT_TRUE(run.first.errors.starts_with("kubify: PIC.TGA: ")) << run.first.errors;
  EXPECT_GT(run.first.errors.size(), std::string("kubify: PIC.TGA: \n").size());
  EXPECT_EQ(run.second, "");
}

// The pictures, without the PAM files that stand for a CMYK JPEG's picture exactly.
std::vector<std::string> CommittedPictures() {
  auto files = test::CommittedImages("pictures", {".jpg", ".gif", ".bmp", ".tif", ".webp", ".pam"});
  std::erase_if(files, [](const std::string& file) { return file.ends_with(".jpg.pam"); });
  return files;
}

// The same picture in a format read otherwise: NAME.png, or NAME.pam for a CMYK JPEG.
std::string ReferenceOf(const std::string& file) {
  return test::FileExists(file + ".pam") ? ReadFile(file + ".pam") : ReadFile(file + ".png");
}

TEST(PictureFormats, EveryKindConvertsAsTheSamePictureAsPng) {
  const auto files = CommittedPictures();
  ASSERT_GE(files.size(), 46u);
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    ExpectConvertsAsPng(ReadFile(file), ReferenceOf(file));
  }
}

TEST(PictureFormats, CutFilesRefusedBeforeAnyText) {
  for (const std::string& file : CommittedPictures()) {
    const std::string bytes = ReadFile(file);
    ExpectDamaged(bytes.substr(0, 16), file + " cut to 16 bytes");
    ExpectDamaged(bytes.substr(0, bytes.size() / 2), file + " cut in half");
  }
}

// A GIF of two images converts the first one and says so.
TEST(PictureFormats, GifOfSeveralImagesSaysSo) {
  const auto run = Convert(
      ReadFile(std::string(test::SourceDir()) + "/tests/data/pictures/gif-two-frames.gif"), "/S");
  EXPECT_EQ(run.first.status, 0);
  EXPECT_EQ(run.first.errors, "kubify: PIC.TGA: several images; the first one converted\n");
  const auto one = Convert(
      ReadFile(std::string(test::SourceDir()) + "/tests/data/pictures/gif-transparent.gif"), "/S");
  EXPECT_EQ(one.first.errors, "");
}

// A little-endian tiled TIFF file whose header says its tiles are 65520 by 65520 pixels: a
// kilobyte that would take 16 GiB.
std::string WithHugeTiles(std::string tiff) {
  const auto u16 = [&](std::size_t at) {
    return static_cast<std::size_t>(static_cast<std::uint8_t>(tiff[at]) |
                                    static_cast<std::uint8_t>(tiff[at + 1]) << 8);
  };
  const std::size_t ifd = u16(4) | u16(6) << 16;
  for (std::size_t i = 0; i < u16(ifd); ++i) {
    const std::size_t entry = ifd + 2 + 12 * i;
    if (u16(entry) == 322 || u16(entry) == 323) tiff.replace(entry + 8, 2, "\xf0\xff");
  }
  return tiff;
}

// Files damaged in ways that the readers check themselves, with their reasons.
TEST(PictureFormats, DamagedFilesGiveTheirReasons) {
  const std::string dir = std::string(test::SourceDir()) + "/tests/data/pictures/";
  std::string bmpDepth = ReadFile(dir + "bmp-24.bmp");
  bmpDepth[28] = 7;  // 7 bits a pixel
  std::string bmpCut = ReadFile(dir + "bmp-24.bmp");
  bmpCut.pop_back();
  std::string bmpRle = ReadFile(dir + "bmp-rle8.bmp");
  bmpRle.resize(bmpRle.size() - 12);  // without its last rows
  std::string pamAbove = "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 100\nTUPLTYPE GRAYSCALE\nENDHDR\n";
  pamAbove += std::string("\x10\x65", 2);
  const std::string pamType =
      "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE GRAYSCALE\n"
      "ENDHDR\nabc";
  const std::string pamCut = "P7\nWIDTH 2\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\nENDHDR\nabc";
  const struct {
    const char* what;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"BMP of 7 bits", bmpDepth, "BMP compression or depth that is not read"},
      {"BMP a byte short", bmpCut, "BMP pixel data cut short"},
      {"RLE8 without its end", bmpRle, "BMP run-length data cut short"},
      {"PAM sample above maxval", pamAbove, "netpbm sample above maxval"},
      {"PAM of 3 grey samples", pamType, "PAM tuple type and depth that are not read"},
      {"PAM a byte short", pamCut, "netpbm image data cut short"},
      {"TIFF tiles of 16 GiB", WithHugeTiles(ReadFile(dir + "tiff-tiled.tif")),
       "TIFF tiles of more than 256 MiB a row"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto run = Convert(c.bytes, "/S");
    EXPECT_EQ(run.first.status, 1);
    EXPECT_EQ(run.first.output, kDamaged);
    EXPECT_EQ(run.first.errors, "kubify: PIC.TGA: " + std::string(c.reason) + "\n");
  }
}

// Files that the tools on this machine write now, each converting as the same picture decoded
// back to PNG by another decoder.
TEST(PictureFormats, FilesOfRealTools) {
  KUBIFY_NEEDS_TOOL("Pillow");
  ScratchDir dir;
  WriteFile(dir / "make.py", R"(
from PIL import Image, ImageDraw
im = Image.new('RGBA', (61, 37), (240, 240, 230, 255))
d = ImageDraw.Draw(im)
d.ellipse((4, 3, 40, 33), fill=(20, 20, 60, 255))
d.rectangle((44, 2, 58, 30), fill=(200, 20, 20, 255))
d.rectangle((10, 12, 30, 20), fill=(0, 0, 0, 0))
d.line((0, 36, 60, 0), fill=(250, 250, 120, 255), width=3)
im.save('master.png')
im.convert('RGB').save('rgb.png')
im.convert('RGB').save('rgb.ppm')
)");
  // A CMYK JPEG's picture, exactly, in a PAM file of maxval 255 * 255 (a PNG would round it).
  WriteFile(dir / "exact.py", R"(
import sys
from PIL import Image
cmyk = Image.open(sys.argv[1])
samples = []
for c, m, y, k in cmyk.getdata():
    samples += [(255 - c) * (255 - k), (255 - m) * (255 - k), (255 - y) * (255 - k)]
header = 'P7\nWIDTH %d\nHEIGHT %d\nDEPTH 3\nMAXVAL 65025\nTUPLTYPE RGB\nENDHDR\n' % cmyk.size
open(sys.argv[1] + '.pam', 'wb').write(header.encode() + b''.join(v.to_bytes(2, 'big') for v in samples))
)");
  ASSERT_EQ(RunShell(dir.path(), "/usr/bin/python3 make.py").status, 0);
  const struct {
    const char* tool;
    const char* make;       // writes pic
    const char* reference;  // decodes pic to pic.png
  } cases[] = {
      {"cjpeg", "cjpeg -quality 90 rgb.ppm >pic", "djpeg -pnm pic | pnmtopng >pic.png"},
      {"cjpeg", "cjpeg -progressive -sample 2x1 rgb.ppm >pic",
       "djpeg -pnm pic | pnmtopng >pic.png"},
      {"/usr/bin/convert", "convert rgb.png -colorspace CMYK jpg:pic",
       "/usr/bin/python3 exact.py pic && mv pic.pam pic.png"},
      {"gifsicle", "convert master.png gif:a && gifsicle -i a >pic", "convert gif:pic pic.png"},
      {"/usr/bin/convert", "convert master.png -type palette bmp:pic", "convert bmp:pic pic.png"},
      {"/usr/bin/convert", "convert rgb.png -compress RLE -type palette bmp3:pic",
       "convert bmp:pic pic.png"},
      {"/usr/bin/convert", "convert master.png -define tiff:tile-geometry=16x16 tif:pic",
       "convert tif:pic pic.png"},
      {"tiffcp", "convert rgb.png -depth 16 tif:a && tiffcp -c zip a pic",
       "convert tif:pic pic.png"},
      {"cwebp", "cwebp -quiet -q 80 master.png -o pic", "dwebp -quiet pic -o pic.png"},
      {"cwebp", "cwebp -quiet -lossless master.png -o pic", "dwebp -quiet pic -o pic.png"},
      {"pngtopam", "pngtopam -alphapam master.png >pic", "pamtopng pic >pic.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.make);
    if (!test::HasTool(c.tool) || !test::HasTool("/usr/bin/convert")) {
      std::printf("skipped: %s needs %s and ImageMagick\n", c.make, c.tool);
      continue;
    }
    ASSERT_EQ(RunShell(dir.path(), std::string(c.make) + " && " + c.reference).status, 0);
    ExpectConvertsAsPng(ReadFile(dir / "pic"), ReadFile(dir / "pic.png"));
  }
}

}  // namespace
}  // namespace kubify
