// Edge wedges through the scanner on real files: which wedges a run gets at each end, in which
// order, and how they widen the group's column extent.
#include <gtest/gtest.h>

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

const std::string kTemplate(WedgeTemplate);

// The lines of a group's union: box lines as they are, and for a wedge its second line, which
// this expands into the template line and that line.
std::string Block(const std::vector<std::string>& body, const std::string& boundedBy) {
  std::vector<std::string> lines = {"    object {", "        union {"};
  for (const std::string& line : body) {
    if (line.rfind("            box", 0) != 0) lines.push_back(kTemplate);
    lines.push_back(line);
  }
  for (const char* line : {"        }", "", "    texture { Texture1 }", "    }", ""}) {
    lines.push_back(line);
  }
  lines[lines.size() - 4] = boundedBy;
  return CrLf(lines);
}

// The inverse of Block: the union's box lines and wedge second lines, after checking that
// every wedge's second line follows a template line.
std::vector<std::string> UnionBody(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) break;
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  std::vector<std::string> body;
  bool afterTemplate = false;
  for (std::size_t i = 2; i + 5 < lines.size(); ++i) {
    const bool box = lines[i].rfind("            box", 0) == 0;
    if (lines[i] == kTemplate) {
      EXPECT_FALSE(afterTemplate) << "template line twice at line " << i;
    } else {
      EXPECT_EQ(afterTemplate, !box) << lines[i];
      body.push_back(lines[i]);
    }
    afterTemplate = lines[i] == kTemplate;
  }
  EXPECT_EQ(text, Block(body, lines.size() > 3 ? lines[lines.size() - 4] : ""));
  return body;
}

TEST(WedgeTemplate, SixtySevenCharactersAndTenBlanks) {
  EXPECT_EQ(kTemplate.size(), 77u);
  EXPECT_EQ(kTemplate, "intersection{box{<-0 -0 -.5><1 1 .5>}plane{<0 1 0>0 rotate<0 0 45>}" +
                           std::string(10, ' '));
}

// A run in row 5 from column 10 to column 20 of a 100-pixel-wide image, with the pixels (9, 6)
// and (21, 6) solid: one start and one end wedge, and each widens the extent to its own cell.
TEST(Wedges, WorkedExample) {
  std::vector<std::uint8_t> pixels(100 * 6, 255);
  const auto at = [&](int column, int row) -> std::uint8_t& {
    return pixels[(row - 1) * 100 + column - 1];
  };
  for (int column = 10; column <= 20; ++column) at(column, 5) = 0;
  at(9, 6) = 0;
  at(21, 6) = 0;
  const auto scan = ScanOneGroup(TargaBytes(100, 6, pixels), 5, 0, 1);
  EXPECT_EQ(scan.text, Block(
                           {
                               "rotate <0 0 90> translate< 9  4 0>}",
                               "            box { < 9  4 -.5>< 20  5 .5>}",
                               "rotate <0 0 180> translate< 21  5 0>}",
                           },
                           "    bounded_by{ box{< 7.99  3.99 -.51>< 21.01  5.01 .51>} }"));
  EXPECT_EQ(scan.primitives, 3);
  EXPECT_EQ(scan.extents.minColumn, 9);
  EXPECT_EQ(scan.extents.maxColumn, 21);
  EXPECT_EQ(scan.extents.minRow, 5);
  EXPECT_EQ(scan.extents.maxRow, 5);
}

