// The row-group scanner on real files: runs of solid pixels become box lines inside one object
// block per group, with the group's bounding box and extents.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/known_texts.h"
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
  const auto scan = ScanOneGroup(TargaBytes(6, 2, test::kWorkedPixels), 1, 1, 0);
  EXPECT_EQ(scan.text, CrLf(test::kWorkedGroupLines));
  EXPECT_EQ(scan.primitives, 3);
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
      EXPECT_FALSE(scan.extents.Covered());
      EXPECT_EQ(scan.extents.minColumn, Extents::kBeyondTheImage);
      EXPECT_EQ(scan.extents.maxColumn, 0);
      EXPECT_EQ(scan.extents.minRow, Extents::kBeyondTheImage);
      EXPECT_EQ(scan.extents.maxRow, 0);
    }
  }
}

// The minima start beyond any column and row, so geometry beyond column or row 10000 gives its
// true minima and a bounding box around it alone.
TEST(ScanRowGroup, TrueMinimaBeyondTenThousand) {
  std::vector<std::uint8_t> wide(10010, 255);
  wide[10004] = 0;
  const auto across = ScanOneGroup(TargaBytes(10010, 1, wide), 1, 0, 0);
  EXPECT_EQ(UnionBody(across.text),
            std::vector<std::string>{"            box { < 10004  0 -.5>< 10005  1 .5>}"});
  EXPECT_NE(
      across.text.find("    bounded_by{ box{< 10003.99 -.01 -.51>< 10005.01  1.01 .51>} }\r\n"),
      std::string::npos)
      << across.text;
  EXPECT_EQ(across.extents.minColumn, 10005);
  EXPECT_EQ(across.extents.maxColumn, 10005);

  // A column of 10010 rows, one solid pixel in row 10007, scanned in a group of rows 10005 on.
  std::vector<std::uint8_t> tall(10010, 255);
  tall[10006] = 0;
  const auto up = ScanOneGroup(TargaBytes(1, 10010, tall), 10005, 4, 1);
  EXPECT_EQ(UnionBody(up.text),
            std::vector<std::string>{"            box { < 0  10006 -.5>< 1  10007 .5>}"});
  EXPECT_NE(up.text.find("    bounded_by{ box{<-.01  10005.99 -.51>< 1.01  10007.01 .51>} }\r\n"),
            std::string::npos)
      << up.text;
  EXPECT_EQ(up.extents.minRow, 10007);
  EXPECT_EQ(up.extents.maxRow, 10007);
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

// The union's lines as a plain model of the image gives them: every run a box line, with
// smoothing its wedges' second lines around it (start wedges before, end wedges after, the next
// row first), and the group's column extents with the wedges' cells.
struct ModelGroup {
  std::vector<std::string> body;
  std::int64_t minColumn = Extents::kBeyondTheImage, maxColumn = 0;
};

std::string Item(std::int64_t value) {
  std::string item(1, value < 0 ? '-' : ' ');  // appended: "-" + ... trips GCC 12's -Wrestrict
  item += std::to_string(value < 0 ? -value : value);
  item += ' ';
  return item;
}

ModelGroup ModelOfGroup(const std::vector<std::uint8_t>& pixels, int width, int height, int first,
                        int last, bool smoothing) {
  const auto solid = [&](int column, int row) {
    return column >= 1 && column <= width && row >= 1 && row <= height &&
           pixels[static_cast<std::size_t>(row - 1) * width + column - 1] == 0;
  };
  ModelGroup group;
  for (int y = first; y <= last; ++y) {
    for (int x = 1; x <= width; ++x) {
      if (!solid(x, y)) continue;
      const int start = x;
      while (solid(x, y)) ++x;
      if (smoothing && start > 1) {
        if (solid(start - 1, y + 1)) {
          group.body.push_back("rotate <0 0 90> translate<" + Item(start - 1) + Item(y - 1) +
                               "0>}");
          group.minColumn = std::min<std::int64_t>(group.minColumn, start - 1);
        }
        if (solid(start - 1, y - 1)) {
          group.body.push_back("translate<" + Item(start - 2) + Item(y - 1) + "0>}");
          group.minColumn = std::min<std::int64_t>(group.minColumn, start - 1);
        }
      }
      group.minColumn = std::min<std::int64_t>(group.minColumn, start);
      group.maxColumn = std::max<std::int64_t>(group.maxColumn, x - 1);
      group.body.push_back("            box { <" + Item(start - 1) + Item(y - 1) + "-.5><" +
                           Item(x - 1) + Item(y) + ".5>}");
      if (smoothing && x <= width) {
        if (solid(x, y + 1)) {
          group.body.push_back("rotate <0 0 180> translate<" + Item(x) + Item(y) + "0>}");
          group.maxColumn = std::max<std::int64_t>(group.maxColumn, x);
        }
        if (solid(x, y - 1)) {
          group.body.push_back("rotate <0 0 -90> translate<" + Item(x - 1) + Item(y) + "0>}");
          group.maxColumn = std::max<std::int64_t>(group.maxColumn, x);
        }
      }
    }
  }
  return group;
}

// The union without its template lines (each wedge's first line), after checking them.
std::vector<std::string> WithoutTemplates(const std::vector<std::string>& body) {
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] == std::string(WedgeTemplate)) {
      EXPECT_TRUE(i + 1 < body.size() && body[i + 1].rfind("            box", 0) != 0);
      continue;
    }
    kept.push_back(body[i]);
  }
  return kept;
}

// Rows are scanned 64 columns at a time, and stretches without a change are searched for byte by
// byte. Runs and gaps of every length about a word, rows ending inside a word or at its end, and
// rows that start or end solid give exactly the lines of a plain model of the image.
TEST(ScanRowGroup, WordsOfColumnsGiveTheModelsLines) {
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
      for (const bool smoothing : {false, true}) {
        const ModelGroup model = ModelOfGroup(pixels, width, height, 1, height, smoothing);
        const auto scan = ScanOneGroup(image, 1, height - 1, smoothing ? 1.0f : 0.0f);
        EXPECT_EQ(WithoutTemplates(UnionBody(scan.text)), model.body)
            << "width " << width << ", longest " << longest << ", smoothing " << smoothing;
        EXPECT_EQ(scan.extents.minColumn, model.minColumn) << "width " << width;
        EXPECT_EQ(scan.extents.maxColumn, model.maxColumn) << "width " << width;
      }
    }
  }
}

}  // namespace
}  // namespace kubify
