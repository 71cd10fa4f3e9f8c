// "/F": the object placed by the picture's frame, not by its solid pixels, so that pictures of
// one size line up in a scene as they lie on top of each other.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/known_texts.h"
#include "support/test_support.h"

namespace kubify {
namespace {

using test::ReadFile;
using test::RunKubify;
using test::ScratchDir;
using test::TargaBytes;
using test::WriteFile;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// The last lines of `text`, as many as `expected` holds, each with its CR.
std::vector<std::string> Tail(const std::string& text, const std::vector<std::string>& expected) {
  const std::vector<std::string> lines = Lines(text);
  std::vector<std::string> tail;
  for (std::size_t i = lines.size() > expected.size() ? lines.size() - expected.size() : 0;
       i < lines.size(); ++i) {
    tail.push_back(lines[i]);
  }
  return tail;
}

std::vector<std::string> WithCr(std::vector<std::string> lines) {
  for (std::string& line : lines) line += '\r';
  return lines;
}

// A picture of `width` by `height` with the solid cells {column, row} (row 1 at the bottom).
std::string Picture(int width, int height, const std::set<std::pair<int, int>>& solid) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height), 255);
  for (const auto& [column, row] : solid) {
    pixels[static_cast<std::size_t>((row - 1) * width + column - 1)] = 0;
  }
  return TargaBytes(width, height, pixels);
}