// Wedges only fill cells inside the image next to neighbours inside the image. Images are drawn
// row 1 first ('#' solid); `first` and `rowsAfterFirst` pick the group that is scanned.
TEST(Wedges, EdgeCases) {
  struct Case {
    const char* name;
    int width;
    std::vector<std::uint8_t> pixels;
    int first, rowsAfterFirst;
    std::vector<std::string> body;  // box lines and the second lines of wedges
    int minColumn, maxColumn;
  };
  const Case cases[] = {
      // The header bytes before row 1 include zeros; they are no row 0.
      {"row 1 looks at the next row only",
       4,
       Pixels({"..#.", ".#.#", "...."}),
       1,
       0,
       {"rotate <0 0 90> translate< 2  0 0>}", "            box { < 2  0 -.5>< 3  1 .5>}",
        "rotate <0 0 180> translate< 4  1 0>}"},
       2,
       4},
      // Bytes past the end of the file read as 0; they are no row H + 1.
      {"row H looks at the previous row only",
       3,
       Pixels({"#..", ".#."}),
       2,
       0,
       {"translate< 0  1 0>}", "            box { < 1  1 -.5>< 2  2 .5>}"},
       1,
       2},
      // Column W of the same row and of row y - 2 sit at the linear positions of (0, y +- 1).
      {"a run from column 1 has no start wedges",
       3,
       Pixels({"..#", "...", "#.#", "..."}),
       3,
       0,
       {"            box { < 0  2 -.5>< 1  3 .5>}", "            box { < 2  2 -.5>< 3  3 .5>}"},
       1,
       3},
      // Column 1 of row y + 2 sits at the linear position of (W + 1, y + 1).
      {"a run to column W has no end wedges",
       3,
       Pixels({".##", "...", "#.."}),
       1,
       0,
       {"            box { < 1  0 -.5>< 3  1 .5>}"},
       2,
       3},
      {"the image's last pixel is a neighbour",
       3,
       Pixels({"##.", "..#"}),
       1,
       0,
       {"            box { < 0  0 -.5>< 2  1 .5>}", "rotate <0 0 180> translate< 3  1 0>}"},
       1,
       3},
      {"the pixel (W, y - 1) is a neighbour",
       3,
       Pixels({"..#", "##."}),
       2,
       0,
       {"            box { < 0  1 -.5>< 2  2 .5>}", "rotate <0 0 -90> translate< 2  2 0>}"},
       1,
       3},
      // The start's next-row neighbour at the linear position is the run's own pixel.
      {"W = 1 has no wedges",
       1,
       Pixels({"#", "#", "#"}),
       1,
       2,
       {"            box { < 0  0 -.5>< 1  1 .5>}", "            box { < 0  1 -.5>< 1  2 .5>}",
        "            box { < 0  2 -.5>< 1  3 .5>}"},
       1,
       1},
      {"a whole row of zeros has no wedges",
       4,
       Pixels({"####", "####", "####"}),
       2,
       0,
       {"            box { < 0  1 -.5>< 4  2 .5>}"},
       1,
       4},
      {"both neighbours of both ends",
       5,
       Pixels({".#.#.", "..#..", ".#.#."}),
       2,
       0,
       {"rotate <0 0 90> translate< 2  1 0>}", "translate< 1  1 0>}",
        "            box { < 2  1 -.5>< 3  2 .5>}", "rotate <0 0 180> translate< 4  2 0>}",
        "rotate <0 0 -90> translate< 3  2 0>}"},
       2,
       4},
      // A wedge whose cell lies inside the extent leaves it as it is: the start wedge at (4, 1)
      // and the end wedge at (5, 2) come after runs that reached columns 1 and 6.
      {"extents only move outward",
       6,
       Pixels({"###.##", "..##.."}),
       1,
       1,
       {"            box { < 0  0 -.5>< 3  1 .5>}", "rotate <0 0 180> translate< 4  1 0>}",
        "rotate <0 0 90> translate< 4  0 0>}", "            box { < 4  0 -.5>< 6  1 .5>}",
        "translate< 1  1 0>}", "            box { < 2  1 -.5>< 4  2 .5>}",
        "rotate <0 0 -90> translate< 4  2 0>}"},
       1,
       6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int height = static_cast<int>(c.pixels.size()) / c.width;
    const auto scan =
        ScanOneGroup(TargaBytes(c.width, height, c.pixels), c.first, c.rowsAfterFirst, 1);
    EXPECT_EQ(UnionBody(scan.text), c.body);
    EXPECT_EQ(scan.primitives, static_cast<std::int64_t>(c.body.size()));
    EXPECT_EQ(scan.extents.minColumn, c.minColumn);
    EXPECT_EQ(scan.extents.maxColumn, c.maxColumn);
  }
}

// Pixels missing from a short file are solid: as runs and as neighbours.
TEST(Wedges, ShortFile) {
  // Row 1 is "#..", row 2 holds one background byte and then the file ends: ".##".
  const auto scan = ScanOneGroup(TargaBytes(3, 2, {0, 255, 255, 255}), 1, 1, 1);
  EXPECT_EQ(scan.text, Block(
                           {
                               "            box { < 0  0 -.5>< 1  1 .5>}",
                               "rotate <0 0 180> translate< 2  1 0>}",
                               "translate< 0  1 0>}",
                               "            box { < 1  1 -.5>< 3  2 .5>}",
                           },
                           "    bounded_by{ box{<-.01 -.01 -.51>< 3.01  2.01 .51>} }"));
  EXPECT_EQ(scan.primitives, 4);
}

// Without smoothing the same neighbours give no wedges.
TEST(Wedges, OnlyWithSmoothing) {
  const auto scan = ScanOneGroup(TargaBytes(5, 3, Pixels({".#.#.", "..#..", ".#.#."})), 2, 0, 0);
  EXPECT_EQ(scan.text, Block({"            box { < 2  1 -.5>< 3  2 .5>}"},
                             "    bounded_by{ box{< 1.99  .99 -.51>< 3.01  2.01 .51>} }"));
  EXPECT_EQ(scan.primitives, 1);
}

}  // namespace
}  // namespace kubify
