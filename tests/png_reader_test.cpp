// The PNG reader on files committed under tests/data, so that it is tested without the tools
// that made them: every colour type and depth that Pillow, ImageMagick and netpbm write, and the
// interlaced grey files whose samples of fewer than 8 bits are widened before the solid rule.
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

// The tRNS value of a grey picture of 1, 2 or 4 bits must be widened with its samples, or its
// transparent pixels turn solid.
TEST(PngReader, InterlacedGreyBelow8BitsKeepsItsTransparentValue) {
  const auto files = test::CommittedImages("interlaced", {".png"});
  ASSERT_EQ(files.size(), 4u);
  for (const std::string& file : files) test::ExpectConvertsAsItsSolidPixels(file);
}

// Rows around the 64 pixels of a word of solid bits, with runs and gaps that pass whole words
// and end anywhere in one, and steps for the wedges on either side: 1-bit and 8-bit grey, as the
// Targa file of their solid pixels.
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
