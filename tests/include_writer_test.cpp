// The include writers through the one conversion. Today's text ("/3") read back as geometry: its
// boxes cover exactly the solid pixels, each box a maximal stack of one run, and its wedge copies
// are exactly the wedges the scanner finds; the declaration is a union, an object for one
// primitive, and an empty intersection for none; the rows are read once each.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "geometry/conversion.h"
#include "image/row_source.h"
#include "support/memory_rows.h"
#include "support/report_lines.h"
#include "support/test_support.h"
#include "text/text_sink.h"
#include "writer/output_forms.h"

namespace kubify {
namespace {

using test::CrLf;

using CountingRows = test::MemoryRows;

ConversionResult ConvertToday(RowSource& rows, MemoryStore& store, bool smoothing,
                              std::int64_t groupRows = 11) {
  ConversionSettings settings;
  settings.objectName = "PIC";
  settings.smoothing = smoothing;
  settings.groupRows = groupRows;
  return Convert(kBoxesForm, rows, store, settings);
}

// The declaration's line of a whole include text.
std::string Declaration(const std::string& include) {
  const std::size_t at = include.find("#declare PIC");
  return include.substr(at, include.find("\r\n", at) - at);
}

// The rows are read once each, in order, and the declaration's opening follows the number of
// primitives, whatever the row groups.
TEST(StackWriter, ReadsEveryRowOnceAndOpensByThePrimitives) {
  struct Case {
    const char* name;
    std::vector<int> solidRows;  // rows with a solid pixel in column 2
    bool smoothing;
    const char* declaration;
  };
  const Case cases[] = {
      {"nothing solid", {}, false, "#declare PIC = intersection {"},
      {"one pixel", {12}, false, "#declare PIC = object {"},
      {"one stack over two groups", {11, 12}, false, "#declare PIC = object {"},
      {"two boxes", {5, 23}, false, "#declare PIC = union {"},
      {"a stack and a box", {1, 2, 3, 5}, false, "#declare PIC = union {"},
      {"one pixel, smoothing", {34}, true, "#declare PIC = object {"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> pixels(4 * 34, 255);
    for (int row : c.solidRows) pixels[static_cast<std::size_t>(4 * (row - 1) + 1)] = 0;
    CountingRows rows(4, pixels);
    MemoryStore store;
    ConvertToday(rows, store, c.smoothing);
    std::vector<std::int64_t> once;
    for (std::int64_t row = 1; row <= 34; ++row) once.push_back(row);
    EXPECT_EQ(rows.Order(), once);
    EXPECT_EQ(Declaration(store.Contents()), c.declaration);
  }
}

// Whole texts: a lone pixel is an object of one box; an empty picture an intersection of two
// half-spaces that do not meet; a step with "/S" declares the wedge shapes and copies one, and
// the column of two identical runs is one box.
TEST(StackWriter, WholeTexts) {
  const std::string texture =
      "#ifndef (Texture1) #declare Texture1 = texture { pigment { color red 1 } } #end";
  {
    CountingRows rows(1, {0});
    MemoryStore store;
    EXPECT_EQ(ConvertToday(rows, store, false).primitives, 1);
    EXPECT_EQ(store.Contents(), CrLf({
                                    texture,
                                    "",
                                    "#declare PIC = object {",
                                    "    box { < 0 , 0 ,-.5>,< 1 , 1 ,.5>}",
                                    "#ifndef (Kubify_Untextured) texture { Texture1 } #end",
                                    "translate <-.5 ,-.5 ,0>",
                                    "}",
                                    "",
                                }));
  }
  {
    CountingRows rows(2, {255, 255});
    MemoryStore store;
    EXPECT_EQ(ConvertToday(rows, store, true).primitives, 0);
    EXPECT_EQ(store.Contents(),
              CrLf({
                  texture,
                  "#ifndef (Kubify_NE) #declare Kubify_NE = prism { -.5, .5, 4, <1,0>, <1,1>, "
                  "<0,1>, <1,0> rotate -90*x } #end",
                  "#ifndef (Kubify_SE) #declare Kubify_SE = prism { -.5, .5, 4, <0,0>, <1,0>, "
                  "<1,1>, <0,0> rotate -90*x } #end",
                  "#ifndef (Kubify_NW) #declare Kubify_NW = prism { -.5, .5, 4, <1,1>, <0,1>, "
                  "<0,0>, <1,1> rotate -90*x } #end",
                  "#ifndef (Kubify_SW) #declare Kubify_SW = prism { -.5, .5, 4, <0,1>, <0,0>, "
                  "<1,0>, <0,1> rotate -90*x } #end",
                  "",
                  "#declare PIC = intersection {",
                  "    plane { x, -1 }",
                  "    plane { -x, -1 }",
                  "#ifndef (Kubify_Untextured) texture { Texture1 } #end",
                  "translate <-4999.5 ,-4999.5 ,0>",
                  "}",
                  "",
              }));
  }
  {
    // Rows 1 and 2: column 2; row 3: column 1. The wedges beside the step are written as they
    // are found, the stacks when they end: the one of column 2 below row 3, the other at the end.
    CountingRows rows(3, {255, 0, 255, 255, 0, 255, 0, 255, 255});
    MemoryStore store;
    const ConversionResult converted = ConvertToday(rows, store, true, 1);
    EXPECT_EQ(converted.boxes, 2);
    EXPECT_EQ(converted.wedges, 2);
    const std::string text = store.Contents();
    EXPECT_EQ(text.substr(text.find("\r\n\r\n") + 4),
              CrLf({
                  "#declare PIC = union {",
                  "    object { Kubify_NE translate < 0 , 1 ,0>}",
                  "    object { Kubify_SW translate < 1 , 2 ,0>}",
                  "    box { < 1 , 0 ,-.5>,< 2 , 2 ,.5>}",
                  "    box { < 0 , 2 ,-.5>,< 1 , 3 ,.5>}",
                  "#ifndef (Kubify_Untextured) texture { Texture1 } #end",
                  "translate <-1 ,-1.5 ,0>",
                  "}",
                  "",
              }));
  }
}

// What the scanner finds, recorded: the runs by row and the wedges by kind and cell.
struct Findings {
  struct Pen {
    Findings* findings;
    void Run(std::int64_t y, std::int64_t first, std::int64_t last) {
      findings->runs.insert({y, first, last});
    }
    void Wedge(WedgeKind kind, std::int64_t cell, std::int64_t y) {
      findings->wedges.insert({kind, cell, y});
    }
  };
  Pen TakePen(std::int64_t) { return Pen{this}; }
  void Return(Pen&) {}
  void EndGroup(const Extents&) {}

  std::set<std::tuple<std::int64_t, std::int64_t, std::int64_t>> runs;  // row, first, last
  std::set<std::tuple<int, std::int64_t, std::int64_t>> wedges;         // kind, column, row
};

// Reads today's text back: boxes as (first column, last column, bottom row, top row) and wedge
// copies as (kind, column, row); false with a failure where a line is neither.
bool ReadBack(const std::string& text, std::vector<std::array<std::int64_t, 4>>& boxes,
              std::multiset<std::tuple<int, std::int64_t, std::int64_t>>& wedges) {
  static const char* const kNames[] = {"Kubify_NE", "Kubify_SE", "Kubify_NW", "Kubify_SW"};
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    long long a, b, c, d;
    int used = -1;
    if (line.rfind("    box", 0) == 0) {
      std::sscanf(line.c_str(), "    box { <%lld ,%lld ,-.5>,<%lld ,%lld ,.5>}\r%n", &a, &b, &c, &d,
                  &used);
      if (used != static_cast<int>(line.size())) {
        ADD_FAILURE() << "not a box: " << line;
        return false;
      }
      boxes.push_back({a + 1, c, b + 1, d});
    } else if (line.rfind("    object", 0) == 0) {
      char name[16] = {};
      std::sscanf(line.c_str(), "    object { %15s translate <%lld ,%lld ,0>}\r%n", name, &a, &b,
                  &used);
      int kind = -1;
      for (int k = 0; k < 4; ++k) kind = std::string(name) == kNames[k] ? k : kind;
      if (used != static_cast<int>(line.size()) || kind < 0) {
        ADD_FAILURE() << "not a wedge copy: " << line;
        return false;
      }
      wedges.insert({kind, a + 1, b + 1});
    }
  }
  return true;
}

// Today's text of `pixels` read back: its boxes cover every solid pixel once and nothing else,
// each is a maximal stack of identical runs, and the wedge copies are exactly the scanner's
// wedges (with smoothing).
void ExpectStacksAndWedges(const std::vector<std::uint8_t>& pixels, int width, bool smoothing,
                           std::int64_t groupRows) {
  const int height = static_cast<int>(pixels.size()) / width;
  CountingRows rows(width, pixels);
  MemoryStore store;
  const ConversionResult converted = ConvertToday(rows, store, smoothing, groupRows);
  CountingRows again(width, pixels);
  Findings found;
  ScanImage(again, found, ScanSettings{groupRows, smoothing});

  std::vector<std::array<std::int64_t, 4>> boxes;
  std::multiset<std::tuple<int, std::int64_t, std::int64_t>> wedges;
  ASSERT_TRUE(ReadBack(store.Contents(), boxes, wedges));
  EXPECT_EQ(converted.boxes, static_cast<std::int64_t>(boxes.size()));
  EXPECT_EQ(converted.wedges, static_cast<std::int64_t>(wedges.size()));
  std::vector<int> covered(pixels.size(), 0);
  std::string wrong;
  for (const auto& [first, last, bottom, top] : boxes) {
    ASSERT_TRUE(first >= 1 && first <= last && last <= width && bottom >= 1 && bottom <= top &&
                top <= height)
        << first << ".." << last << " x " << bottom << ".." << top;
    for (std::int64_t row = bottom; row <= top; ++row) {
      for (std::int64_t column = first; column <= last; ++column) {
        ++covered[static_cast<std::size_t>((row - 1) * width + column - 1)];
      }
      // Each box is a run in every row it spans.
      if (found.runs.count({row, first, last}) != 1)
        wrong += " not a run in row " + std::to_string(row);
    }
    // Maximal: no row just below or above has the same run.
    if (found.runs.count({bottom - 1, first, last}) != 0) wrong += " stack goes on below";
    if (found.runs.count({top + 1, first, last}) != 0) wrong += " stack goes on above";
    if (wrong.size() > 300) break;
  }
  for (int row = 1; row <= height && wrong.size() < 300; ++row) {
    for (int column = 1; column <= width; ++column) {
      const int times = covered[static_cast<std::size_t>((row - 1) * width + column - 1)];
      if (times != (rows.Solid(column, row) ? 1 : 0)) {
        wrong += " cell " + std::to_string(column) + "," + std::to_string(row) + " covered " +
                 std::to_string(times) + " times";
      }
    }
  }
  EXPECT_EQ(wrong, "");
  const std::set<std::tuple<int, std::int64_t, std::int64_t>> copied(wedges.begin(), wedges.end());
  EXPECT_TRUE(copied == found.wedges)
      << copied.size() << " wedges copied, " << found.wedges.size() << " found";
  EXPECT_EQ(wedges.size(), found.wedges.size()) << "a wedge copied twice";
}

// Random pictures of every density and a few shapes that stack, at any row group size.
TEST(StackWriter, BoxesAreMaximalStacksAndWedgesTheScannersCells) {
  std::mt19937 random(24);
  for (int n = 0; n < 160; ++n) {
    const int width = static_cast<int>(random() % 70) + 1;
    const int height = static_cast<int>(random() % 40) + 1;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height), 255);
    const int kind = n % 4;
    const unsigned percent = std::vector<unsigned>{10, 50, 90}[random() % 3];
    for (int row = 0; row < height; ++row) {
      for (int column = 0; column < width; ++column) {
        bool solid = random() % 100 < percent;
        if (kind == 1) solid = (column / 3 + row / 4) % 2 == 0;  // blocks, as a QR code has
        if (kind == 2) solid = (column - width / 2) * (column - width / 2) * 4 < row * row * 3;
        if (kind == 3 && random() % 20 != 0) solid = column >= 2 && column < width - 2;
        pixels[static_cast<std::size_t>(row * width + column)] = solid ? 0 : 255;
      }
    }
    const bool smoothing = n % 2 == 1;
    const std::int64_t groupRows = std::vector<std::int64_t>{1, 5, 11, 10001}[random() % 4];
    SCOPED_TRACE("picture " + std::to_string(n) + ", " + std::to_string(width) + "x" +
                 std::to_string(height) + (smoothing ? ", smoothing" : ""));
    ExpectStacksAndWedges(pixels, width, smoothing, groupRows);
    if (HasFailure()) break;
  }
}