// The trailers, written out by hand: the bounding boxes bound the solid cells as ever, the
// translation centres the whole picture, and "/1" scales by its height.
TEST(PictureFrame, Trailers) {
  const std::string dot35 = Picture(3, 5, {{2, 2}});
  const std::string left42 = Picture(4, 2, {{1, 1}, {2, 1}});
  // The same with a speck in the far corner: it moves nothing.
  const std::string speck42 = Picture(4, 2, {{1, 1}, {2, 1}, {4, 2}});
  const std::string blank42 = Picture(4, 2, {});
  const struct {
    std::string picture;
    std::string options;
    std::vector<std::string> trailer;
  } cases[] = {
      // Odd sides.
      {dot35,
       "/F",
       {"bounded_by{ box{< .98  .98 -.52>< 2.02  2.02 .52>} }", "translate <-1.5 -2.5 0>", "}",
        ""}},
      {dot35,
       "/F /1",
       {"bounded_by{ box{< .98  .98 -.52>< 2.02  2.02 .52>} }", "translate <-1.5 -2.5 0>",
        "scale < 0.200000 0.200000  1>", "}", ""}},
      // Without it, the solid cell is the object's frame.
      {dot35,
       "/1",
       {"bounded_by{ box{< .98  .98 -.52>< 2.02  2.02 .52>} }", "translate <-1.5 -1.5 0>",
        "scale < 1.000000 1.000000  1>", "}", ""}},
      {dot35,
       "-3f1",
       {"#ifndef (Kubify_Untextured) texture { Texture1 } #end", "translate <-1.5 ,-2.5 ,0>",
        "scale < 0.200000, 0.200000,  1>", "}", ""}},
      // Even sides.
      {left42,
       "-f1",
       {"bounded_by{ box{<-.02 -.02 -.52>< 2.02  1.02 .52>} }", "translate <-2 -1 0>",
        "scale < 0.500000 0.500000  1>", "}", ""}},
      {speck42,
       "/f/1",
       {"bounded_by{ box{<-.02 -.02 -.52>< 4.02  2.02 .52>} }", "translate <-2 -1 0>",
        "scale < 0.500000 0.500000  1>", "}", ""}},
      // An empty picture keeps its old bounding box, and is placed by its frame.
      {blank42,
       "/F/1",
       {"bounded_by{ box{< 9998.98  9998.98 -.52>< .02  .02 .52>} }", "translate <-2 -1 0>",
        "scale < 0.500000 0.500000  1>", "}", ""}},
      // A picture read as empty for its sides has no frame: placed as without "/F".
      {TargaBytes(3, 40000, {}),
       "/F/1",
       {"bounded_by{ box{< 9998.98  9998.98 -.52>< .02  .02 .52>} }",
        "translate <-4999.5 -4999.5 0>", "scale < -.000100 -.000100  1>", "}", ""}},
      {TargaBytes(0, 3, {}),
       "/F",
       {"bounded_by{ box{< 9998.98  9998.98 -.52>< .02  .02 .52>} }",
        "translate <-4999.5 -4999.5 0>", "}", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options + " " + std::to_string(c.picture.size()));
    ScratchDir dir;
    WriteFile(dir / "PIC.TGA", c.picture);
    ASSERT_EQ(RunKubify(dir.path(), "pic out " + c.options).status, 0);
    const std::string text = ReadFile(dir / "OUT.INC");
    EXPECT_EQ(Tail(text, c.trailer), WithCr(c.trailer)) << text;
  }
}

// In the classic text only the translation and the scale change, with and without smoothing.
TEST(PictureFrame, ClassicTextChangesOnlyItsPlacement) {
  // Noise away from the picture's sides, so that its solid cells have a frame of their own.
  std::set<std::pair<int, int>> noise;
  std::uint32_t seed = 7;
  for (int column = 3; column <= 30; ++column) {
    for (int row = 2; row <= 20; ++row) {
      seed = seed * 1103515245u + 12345u;
      if ((seed >> 16) % 2 == 0) noise.insert({column, row});
    }
  }
  ScratchDir dir;
  WriteFile(dir / "PIC.TGA", Picture(37, 23, noise));
  for (const std::string options : {"/1", "/1 /S", "/B1/1"}) {
    SCOPED_TRACE(options);
    ASSERT_EQ(RunKubify(dir.path(), "pic own " + options).status, 0);
    ASSERT_EQ(RunKubify(dir.path(), "pic frame /F" + options).status, 0);
    const std::vector<std::string> own = Lines(ReadFile(dir / "OWN.INC"));
    const std::vector<std::string> frame = Lines(ReadFile(dir / "FRAME.INC"));
    ASSERT_EQ(own.size(), frame.size());
    int changed = 0;
    for (std::size_t i = 0; i < own.size(); ++i) {
      if (own[i] == frame[i]) continue;
      ++changed;
      EXPECT_TRUE(own[i].rfind("translate <", 0) == 0 || own[i].rfind("scale <", 0) == 0) << own[i];
    }
    EXPECT_GT(changed, 0);
    std::filesystem::remove(dir / "OWN.INC");
    std::filesystem::remove(dir / "FRAME.INC");
  }
}

// Three colour parts of one 16 by 16 sprite, each converted on its own with "/F" into one
// include and rendered together, give the sprite: every cell's centre shows the colour of the
// part it belongs to, and the background elsewhere. Each part's own solid pixels would place it
// differently.
TEST(PictureFrame, PartsOfOneSpriteRenderAsTheSprite) {
  KUBIFY_NEEDS_TOOL("povray");
  std::set<std::pair<int, int>> red, blue, yellow;
  for (int column = 3; column <= 14; ++column) {
    for (int row = 1; row <= 4; ++row) red.insert({column, row});
  }
  for (int column = 6; column <= 11; ++column) {
    for (int row = 6; row <= 11; ++row) blue.insert({column, row});
  }
  for (int column = 2; column <= 5; ++column) yellow.insert({column, 14});
  yellow.insert({16, 16});
  const struct {
    const char* name;
    const std::set<std::pair<int, int>>* cells;
    const char* pigment;
    int rgb[3];
  } parts[] = {
      {"RED", &red, "<1, 0, 0>", {255, 0, 0}},
      {"BLUE", &blue, "<0, 0, 1>", {0, 0, 255}},
      {"YELLOW", &yellow, "<1, 1, 0>", {255, 255, 0}},
  };
  ScratchDir dir;
  std::string scene = test::PovraySceneHead("SPRITE.INC") +
                      "camera { orthographic location <0, 0, -30> look_at 0 right 18 * x "
                      "up 18 * y }\n"
                      "light_source { <0, 0, -100> color rgb 1 }\n"
                      "background { color rgb 1 }\n";
  for (const auto& part : parts) {
    WriteFile(dir / (std::string(part.name) + ".TGA"), Picture(16, 16, *part.cells));
    ASSERT_EQ(RunKubify(dir.path(), std::string(part.name) + " sprite /3/F").status, 0);
    scene += "object { " + std::string(part.name) + " texture { pigment { color rgb " +
             part.pigment + " } finish { ambient 1 diffuse 0 } } }\n";
  }
  // 18 cells across, 5 pixels each: the cell of column c, row r has its centre at pixel
  // (5 c + 2, 87 - 5 r).
  const auto run = test::RunPovray(dir, scene, "+Orender.ppm +FP -D -A +W90 +H90");
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string ppm = ReadFile(dir / "render.ppm");
  const std::string rgb = ppm.substr(ppm.size() - 90 * 90 * 3);
  for (int column = 1; column <= 16; ++column) {
    for (int row = 1; row <= 16; ++row) {
      std::vector<int> expected = {255, 255, 255};
      for (const auto& part : parts) {
        if (part.cells->count({column, row}) > 0) {
          expected = {part.rgb[0], part.rgb[1], part.rgb[2]};
        }
      }
      const std::size_t at = static_cast<std::size_t>((87 - 5 * row) * 90 + 5 * column + 2) * 3;
      const std::vector<int> seen = {static_cast<unsigned char>(rgb[at]),
                                     static_cast<unsigned char>(rgb[at + 1]),
                                     static_cast<unsigned char>(rgb[at + 2])};
      EXPECT_EQ(seen, expected) << "column " << column << ", row " << row;
    }
  }
}

}  // namespace
}  // namespace kubify
