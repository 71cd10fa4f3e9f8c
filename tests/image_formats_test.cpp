// PNG and netpbm files written by ImageMagick, Pillow and netpbm at the time of the test, compared
// with those tools' own decoders: each gives the same object as the bottom-left Targa file whose
// pixels are 0 where the picture is solid, and damaged or oversized files are refused before any
// include text is written. The readers' tests on committed files (png_reader_test,
// netpbm_reader_test) run without the tools.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/committed_images.h"
#include "support/test_support.h"

namespace kubify {
namespace {

using test::ReadFile;
using test::RunKubify;
using test::RunShell;
using test::ScratchDir;
using test::WriteFile;

bool HaveTools() {
  return RunShell("/",
                  "command -v /usr/bin/convert && command -v pngtopam && command -v pnmtopng "
                  "&& /usr/bin/python3 -c 'import PIL'")
             .status == 0;
}

// One asymmetric picture in every file that the three tools write: the script that also made
// the committed files of tests/data/formats (its pictures are described in tests/data/make-files).
std::string WriteFilesScript() {
  return ReadFile(std::string(test::SourceDir()) + "/tests/data/formats/write-files.sh");
}

// A file of the table and what it must be: for a PNG its bit depth, colour type, interlace and
// whether it has a tRNS chunk; for netpbm its first header bytes.
struct Variant {
  const char* name;
  int depth = 0;
  int colourType = 0;
  bool interlaced = false;
  bool trns = false;
  const char* netpbmHeader = nullptr;
};

const Variant kVariants[] = {
    {"pil-1.png", 1, 0},
    {"pil-l.png", 8, 0},
    {"pil-l-trns.png", 8, 0, false, true},
    {"pil-i16.png", 16, 0},
    {"pil-la.png", 8, 4},
    {"pil-rgb.png", 8, 2},
    {"pil-rgb-trns.png", 8, 2, false, true},
    {"pil-rgba.png", 8, 6},
    {"pil-p8.png", 8, 3, false, true},
    {"pil-p4.png", 4, 3, false, true},
    {"pil-p2.png", 2, 3},
    {"pil-p1.png", 1, 3},
    {"im-png8.png", 8, 3, false, true},
    {"im-png24.png", 8, 2, false, true},
    {"im-png32.png", 8, 6},
    {"im-png48.png", 16, 2, false, true},
    {"im-png64.png", 16, 6},
    {"im-grey1.png", 1, 0, false, true},
    {"im-grey2.png", 2, 0, false, true},
    {"im-grey4.png", 4, 0, false, true},
    {"im-grey8.png", 8, 0, false, true},
    {"im-grey16.png", 16, 0, false, true},
    {"im-ga8.png", 8, 4},
    {"im-ga16.png", 16, 4},
    {"im-rgba-interlaced.png", 8, 6, true},
    {"im-rgba16-interlaced.png", 16, 6, true},
    {"im-png8-interlaced.png", 8, 3, true, true},
    {"im-grey1-interlaced.png", 1, 0, true, true},
    {"im-grey2-interlaced.png", 2, 0, true, true},
    {"nb-p4-alpha.png", 4, 3, false, true},
    {"nb-rgba.png", 8, 6},
    {"nb-p4-interlaced.png", 4, 3, true, true},
    {"nb-p4-trns.png", 4, 3, false, true},
    {"nb-rgb-trns.png", 8, 2, false, true},
    {"nb-grey-trns.png", 8, 0, false, true},
    {"nb-grey16.png", 16, 0},
    {"raw.pbm", 0, 0, false, false, "P4\n12 7\n"},
    {"plain.pbm", 0, 0, false, false, "P1\n12 7\n"},
    {"raw1.pgm", 0, 0, false, false, "P5\n12 7\n1\n"},
    {"raw255.pgm", 0, 0, false, false, "P5\n12 7\n255\n"},
    {"plain255.pgm", 0, 0, false, false, "P2\n12 7\n255\n"},
    {"raw1000.pgm", 0, 0, false, false, "P5\n12 7\n1000\n"},
    {"plain1000.pgm", 0, 0, false, false, "P2\n12 7\n1000\n"},
    {"raw65535.pgm", 0, 0, false, false, "P5\n12 7\n65535\n"},
    {"plain65535.pgm", 0, 0, false, false, "P2\n12 7\n65535\n"},
    {"raw1.ppm", 0, 0, false, false, "P6\n12 7\n1\n"},
    {"plain1.ppm", 0, 0, false, false, "P3\n12 7\n1\n"},
    {"raw255.ppm", 0, 0, false, false, "P6\n12 7\n255\n"},
    {"plain255.ppm", 0, 0, false, false, "P3\n12 7\n255\n"},
    {"raw1000.ppm", 0, 0, false, false, "P6\n12 7\n1000\n"},
    {"plain1000.ppm", 0, 0, false, false, "P3\n12 7\n1000\n"},
    {"raw65535.ppm", 0, 0, false, false, "P6\n12 7\n65535\n"},
    {"plain65535.ppm", 0, 0, false, false, "P3\n12 7\n65535\n"},
};

// A picture's samples as netpbm's own decoder gives them (PAM: tuples of `depth` samples, top
// row first), and the solid pixels the rule makes of them.
struct Pam {
  int width = 0;
  int height = 0;
  int depth = 0;
  std::uint32_t max = 0;
  std::vector<std::uint32_t> samples;

