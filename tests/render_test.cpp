// The "/3" include file in the real POV-Ray 3.7: it parses without a single warning inside a
// "#version 3.7;" scene, and its render shows the image. Pictures are drawn by Pillow and
// ImageMagick, converted, and rendered with an orthographic camera at a few pixels per cell,
// one cell of margin around the image, the trailer's placement undone and no antialiasing.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/known_texts.h"
#include "support/test_support.h"

namespace kubify {
namespace {

using test::CrLf;
using test::ReadFile;
using test::RunKubify;
using test::RunShell;
using test::ScratchDir;
using test::ShellQuote;
using test::TargaBytes;
using test::WriteFile;

constexpr int kPixelsPerCell = 5;  // odd, so one render pixel sits on each cell's centre
constexpr int kMargin = 1;         // cells shown around the image, where nothing may appear

// A type-3 Targa file as the test reads it: row 1 is the first row stored.
struct Targa {
  int width = 0;
  int height = 0;
  std::string pixels;
  // Solid means a pixel of value 0 inside the image; everything outside is empty.
  bool Solid(int column, int row) const {
    if (column < 1 || column > width || row < 1 || row > height) return false;
    return pixels[static_cast<std::size_t>((row - 1) * width + column - 1)] == 0;
  }
};

Targa ReadTarga(const std::string& path) {
  const std::string bytes = ReadFile(path);
  Targa image;
  if (bytes.size() < 18 || bytes[2] != 3 || bytes[16] != 8) return image;
  image.width = static_cast<unsigned char>(bytes[12]) | static_cast<unsigned char>(bytes[13]) << 8;
  image.height = static_cast<unsigned char>(bytes[14]) | static_cast<unsigned char>(bytes[15]) << 8;
  image.pixels = bytes.substr(18, static_cast<std::size_t>(image.width) * image.height);
  return image;
}

// A binary PPM as POV-Ray writes it (+FP): "P6", comments, width, height, 255, RGB bytes.
struct Picture {
  int width = 0;
  int height = 0;
  std::string rgb;
  // Texture1 is pure red on a white background: the green channel tells them apart.
  bool Object(int i, int j) const {
    return static_cast<unsigned char>(rgb[static_cast<std::size_t>((j * width + i) * 3 + 1)]) < 128;
  }
};

Picture ReadPpm(const std::string& path) {
  const std::string bytes = ReadFile(path);
  std::size_t at = 0;
  auto token = [&] {
    while (at < bytes.size()) {
      if (bytes[at] == '#') {
        while (at < bytes.size() && bytes[at] != '\n') ++at;
      } else if (std::isspace(static_cast<unsigned char>(bytes[at]))) {
        ++at;
      } else {
        break;
      }
    }
    const std::size_t start = at;
    while (at < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
    return bytes.substr(start, at - start);
  };
  Picture picture;
  if (token() != "P6") return picture;
  picture.width = std::stoi(token());
  picture.height = std::stoi(token());
  token();
  picture.rgb = bytes.substr(at + 1);
  if (picture.rgb.size() != static_cast<std::size_t>(picture.width) * picture.height * 3) {
    picture.width = picture.height = 0;
  }
  return picture;
}

// What POV-Ray says between the start of parsing and its statistics, separator lines and status
// banners left out.
std::string ParseMessages(const std::string& log) {
  // From the last of the options POV-Ray lists on: its "==== [Parsing...] ====" banner comes from
  // a thread that prints what it sees when it looks, so a quick parse on a busy machine may have
  // none, or have it later.
  const std::size_t start = log.find("Warning Stream to console");
  const std::size_t end = log.find("Parser Statistics");
  if (start == std::string::npos || end == std::string::npos || end < start) return log;
  std::istringstream lines(log.substr(start, end - start));
  std::string line, messages;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    const bool banner = line.find("==== [") != std::string::npos;
    if (!banner && line.find_first_not_of("-= \r") != std::string::npos) messages += line + "\n";
  }
  return messages;
}

struct Render {
  std::string log;  // everything POV-Ray printed
  Picture picture;
};

// Renders `scene` (the text of scene.pov) in `dir` at the given size.
Render RenderScene(const ScratchDir& dir, const std::string& scene, int width, int height) {
  const auto run = test::RunPovray(
      dir, scene,
      "+Orender.ppm +FP -D -A +WT2 +W" + std::to_string(width) + " +H" + std::to_string(height));
  Render render{run.output, ReadPpm(dir / "render.ppm")};
  EXPECT_EQ(run.status, 0) << run.output;
  return render;
}

// Where the include file put the object: its translation and, with "/1", its scale.
struct Placement {
  double dx = 0, dy = 0, scale = 1;
};

Placement ReadPlacement(const std::string& include) {
  Placement placement;
  std::istringstream lines(include);
  std::string line;
  float a = 0, b = 0;
  bool translated = false;
  while (std::getline(lines, line)) {
    if (std::sscanf(line.c_str(), "translate <%f ,%f ,0>", &a, &b) == 2) {
      placement.dx = a;
      placement.dy = b;
      translated = true;
    } else if (std::sscanf(line.c_str(), "scale <%f,", &a) == 1) {
      placement.scale = a;
    }
  }
  EXPECT_TRUE(translated) << include;
  return placement;
}

// Converts the image NAME.TGA in `dir` with "/3" and `options`, and renders the object back in
// image coordinates: cell (c, r) spans x from c - 1 to c and y from r - 1 to r.
Render RenderInclude(const ScratchDir& dir, const std::string& includeFile, const std::string& name,
                     const Targa& image, double shift = 0);

Render ConvertAndRender(const ScratchDir& dir, const std::string& name, const Targa& image,
                        const std::string& options) {
  const auto run = RunKubify(dir.path(), name + " " + name + " /3" + options);
  EXPECT_EQ(run.status, 0) << run.output;
  return RenderInclude(dir, name + ".INC", name, image);
}

// Renders the object NAME of `includeFile` in `dir` as ConvertAndRender does, the view moved by
// `shift` cells across and 2.7 times that up.
Render RenderInclude(const ScratchDir& dir, const std::string& includeFile, const std::string& name,
                     const Targa& image, double shift) {
  const std::string include = ReadFile(dir / includeFile);
  const Placement placement = ReadPlacement(include);
  const double cx = image.width / 2.0 + shift, cy = image.height / 2.0 + 2.7 * shift;
  const int cellsAcross = image.width + 2 * kMargin, cellsUp = image.height + 2 * kMargin;
  char view[512];
  std::snprintf(view, sizeof view,
                "camera { orthographic location <%g, %g, -10> look_at <%g, %g, 0>"
                " right <%d, 0, 0> up <0, %d, 0> }\n"
                "light_source { <%g, %g, -100> color rgb 1 }\n"
                "background { color rgb 1 }\n"
                "object { %s scale 1 / %.9g translate <%.9g, %.9g, 0> }\n",
                cx, cy, cx, cy, cellsAcross, cellsUp, cx, cy, name.c_str(), placement.scale,
                -placement.dx, -placement.dy);
  Render render = RenderScene(dir, test::PovraySceneHead(includeFile) + view,
                              cellsAcross * kPixelsPerCell, cellsUp * kPixelsPerCell);
  EXPECT_EQ(render.picture.width, cellsAcross * kPixelsPerCell) << render.log;
  EXPECT_EQ(ParseMessages(render.log), "");
  return render;
}

// The scene point at the centre of render pixel (i, j), j counted from the top.
void ScenePoint(int i, int j, int pictureHeight, double& x, double& y) {
  x = (i + 0.5) / kPixelsPerCell - kMargin;
  y = (pictureHeight - j - 0.5) / kPixelsPerCell - kMargin;
}

// The smoothed object, rasterised from the image alone: every solid cell is full, and an empty
// cell inside the image holds the half-cell triangle at each corner it shares with a solid
// horizontal neighbour and a solid vertical neighbour (the triangle's legs lie on those two
// shared edges). Nothing lies outside the image.
bool SmoothedSolid(const Targa& image, double x, double y) {
  const int column = static_cast<int>(std::floor(x)) + 1;
  const int row = static_cast<int>(std::floor(y)) + 1;
  if (column < 1 || column > image.width || row < 1 || row > image.height) return false;
  if (image.Solid(column, row)) return true;
  const double u = x - (column - 1), v = y - (row - 1);
  const bool left = image.Solid(column - 1, row), right = image.Solid(column + 1, row);
  const bool below = image.Solid(column, row - 1), above = image.Solid(column, row + 1);
  return (right && above && u + v > 1) || (right && below && v < u) || (left && above && v > u) ||
         (left && below && u + v < 1);
}

// Sample points on a cell edge or a cell diagonal are where a triangle's edge may lie.
bool NearAnEdge(double x, double y) {
  constexpr double kClear = 0.05;
  const double u = x - std::floor(x), v = y - std::floor(y);
  return u < kClear || u > 1 - kClear || v < kClear || v > 1 - kClear ||
         std::fabs(u - v) < kClear || std::fabs(u + v - 1) < kClear;
}

struct DrawnImage {
  const char* name;         // the Targa file's name without ".TGA"
  const char* command;      // a shell command that writes NAME.TGA with a real tool
  const char* options;      // further options, joined to "/3": bounding level, scale
  bool solidSides = false;  // the first and the last column are solid throughout
};

void PrintTo(const DrawnImage& image, std::ostream* out) { *out << image.name; }

// Pillow writes uncompressed type-3 files with compression=None; ImageMagick with -type
// Grayscale and -compress None.
#define KUBIFY_PILLOW(name, draw)                                      \
  "/usr/bin/python3 -c 'from PIL import Image, ImageDraw, ImageFont\n" \
  "image = Image.new(\"L\", " draw "\nimage.save(\"" name ".TGA\", compression=None)'"

const DrawnImage kDrawnImages[] = {
    {"DISC",
     KUBIFY_PILLOW("DISC", "(32, 28), 255)\nImageDraw.Draw(image).ellipse((2, 2, 29, 25), fill=0)"),
     ""},
    {"TRIANGLE",
     KUBIFY_PILLOW("TRIANGLE",
                   "(34, 26), 255)\nImageDraw.Draw(image).polygon([(0, 25), (20, 0), (33, 18)], "
                   "fill=0)"),
     "/B1"},
    {"LETTERS",
     KUBIFY_PILLOW("LETTERS",
                   "(36, 16), 255)\nImageDraw.Draw(image).text((2, 2), \"KUB\", fill=0, "
                   "font=ImageFont.load_default())"),
     "/B0/1"},
    {"NOISE",
     "convert -seed 7 -size 30x24 xc:gray50 +noise Random -colorspace Gray -threshold 50% "
     "-fill black -draw 'line 0,0 0,23' -draw 'line 29,0 29,23' -depth 8 -type Grayscale "
     "-compress None NOISE.TGA",
     "/B2", true},
};

class RenderTest : public testing::TestWithParam<DrawnImage> {
 protected:
  void SetUp() override {
    // Drawn by Pillow, the noise by ImageMagick.
    if (std::string_view(GetParam().command).starts_with("convert ")) {
      KUBIFY_NEEDS_TOOL("/usr/bin/convert");
    } else {
      KUBIFY_NEEDS_TOOL("Pillow");
    }
    const auto drawn = RunShell(dir_.path(), std::string(GetParam().command) + " 2>&1");
    ASSERT_EQ(drawn.status, 0) << drawn.output;
    image_ = ReadTarga(dir_ / (std::string(GetParam().name) + ".TGA"));
    ASSERT_GT(image_.width, 0) << "not an 8-bit type-3 Targa file";
    int solid = 0;
    for (int row = 1; row <= image_.height; ++row) {
      for (int column = 1; column <= image_.width; ++column) solid += image_.Solid(column, row);
    }
    ASSERT_GT(solid, 0);
    ASSERT_LT(solid, image_.width * image_.height);
    for (int row = 1; GetParam().solidSides && row <= image_.height; ++row) {
      ASSERT_TRUE(image_.Solid(1, row) && image_.Solid(image_.width, row)) << "row " << row;
    }
  }

