// The PNG reader on files committed under tests/data, so that it is tested without the tools
// that made them: every colour type and depth that Pillow, ImageMagick and netpbm write, and
// interlaced grey files of fewer than 8 bits with a transparent value; and on files written here
// byte by byte, interlaced and not, in every colour type and depth.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "support/committed_images.h"
#include "support/png_bytes.h"

namespace kubify {
namespace {

TEST(PngReader, FilesOfEveryColourTypeDepthAndInterlace) {
  const auto files = test::CommittedImages("formats", {".png"});
  ASSERT_GE(files.size(), 36u);
  for (const std::string& file : files) test::ExpectConvertsAsItsSolidPixels(file);
}

// The tRNS value of an interlaced grey picture of 1, 2 or 4 bits is a value of the packed samples.
TEST(PngReader, InterlacedGreyBelow8BitsKeepsItsTransparentValue) {
  const auto files = test::CommittedImages("interlaced", {".png"});
  ASSERT_EQ(files.size(), 4u);
  for (const std::string& file : files) test::ExpectConvertsAsItsSolidPixels(file);
}

// Rows around the 64 pixels of a word of solid bits, with runs and gaps that pass whole words
// and end anywhere in one, and steps for the wedges on either side: 1-bit and 8-bit grey,
// interlaced and not (whose passes' scanlines then also cross words), as the Targa file of their
// solid pixels.
TEST(PngReader, RowsOfEveryWidthAroundAWord) {
  std::mt19937 random(64);
  for (const int width : {1, 63, 64, 65, 127, 128, 130, 200, 333, 700}) {
    const int height = 9;
    std::vector<std::string> solid;
    for (int y = 0; y < height; ++y) {
      std::string row(static_cast<std::size_t>(width), '.');
      for (int x = 0; x < width; ++x) {
        // Runs and gaps longer than two words, across the words' edges, in some rows; noise in
        // the others.
        const bool run = y % 3 != 1 ? (x + 7 * y) % 300 < 170 : random() % 2 == 0;
        if (run) row[static_cast<std::size_t>(x)] = '#';
      }
      solid.push_back(row);
    }
    std::vector<std::string> grey;
    std::vector<std::string> bits;
    for (const std::string& row : solid) {
      std::string g;
      std::string b(static_cast<std::size_t>((width + 7) / 8), '\0');
      for (int x = 0; x < width; ++x) {
        // Solid is darker than half: 0 to 127 of 255; 1-bit black is 0.
        const bool s = row[static_cast<std::size_t>(x)] == '#';
        g += static_cast<char>(s ? random() % 128 : 128 + random() % 128);
        if (!s) b[static_cast<std::size_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
      }
      grey.push_back(g);
      bits.push_back(b);
    }
    SCOPED_TRACE("width " + std::to_string(width));
    test::ExpectConvertsAs(test::PngBytes(width, height, 8, 0, grey), solid);
    test::ExpectConvertsAs(test::PngBytes(width, height, 1, 0, bits), solid);
    SCOPED_TRACE("interlaced");
    test::ExpectConvertsAs(
        test::PngBytes(width, height, 8, 0, test::Adam7Scanlines(grey, width, 8), "", true), solid);
    test::ExpectConvertsAs(
        test::PngBytes(width, height, 1, 0, test::Adam7Scanlines(bits, width, 1), "", true), solid);
  }
}

// Rows of pixels of `bits` bits each, packed from the first pixel's highest bit on.
std::string PackedRow(const std::vector<std::uint64_t>& pixels, int bits) {
  std::string row(static_cast<std::size_t>((pixels.size() * bits + 7) / 8), '\0');
  for (std::size_t x = 0; x < pixels.size(); ++x) {
    for (int b = 0; b < bits; ++b) {
      const std::size_t at = x * bits + b;
      if (pixels[x] >> (bits - 1 - b) & 1) row[at / 8] |= static_cast<char>(0x80 >> (at % 8));
    }
  }
  return row;
}

// Interlaced pictures of noise in every colour type and depth, with transparent values and
// palette alphas, in sizes whose passes are empty, short or cross words, as the Targa file of
// their solid pixels. Each pixel is one of the case's solid values or one of its others (a whole
// pixel, its samples side by side).
TEST(PngReader, InterlacedFilesOfEveryColourTypeAndDepth) {
  // Black, white, black but transparent, and a dark grey.
  const std::string palette =
      test::PngChunk("PLTE", std::string("\0\0\0\xff\xff\xff\0\0\0\x64\x64\x64", 12)) +
      test::PngChunk("tRNS", std::string("\xff\xff\0", 3));
  // Of 1 bit: black, and black but transparent.
  const std::string palette1 = test::PngChunk("PLTE", std::string(6, '\0')) +
                               test::PngChunk("tRNS", std::string("\xff\0", 2));
  const auto key = [](const std::string& value) { return test::PngChunk("tRNS", value); };
  const struct {
    const char* name;
    int depth;
    int type;
    int bits;  // a pixel's
    std::string extra;
    std::vector<std::uint64_t> solid;
    std::vector<std::uint64_t> other;
  } cases[] = {
      {"grey 1", 1, 0, 1, "", {0}, {1}},
      {"grey 2, transparent 1", 2, 0, 2, key(std::string("\0\1", 2)), {0}, {1, 2, 3}},
      {"grey 4, transparent 3", 4, 0, 4, key(std::string("\0\3", 2)), {0, 7}, {3, 8, 15}},
      {"grey 8, transparent 100",
       8,
       0,
       8,
       key(std::string("\0\x64", 2)),
       {0, 127},
       {100, 128, 255}},
      {"grey 16, transparent 0x1234",
       16,
       0,
       16,
       key("\x12\x34"),
       {0, 0x7fff},
       {0x1234, 0x8000, 0xffff}},
      {"palette 1", 1, 3, 1, palette1, {0}, {1}},
      {"palette 2", 2, 3, 2, palette, {0, 3}, {1, 2}},
      {"palette 4", 4, 3, 4, palette, {0, 3}, {1, 2}},
      {"palette 8", 8, 3, 8, palette, {0, 3}, {1, 2}},
      {"grey and alpha 8", 8, 4, 16, "", {0x00ff, 0x7f80}, {0x007f, 0xc8ff}},
      {"grey and alpha 16", 16, 4, 32, "", {0x0000ffff, 0x7fff8000}, {0x00007fff, 0x8000ffff}},
      {"RGB 8, transparent 10 20 30",
       8,
       2,
       24,
       key(std::string("\0\x0a\0\x14\0\x1e", 6)),
       {0x000000, 0x0a141f},
       {0x0a141e, 0xffffff}},
      {"RGB 16, transparent 10 20 30",
       16,
       2,
       48,
       key(std::string("\0\x0a\0\x14\0\x1e", 6)),
       {0x000000000000, 0x000a0014001f},
       {0x000a0014001e, 0xffffffffffff}},
      {"RGBA 8", 8, 6, 32, "", {0x000000ff, 0x00000080}, {0x0000007f, 0xffffffff}},
      {"RGBA 16",
       16,
       6,
       64,
       "",
       {0x000000000000ffff, 0x0000000000008000},
       {0x0000000000007fff, 0xffffffffffffffff}},
  };
  std::mt19937 random(7);
  for (const auto& c : cases) {
    for (const auto& [width, height] : {std::pair{3, 2}, std::pair{5, 9}, std::pair{150, 11}}) {
      std::vector<std::string> solid, rows;
      for (int y = 0; y < height; ++y) {
        std::string s;
        std::vector<std::uint64_t> pixels;
        for (int x = 0; x < width; ++x) {
          const bool isSolid = random() % 2 == 0;
          const auto& values = isSolid ? c.solid : c.other;
          s += isSolid ? '#' : '.';
          pixels.push_back(values[random() % values.size()]);
        }
        solid.push_back(s);
        rows.push_back(PackedRow(pixels, c.bits));
      }
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(width) + " by " +
                   std::to_string(height));
      test::ExpectConvertsAs(
          test::PngBytes(width, height, c.depth, c.type, test::Adam7Scanlines(rows, width, c.bits),
                         c.extra, true),
          solid);
    }
  }
}

// Damaged and oversized files, made by hand from a good one, are refused before any include text
// is written, with libspng's reason.
TEST(PngReader, DamagedAndOversizedFilesAreRefused) {
  const std::string good = test::PngBytes(3, 2, 8, 0, {std::string(3, '\0'), std::string(3, '\0')});
  const std::string palette = test::PngChunk("PLTE", std::string(3, '\0') + std::string(3, '\xff'));
  std::string badIdat = good;
  badIdat[good.find("IEND") - 5] ^= 1;  // the last byte of IDAT's checksum
  std::string text = test::PngChunk("tEXt", std::string("Comment\0hello", 13));
  text.back() ^= 1;
  const std::size_t idat = good.find("IDAT") - 4;
  std::string tallHeader = good;
  tallHeader.replace(20, 4, test::BigEndian32(70000));  // IHDR's height, its checksum unchanged
  const std::string damaged = "Input image file is damaged or incomplete.\n";
  const std::string large = "Input image is larger than 65535 by 65535 pixels.\n";
  const struct {
    const char* name;
    std::string bytes;
    const std::string& line;
    const char* reason;
  } cases[] = {
      {"cut after the signature", good.substr(0, 8), damaged, "end of stream"},
      {"cut in IHDR", good.substr(0, 20), damaged, "end of stream"},
      {"cut before IDAT", good.substr(0, 33), damaged, "end of stream"},
      {"cut in IDAT", good.substr(0, 45), damaged, "end of stream"},
      {"cut before IEND", good.substr(0, good.size() - 12), damaged, "end of stream"},
      {"cut in IEND", good.substr(0, good.size() - 1), damaged, "end of stream"},
      {"checksum of IDAT", badIdat, damaged, "invalid chunk checksum"},
      {"checksum of a text chunk", good.substr(0, idat) + text + good.substr(idat), damaged,
       "invalid chunk checksum"},
      {"palette index beyond the palette",
       test::PngBytes(2, 1, 8, 3, {std::string("\0\5", 2)}, palette), damaged,
       "invalid palette (PLTE) index"},
      // 2 by 2, 4 bits, interlaced: passes 1, 6 and 7 hold one, one and two pixels; one is 9.
      {"palette index beyond the palette, interlaced",
       test::PngBytes(2, 2, 4, 3,
                      {std::string(1, '\0'), std::string(1, '\x90'), std::string(1, '\0')}, palette,
                      true),
       damaged, "invalid palette (PLTE) index"},
      {"65536 columns", test::PngBytes(65536, 1, 1, 0, {std::string(8192, '\0')}), large,
       "65536 by 1 pixels is above 65535 by 65535"},
      // Damage first: the sides of a header whose checksum is wrong mean nothing.
      {"checksum of IHDR, with 70000 rows", tallHeader, damaged, "invalid chunk checksum"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::ExpectRefusedBeforeAnyText(c.bytes, c.line, c.reason);
  }
  // The good file itself converts.
  test::ExpectConvertsAs(good, {"###", "###"});
}

// `bytes` deflated by zlib, as a PNG chunk holds them.
std::string Deflated(const std::string& bytes) {
  uLongf size = compressBound(bytes.size());
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                      reinterpret_cast<const Bytef*>(bytes.data()), bytes.size(), 9),
            Z_OK);
  out.resize(size);
  return out;
}

// Metadata is no part of the picture: text, XMP and colour profiles beyond what the reader keeps
// are skipped, alone or together, and the picture converts. Chunks that grow without bound when
// inflated (zTXt, iCCP) are still refused.
TEST(PngReader, LargeMetadataIsSkippedAndInflatingBombsRefused) {
  std::mt19937 random(2);
  std::string noise(2 << 20, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  const std::string text(2 << 20, 'x');
  const std::vector<std::string> rows = {std::string("\0\xff\0", 3), std::string("\xff\0\0", 3)};
  const std::vector<std::string> solid = {"#.#", ".##"};
  const struct {
    const char* name;
    std::string chunks;
  } read[] = {
      {"2 MB tEXt", test::PngChunk("tEXt", "Comment" + std::string(1, '\0') + text)},
      {"2 MB XMP in iTXt",
       test::PngChunk("iTXt", "XML:com.adobe.xmp" + std::string(5, '\0') + text)},
      {"2 MB iCCP", test::PngChunk("iCCP", "profile" + std::string(2, '\0') + Deflated(noise))},
      {"three tEXt chunks of 600 kB",
       [&] {
         std::string three;
         for (int i = 0; i < 3; ++i) {
           three +=
               test::PngChunk("tEXt", "Comment" + std::string(1, '\0') + text.substr(0, 600000));
         }
         return three;
       }()},
  };
  for (const auto& c : read) {
    SCOPED_TRACE(c.name);
    test::ExpectConvertsAs(test::PngBytes(3, 2, 8, 0, rows, c.chunks), solid);
  }
  const std::string zeros(64 << 20, '\0');
  const std::string damaged = "Input image file is damaged or incomplete.\n";
  const struct {
    const char* name;
    std::string chunks;
  } bombs[] = {
      {"zTXt", test::PngChunk("zTXt", "Comment" + std::string(2, '\0') + Deflated(zeros))},
      {"iCCP", test::PngChunk("iCCP", "profile" + std::string(2, '\0') + Deflated(zeros))},
  };
  for (const auto& c : bombs) {
    SCOPED_TRACE(c.name);
    test::ExpectRefusedBeforeAnyText(test::PngBytes(3, 2, 8, 0, rows, c.chunks), damaged,
                                     "reached chunk/cache limits");
  }
}

}  // namespace
}  // namespace kubify