  bool Solid(int x, int y, bool invert) const {
    const std::uint32_t* s = &samples[static_cast<std::size_t>((y * width + x) * depth)];
    const bool alpha = depth == 2 || depth == 4;
    const std::uint64_t a = alpha ? s[depth - 1] : max;
    const std::uint64_t l =
        depth <= 2 ? 1000ull * s[0] : 299ull * s[0] + 587ull * s[1] + 114ull * s[2];
    return 2 * a >= max && (invert ? 2 * l >= 1000ull * max : 2 * l < 1000ull * max);
  }
};

Pam ReadPam(const std::string& bytes) {
  Pam pam;
  std::size_t at = 0;
  const auto line = [&] {
    const std::size_t end = bytes.find('\n', at);
    std::string text = bytes.substr(at, end - at);
    at = end + 1;
    return text;
  };
  for (std::string text = line(); text != "ENDHDR"; text = line()) {
    if (text.rfind("WIDTH ", 0) == 0) pam.width = std::stoi(text.substr(6));
    if (text.rfind("HEIGHT ", 0) == 0) pam.height = std::stoi(text.substr(7));
    if (text.rfind("DEPTH ", 0) == 0) pam.depth = std::stoi(text.substr(6));
    if (text.rfind("MAXVAL ", 0) == 0)
      pam.max = static_cast<std::uint32_t>(std::stoul(text.substr(7)));
  }
  const std::size_t count = static_cast<std::size_t>(pam.width * pam.height * pam.depth);
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes.at(at + i)); };
  for (std::size_t i = 0; i < count; ++i) {
    pam.samples.push_back(pam.max > 255 ? byte(2 * i) << 8 | byte(2 * i + 1) : byte(i));
  }
  return pam;
}

// The uncompressed bottom-left Targa file of the solid pixels: 0 where solid, 255 elsewhere.
std::string SolidTarga(const Pam& pam, bool invert) {
  std::vector<std::uint8_t> pixels;
  for (int y = pam.height - 1; y >= 0; --y) {
    for (int x = 0; x < pam.width; ++x) pixels.push_back(pam.Solid(x, y, invert) ? 0 : 255);
  }
  return test::TargaBytes(pam.width, pam.height, pixels);
}

struct Outcome {
  int status;
  std::string console;
  std::string include;
};

// A conversion into a fresh include file (an existing one keeps its text before the new).
Outcome Convert(const std::string& dir, const std::string& options) {
  std::remove((dir + "/OUT.INC").c_str());
  const auto run = RunKubify(dir, "pic out " + options);
  return {run.status, run.output, ReadFile(dir + "/OUT.INC")};
}

// PIC.TGA in `dir` with `options` converts as PIC.TGA in `sameDir` with `sameOptions`.
void ExpectSameConversion(const ScratchDir& dir, const std::string& options,
                          const ScratchDir& sameDir, const std::string& sameOptions) {
  const Outcome got = Convert(dir.path(), options);
  const Outcome want = Convert(sameDir.path(), sameOptions);
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.console, want.console);
  EXPECT_EQ(got.include, want.include);
}