  ScratchDir dir_;
  Targa image_;
};

TEST_P(RenderTest, CellCentresAreSolidExactlyAtZeroPixels) {
  KUBIFY_NEEDS_TOOL("povray");
  const Render render = ConvertAndRender(dir_, GetParam().name, image_, GetParam().options);
  ASSERT_GT(render.picture.width, 0);
  std::string wrong;
  const int half = kPixelsPerCell / 2;
  for (int row = 1 - kMargin; row <= image_.height + kMargin; ++row) {
    for (int column = 1 - kMargin; column <= image_.width + kMargin; ++column) {
      const int i = (column - 1 + kMargin) * kPixelsPerCell + half;
      const int j = render.picture.height - 1 - ((row - 1 + kMargin) * kPixelsPerCell + half);
      if (render.picture.Object(i, j) != image_.Solid(column, row)) {
        wrong += " (" + std::to_string(column) + "," + std::to_string(row) + ")";
      }
    }
  }
  EXPECT_EQ(wrong, "") << "cells (column,row) rendered wrongly";
}

TEST_P(RenderTest, SmoothedRenderEqualsCellsPlusWedgeTriangles) {
  KUBIFY_NEEDS_TOOL("povray");
  const Render render =
      ConvertAndRender(dir_, GetParam().name, image_, std::string(GetParam().options) + "/S");
  ASSERT_GT(render.picture.width, 0);
  std::string wrong;
  int compared = 0;
  for (int j = 0; j < render.picture.height; ++j) {
    for (int i = 0; i < render.picture.width; ++i) {
      double x, y;
      ScenePoint(i, j, render.picture.height, x, y);
      if (NearAnEdge(x, y)) continue;
      ++compared;
      if (render.picture.Object(i, j) != SmoothedSolid(image_, x, y) && wrong.size() < 400) {
        wrong += " (" + std::to_string(x) + "," + std::to_string(y) + ")";
      }
    }
  }
  EXPECT_EQ(wrong, "") << "scene points rendered wrongly, of " << compared;
}

// Today's object renders as the reference does, pixel for pixel, with and without "/S": the text
// the converter wrote before boxes were stacked and wedges copied, made from the classic text by
// bench/todays-form. The view is moved by a fraction of a pixel, so that no pixel's centre lies
// on a wedge's slope, where either form may take the point as in or out.
TEST_P(RenderTest, RendersAsTheUnstackedReference) {
  KUBIFY_NEEDS_TOOL("povray");
  const std::string name = GetParam().name;
  for (const std::string smoothing : {"", "/S"}) {
    SCOPED_TRACE(smoothing);
    const std::string options = GetParam().options + smoothing;
    ASSERT_EQ(RunKubify(dir_.path(), name + " CLASSIC " + options).status, 0);
    const auto reference =
        RunShell(dir_.path(), ShellQuote(std::string(test::SourceDir()) + "/bench/todays-form") +
                                  " CLASSIC.INC > REF.INC");
    ASSERT_EQ(reference.status, 0) << reference.output;
    constexpr double kShift = 0.0123;
    const Render want = RenderInclude(dir_, "REF.INC", name, image_, kShift);
    ASSERT_EQ(RunKubify(dir_.path(), name + " " + name + " /3" + options).status, 0);
    const Render got = RenderInclude(dir_, name + ".INC", name, image_, kShift);
    ASSERT_GT(want.picture.width, 0);
    EXPECT_EQ(got.picture.width, want.picture.width);
    int differing = 0;
    for (std::size_t at = 0; at < want.picture.rgb.size() && at < got.picture.rgb.size(); ++at) {
      differing += got.picture.rgb[at] != want.picture.rgb[at];
    }
    EXPECT_EQ(differing, 0) << "colour bytes differ, of " << want.picture.rgb.size();
    std::remove((dir_ / "CLASSIC.INC").c_str());
    std::remove((dir_ / (name + ".INC")).c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(DrawnImages, RenderTest, testing::ValuesIn(kDrawnImages),
                         [](const testing::TestParamInfo<DrawnImage>& info) {
                           return std::string(info.param.name);
                         });

// The classic worked example in today's syntax: one union of the boxes, with commas, a pigment,
// no bounded_by and no row groups. A column of two pixels twelve rows apart: two boxes, whatever
// the bounding level.
TEST(Povray3Form, OneUnionOfTheBoxes) {
  ScratchDir dir;
  WriteFile(dir / "PIC.TGA", TargaBytes(6, 2, test::kWorkedPixels));
  ASSERT_EQ(RunKubify(dir.path(), "pic out /3/1").status, 0);
  EXPECT_EQ(ReadFile(dir / "OUT.INC"),
            CrLf({
                "#ifndef (Texture1) #declare Texture1 = texture { pigment { color red 1 } } #end",
                "",
                "#declare PIC = union {",
                "    box { < 2 , 0 ,-.5>,< 5 , 1 ,.5>}",
                "    box { < 0 , 1 ,-.5>,< 2 , 2 ,.5>}",
                "    box { < 5 , 1 ,-.5>,< 6 , 2 ,.5>}",
                "#ifndef (Kubify_Untextured) texture { Texture1 } #end",
                "translate <-3 ,-1 ,0>",
                "scale < 0.500000, 0.500000,  1>",
                "}",
                "",
            }));

  std::vector<std::uint8_t> column(12, 255);
  column[0] = column[11] = 0;
  WriteFile(dir / "TALL.TGA", TargaBytes(1, 12, column));
  ASSERT_EQ(RunKubify(dir.path(), "tall tall /3/B1").status, 0);
  EXPECT_EQ(ReadFile(dir / "TALL.INC"),
            CrLf({
                "#ifndef (Texture1) #declare Texture1 = texture { pigment { color red 1 } } #end",
                "",
                "#declare TALL = union {",
                "    box { < 0 , 0 ,-.5>,< 1 , 1 ,.5>}",
                "    box { < 0 , 11 ,-.5>,< 1 , 12 ,.5>}",
                "#ifndef (Kubify_Untextured) texture { Texture1 } #end",
                "translate <-.5 ,-6 ,0>",
                "}",
                "",
            }));
}

// Wedges in today's syntax are copies of the declared shapes, put at their cells' lower left
// corners as they are found; the boxes follow when their stacks end.
TEST(Povray3Form, WritesWedgesAsCopies) {
  ScratchDir dir;
  // Row 1: a run in column 2; row 2: a solid pixel in column 1, diagonally before it.
  WriteFile(dir / "STEP.TGA", TargaBytes(3, 2, {255, 0, 255, 0, 255, 255}));
  ASSERT_EQ(RunKubify(dir.path(), "step step /3/S").status, 0);
  const std::string include = ReadFile(dir / "STEP.INC");
  EXPECT_NE(include.find(CrLf({
                "#declare STEP = union {",
                "    object { Kubify_NE translate < 0 , 0 ,0>}",
                "    object { Kubify_SW translate < 1 , 1 ,0>}",
                "    box { < 1 , 0 ,-.5>,< 2 , 1 ,.5>}",
                "    box { < 0 , 1 ,-.5>,< 1 , 2 ,.5>}",
                "#ifndef (Kubify_Untextured) texture { Texture1 } #end",
            })),
            std::string::npos)
      << include;
}

// An empty picture's object parses quietly and shows nothing, even as the hole of a difference:
// the slab it is cut from stays whole. (Its placement is undone, so that the cells near the
// origin are in view.)
TEST(Povray3Form, EmptyObjectShowsNothing) {
  KUBIFY_NEEDS_TOOL("povray");
  ScratchDir dir;
  WriteFile(dir / "BLANK.TGA", TargaBytes(3, 2, std::vector<std::uint8_t>(6, 255)));
  ASSERT_EQ(RunKubify(dir.path(), "blank blank /3/S").status, 0);
  const Render render = RenderScene(
      dir,
      test::PovraySceneHead("BLANK.INC") +
          "camera { orthographic location <0, 0, -10> look_at 0 right 4 * x up 4 * y }\n"
          "light_source { <0, 0, -100> color rgb 1 }\n"
          "background { color rgb 1 }\n"
          "object { BLANK translate <4999.5, 4999.5, 0> }\n"
          "difference { box { <0, -2, -.2>, <2, 2, .2> }\n"
          "  object { BLANK translate <4999.5, 4999.5, 0> }\n"
          "  pigment { color rgb <0, 0, 1> } finish { ambient 1 diffuse 0 } }\n",
      8, 8);
  EXPECT_EQ(ParseMessages(render.log), "");
  ASSERT_EQ(render.picture.width, 8) << render.log;
  for (int j = 0; j < 8; ++j) {
    for (int i = 0; i < 8; ++i) {
      const std::size_t at = static_cast<std::size_t>(j * 8 + i) * 3;
      const std::string rgb = render.picture.rgb.substr(at, 3);
      // The left half is background, the right half the slab, blue.
      EXPECT_EQ(rgb, i < 4 ? std::string("\xff\xff\xff") : std::string("\0\0\xff", 3))
          << "pixel " << i << "," << j;
    }
  }
}

// Small images that probe where POV-Ray 3.7 would warn: a union of fewer than two members, in
// the declaration or in a group, with and without wedges and scaling; an image whose solid
// pixels lie in one group, in the last group, or in two groups that meet. One scene includes
// them all, so POV-Ray starts once; a warning names the file it comes from.
TEST(Povray3Form, ParsesWithoutAnyWarning) {
  KUBIFY_NEEDS_TOOL("povray");
  struct Case {
    int width, height;
    std::vector<int> solid;  // 0-based indexes of the pixels that are 0
    const char* options;
  };
  const Case cases[] = {
      {1, 1, {0}, "/3"},
      {1, 1, {0}, "/3/S/1"},
      {1, 1, {}, "/3"},
      {3, 2, {}, "/3/S/1"},
      {1, 12, {11}, "/3/B1"},
      {1, 12, {3, 4}, "/3/B1"},
      {1, 12, {4, 5}, "/3/B1"},
      {2, 6, {1, 9, 10}, "/3/B1"},
      {2, 6, {1, 9, 10}, "/3/B1/S"},
      {3, 2, {1, 3}, "/3/S/B9"},
      {6, 2, {2, 3, 4, 6, 7, 11}, "/3/S/1"},
  };
  ScratchDir dir;
  std::string scene = "#version 3.7;\nglobal_settings { assumed_gamma 1.0 }\n";
  std::string objects, files;
  int number = 0;
  for (const Case& c : cases) {
    std::string name = "P";  // appended rather than "P" + ..., which trips GCC 12's -Wrestrict
    name += std::to_string(++number);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(c.width * c.height), 255);
    for (int index : c.solid) pixels[static_cast<std::size_t>(index)] = 0;
    WriteFile(dir / (name + ".TGA"), TargaBytes(c.width, c.height, pixels));
    ASSERT_EQ(RunKubify(dir.path(), name + " " + name + " " + c.options).status, 0);
    scene += "#include \"" + name + ".INC\"\n";
    objects += "object { " + name + " }\n";
    files += name + ".INC (" + std::to_string(c.width) + "x" + std::to_string(c.height) + " " +
             c.options + "):\n" + ReadFile(dir / (name + ".INC"));
  }
  const Render render = RenderScene(dir,
                                    scene + objects +
                                        "camera { orthographic location <0, 0, -10> look_at 0 }\n"
                                        "light_source { <0, 0, -100> color rgb 1 }\n",
                                    8, 8);
  EXPECT_EQ(ParseMessages(render.log), "") << files;
}

// A scene uses the object under its declared name, which is an identifier whatever the input
// name (the usage text's example, a name in a folder, a leading digit), and colours it with a
// Texture1 of its own declared before the include; without one the object stays red.
TEST(SceneUse, ObjectByItsNameInTheScenesOwnTexture) {
  KUBIFY_NEEDS_TOOL("povray");
  const struct {
    const char* imageFile;  // written in small letters, found by the capitals typed
    const char* classicRun;
    const char* classicDeclaration;
    const char* todaysRun;  // with "/3/1", into the include file named next
    const char* include;
    const char* object;
  } cases[] = {
      {"mypic-z.tga", "mypic-z z-object /s /b6", "#declare MYPIC_Z = composite {\r\n",
       "mypic-z z-object /s/3/1 /b6", "Z-OBJECT.INC", "MYPIC_Z"},
      {"art/logo.tga", "art/logo logo", "#declare LOGO = composite {\r\n", "art/logo logo /3/1",
       "LOGO.INC", "LOGO"},
      {"3d.tga", "3d 3d", "#declare _3D = composite {\r\n", "3d 3d /3/1", "3D.INC", "_3D"},
  };
  // A square of solid pixels, one unit high and wide with "/1", on a view two units across.
  const std::string square = TargaBytes(3, 3, std::vector<std::uint8_t>(9, 0));
  const std::string view =
      "camera { orthographic location <0, 0, -10> look_at 0 right 2 * x up 2 * y }\n"
      "light_source { <0, 0, -100> color rgb 1 }\n"
      "background { color rgb 1 }\n";
  const std::string green =
      "#declare Texture1 = texture { pigment { color rgb <0, 1, 0> } finish { ambient 1 diffuse 0 "
      "} }\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.classicRun);
    ScratchDir dir;
    std::filesystem::create_directory(dir / "art");
    WriteFile(dir / c.imageFile, square);
    ASSERT_EQ(RunKubify(dir.path(), c.classicRun).status, 0);
    const std::string classic = ReadFile(dir / c.include);
    EXPECT_NE(classic.find("\r\n\r\n" + std::string(c.classicDeclaration)), std::string::npos)
        << classic;
    std::filesystem::remove(dir / c.include);
    ASSERT_EQ(RunKubify(dir.path(), c.todaysRun).status, 0);
    const std::string use = "object { " + std::string(c.object) + " }\n";

    const std::string head = test::PovraySceneHead(c.include);
    const Render red = RenderScene(dir, head + view + use, 9, 9);
    EXPECT_EQ(ParseMessages(red.log), "");
    ASSERT_EQ(red.picture.width, 9) << red.log;
    const std::size_t centre = (4 * 9 + 4) * 3;
    const auto channel = [](const Render& render, std::size_t at) {
      return static_cast<int>(static_cast<unsigned char>(render.picture.rgb[at]));
    };
    EXPECT_GT(channel(red, centre), 100);
    EXPECT_EQ(channel(red, centre + 1), 0);
    EXPECT_EQ(channel(red, centre + 2), 0);
    EXPECT_EQ(channel(red, 0), 255);  // a corner: background

    const std::size_t includeAt = head.find("#include");
    const Render own = RenderScene(
        dir, head.substr(0, includeAt) + green + head.substr(includeAt) + view + use, 9, 9);
    EXPECT_EQ(ParseMessages(own.log), "");
    ASSERT_EQ(own.picture.width, 9) << own.log;
    EXPECT_EQ(channel(own, centre), 0);
    EXPECT_EQ(channel(own, centre + 1), 255);
    EXPECT_EQ(channel(own, centre + 2), 0);
  }
}

// Two copies of one "/3" object side by side, the left one given a blue texture of its own: the
// left copy is blue and the right one takes Texture1, red by default and the scene's green when
// the scene declares Texture1 before the include. Both for an object of one box (declared as an
// object) and of two (a union).
TEST(SceneUse, CopiesOfOneObjectTakeTheirOwnTexture) {
  const std::string flat = "finish { ambient 1 diffuse 0 }";
  const std::string blue = "texture { pigment { color rgb <0, 0, 1> } " + flat + " }";
  const std::string green =
      "#declare Texture1 = texture { pigment { color rgb <0, 1, 0> } " + flat + " }\n";
  const std::string view =
      "camera { orthographic location <0, 0, -10> look_at 0 right 4 * x up 2 * y }\n"
      "light_source { <0, 0, -100> color rgb 1 }\n"
      "background { color rgb 1 }\n"
      "object { SQUARE " +
      blue +
      " translate <-1, 0, 0> }\n"
      "object { SQUARE translate <1, 0, 0> }\n";
  struct Shape {
    const char* options;
    int height;  // of a 3 pixels wide image, solid throughout
    bool notch;  // but for the last pixel
    const char* declaration;
  };
  for (const Shape& shape : {Shape{"/3/1", 3, false, "#declare SQUARE = object {\r\n"},
                             Shape{"/3/1/B1", 6, true, "#declare SQUARE = union {\r\n"}}) {
    SCOPED_TRACE(shape.options);
    ScratchDir dir;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(3 * shape.height), 0);
    if (shape.notch) pixels.back() = 255;
    WriteFile(dir / "SQUARE.TGA", TargaBytes(3, shape.height, pixels));
    ASSERT_EQ(RunKubify(dir.path(), std::string("square square ") + shape.options).status, 0);
    EXPECT_NE(ReadFile(dir / "SQUARE.INC").find(shape.declaration), std::string::npos);
    // The pixel at the centre of either copy: columns 4 and 13 of 18, row 4 of 9.
    const auto colour = [](const Render& render, int column) {
      const std::size_t at = static_cast<std::size_t>(4 * 18 + column) * 3;
      std::vector<int> rgb;
      for (std::size_t k = 0; k < 3; ++k) {
        rgb.push_back(static_cast<unsigned char>(render.picture.rgb[at + k]));
      }
      return rgb;
    };
    const std::string head = test::PovraySceneHead("SQUARE.INC");
    const Render own = RenderScene(dir, head + view, 18, 9);
    EXPECT_EQ(ParseMessages(own.log), "");
    ASSERT_EQ(own.picture.width, 18) << own.log;
    EXPECT_EQ(colour(own, 4), (std::vector<int>{0, 0, 255}));
    const std::vector<int> red = colour(own, 13);
    EXPECT_GT(red[0], 100);
    EXPECT_EQ(red[1], 0);
    EXPECT_EQ(red[2], 0);

    const std::size_t includeAt = head.find("#include");
    const Render scenes =
        RenderScene(dir, head.substr(0, includeAt) + green + head.substr(includeAt) + view, 18, 9);
    EXPECT_EQ(ParseMessages(scenes.log), "");
    ASSERT_EQ(scenes.picture.width, 18) << scenes.log;
    EXPECT_EQ(colour(scenes, 4), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(colour(scenes, 13), (std::vector<int>{0, 255, 0}));
  }
}

// A copy's texture is layered over the object's own Texture1, so a transparent one shows red
// through it. A scene that declares Kubify_Untextured before the include gets an object without
// a texture of its own: the copy on the left shows exactly its texture, pixel for pixel as a box
// of that texture on the right, the background showing through. Without the switch a plain copy
// is red, and the transparent one is not what its texture alone gives.
TEST(SceneUse, UntexturedSwitchLeavesTheTextureToTheCopy) {
  KUBIFY_NEEDS_TOOL("povray");
  ScratchDir dir;
  WriteFile(dir / "SQUARE.TGA", TargaBytes(3, 3, std::vector<std::uint8_t>(9, 0)));
  ASSERT_EQ(RunKubify(dir.path(), "square square /3/1").status, 0);
  const std::string glass = "texture { pigment { rgbt <1, 1, 1, 0.9> } finish { ambient 1 } }";
  const std::string view =
      "camera { orthographic location <0, 0, -10> look_at 0 right 4 * x up 2 * y }\n"
      "light_source { <0, 0, -100> color rgb 1 }\n"
      "background { color rgb <0.4, 0.4, 0.97> }\n"
      "box { <-.5, -.5, -.5>, <.5, .5, .5> " +
      glass + " translate <1, 0, 0> }\n";
  const auto colour = [](const Render& render, int column) {
    const std::size_t at = static_cast<std::size_t>(4 * 18 + column) * 3;
    std::vector<int> rgb;
    for (std::size_t k = 0; k < 3; ++k) {
      rgb.push_back(static_cast<unsigned char>(render.picture.rgb[at + k]));
    }
    return rgb;
  };
  const std::string head = test::PovraySceneHead("SQUARE.INC");
  const std::size_t includeAt = head.find("#include");
  const Render untextured = RenderScene(
      dir,
      head.substr(0, includeAt) + "#declare Kubify_Untextured = 1;\n" + head.substr(includeAt) +
          view + "object { SQUARE " + glass + " translate <-1, 0, 0> }\n",
      18, 9);
  EXPECT_EQ(ParseMessages(untextured.log), "");
  ASSERT_EQ(untextured.picture.width, 18) << untextured.log;
  const std::vector<int> clear = colour(untextured, 13);
  EXPECT_GT(clear[2], 200);  // the blue background through the box
  EXPECT_EQ(colour(untextured, 4), clear);

  const Render plain = RenderScene(dir,
                                   head + view + "object { SQUARE " + glass +
                                       " translate <-1, 0, 0> }\n"
                                       "object { SQUARE translate <0, 0, -2> scale .3 }\n",
                                   18, 9);
  EXPECT_EQ(ParseMessages(plain.log), "");
  ASSERT_EQ(plain.picture.width, 18) << plain.log;
  EXPECT_NE(colour(plain, 4), clear);
  EXPECT_GT(colour(plain, 4)[0], colour(plain, 4)[2]);  // red shows through
  const std::size_t centre = static_cast<std::size_t>(4 * 18 + 9) * 3;
  EXPECT_GT(static_cast<unsigned char>(plain.picture.rgb[centre]), 100);
  EXPECT_EQ(static_cast<unsigned char>(plain.picture.rgb[centre + 1]), 0);
  EXPECT_EQ(static_cast<unsigned char>(plain.picture.rgb[centre + 2]), 0);
}

// "/M": under glass a merge of the boxes renders as one solid of their shape, here an L cut from
// a box by hand; the union of the same boxes shows the whole face between them. Where two boxes
// meet exactly, POV-Ray's own test of which side a point lies on cannot always tell, so a speckle
// of that face stays: a sixth of its pixels here.
TEST(SceneUse, MergeUnderGlassHidesTheInnerFaces) {
  KUBIFY_NEEDS_TOOL("povray");
  ScratchDir dir;
  // Row 1 columns 1 to 4, row 2 columns 1 and 2: two boxes that meet at y = 1.
  WriteFile(dir / "L.TGA", TargaBytes(4, 2, {0, 0, 0, 0, 0, 0, 255, 255}));
  ASSERT_EQ(RunKubify(dir.path(), "l merged /m").status, 0);
  ASSERT_EQ(RunKubify(dir.path(), "l united /3").status, 0);
  EXPECT_NE(ReadFile(dir / "MERGED.INC").find("\r\n#declare L = merge {\r\n"), std::string::npos);
  EXPECT_NE(ReadFile(dir / "UNITED.INC").find("\r\n#declare L = union {\r\n"), std::string::npos);
  const std::string glass =
      "texture { pigment { rgbf <0.9, 1, 0.9, 0.8> } finish { ambient 0.2 diffuse 0.4 } }";
  const std::string view =
      "camera { location <1, 5, -5> look_at 0 }\n"
      "light_source { <-5, 8, -10> color rgb 1 }\n"
      "background { color rgb <0.3, 0.3, 0.8> }\n";
  const auto render = [&](const std::string& include, const std::string& object) {
    return RenderScene(dir,
                       "#version 3.7;\nglobal_settings { assumed_gamma 1.0 }\n"
                       "#declare Kubify_Untextured = 1;\n" +
                           (include.empty() ? "" : "#include \"" + include + "\"\n") + view +
                           object,
                       240, 180)
        .picture.rgb;
  };
  const std::string solid = render(
      "", "difference { box { <0, 0, -.5>, <4, 2, .5> } box { <2, 1, -.6>, <4.1, 2.1, .6> } " +
              glass + " translate <-2, -1, 0> }\n");
  const std::string merged = render("MERGED.INC", "object { L " + glass + " }\n");
  const std::string united = render("UNITED.INC", "object { L " + glass + " }\n");
  ASSERT_EQ(solid.size(), std::size_t{240 * 180 * 3});
  const auto differing = [&](const std::string& rgb) {
    int pixels = 0;
    for (std::size_t at = 0; at + 2 < rgb.size(); at += 3) {
      for (std::size_t k = 0; k < 3; ++k) {
        if (std::abs(rgb[at + k] - solid[at + k]) > 2) {
          ++pixels;
          break;
        }
      }
    }
    return pixels;
  };
  const int face = differing(united);
  EXPECT_GT(face, 500);
  EXPECT_LT(differing(merged) * 4, face);
}

// OVAL.TGA: a disc filling an image of 24 by 16 pixels, drawn by Pillow.
void DrawOval(const ScratchDir& dir) {
  const auto drawn = RunShell(dir.path(), KUBIFY_PILLOW("OVAL",
                                                        "(24, 16), 255)\nImageDraw.Draw("
                                                        "image).ellipse((0, 0, 23, 15), "
                                                        "fill=0)") " 2>&1");
  ASSERT_EQ(drawn.status, 0) << drawn.output;
}

std::string Preview() { return ShellQuote(std::string(test::SourceDir()) + "/scripts/preview"); }

// The preview script frames a "/3" object by its own extent, whatever its scale, and refuses a
// classic file. A disc filling a 24 by 16 image, scaled to one unit high: the picture keeps the
// 3 to 2 shape plus the margin, the object touches no border, and the corners stay white.
TEST(Preview, FramesTheObjectByItsExtent) {
  KUBIFY_NEEDS_TOOL("povray");
  KUBIFY_NEEDS_TOOL("Pillow");
  ScratchDir dir;
  ASSERT_NO_FATAL_FAILURE(DrawOval(dir));
  ASSERT_EQ(RunKubify(dir.path(), "oval oval /3/S/1").status, 0);
  const auto run = RunShell(dir.path(), Preview() + " -w 120 OVAL.INC OVAL out.png 2>&1");
  ASSERT_EQ(run.status, 0) << run.output;
  // Size, then the box of reddish pixels (left, top, right, bottom), then a corner's green.
  const auto measured =
      RunShell(dir.path(),
               "/usr/bin/python3 -c 'from PIL import Image\n"
               "image = Image.open(\"out.png\").convert(\"RGB\")\n"
               "red = image.getchannel(\"G\").point(lambda v: 255 if v < 128 else 0)\n"
               "print(*image.size, *red.getbbox(), image.getpixel((0, 0))[1])'");
  ASSERT_EQ(measured.status, 0) << measured.output;
  int width = 0, height = 0, left = 0, top = 0, right = 0, bottom = 0, corner = 0;
  ASSERT_EQ(std::sscanf(measured.output.c_str(), "%d %d %d %d %d %d %d", &width, &height, &left,
                        &top, &right, &bottom, &corner),
            7)
      << measured.output;
  EXPECT_EQ(width, 120);
  EXPECT_NEAR(height, 120.0 * (16 + 2.4) / (24 + 2.4), 1);  // 5 % of the longer side each way
  for (int margin : {left, top, width - right, height - bottom}) {
    EXPECT_NEAR(margin, 120.0 * 1.2 / 26.4, 1.5);
  }
  EXPECT_EQ(corner, 255);

  ASSERT_EQ(RunKubify(dir.path(), "oval classic").status, 0);
  const auto refused = RunShell(dir.path(), Preview() + " CLASSIC.INC OVAL out.png 2>&1");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.output.find("classic syntax"), std::string::npos) << refused.output;
}

// With -p the preview is a perspective view lit from the upper left: the oval's right-hand side
// faces show as dark red, its shadow falls on the wall behind, below and to the right of it, and
// the whole object stays inside the picture, centred across.
TEST(Preview, PerspectiveShowsDepthAndTheShadowOfAnUpperLeftLight) {
  KUBIFY_NEEDS_TOOL("povray");
  KUBIFY_NEEDS_TOOL("Pillow");
  ScratchDir dir;
  ASSERT_NO_FATAL_FAILURE(DrawOval(dir));
  ASSERT_EQ(RunKubify(dir.path(), "oval oval /3").status, 0);
  const auto run = RunShell(dir.path(), Preview() + " -p -w 160 OVAL.INC OVAL out.png 2>&1");
  ASSERT_EQ(run.status, 0) << run.output;
  // Width, height; the box of red pixels (left, top, right, bottom); how many red pixels there
  // are, how many of them are dark, how many grey ones; the centres of the red and the grey.
  const auto measured = RunShell(
      dir.path(),
      "/usr/bin/python3 -c 'from PIL import Image\n"
      "image = Image.open(\"out.png\").convert(\"RGB\")\n"
      "red, dark, grey = [], [], []\n"
      "for y in range(image.height):\n"
      "  for x in range(image.width):\n"
      "    r, g, b = image.getpixel((x, y))\n"
      "    if r > g + 40 and r > b + 40: red.append((x, y))\n"
      "    if r > g + 40 and r < 110: dark.append((x, y))\n"
      "    if max(r, g, b) - min(r, g, b) < 12 and 60 < r < 235: grey.append((x, y))\n"
      "mean = lambda points, i: sum(p[i] for p in points) / max(1, len(points))\n"
      "xs = [p[0] for p in red]; ys = [p[1] for p in red]\n"
      "print(*image.size, min(xs), min(ys), max(xs), max(ys), len(red), len(dark), len(grey),\n"
      "      mean(red, 0), mean(red, 1), mean(grey, 0), mean(grey, 1))'");
  ASSERT_EQ(measured.status, 0) << measured.output;
  int width = 0, height = 0, left = 0, top = 0, right = 0, bottom = 0, red = 0, dark = 0, grey = 0;
  double redX = 0, redY = 0, greyX = 0, greyY = 0;
  ASSERT_EQ(std::sscanf(measured.output.c_str(), "%d %d %d %d %d %d %d %d %d %lf %lf %lf %lf",
                        &width, &height, &left, &top, &right, &bottom, &red, &dark, &grey, &redX,
                        &redY, &greyX, &greyY),
            13)
      << measured.output;
  EXPECT_EQ(width, 160);
  EXPECT_GT(left, 2);
  EXPECT_GT(top, 2);
  EXPECT_LT(right, width - 3);
  EXPECT_LT(bottom, height - 3);
  EXPECT_NEAR(left, width - 1 - right, 3) << "not centred across";
  EXPECT_GT(red, width * height / 4);
  EXPECT_GT(dark, red / 100) << "no side faces in sight";
  EXPECT_GT(grey, red / 20) << "no shadow on the wall";
  EXPECT_GT(greyX, redX);
  EXPECT_GT(greyY, redY);
}

// A picture drawn as rows of '#' (solid) and '.', top row first, as Targa pixels (row 1 first).
std::vector<std::uint8_t> Drawn(const std::vector<std::string>& rows) {
  std::vector<std::uint8_t> pixels;
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    for (const char c : *row) pixels.push_back(c == '#' ? 0 : 255);
  }
  return pixels;
}

// The light form ("/L") against the boxes ("/3"): one picture converted both ways with "/F" and
// rendered from the front at 1.5 pixels per cell. Every pixel whose centre lies inside a cell is
// the same in both renders and shows the object exactly where the cell is solid; a centre on a
// cell's edge is left out, since a box's face is closed and a mask pixel is not.
struct LightCase {
  std::string name;
  int width, height;  // even, so that a render row holds whole pixels
  std::vector<std::uint8_t> pixels;
  std::string options = "";
  bool copies = false;      // two copies side by side, each with a texture of its own
  std::string folder = "";  // where the include goes, seen from the scene's folder
};

void ExpectLightAsBoxes(const LightCase& c) {
  SCOPED_TRACE(c.name + " " + c.options + " " + c.folder);
  ScratchDir dir;
  WriteFile(dir / (c.name + ".TGA"), TargaBytes(c.width, c.height, c.pixels));
  if (!c.folder.empty()) {
    ASSERT_EQ(RunShell(dir.path(), "mkdir " + c.folder).status, 0);
  }
  const std::string boxes = c.folder + "boxes.inc", light = c.folder + "light.inc";
  ASSERT_EQ(RunKubify(dir.path(), c.name + " " + boxes + " /3/F" + c.options).status, 0);
  const auto run = RunKubify(dir.path(), c.name + " " + light + " /L/F" + c.options);
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_TRUE(test::FileExists(dir / (c.folder + "light-" + c.name + ".png")));

  const double unit = c.options.find("/1") != std::string::npos ? 1.0 / c.height : 1.0;
  const int across = c.copies ? 2 * c.width : c.width;
  char view[768];
  std::snprintf(view, sizeof view,
                "camera { orthographic location <0, 0, -10> look_at 0 right <%.9g, 0, 0>"
                " up <0, %.9g, 0> }\n"
                "light_source { <0, 0, -100> color rgb 1 }\n"
                "background { color rgb 1 }\n",
                across * unit, c.height * unit);
  std::string objects = "object { " + c.name + " }\n";
  if (c.copies) {
    const std::string shift = std::to_string(c.width * unit / 2);
    objects = "object { " + c.name + " texture { pigment { color green 1 } } translate -" + shift +
              " * x }\nobject { " + c.name + " texture { pigment { color blue 1 } } translate " +
              shift + " * x }\n";
  }
  const auto render = [&](const std::string& include) {
    std::string head = test::PovraySceneHead(include);
    if (c.copies) head.insert(head.find("#include"), "#declare Kubify_Untextured = 1;\n");
    Render result = RenderScene(dir, head + view + objects, across * 3 / 2, c.height * 3 / 2);
    EXPECT_EQ(ParseMessages(result.log), "");
    return result;
  };
  const Render fromBoxes = render(boxes);
  const Render fromLight = render(light);
  ASSERT_EQ(fromLight.picture.width, across * 3 / 2) << fromLight.log;
  ASSERT_EQ(fromBoxes.picture.rgb.size(), fromLight.picture.rgb.size());
  const Targa image{c.width, c.height, std::string(c.pixels.begin(), c.pixels.end())};
  int compared = 0;
  for (int j = 0; j < fromLight.picture.height; ++j) {
    for (int i = 0; i < fromLight.picture.width; ++i) {
      if ((2 * i + 1) % 3 == 0 || (2 * j + 1) % 3 == 0) continue;  // on a cell's edge
      const int cellAcross = (2 * i + 1) / 3, cellUp = c.height - 1 - (2 * j + 1) / 3;
      const bool expected = image.Solid(cellAcross % c.width + 1, cellUp + 1);
      const std::size_t at = static_cast<std::size_t>(j * fromLight.picture.width + i) * 3;
      const std::string pixel = fromLight.picture.rgb.substr(at, 3);
      ASSERT_EQ(pixel, fromBoxes.picture.rgb.substr(at, 3)) << "pixel " << i << ", " << j;
      ASSERT_EQ(pixel != "\xff\xff\xff", expected) << "pixel " << i << ", " << j;
      if (c.copies && expected) {
        // Green on the left, blue on the right: each copy has exactly its own texture.
        const bool left = cellAcross < c.width;
        EXPECT_EQ(pixel[left ? 1 : 2] != 0 && pixel[left ? 2 : 1] == 0 && pixel[0] == 0, true)
            << "pixel " << i << ", " << j;
      }
      ++compared;
    }
  }
  EXPECT_EQ(compared, across * c.height);  // one pixel inside each cell
}

TEST(LightForm, FrontRenderEqualsTheBoxesAtEveryCell) {
  KUBIFY_NEEDS_TOOL("povray");
  const std::vector<std::uint8_t> text = Drawn({
      "..............................",
      ".#...#.#...#.####..###.####.#.",
      ".#..#..#...#.#...#..#..#.....#",
      ".###...#...#.####...#..###...#",
      ".#..#..#...#.#...#..#..#.....#",
      ".#...#..###..####..###.#.....#",
      "..............................",
      "..............................",
  });
  const std::vector<std::uint8_t> holes = Drawn({
      "############",
      "#.##.##.##.#",
      "############",
      "##..####..##",
      "##..#..#..##",
      "############",
  });
  std::vector<std::uint8_t> dot(6 * 4, 255);
  dot[9] = 0;
  const std::string noiseFile = test::NoiseTarga(40, 24, 7);
  const std::vector<std::uint8_t> noise(noiseFile.begin() + 18, noiseFile.end());
  const LightCase cases[] = {
      {"TEXT", 30, 8, text},
      {"NOISE", 40, 24, noise},
      {"HOLES", 12, 6, holes},
      {"DOT", 6, 4, dot},
      {"EMPTY", 6, 4, std::vector<std::uint8_t>(24, 255)},
      {"NOISE", 40, 24, noise, "/1"},
      {"TEXT", 30, 8, text, "", true},
      {"HOLES", 12, 6, holes, "", false, "scenes/"},
  };
  for (const LightCase& c : cases) ExpectLightAsBoxes(c);
}

}  // namespace
}  // namespace kubify
