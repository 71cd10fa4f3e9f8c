// "/C": one object per colour. Pictures are written from character grids; each layer's
// cells are read back from its box lines and compared with the grid, and the texts that name
// the colours are written out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/png_bytes.h"
#include "support/test_support.h"

namespace kubify {
namespace {

using test::ReadFile;
using test::RunKubify;
using test::ScratchDir;
using test::WriteFile;

using Cells = std::set<std::pair<int, int>>;  // {column, row}, row 1 at the bottom

// The RGBA of each grid character: '.' is transparent red, 'x' green at alpha 127 (not solid),
// 'r' red at alpha 128 (solid).
const std::map<char, std::vector<int>> kInks = {
    {'.', {255, 0, 0, 0}},   {'R', {255, 0, 0, 255}},     {'r', {255, 0, 0, 128}},
    {'G', {0, 128, 0, 255}}, {'x', {0, 128, 0, 127}},     {'B', {0, 0, 255, 255}},
    {'K', {0, 0, 0, 255}},   {'W', {255, 255, 255, 255}},
};

// Writes `grid` (top row first) into `dir`/`name` as an 8-bit RGBA PNG.
void DrawPng(const ScratchDir& dir, const std::string& name, const std::vector<std::string>& grid) {
  std::vector<std::string> rows;
  for (const std::string& row : grid) {
    std::string samples;
    for (const char c : row) {
      for (const int sample : kInks.at(c)) samples += static_cast<char>(sample);
    }
    rows.push_back(samples);
  }
  WriteFile(dir / name, test::PngBytes(static_cast<int>(grid[0].size()),
                                       static_cast<int>(grid.size()), 8, 6, rows));
}

// An 8-bit RGB PNG of `colours` pixels in one row, each a colour of its own.
void DrawColours(const ScratchDir& dir, const std::string& name, int colours) {
  std::string samples;
  for (int i = 0; i < colours; ++i) {
    samples += static_cast<char>(i % 256);
    samples += static_cast<char>(i / 256);
    samples += '\x07';
  }
  WriteFile(dir / name, test::PngBytes(colours, 1, 8, 2, {samples}));
}

// The cells of the grid's character `ink`.
Cells CellsOf(const std::vector<std::string>& grid, char ink) {
  Cells cells;
  const int height = static_cast<int>(grid.size());
  for (int i = 0; i < height; ++i) {
    for (int c = 0; c < static_cast<int>(grid[i].size()); ++c) {
      if (grid[i][c] == ink) cells.insert({c + 1, height - i});
    }
  }
  return cells;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The lines of the declaration of `name`, from its "#declare" line to its closing "}".
std::vector<std::string> Declaration(const std::string& include, const std::string& name) {
  std::vector<std::string> block;
  bool inside = false;
  for (const std::string& line : Lines(include)) {
    if (line.rfind("#declare " + name + " = ", 0) == 0) inside = true;
    if (!inside) continue;
    block.push_back(line);
    if (line == "}") break;
  }
  return block;
}

// The cells an object's box lines cover, and those its wedges lie in.
Cells BoxCells(const std::vector<std::string>& block) {
  Cells cells;
  for (const std::string& line : block) {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (std::sscanf(line.c_str(), "    box { < %d , %d ,-.5>,< %d , %d ,.5>}", &x0, &y0, &x1,
                    &y1) == 4) {
      for (int x = x0 + 1; x <= x1; ++x) {
        for (int y = y0 + 1; y <= y1; ++y) cells.insert({x, y});
      }
    }
  }
  return cells;
}

Cells WedgeCells(const std::vector<std::string>& block) {
  Cells cells;
  for (const std::string& line : block) {
    char shape[3] = {};
    int x = 0, y = 0;
    if (std::sscanf(line.c_str(), "    object { Kubify_%2s translate < %d , %d ,0>}", shape, &x,
                    &y) == 3) {
      cells.insert({x + 1, y + 1});
    }
  }
  return cells;
}

std::string TextureLine(const std::string& name, const std::string& rgb) {
  return "#ifndef (" + name + "_Texture) #declare " + name +
         "_Texture = texture { pigment { srgb <" + rgb + "> } } #end";
}

// Red met first (top row), then green, then blue; a pixel at alpha 128 counts, one at 127 and
// the transparent ones do not.
const std::vector<std::string> kSprite = {
    ".RR.x",
    "RGGB.",
    "rGGBB",
    ".B..B",
};

TEST(ColourLayers, EachLayerHoldsExactlyItsColoursPixels) {
  ScratchDir dir;
  DrawPng(dir, "sprite.png", kSprite);
  const auto run = test::RunKubifyFully(dir.path(), "sprite.png sprite /C /V");
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string include = ReadFile(dir / "SPRITE.INC");
  const std::vector<std::string> lines = Lines(include);
  // The text begins as every "/3" text does.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "#ifndef (Texture1) #declare Texture1 = texture { pigment { color red 1 } } #end");
  EXPECT_EQ(lines[1], TextureLine("SPRITE_1", " 1 , 0 , 0 "));

  Cells red = CellsOf(kSprite, 'R');
  red.merge(CellsOf(kSprite, 'r'));
  const std::vector<std::pair<std::string, Cells>> layers = {
      {"SPRITE_1", red}, {"SPRITE_2", CellsOf(kSprite, 'G')}, {"SPRITE_3", CellsOf(kSprite, 'B')}};
  for (const auto& [name, cells] : layers) {
    const std::vector<std::string> block = Declaration(include, name);
    ASSERT_FALSE(block.empty()) << name << "\n" << include;
    EXPECT_EQ(BoxCells(block), cells) << name;
    // Placed by the picture's frame, textured by its own colour unless the scene says otherwise.
    ASSERT_GE(block.size(), 3u);
    EXPECT_EQ(block[block.size() - 3],
              "#ifndef (Kubify_Untextured) texture { " + name + "_Texture } #end");
    EXPECT_EQ(block[block.size() - 2], "translate <-2.5 ,-2 ,0>");
  }
  EXPECT_NE(include.find(TextureLine("SPRITE_2", " 0 , .502 , 0 ") + "\r\n"), std::string::npos);
  EXPECT_NE(include.find(TextureLine("SPRITE_3", " 0 , 0 , 1 ") + "\r\n"), std::string::npos);
  EXPECT_EQ(Declaration(include, "SPRITE"),
            (std::vector<std::string>{"#declare SPRITE = union {", "    object { SPRITE_1 }",
                                      "    object { SPRITE_2 }", "    object { SPRITE_3 }", "}"}));
  EXPECT_EQ(include.find("SPRITE_4"), std::string::npos);
  // "/V" names every layer, then the union.
  const std::string err = run.errors;
  EXPECT_NE(err.find("kubify: SPRITE.PNG: declared SPRITE_1, 3 by 3 cells, "), std::string::npos)
      << err;
  EXPECT_NE(err.find("kubify: SPRITE.PNG: declared SPRITE_2, 2 by 2 cells, 1 primitive, "),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("kubify: SPRITE.PNG: declared SPRITE_3, 4 by 3 cells, "), std::string::npos)
      << err;
  EXPECT_NE(err.find("kubify: SPRITE.PNG: declared SPRITE, 5 by 4 cells, "), std::string::npos)
      << err;
}

// With smoothing, a wedge goes only into a cell that no layer fills.
TEST(ColourLayers, WedgesOnlyWhereNoLayerIs) {
  ScratchDir dir;
  const std::vector<std::string> grid = {
      "R.B",
      "GRB",
      ".G.",
  };
  DrawPng(dir, "w.png", grid);
  ASSERT_EQ(RunKubify(dir.path(), "w.png w /C/S").status, 0);
  const std::string include = ReadFile(dir / "W.INC");
  Cells wedges;
  for (const std::string name : {"W_1", "W_2", "W_3"}) {
    wedges.merge(WedgeCells(Declaration(include, name)));
  }
  // An empty cell between two cells of one layer gets a wedge; the green one for the middle
  // cell does not, as red fills it, and none joins cells of two colours.
  EXPECT_EQ(wedges, (Cells{{2, 3}, {1, 1}})) << include;
}

TEST(ColourLayers, OptionsOfTheSolidRuleAreSaidToDoNothing) {
  ScratchDir plainDir, dir;
  DrawPng(plainDir, "s.png", kSprite);
  DrawPng(dir, "s.png", kSprite);
  ASSERT_EQ(RunKubify(plainDir.path(), "s.png s /C").status, 0);
  const auto run = test::RunKubifyFully(dir.path(), "s.png s -c -t40 /I /A");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.errors,
            "kubify: /T40: no effect with /C\n"
            "kubify: /I: no effect with /C\n"
            "kubify: /A: no effect with /C\n");
  EXPECT_EQ(ReadFile(dir / "S.INC"), ReadFile(plainDir / "S.INC"));
}

TEST(ColourLayers, MoreThan256ColoursAreRefusedBeforeAnyText) {
  ScratchDir dir;
  DrawColours(dir, "photo.png", 300);
  const auto run = test::RunKubifyFully(dir.path(), "photo.png photo /C");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("Input image has more than 256 colours.\n"), std::string::npos)
      << run.output;
  EXPECT_EQ(run.errors,
            "kubify: photo.png: more than 256 colours; reduce them first, e.g. convert photo.png "
            "-colors 16 photo16.png\n");
  EXPECT_FALSE(test::FileExists(dir / "PHOTO.INC"));
  // 256 colours are layers.
  DrawColours(dir, "just.png", 256);
  ASSERT_EQ(RunKubify(dir.path(), "just.png just /C").status, 0);
  const std::string just = ReadFile(dir / "JUST.INC");
  EXPECT_NE(just.find("#declare JUST_256 = object {"), std::string::npos);
  EXPECT_EQ(just.find("JUST_257"), std::string::npos);
}

// A grey picture gives one layer per grey level, in 8 and 16 bits, the levels as fractions of
// the largest value.
TEST(ColourLayers, GreyLevels) {
  struct Case {
    const char* file;
    const char* name;  // of the object, from the file's
    std::string bytes;
    std::vector<std::string> textures;  // in the order first met
  };
  const std::vector<Case> cases = {
      {"g8.pgm",
       "G8",
       "P2 3 2 255\n100 0 100\n255 0 0\n",
       {" .3922 , .3922 , .3922 ", " 0 , 0 , 0 ", " 1 , 1 , 1 "}},
      {"g16.pgm",
       "G16",
       std::string("P5 2 2 1000\n") + std::string("\x01\xf4\x00\x00\x03\xe8\x01\xf4", 8),
       {" .5 , .5 , .5 ", " 0 , 0 , 0 ", " 1 , 1 , 1 "}},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteFile(dir / c.file, c.bytes);
    const auto run = test::RunKubifyFully(dir.path(), std::string(c.file) + " grey /C");
    ASSERT_EQ(run.status, 0) << c.file << run.output << run.errors;
    const std::string include = ReadFile(dir / "GREY.INC");
    for (std::size_t i = 0; i < c.textures.size(); ++i) {
      const std::string name = std::string(c.name) + "_" + std::to_string(i + 1);
      EXPECT_NE(include.find(TextureLine(name, c.textures[i]) + "\r\n"), std::string::npos)
          << c.file << "\n"
          << include;
    }
    EXPECT_EQ(include.find(std::string(c.name) + "_4"), std::string::npos) << c.file;
  }
}

// NAME rendered in POV-Ray 3.7: the colour at every cell centre is the picture's, and nothing
// where it is transparent.
TEST(ColourLayers, RenderShowsThePicturesColours) {
  if (!test::HasTool("povray")) GTEST_SKIP() << "no povray";
  ScratchDir dir;
  DrawPng(dir, "sprite.png", kSprite);
  ASSERT_EQ(RunKubify(dir.path(), "sprite.png sprite /C").status, 0);
  const int width = 5, height = 4, perCell = 5;
  // Lit by ambient light alone, so that the pixel is the texture's colour: the default finish
  // comes before the include declares the textures. The frame's centre is the origin.
  const std::string scene =
      "#version 3.7;\nglobal_settings { assumed_gamma 1.0 }\n"
      "#default { finish { ambient 1 diffuse 0 } }\n"
      "#include \"SPRITE.INC\"\n"
      "camera { orthographic location <0, 0, -10> look_at 0 right 5 * x up 4 * y }\n"
      "background { color rgb <0, 1, 1> }\n"
      "object { SPRITE }\n";
  const auto render =
      test::RunPovray(dir, scene,
                      "+Orender.ppm +FP -D -A +W" + std::to_string(width * perCell) + " +H" +
                          std::to_string(height * perCell));
  ASSERT_EQ(render.status, 0) << render.output;
  const std::string ppm = ReadFile(dir / "render.ppm");
  // "P6", comments, the size, 255 and the pixels: the pixels are the file's last bytes.
  const std::size_t size = static_cast<std::size_t>(width * perCell * height * perCell * 3);
  ASSERT_EQ(ppm.compare(0, 2, "P6"), 0);
  ASSERT_GT(ppm.size(), size);
  const std::string rgb = ppm.substr(ppm.size() - size);
  for (int i = 0; i < height; ++i) {
    for (int c = 0; c < width; ++c) {
      const char ink = kSprite[static_cast<std::size_t>(i)][static_cast<std::size_t>(c)];
      std::vector<int> expected = kInks.at(ink);
      if (expected[3] * 2 < 255) expected = {0, 255, 255};  // the background
      const std::size_t at =
          (static_cast<std::size_t>(i * perCell + perCell / 2) * width * perCell +
           static_cast<std::size_t>(c * perCell + perCell / 2)) *
          3;
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(static_cast<unsigned char>(rgb[at + static_cast<std::size_t>(k)]),
                    expected[static_cast<std::size_t>(k)], 2)
            << "cell " << c + 1 << " of row " << i + 1 << " from the top, channel " << k;
      }
    }
  }
}

}  // namespace
}  // namespace kubify
