// The netpbm reader on files written out by hand: headers as netpbm itself reads them, every
// sample layout, the largest sizes taken and the files refused. Each accepted file must convert
// as the bottom-left Targa file whose pixels are 0 where the picture is solid.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "support/committed_images.h"
#include "support/test_support.h"

namespace kubify {
namespace {

using test::ReadFile;
using test::RunKubify;
using test::ScratchDir;
using test::TargaBytes;
using test::WriteFile;

struct Outcome {
  int status;
  std::string console;
  std::string include;
};

Outcome Convert(const std::string& bytes, const std::string& options) {
  ScratchDir dir;
  WriteFile(dir / "PIC.TGA", bytes);
  const auto run = RunKubify(dir.path(), "pic out " + options);
  return {run.status, run.output, ReadFile(dir / "OUT.INC")};
}

// The Targa file of a picture drawn top row first, '#' solid.
std::string TargaOf(const std::vector<std::string>& rows) {
  std::vector<std::uint8_t> pixels;
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    for (const char c : *row) pixels.push_back(c == '#' ? 0 : 255);
  }
  return TargaBytes(static_cast<int>(rows.at(0).size()), static_cast<int>(rows.size()), pixels);
}

// `bytes` converted with "/S" and `invert` as the Targa file of `solid` with "/S".
void ExpectConvertsAs(const std::string& bytes, const std::vector<std::string>& solid,
                      bool invert = false) {
  const Outcome got = Convert(bytes, invert ? "/S/I" : "/S");
  const Outcome want = Convert(TargaOf(solid), "/S");
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.console, want.console);
  EXPECT_EQ(got.include, want.include);
}

// Top row first, so that a reader that gave the rows in stored order would turn it upside down.
const std::vector<std::string> kPicture = {"#..", "##.", ".#."};
const std::vector<std::string> kInverted = {".##", "..#", "#.#"};

// The bytes of a string literal, zeros included.
template <std::size_t kSize>
std::string Bytes(const char (&text)[kSize]) {
  return std::string(text, kSize - 1);
}

// Samples of two bytes, the high one first.
std::string Words(const std::vector<int>& samples) {
  std::string bytes;
  for (const int v : samples) {
    bytes += static_cast<char>(v >> 8);
    bytes += static_cast<char>(v & 0xff);
  }
  return bytes;
}

// A comment may follow any header token directly, the magic number included; after the last
// token it stands for the one white space character that ends a raw header.
TEST(NetpbmReader, CommentsMayFollowEveryHeaderToken) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"plain grey, comment after every token",
       "P2#c\n#c\n3#c\n#c\n3#c\n255#c\n0 255 255\n0 0 255\n255 0 255\n"},
      {"raw grey, comment ends the header", Bytes("P5 3 3 255#c\n\0\xff\xff\0\0\xff\xff\0\xff")},
      {"raw grey, comment ended by CR", Bytes("P5 3 3 255#c\r\0\xff\xff\0\0\xff\xff\0\xff")},
      {"raw bitmap, comment after the height", Bytes("P4 3#x y\n3#\n\x80\xc0\x40")},
      {"plain bitmap", "P1#a\n3#b\n3#c\n100\n110\n010\n"},
      {"comment inside a size ends it", Bytes("P5\n3#c\n 3 255\n\0\xff\xff\0\0\xff\xff\0\xff")},
      {"raw sample '#' after the header is a sample",
       Bytes("P5 3 3 255\n#\xff\xff##\xff\xff#\xff")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectConvertsAs(c.bytes, kPicture);
  }
}

// Every layout of samples: bitmaps, one- and two-byte grey and colour, plain and raw, with the
// solid rule's line between darker than half and not; and inverted. Colours: black, white,
// yellow and blue, and a dark orange (200, 100, 50) just darker than half.
TEST(NetpbmReader, EverySampleLayoutGivesThePictureUpright) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"plain bitmap", "P1 3 3 1 0 0 1 1 0 0 1 0"},
      {"plain bitmap without blanks", "P1 3 3 100110010"},
      {"raw bitmap, rows padded with ones", Bytes("P4 3 3\n\x9f\xdf\x5f")},
      {"plain grey of maxval 1", "P2 3 3 1 0 1 1 0 0 1 1 0 1"},
      {"raw grey of maxval 1", Bytes("P5 3 3 1\n\0\1\1\0\0\1\1\0\1")},
      {"plain grey, the line at half", "P2 3 3 1000 499 500 999 0 499 500 1000 0 501"},
      {"raw grey of maxval 1000",
       "P5 3 3 1000\n" + Words({499, 500, 1000, 0, 499, 1000, 1000, 0, 1000})},
      {"raw grey of maxval 65535",
       "P5 3 3 65535\n" + Words({32767, 32768, 65535, 32767, 32767, 65535, 32768, 0, 32768})},
      {"plain colour",
       "P3 3 3 255  0 0 0 255 255 255 255 255 0  0 0 0 200 100 50 255 255 255  "
       "255 255 255 0 0 255 255 255 255"},
      {"raw colour", Bytes("P6 3 3 255\n\0\0\0\xff\xff\xff\xff\xff\0"
                           "\0\0\0\xc8\x64\x32\xff\xff\xff"
                           "\xff\xff\xff\0\0\xff\xff\xff\xff")},
      {"raw colour of maxval 300",
       "P6 3 3 300\n" + Words({0,  0,   0,   300, 300, 300, 300, 300, 0, 0,   0,   0,   240, 120,
                               60, 300, 300, 300, 300, 300, 300, 0,   0, 300, 300, 300, 300})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectConvertsAs(c.bytes, kPicture);
    ExpectConvertsAs(c.bytes, kInverted, true);
  }
}