// Pictures of the bench's kinds at a fifth of their size: half solid noise, and discs and bars
// (wide, tall and thin) on a background, the rows as wide as 64-column words go and beyond.
TEST(StackWriter, BenchKindsOfPicturesStackExactly) {
  std::mt19937 random(2048);
  std::vector<std::uint8_t> noise(409 * 409);
  for (auto& p : noise) p = random() % 2 == 0 ? 0 : 255;
  const int side = 1638;
  std::vector<std::uint8_t> shapes(static_cast<std::size_t>(side) * side, 255);
  for (int disc = 0; disc < 12; ++disc) {
    const int cx = static_cast<int>(random() % side), cy = static_cast<int>(random() % side);
    const int r = static_cast<int>(random() % 200) + 5;
    for (int y = std::max(0, cy - r); y < std::min(side, cy + r); ++y) {
      for (int x = std::max(0, cx - r); x < std::min(side, cx + r); ++x) {
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r) shapes[y * side + x] = 0;
      }
    }
  }
  for (int bar = 0; bar < 8; ++bar) {
    const int x0 = static_cast<int>(random() % side), y0 = static_cast<int>(random() % side);
    const int w = bar % 2 == 0 ? 700 : 3, h = bar % 2 == 0 ? 9 : 900;
    for (int y = y0; y < std::min(side, y0 + h); ++y) {
      for (int x = x0; x < std::min(side, x0 + w); ++x) shapes[y * side + x] = 0;
    }
  }
  for (const bool smoothing : {false, true}) {
    SCOPED_TRACE(smoothing ? "smoothing" : "no smoothing");
    ExpectStacksAndWedges(noise, 409, smoothing, 11);
    ExpectStacksAndWedges(shapes, side, smoothing, 11);
  }
}

}  // namespace
}  // namespace kubify