TEST(ImageFormats, EveryFileGivesTheObjectOfTheTargaFileOfItsSolidPixels) {
  if (!HaveTools()) GTEST_SKIP() << "needs ImageMagick, netpbm and Pillow (scripts/test)";
  ScratchDir files;
  WriteFile(files / "write.sh", WriteFilesScript());
  ASSERT_EQ(RunShell(files.path(), "bash write.sh >/dev/null 2>&1").status, 0);
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    const std::string bytes = ReadFile(files / v.name);
    ASSERT_FALSE(bytes.empty());
    if (v.netpbmHeader != nullptr) {
      EXPECT_EQ(bytes.substr(0, std::string(v.netpbmHeader).size()), v.netpbmHeader);
    } else {
      ASSERT_GT(bytes.size(), 29u);
      EXPECT_EQ(bytes[24], v.depth);
      EXPECT_EQ(bytes[25], v.colourType);
      EXPECT_EQ(bytes[28], v.interlaced ? 1 : 0);
      EXPECT_EQ(bytes.find("tRNS") != std::string::npos, v.trns);
    }
    // Samples from a second decoder: netpbm's for netpbm files and 16-bit PNG files, Pillow's
    // for the others (pngtopam misreads an RGB tRNS colour; Pillow reads 16 bits as 8).
    const std::string decode = v.netpbmHeader != nullptr ? "pamtopam <"
                               : v.depth == 16           ? "pngtopam -alphapam "
                                                         : "/usr/bin/python3 pam.py ";
    const auto pam = RunShell(files.path(), decode + std::string(v.name));
    ASSERT_EQ(pam.status, 0);
    const Pam samples = ReadPam(pam.output);
    ASSERT_EQ(samples.width, 12);
    ASSERT_EQ(samples.height, 7);
    for (const bool invert : {false, true}) {
      ScratchDir image;
      ScratchDir targa;
      WriteFile(image / "PIC.TGA", bytes);
      WriteFile(targa / "PIC.TGA", SolidTarga(samples, invert));
      for (const char* options : {"", "/S", "/3/S/1"}) {
        SCOPED_TRACE(std::string(options) + (invert ? " inverted" : ""));
        ExpectSameConversion(image, std::string(options) + (invert ? "/I" : ""), targa, options);
      }
    }
  }
}

// Rows of 8-bit grey wider than sixteen pixels, which are read sixteen at a time: '#' is 0, 'g'
// 127, 'G' 128, '.' 255 and 'k' 5, the tRNS value, transparent whatever its grey.
TEST(ImageFormats, WideGreyRowsAreSolidBelowHalfAndNotAtTheirTransparentValue) {
  if (!HaveTools()) GTEST_SKIP() << "needs ImageMagick, netpbm and Pillow (scripts/test)";
  const std::vector<std::string> rows = {"#gG.k#..##gGGg.#k#.##GG..g#g#.G.Gkg#g",
                                         "..G#gk#.g.GG#.#g#kk.G#g.#G#.g.GgG#.k."};
  ScratchDir image;
  std::string script =
      "/usr/bin/python3 -c \"from PIL import Image\nv = {'#': 0, 'g': 127, 'G': 128, '.': 255, "
      "'k': 5}\nrows = [";
  for (const std::string& row : rows) script += "'" + row + "',";
  script +=
      "]\nim = Image.new('L', (len(rows[0]), len(rows)))\nim.putdata([v[c] for r in rows for c "
      "in r])\nim.save('PIC.TGA', 'PNG', transparency=5)\"";
  ASSERT_EQ(RunShell(image.path(), script).status, 0);
  for (const bool invert : {false, true}) {
    SCOPED_TRACE(invert ? "inverted" : "");
    const std::string solid = invert ? "G." : "#g";
    std::vector<std::uint8_t> pixels;
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
      for (const char c : *row) pixels.push_back(solid.find(c) != std::string::npos ? 0 : 255);
    }
    ScratchDir targa;
    WriteFile(targa / "PIC.TGA", test::TargaBytes(37, 2, pixels));
    const Outcome got = Convert(image.path(), invert ? "/S/I" : "/S");
    const Outcome want = Convert(targa.path(), "/S");
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.include, want.include);
  }
}