// What follows the first image is not read; rows wider than a word and not a multiple of eight
// pixels keep their last pixels.
TEST(NetpbmReader, ImagesEndWhereTheirSizesSay) {
  ExpectConvertsAs("P1 3 3 100 110 010 P1 3 3 111 111 111", kPicture);
  ExpectConvertsAs(Bytes("P4 3 3\n\x80\xc0\x40\xff\xff"), kPicture);
  std::string wide = "P4 70 2\n";
  std::vector<std::string> solid(2, std::string(70, '.'));
  for (int y = 0; y < 2; ++y) {
    for (int byte = 0; byte < 9; ++byte) {
      // Rows of 9 bytes, the last holding six pixels: the top row's last pixel is solid.
      const int bits = y == 0 ? (byte == 8 ? 0x04 : 0x81) : (byte == 0 ? 0x80 : 0);
      wide += static_cast<char>(bits);
      for (int k = 0; k < 8 && 8 * byte + k < 70; ++k) {
        if (bits >> (7 - k) & 1) solid[y][8 * byte + k] = '#';
      }
    }
  }
  ExpectConvertsAs(wide, solid);
}

// The other pixels of a picture of opaque pixels.
std::vector<std::string> Inverted(std::vector<std::string> rows) {
  for (std::string& row : rows) {
    for (char& c : row) c = c == '#' ? '.' : '#';
  }
  return rows;
}

// Files larger than the reader's window, whose rows are read from the end of the file as the
// window moves back over it, a row sometimes across the window's old edge; and inverted.
TEST(NetpbmReader, LargeRawFilesReadThroughAMovingWindow) {
  std::mt19937 random(26);
  const auto picture = [&](int width, int height, int samples, int sampleBytes, auto solid) {
    std::string data;
    std::vector<std::string> rows;
    for (int y = 0; y < height; ++y) {
      std::string row;
      for (int x = 0; x < width; ++x) {
        std::vector<std::uint32_t> s;
        for (int k = 0; k < samples; ++k) {
          // Runs of similar samples, so that the rows hold runs and not only noise.
          const std::uint32_t v = (x / 7 + y / 5) % 3 == 0 ? random() % 80 : 180 + random() % 76;
          s.push_back(sampleBytes == 2 ? v * 257 : v);
          if (sampleBytes == 2) data += static_cast<char>(s.back() >> 8);
          data += static_cast<char>(s.back() & 0xff);
        }
        row += solid(s) ? '#' : '.';
      }
      rows.push_back(row);
    }
    return std::make_pair(data, rows);
  };
  {
    SCOPED_TRACE("grey, 701 by 600");
    const auto [data, rows] =
        picture(701, 600, 1, 1, [](const std::vector<std::uint32_t>& s) { return s[0] < 128; });
    ExpectConvertsAs("P5 701 600 255\n" + data, rows);
    ExpectConvertsAs("P5 701 600 255\n" + data, Inverted(rows), true);
  }
  {
    SCOPED_TRACE("colour of two bytes, 301 by 400");
    const auto [data, rows] = picture(301, 400, 3, 2, [](const std::vector<std::uint32_t>& s) {
      return 2 * (299ull * s[0] + 587ull * s[1] + 114ull * s[2]) < 1000ull * 65535;
    });
    ExpectConvertsAs("P6 301 400 65535\n" + data, rows);
    ExpectConvertsAs("P6 301 400 65535\n" + data, Inverted(rows), true);
  }
  {
    SCOPED_TRACE("bitmap, 9001 by 400");
    std::string data;
    std::vector<std::string> rows;
    for (int y = 0; y < 400; ++y) {
      std::string row(9001, '.');
      for (int i = 0; i < 1126; ++i) {
        const int bits = (i + y / 3) % 4 == 0 ? static_cast<int>(random() % 256) : 0;
        data += static_cast<char>(bits);
        for (int k = 0; k < 8 && 8 * i + k < 9001; ++k) {
          if (bits >> (7 - k) & 1) row[8 * i + k] = '#';
        }
      }
      rows.push_back(row);
    }
    ExpectConvertsAs("P4 9001 400\n" + data, rows);
    ExpectConvertsAs("P4 9001 400\n" + data, Inverted(rows), true);
  }
}

