// The PNG reader on files committed under tests/data, so that it is tested without the tools
// that made them: every colour type and depth that Pillow, ImageMagick and netpbm write, and the
// interlaced grey files whose samples of fewer than 8 bits are widened before the solid rule.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kubify