// Damaged and oversized files, made by hand from a good PNG and netpbm text.
constexpr const char* kWriteRefused = R"(set -e
/usr/bin/python3 - <<'PY'
import struct, zlib
from PIL import Image
Image.new('RGBA', (12, 7), (0, 0, 0, 255)).save('good.png')
good = open('good.png', 'rb').read()
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
def png(width, height, depth, colour, rows, extra=b'', interlace=0):
    header = struct.pack('>IIBBBBB', width, height, depth, colour, 0, 0, interlace)
    return (good[:8] + chunk(b'IHDR', header) + extra + chunk(b'IDAT', zlib.compress(rows)) +
            chunk(b'IEND', b''))
def write(name, data):
    open(name, 'wb').write(data)
for at in (8, 20, 33, 45):
    write('cut-%d.png' % at, good[:at])
write('cut-before-iend.png', good[:-12])
write('cut-in-iend.png', good[:-1])
flipped = bytearray(good)
flipped[good.index(b'IEND') - 5] ^= 1
write('crc-idat.png', bytes(flipped))
text = bytearray(chunk(b'tEXt', b'Comment\x00hello'))
text[-1] ^= 1
at = good.index(b'IDAT') - 4
write('crc-text.png', good[:at] + bytes(text) + good[at:])
write('palette-index.png', png(2, 1, 8, 3, b'\x00\x00\x05', chunk(b'PLTE', b'\x00' * 3 + b'\xff' * 3)))
# 2 by 2, 4 bits, interlaced: passes 1, 6 and 7 hold one, one and two pixels; one is index 9.
write('palette-index-interlaced.png', png(2, 2, 4, 3, b'\x00\x90\x00\x00\x00\x00',
                                          chunk(b'PLTE', b'\x00' * 3 + b'\xff' * 3), 1))
write('wide.png', png(65536, 1, 1, 0, b'\x00' * 8193))
write('above-maxval.pgm', b'P2 2 1 10 3 11\n')
write('above-maxval-raw.pgm', b'P5 2 1 300\n\x00\x05\x01\x2d')
write('above-maxval-raw8.pgm', b'P5 2 1 100\n\x64\x65')
write('above-maxval-raw.ppm', b'P6 1 1 200\n\x00\xc9\x00')
write('cut.ppm', b'P6 2 2 255\n\x00\x00\x00')
write('bad-header.pgm', b'P5 1 1 0\n\x00')
write('no-space.pgm', b'P5 2 1 255\x00\x00')
write('wide.pbm', b'P4 65536 1\n' + b'\x00' * 8192)
write('high.pgm', b'P5 1 65536 255\n' + b'\x00' * 65536)
write('after-iend.png', good + b'more bytes')
write('two-images.pbm', b'P1 3 2 101 011 P1 3 2 111 111')
write('one-image.pbm', b'P1 3 2 101 011')
write('no-columns.pbm', b'P1 0 5\n')
write('half.pgm', b'P2 3 1 1000 499 500 501\n')
PY
)";