// The files that netpbm's own tools write, committed under tests/data.
TEST(NetpbmReader, FilesWrittenByNetpbm) {
  const auto files = test::CommittedImages("formats", {".pbm", ".pgm", ".ppm"});
  ASSERT_GE(files.size(), 17u);
  for (const std::string& file : files) test::ExpectConvertsAsItsSolidPixels(file);
}

// Exactly 65535 columns or rows is the largest picture taken; one more is refused.
TEST(NetpbmReader, SidesOfExactly65535AreTaken) {
  std::string wide = "P4 65535 1\n" + std::string(8192, '\xff');
  const Outcome row = Convert(wide, "");
  EXPECT_EQ(row.status, 0);
  EXPECT_NE(row.include.find("box { < 0  0 -.5>< 65535  1 .5>}"), std::string::npos);
  // One column, 65535 rows, solid only in the top row.
  std::string high = "P5 1 65535 255\n" + std::string(1, '\0') + std::string(65534, '\xff');
  const Outcome column = Convert(high, "");
  EXPECT_EQ(column.status, 0);
  EXPECT_NE(column.include.find("box { < 0  65534 -.5>< 1  65535 .5>}"), std::string::npos);
}

// Damaged and oversized files are refused before any include text is written, with the reason
// on standard error.
TEST(NetpbmReader, DamagedAndOversizedFilesAreRefused) {
  const std::string damaged = "Input image file is damaged or incomplete.\n";
  const std::string large = "Input image is larger than 65535 by 65535 pixels.\n";
  const struct {
    const char* name;
    std::string bytes;
    const std::string& line;
    const char* reason;
  } cases[] = {
      {"plain sample above maxval", "P2 2 1 10 3 11\n", damaged, "netpbm sample above maxval"},
      {"two-byte sample above maxval", Bytes("P5 2 1 300\n\x00\x05\x01\x2d"), damaged,
       "netpbm sample above maxval"},
      {"one-byte sample above maxval", "P5 2 1 100\n\x64\x65", damaged,
       "netpbm sample above maxval"},
      {"red above maxval", Bytes("P6 1 1 200\n\xc9\x00\x00"), damaged,
       "netpbm sample above maxval"},
      {"green above maxval", Bytes("P6 1 1 200\n\x00\xc9\x00"), damaged,
       "netpbm sample above maxval"},
      {"blue above maxval", Bytes("P6 1 1 200\n\x00\x00\xc9"), damaged,
       "netpbm sample above maxval"},
      {"blue above maxval, last row", Bytes("P6 1 2 200\n\0\0\0\x00\x00\xc9"), damaged,
       "netpbm sample above maxval"},
      {"plain blue above maxval", "P3 1 1 200 0 0 201", damaged, "netpbm sample above maxval"},
      {"raw data cut short", Bytes("P6 2 2 255\n\x00\x00\x00"), damaged,
       "netpbm image data cut short"},
      {"raw bitmap cut short", Bytes("P4 9 2\n\0\0\0"), damaged, "netpbm image data cut short"},
      {"plain data cut short", "P1 2 2 1 0 1", damaged, "netpbm image data cut short"},
      {"plain bitmap pixel not a bit", "P1 2 1 1 2", damaged, "plain PBM pixel neither 0 nor 1"},
      {"plain sample not a number", "P2 2 1 9 1 x", damaged, "plain netpbm sample is not a number"},
      {"maxval 0", Bytes("P5 1 1 0\n\x00"), damaged, "netpbm header cannot be read"},
      {"maxval above 65535", "P2 1 1 65536 0", damaged, "netpbm header cannot be read"},
      {"no blank after the header", Bytes("P5 2 1 255\x00\x00"), damaged,
       "netpbm header cannot be read"},
      {"comment never ended", "P5 2 1 255#c", damaged, "netpbm header cannot be read"},
      {"no height", "P1 2", damaged, "netpbm header cannot be read"},
      {"65536 columns", "P4 65536 1\n" + std::string(8192, '\0'), large,
       "65536 by 1 pixels is above 65535 by 65535"},
      {"65536 rows", "P5 1 65536 255\n" + std::string(65536, '\0'), large,
       "1 by 65536 pixels is above 65535 by 65535"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::ExpectRefusedBeforeAnyText(c.bytes, c.line, c.reason);
  }
}

// A PAM file begins "P7" and a line end; a Targa file may begin "P7" too (an ID field of 80
// bytes, colour map type 55) and is read as a Targa file, as it always was.
TEST(NetpbmReader, TargaThatBeginsWithP7StaysATarga) {
  const std::string plain = TargaBytes(2, 1, {0, 255});
  std::string named = plain;
  named[0] = 'P';
  named[1] = '7';
  named.insert(18, std::string(80, 'x'));
  ScratchDir a;
  WriteFile(a / "PIC.TGA", plain);
  ScratchDir b;
  WriteFile(b / "PIC.TGA", named);
  EXPECT_EQ(RunKubify(b.path(), "pic out /s").status, 0);
  EXPECT_EQ(RunKubify(a.path(), "pic out /s").status, 0);
  EXPECT_EQ(ReadFile(b / "OUT.INC"), ReadFile(a / "OUT.INC"));
}

}  // namespace
}  // namespace kubify
