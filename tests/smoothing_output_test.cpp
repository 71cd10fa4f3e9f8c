// Whole include files from the built program with smoothing on, byte for byte, for fixed images
// at several bounding levels, from files written by this test and by real image tools.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/scan_fixture.h"
#include "support/test_support.h"
#include "writer/scene_syntax.h"

namespace kubify {
namespace {

using test::CrLf;
using test::Pixels;
using test::ReadFile;
using test::RunKubify;
using test::RunShell;
using test::ScratchDir;
using test::TargaBytes;
using test::WriteFile;

const std::string kTemplate(WedgeTemplate);

// Rows 1 to 7, row 1 first (the bottom of the picture): an empty row, a shape that widens
// upwards to a full row, and two feet on top.
const std::vector<std::string> kSteps = {
    "......", "..#...", "..##..", ".###..", ".####.", "######", ".#..#.",
};

// Rows 2 to 5 at the first level: the wedges beside rows 4 and 5 reach the cells of columns 1
// and 6, which no box of these rows covers, and the group's bounding box takes them in.
const std::vector<std::string> kStepsLower = {
    "            box { < 2  1 -.5>< 3  2 .5>}",
    kTemplate,
    "rotate <0 0 180> translate< 4  2 0>}",
    kTemplate,
    "rotate <0 0 90> translate< 2  2 0>}",
    "            box { < 2  2 -.5>< 4  3 .5>}",
    "            box { < 1  3 -.5>< 4  4 .5>}",
    kTemplate,
    "rotate <0 0 180> translate< 5  4 0>}",
    kTemplate,
    "rotate <0 0 90> translate< 1  4 0>}",
    "            box { < 1  4 -.5>< 5  5 .5>}",
    kTemplate,
    "rotate <0 0 180> translate< 6  5 0>}",
};

// Rows 6 and 7: the full row has no wedges, the feet get one beside each end, from the full row
// below them; the one at column 6 has the pixel (W, y - 1) as its neighbour.
const std::vector<std::string> kStepsUpper = {
    "            box { < 0  5 -.5>< 6  6 .5>}",
    kTemplate,
    "translate< 0  6 0>}",
    "            box { < 1  6 -.5>< 2  7 .5>}",
    kTemplate,
    "rotate <0 0 -90> translate< 2  7 0>}",
    kTemplate,
    "translate< 3  6 0>}",
    "            box { < 4  6 -.5>< 5  7 .5>}",
    kTemplate,
    "rotate <0 0 -90> translate< 5  7 0>}",
};

std::vector<std::string> Join(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> lines;
  for (const auto& part : parts) lines.insert(lines.end(), part.begin(), part.end());
  return lines;
}

std::vector<std::string> GroupBlock(const std::vector<std::string>& body,
                                    const std::string& boundedBy) {
  return Join({{"    object {", "        union {"},
               body,
               {"        }", boundedBy, "    texture { Texture1 }", "    }", ""}});
}

const std::vector<std::string> kHeader = {
    "#declare Texture1 = texture { color red 1 }",
    "",
    "#declare PIC = composite {",
};

// Levels 1 (five rows a group: rows 1-5 and 6-7) and 3 (eleven rows: all of them).
const std::string kStepsLevel1 = CrLf(Join({
    kHeader,
    GroupBlock(kStepsLower, "    bounded_by{ box{<-.01  .99 -.51>< 6.01  5.01 .51>} }"),
    GroupBlock(kStepsUpper, "    bounded_by{ box{<-.01  4.99 -.51>< 6.01  7.01 .51>} }"),
    {"bounded_by{ box{<-.02  .98 -.52>< 6.02  7.02 .52>} }", "translate <-3 -4 0>", "}", ""},
}));
const std::string kStepsLevel3Scaled = CrLf(Join({
    kHeader,
    GroupBlock(Join({kStepsLower, kStepsUpper}),
               "    bounded_by{ box{<-.01  .99 -.51>< 6.01  7.01 .51>} }"),
    {"bounded_by{ box{<-.02  .98 -.52>< 6.02  7.02 .52>} }", "translate <-3 -4 0>",
     "scale < 0.166667 0.166667  1>", "}", ""},
}));

std::string Summary(int primitives) {
  return "Number of primitives in output object:  " + std::to_string(primitives) + " \n\n";
}

TEST(SmoothingOutput, StepsAtTwoLevels) {
  ScratchDir dir;
  WriteFile(dir / "PIC.TGA", TargaBytes(6, 7, Pixels(kSteps)));
  struct Run {
    const char* options;
    const std::string& include;
  };
  for (const Run& run : {Run{"/S /B1", kStepsLevel1}, Run{"/S /1", kStepsLevel3Scaled}}) {
    SCOPED_TRACE(run.options);
    std::remove((dir / "OUT.INC").c_str());
    const auto result = RunKubify(dir.path(), std::string("pic out ") + run.options);
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.output.find(Summary(16)), std::string::npos) << result.output;
    EXPECT_EQ(ReadFile(dir / "OUT.INC"), run.include);
  }
}

// Pillow stores the picture's bottom row first and ends the file with a footer that begins
// with zero bytes, where a row beyond the last one would be.
TEST(SmoothingOutput, StepsFromPillow) {
  KUBIFY_NEEDS_TOOL("Pillow");
  ScratchDir dir;
  std::string rows;
  for (const std::string& row : kSteps) rows += "'" + row + "',";
  const auto made = RunShell(dir.path(),
                             "/usr/bin/python3 -c \"from PIL import Image\n"
                             "rows = [" +
                                 rows +
                                 "]\n"
                                 "im = Image.new('L', (6, 7), 255)\n"
                                 "for r, row in enumerate(rows):\n"
                                 "    for c, p in enumerate(row):\n"
                                 "        if p == '#': im.putpixel((c, 6 - r), 0)\n"
                                 "im.save('PIC.TGA')\"");
  ASSERT_EQ(made.status, 0) << made.output;
  ASSERT_GT(ReadFile(dir / "PIC.TGA").size(), 18u + 42u);
  const auto result = RunKubify(dir.path(), "pic out /S /B1");
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.output.find(Summary(16)), std::string::npos) << result.output;
  EXPECT_EQ(ReadFile(dir / "OUT.INC"), kStepsLevel1);
}