TEST(ImageFormats, DamagedAndOversizedFilesAreRefusedWithTheDecodersReason) {
  if (!HaveTools()) GTEST_SKIP() << "needs ImageMagick, netpbm and Pillow (scripts/test)";
  ScratchDir files;
  WriteFile(files / "write.sh", kWriteRefused);
  ASSERT_EQ(RunShell(files.path(), "bash write.sh").status, 0);
  const std::string damaged = "Input image file is damaged or incomplete.\n";
  const std::string large = "Input image is larger than 65535 by 65535 pixels.\n";
  const struct {
    const char* name;
    const std::string& line;
    const char* reason;
  } cases[] = {
      {"cut-8.png", damaged, "end of stream"},
      {"cut-20.png", damaged, "end of stream"},
      {"cut-33.png", damaged, "end of stream"},
      {"cut-45.png", damaged, "end of stream"},
      {"cut-before-iend.png", damaged, "end of stream"},
      {"cut-in-iend.png", damaged, "end of stream"},
      {"crc-idat.png", damaged, "invalid chunk checksum"},
      {"crc-text.png", damaged, "invalid chunk checksum"},
      {"palette-index.png", damaged, "invalid palette (PLTE) index"},
      {"palette-index-interlaced.png", damaged, "invalid palette (PLTE) index"},
      {"wide.png", large, "65536 by 1 pixels is above 65535 by 65535"},
      {"above-maxval.pgm", damaged, "netpbm sample above maxval"},
      {"above-maxval-raw.pgm", damaged, "netpbm sample above maxval"},
      {"above-maxval-raw8.pgm", damaged, "netpbm sample above maxval"},
      {"above-maxval-raw.ppm", damaged, "netpbm sample above maxval"},
      {"cut.ppm", damaged, "netpbm image data cut short"},
      {"bad-header.pgm", damaged, "netpbm header cannot be read"},
      {"no-space.pgm", damaged, "netpbm header cannot be read"},
      {"wide.pbm", large, "65536 by 1 pixels is above 65535 by 65535"},
      {"high.pgm", large, "1 by 65536 pixels is above 65535 by 65535"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::ExpectRefusedBeforeAnyText(ReadFile(files / c.name), c.line, c.reason);
  }
}

// Bytes after IEND or after the first netpbm image are not read; a netpbm file without columns
// converts like a Targa file without columns.
TEST(ImageFormats, WhatFollowsThePictureIsIgnoredAndNoColumnsIsNoGeometry) {
  if (!HaveTools()) GTEST_SKIP() << "needs ImageMagick, netpbm and Pillow (scripts/test)";
  ScratchDir files;
  WriteFile(files / "write.sh", kWriteRefused);
  ASSERT_EQ(RunShell(files.path(), "bash write.sh").status, 0);
  const struct {
    const char* name;
    std::string same;
  } cases[] = {
      {"after-iend.png", ReadFile(files / "good.png")},
      {"two-images.pbm", ReadFile(files / "one-image.pbm")},
      {"no-columns.pbm", test::TargaBytes(0, 5, {})},
      // Exactly half as light is not darker than half.
      {"half.pgm", test::TargaBytes(3, 1, {0, 255, 255})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir image;
    ScratchDir same;
    WriteFile(image / "PIC.TGA", ReadFile(files / c.name));
    WriteFile(same / "PIC.TGA", c.same);
    for (const char* options : {"", "/3/S/1"}) {
      ExpectSameConversion(image, options, same, options);
    }
  }
}

// "/I" on a Targa file: the pixels that are not 0 are solid, in every storage.
TEST(ImageFormats, InvertedTargaFileIsTheFileOfItsOtherPixels) {
  const int width = 9;
  const int height = 6;
  std::vector<std::uint8_t> picture;
  std::vector<std::uint8_t> inverted;
  for (int i = 0; i < width * height; ++i) {
    const std::uint8_t value = (i * 7 + i / 5) % 3 == 0 ? 0 : static_cast<std::uint8_t>(i % 4 + 1);
    picture.push_back(value);
    inverted.push_back(value == 0 ? 255 : 0);
  }
  ScratchDir same;
  WriteFile(same / "PIC.TGA", test::TargaBytes(width, height, inverted));
  for (const bool runLength : {false, true}) {
    for (const bool topRowFirst : {false, true}) {
      for (const bool rightToLeft : {false, true}) {
        SCOPED_TRACE(std::to_string(runLength) + std::to_string(topRowFirst) +
                     std::to_string(rightToLeft));
        test::TargaLayout layout;
        layout.runLength = runLength;
        layout.topRowFirst = topRowFirst;
        layout.rightToLeft = rightToLeft;
        ScratchDir image;
        WriteFile(image / "PIC.TGA", test::TargaFile(width, height, picture, layout));
        for (const char* options : {"", "/S", "/3/S/1"}) {
          ExpectSameConversion(image, std::string(options) + "/I", same, options);
        }
      }
    }
  }
}

}  // namespace
}  // namespace kubify
