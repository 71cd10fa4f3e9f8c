// Images wider or taller than 10000 pixels whose geometry lies wholly beyond column or row 10000:
// the bounding boxes and the centring come from the true minima of the covered cells, in both
// syntaxes. Without geometry the trailer stays the one of untouched extents.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/known_texts.h"
#include "support/test_support.h"

namespace kubify {
namespace {

using test::CrLf;
using test::ReadFile;
using test::RunKubify;
using test::ScratchDir;
using test::TargaBytes;
using test::WriteFile;

// A blank image of width x height (row 1 first) with the solid runs given as {row, first
// column, last column}.
struct SolidRun {
  int row, first, last;
};
std::vector<std::uint8_t> Pixels(int width, int height, const std::vector<SolidRun>& runs) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height, 255);
  for (const SolidRun& run : runs) {
    for (int column = run.first; column <= run.last; ++column) {
      pixels[static_cast<std::size_t>(run.row - 1) * width + column - 1] = 0;
    }
  }
  return pixels;
}

struct Case {
  const char* options;
  std::vector<std::string> lines;
};

void ExpectIncludes(const std::string& name, int width, int height,
                    const std::vector<SolidRun>& runs, const std::vector<Case>& cases) {
  ScratchDir dir;
  WriteFile(dir / (name + ".TGA"), TargaBytes(width, height, Pixels(width, height, runs)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    std::remove((dir / "OUT.INC").c_str());
    const auto run = RunKubify(dir.path(), name + " out " + c.options);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(ReadFile(dir / "OUT.INC"), CrLf(c.lines));
  }
}

// 10500 columns, solid pixels only in columns 10201 to 10210 of rows 1 and 2: one row group.
TEST(ExtentsBeyond10000, WideImage) {
  ExpectIncludes(
      "WIDE", 10500, 2, {{1, 10201, 10210}, {2, 10203, 10204}, {2, 10209, 10210}},
      {
          {"",
           {
               "#declare Texture1 = texture { color red 1 }",
               "",
               "#declare WIDE = composite {",
               "    object {",
               "        union {",
               "            box { < 10200  0 -.5>< 10210  1 .5>}",
               "            box { < 10202  1 -.5>< 10204  2 .5>}",
               "            box { < 10208  1 -.5>< 10210  2 .5>}",
               "        }",
               "    bounded_by{ box{< 10199.99 -.01 -.51>< 10210.01  2.01 .51>} }",
               "    texture { Texture1 }",
               "    }",
               "",
               "bounded_by{ box{< 10199.98 -.02 -.52>< 10210.02  2.02 .52>} }",
               "translate <-10205 -1 0>",
               "}",
               "",
           }},
          {"/3",
           {
               "#ifndef (Texture1) #declare Texture1 = texture { pigment { color red 1 } } #end",
               "",
               "#declare WIDE = union {",
               "    box { < 10200 , 0 ,-.5>,< 10210 , 1 ,.5>}",
               "    box { < 10202 , 1 ,-.5>,< 10204 , 2 ,.5>}",
               "    box { < 10208 , 1 ,-.5>,< 10210 , 2 ,.5>}",
               "texture { Texture1 }",
               "translate <-10205 ,-1 ,0>",
               "}",
               "",
           }},
      });
}

// 10500 rows, solid pixels only in rows 10201 to 10210: two row groups of eleven rows (10198 to
// 10208 and 10209 to 10219), each with minima of its own, and a scale from the rows covered.
TEST(ExtentsBeyond10000, TallImage) {
  std::vector<SolidRun> runs;
  for (int row = 10201; row <= 10208; ++row) runs.push_back({row, 2, 2});
  runs.push_back({10209, 3, 4});
  runs.push_back({10210, 3, 4});
  ExpectIncludes(
      "TALL", 4, 10500, runs,
      {
          {"/1",
           {
               "#declare Texture1 = texture { color red 1 }",
               "",
               "#declare TALL = composite {",
               "    object {",
               "        union {",
               "            box { < 1  10200 -.5>< 2  10201 .5>}",
               "            box { < 1  10201 -.5>< 2  10202 .5>}",
               "            box { < 1  10202 -.5>< 2  10203 .5>}",
               "            box { < 1  10203 -.5>< 2  10204 .5>}",
               "            box { < 1  10204 -.5>< 2  10205 .5>}",
               "            box { < 1  10205 -.5>< 2  10206 .5>}",
               "            box { < 1  10206 -.5>< 2  10207 .5>}",
               "            box { < 1  10207 -.5>< 2  10208 .5>}",
               "        }",
               "    bounded_by{ box{< .99  10199.99 -.51>< 2.01  10208.01 .51>} }",
               "    texture { Texture1 }",
               "    }",
               "",
               "    object {",
               "        union {",
               "            box { < 2  10208 -.5>< 4  10209 .5>}",
               "            box { < 2  10209 -.5>< 4  10210 .5>}",
               "        }",
               "    bounded_by{ box{< 1.99  10207.99 -.51>< 4.01  10210.01 .51>} }",
               "    texture { Texture1 }",
               "    }",
               "",
               "bounded_by{ box{< .98  10199.98 -.52>< 4.02  10210.02 .52>} }",
               "translate <-2.5 -10205 0>",
               "scale < 0.100000 0.100000  1>",
               "}",
               "",
           }},
          {"/3 /1",
           {
               "#ifndef (Texture1) #declare Texture1 = texture { pigment { color red 1 } } #end",
               "",
               "#declare TALL = union {",
               "    box { < 1 , 10200 ,-.5>,< 2 , 10208 ,.5>}",
               "    box { < 2 , 10208 ,-.5>,< 4 , 10210 ,.5>}",
               "texture { Texture1 }",
               "translate <-2.5 ,-10205 ,0>",
               "scale < 0.100000, 0.100000,  1>",
               "}",
               "",
           }},
      });
}

// However far the image reaches, no geometry leaves the extents as they start.
TEST(ExtentsBeyond10000, WideImageWithoutGeometry) {
  ExpectIncludes("BLANK", 10500, 2, {}, {{"/1", test::kBlankIncludeLines}});
}

}  // namespace
}  // namespace kubify