// A 3 x 3 checkerboard from ImageMagick: every empty cell lies between solid pixels, so every
// run end that is not at the image's edge gets its wedges, the one beside the image's last pixel
// and the one beside (W, y - 1) included.
TEST(SmoothingOutput, CheckerboardFromImageMagick) {
  KUBIFY_NEEDS_TOOL("/usr/bin/convert");
  ScratchDir dir;
  const auto made = RunShell(dir.path(),
                             "convert -size 3x3 xc:white -fill black -draw 'point 0,0' "
                             "-draw 'point 2,0' -draw 'point 1,1' -draw 'point 0,2' "
                             "-draw 'point 2,2' -type Grayscale -depth 8 -compress None "
                             "pic.tga && mv pic.tga PIC.TGA");
  ASSERT_EQ(made.status, 0) << made.output;
  const std::string expected = CrLf(Join({
      kHeader,
      GroupBlock(
          {
              "            box { < 0  0 -.5>< 1  1 .5>}",
              kTemplate,
              "rotate <0 0 180> translate< 2  1 0>}",
              kTemplate,
              "rotate <0 0 90> translate< 2  0 0>}",
              "            box { < 2  0 -.5>< 3  1 .5>}",
              kTemplate,
              "rotate <0 0 90> translate< 1  1 0>}",
              kTemplate,
              "translate< 0  1 0>}",
              "            box { < 1  1 -.5>< 2  2 .5>}",
              kTemplate,
              "rotate <0 0 180> translate< 3  2 0>}",
              kTemplate,
              "rotate <0 0 -90> translate< 2  2 0>}",
              "            box { < 0  2 -.5>< 1  3 .5>}",
              kTemplate,
              "rotate <0 0 -90> translate< 1  3 0>}",
              kTemplate,
              "translate< 1  2 0>}",
              "            box { < 2  2 -.5>< 3  3 .5>}",
          },
          "    bounded_by{ box{<-.01 -.01 -.51>< 3.01  3.01 .51>} }"),
      {"bounded_by{ box{<-.02 -.02 -.52>< 3.02  3.02 .52>} }", "translate <-1.5 -1.5 0>",
       "scale < 0.333333 0.333333  1>", "}", ""},
  }));
  for (const char* options : {"/S/B1 /1", "/B9/1 /S"}) {
    SCOPED_TRACE(options);
    std::remove((dir / "OUT.INC").c_str());
    const auto result = RunKubify(dir.path(), std::string("pic out ") + options);
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.output.find(Summary(13)), std::string::npos) << result.output;
    EXPECT_EQ(ReadFile(dir / "OUT.INC"), expected);
  }
}

}  // namespace
}  // namespace kubify
