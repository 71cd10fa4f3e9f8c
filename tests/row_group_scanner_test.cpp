// The row-group scanner on real files: runs of solid pixels become box lines inside one object
// block per group, with the group's bounding box and extents.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/scan_fixture.h"
#include "support/test_support.h"

namespace kubify {
namespace {

using test::CrLf;
using test::Pixels;
using test::ScanOneGroup;
using test::TargaBytes;

// The lines between "union {" and its closing brace, after checking the block around them.
std::vector<std::string> UnionBody(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      ADD_FAILURE() << "unterminated line in " << text;
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  if (lines.size() < 7) {
    ADD_FAILURE() << "no complete group block in " << text;
    return {};
  }
  EXPECT_EQ(lines[0], "    object {");
  EXPECT_EQ(lines[1], "        union {");
  const std::size_t n = lines.size();
  EXPECT_EQ(lines[n - 5], "        }");
  EXPECT_EQ(lines[n - 4].rfind("    bounded_by{ box{<", 0), 0u) << lines[n - 4];
  EXPECT_EQ(lines[n - 3], "    texture { Texture1 }");
  EXPECT_EQ(lines[n - 2], "    }");
  EXPECT_EQ(lines[n - 1], "");
  return std::vector<std::string>(lines.begin() + 2, lines.end() - 5);
}

TEST(ScanRowGroup, WorkedExample) {
  const auto scan =
      ScanOneGroup(TargaBytes(6, 2, {255, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0}), 1, 1, 0);
  EXPECT_EQ(scan.text, CrLf({
                           "    object {",
                           "        union {",
                           "            box { < 2  0 -.5>< 5  1 .5>}",
                           "            box { < 0  1 -.5>< 2  2 .5>}",
                           "            box { < 5  1 -.5>< 6  2 .5>}",
                           "        }",
                           "    bounded_by{ box{<-.01 -.01 -.51>< 6.01  2.01 .51>} }",
                           "    texture { Texture1 }",
                           "    }",
                           "",
                       }));
  EXPECT_EQ(scan.primitives, 3);
  EXPECT_EQ(scan.rowCursor, 2);
  EXPECT_EQ(scan.extents.minColumn, 1);
  EXPECT_EQ(scan.extents.maxColumn, 6);
  EXPECT_EQ(scan.extents.minRow, 1);
  EXPECT_EQ(scan.extents.maxRow, 2);
}

TEST(ScanRowGroup, RunsBecomeBoxes) {
  struct Case {
    const char* name;
    std::string image;
    int first, rowsAfterFirst;
    std::vector<std::string> boxes;
    Extents extents;
  };
  const Case cases[] = {
      {"a whole row of zeros",
       TargaBytes(6, 1, Pixels({"######"})),
       1,
       0,
       {"            box { < 0  0 -.5>< 6  1 .5>}"},
       {1, 6, 1, 1}},
      {"a single pixel",
       TargaBytes(4, 3, Pixels({"....", "..#.", "...."})),
       1,
       2,
       {"            box { < 2  1 -.5>< 3  2 .5>}"},
       {3, 3, 2, 2}},
      // The run that reaches column W reads the next row's first pixel (0) and still ends.
      {"the end of one row and the start of the next",
       TargaBytes(3, 2, Pixels({".##", "#.."})),
       1,
       1,
       {"            box { < 1  0 -.5>< 3  1 .5>}", "            box { < 0  1 -.5>< 1  2 .5>}"},
       {1, 3, 1, 2}},
      // The same on the last row, where the byte after the pixel data is 0 too.
      {"zeros after the pixel data",
       TargaBytes(2, 1, {0, 0, 0, 0}),
       1,
       0,
       {"            box { < 0  0 -.5>< 2  1 .5>}"},
       {1, 2, 1, 1}},
      {"every value but 0 is background",
       TargaBytes(5, 1, {1, 0, 128, 0, 255}),
       1,
       0,
       {"            box { < 1  0 -.5>< 2  1 .5>}", "            box { < 3  0 -.5>< 4  1 .5>}"},
       {2, 4, 1, 1}},
      {"a one-row group inside the image",
       TargaBytes(2, 3, Pixels({"#.", ".#", "##"})),
       2,
       0,
       {"            box { < 1  1 -.5>< 2  2 .5>}"},
       {2, 2, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto scan = ScanOneGroup(c.image, c.first, c.rowsAfterFirst, 0);
    EXPECT_EQ(UnionBody(scan.text), c.boxes);
    EXPECT_EQ(scan.primitives, static_cast<std::int64_t>(c.boxes.size()));
    EXPECT_EQ(scan.rowCursor, c.first + c.rowsAfterFirst);
    EXPECT_EQ(scan.extents.minColumn, c.extents.minColumn);
    EXPECT_EQ(scan.extents.maxColumn, c.extents.maxColumn);
    EXPECT_EQ(scan.extents.minRow, c.extents.minRow);
    EXPECT_EQ(scan.extents.maxRow, c.extents.maxRow);
  }
}

// Rows are consumed, but nothing is written and the extents stay untouched.
TEST(ScanRowGroup, GroupWithoutRunsWritesNothing) {
  for (const std::string& image :
       {TargaBytes(3, 4, Pixels({"...", "...", "...", "..."})), TargaBytes(0, 4, {})}) {
    for (float smoothing : {0.0f, 1.0f}) {
      const auto scan = ScanOneGroup(image, 1, 3, smoothing);
      EXPECT_EQ(scan.text, "");
      EXPECT_EQ(scan.primitives, 0);
      EXPECT_EQ(scan.rowCursor, 4);
      EXPECT_EQ(scan.extents.minColumn, 10000);
      EXPECT_EQ(scan.extents.maxColumn, 0);
      EXPECT_EQ(scan.extents.minRow, 10000);
      EXPECT_EQ(scan.extents.maxRow, 0);
    }
  }
}

// The minima start at 10000, so geometry beyond column 10000 still reports 10000.
TEST(ScanRowGroup, MinimaStartAtTenThousand) {
  std::vector<std::uint8_t> pixels(10010, 255);
  pixels[10004] = 0;
  const auto scan = ScanOneGroup(TargaBytes(10010, 1, pixels), 1, 0, 0);
  EXPECT_EQ(UnionBody(scan.text),
            std::vector<std::string>{"            box { < 10004  0 -.5>< 10005  1 .5>}"});
  EXPECT_NE(scan.text.find("    bounded_by{ box{< 9998.99 -.01 -.51>< 10005.01  1.01 .51>} }\r\n"),
            std::string::npos)
      << scan.text;
  EXPECT_EQ(scan.extents.minColumn, 10000);
}

// The scanner's searches and the wedges' neighbour reads move the image window about; however
// small the window, the text is the same.
TEST(ScanRowGroup, WindowSizeChangesNothing) {
  std::mt19937 random(11);
  std::vector<std::uint8_t> pixels(13 * 9);
  for (auto& p : pixels) p = random() % 2 == 0 ? 0 : 200;
  const std::string image = TargaBytes(13, 9, pixels);
  const auto reference = ScanOneGroup(image, 1, 8, 1);
  ASSERT_NE(reference.text, "");
  for (std::size_t window : {1, 5, 14, 40}) {
    const auto scan = ScanOneGroup(image, 1, 8, 1, window);
    EXPECT_EQ(scan.text, reference.text) << "window " << window;
    EXPECT_EQ(scan.primitives, reference.primitives) << "window " << window;
  }
}

// Rows held whole in the window are scanned 64 columns at a time, and stretches without a change
// are searched for byte by byte; a window too small for any row takes the general path. Runs and
// gaps of every length about a word, rows ending inside a word or at its end, and rows that
// start or end solid must give the same text both ways.
TEST(ScanRowGroup, WordsOfColumnsChangeNothing) {
  std::mt19937 random(5);
  for (const int width : {1, 63, 64, 65, 127, 128, 129, 200, 640}) {
    for (const int longest : {3, 70, 300}) {
      std::vector<std::uint8_t> pixels;
      const int height = 6;
      bool solid = random() % 2 == 0;
      while (pixels.size() < static_cast<std::size_t>(width * height)) {
        const int length = static_cast<int>(random() % longest) + 1;
        pixels.insert(pixels.end(), length, solid ? 0 : 255);
        solid = !solid;
      }
      pixels.resize(static_cast<std::size_t>(width * height));
      // The first rows end solid and start solid; the last row is solid throughout.
      pixels[width - 1] = pixels[width] = 0;
      if (width >= 200 && longest == 70) {
        // A run through a whole word, then a gap of one column at the next word's start; a row
        // that opens with a word of gap, then a run of one column.
        std::fill(pixels.begin(), pixels.begin() + 200, 0);
        pixels[128] = 255;
        std::fill(pixels.begin() + 2 * width, pixels.begin() + 2 * width + 200, 255);
        pixels[2 * width + 64] = 0;
      }
      std::fill(pixels.end() - width, pixels.end(), 0);
      const std::string image = TargaBytes(width, height, pixels);
      for (const float smoothing : {0.0f, 1.0f}) {
        const auto general = ScanOneGroup(image, 1, height - 1, smoothing, 1);
        const auto words = ScanOneGroup(image, 1, height - 1, smoothing);
        ASSERT_NE(general.text, "");
        EXPECT_EQ(words.text, general.text)
            << "width " << width << ", longest " << longest << ", smoothing " << smoothing;
        EXPECT_EQ(words.primitives, general.primitives) << "width " << width;
      }
    }
  }
}

}  // namespace
}  // namespace kubify
