// "/T": the lightness below which a pixel is dark, end to end on real files. PNG and netpbm
// pixels by their lightness, Targa pixels by their grey value only when "/T" is given, PBM bits
// never.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/known_texts.h"
#include "support/test_support.h"

namespace kubify {
namespace {

using test::ReadFile;
using test::RunKubify;
using test::RunKubifyFully;
using test::RunShell;
using test::ScratchDir;
using test::TargaBytes;
using test::WriteFile;

// The box lines of an include text, in order.
std::vector<std::string> Boxes(const std::string& include) {
  std::vector<std::string> boxes;
  for (std::size_t at = include.find("box { "); at != std::string::npos;
       at = include.find("box { ", at + 1)) {
    boxes.push_back(include.substr(at, include.find('\r', at) - at));
  }
  return boxes;
}

// A scanned pencil drawing: grey paper (95% light), one dark line and one faint line (70%).
TEST(Threshold, FaintLinesOfAScanKeptBelowTheirLightness) {
  KUBIFY_NEEDS_TOOL("/usr/bin/convert");
  ScratchDir dir;
  ASSERT_EQ(RunShell(dir.path(),
                     "/usr/bin/convert -size 40x20 xc:gray95 +antialias -fill black -draw "
                     "'line 2,5 37,5' -fill gray70 -draw 'line 2,12 37,12' -colorspace Gray "
                     "drawing.png")
                .status,
            0);
  const std::string dark = "box { < 2  14 -.5>< 38  15 .5>}";
  const std::string faint = "box { < 2  7 -.5>< 38  8 .5>}";
  const struct {
    const char* options;
    std::vector<std::string> boxes;
  } cases[] = {
      {"", {dark}},     {"/t50", {dark}}, {"/T71", {faint, dark}}, {"-t80", {faint, dark}},
      {"/t70", {dark}},  // exactly as light as the line: not below it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const auto run = RunKubifyFully(dir.path(), std::string("drawing.png out.inc ") + c.options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(Boxes(ReadFile(dir / "out.inc")), c.boxes);
    std::remove((dir / "out.inc").c_str());
  }
  // The paper itself is darker than 96%.
  const auto paper = RunKubifyFully(dir.path(), "drawing.png paper.inc /t96");
  EXPECT_EQ(Boxes(ReadFile(dir / "paper.inc")).size(), 20u);
}

// The bounds of the rule on files written by hand, with and without "/I".
TEST(Threshold, EachFormatAtItsBounds) {
  const struct {
    const char* what;
    const char* file;
    std::string bytes;
    const char* options;
    std::vector<std::string> boxes;
  } cases[] = {
      // 40%: a grey value v of 255 is dark when 100 000 v < 40 000 * 255, so below 102.
      {"grey at 40%",
       "g.pgm",
       "P2 3 1 255 101 102 0\n",
       "/t40",
       {"box { < 0  0 -.5>< 1  1 .5>}", "box { < 2  0 -.5>< 3  1 .5>}"}},
      {"grey at 50%", "g.pgm", "P2 3 1 255 101 102 0\n", "", {"box { < 0  0 -.5>< 3  1 .5>}"}},
      {"grey at 40%, inverted",
       "g.pgm",
       "P2 3 1 255 101 102 0\n",
       "/t40/i",
       {"box { < 1  0 -.5>< 2  1 .5>}"}},
      // Colour by its lightness: 299 R + 587 G + 114 B, so pure green (58.7%) is dark at 59.
      {"green at 58%",
       "c.ppm",
       "P3 2 1 255 0 255 0 0 0 255\n",
       "/t58",
       {"box { < 1  0 -.5>< 2  1 .5>}"}},
      {"green at 59%",
       "c.ppm",
       "P3 2 1 255 0 255 0 0 0 255\n",
       "/t59",
       {"box { < 0  0 -.5>< 2  1 .5>}"}},
      // Raw files, read in place from their end, by the same rule.
      {"raw grey at 40%",
       "r.pgm",
       std::string("P5 3 1 255\n") + "\x65\x66" + std::string(1, '\0'),
       "/t40",
       {"box { < 0  0 -.5>< 1  1 .5>}", "box { < 2  0 -.5>< 3  1 .5>}"}},
      {"raw green at 59%",
       "r.ppm",
       std::string("P6 2 1 255\n") + std::string(1, '\0') + "\xff" + std::string(4, '\0') + "\xff",
       "/t59",
       {"box { < 0  0 -.5>< 2  1 .5>}"}},
      // PBM bits are black or white whatever the threshold.
      {"bits at 99%", "b.pbm", "P1 2 1 1 0\n", "/t99", {"box { < 0  0 -.5>< 1  1 .5>}"}},
      {"bits at 1%", "b.pbm", "P1 2 1 1 0\n", "-t1", {"box { < 0  0 -.5>< 1  1 .5>}"}},
      // Targa grey values: without "/T" only 0 is solid; with it, dark when 100 v < nn 255.
      {"Targa as ever",
       "t.tga",
       test::TargaBytes(4, 1, {0, 100, 200, 255}),
       "",
       {"box { < 0  0 -.5>< 1  1 .5>}"}},
      {"Targa at 50%",
       "t.tga",
       test::TargaBytes(4, 1, {0, 127, 128, 255}),
       "/t50",
       {"box { < 0  0 -.5>< 2  1 .5>}"}},
      {"Targa at 80%",
       "t.tga",
       test::TargaBytes(4, 1, {0, 100, 203, 204}),
       "/t80",
       {"box { < 0  0 -.5>< 3  1 .5>}"}},
      {"Targa at 50%, inverted",
       "t.tga",
       test::TargaBytes(4, 1, {0, 127, 128, 255}),
       "/t50/i",
       {"box { < 2  0 -.5>< 4  1 .5>}"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    WriteFile(dir / c.file, c.bytes);
    const auto run = RunKubifyFully(dir.path(), std::string(c.file) + " out.inc " + c.options);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(Boxes(ReadFile(dir / "out.inc")), c.boxes);
  }
}

// Every Targa value at thresholds around their bounds, sixteen and more to a row (the rows are
// packed sixteen bytes at a time): a value v is dark when 100 v < nn 255, so at nn = 40 the values
// 0 to 101, at 50 those to 127, at 1 those to 2, at 99 those to 252.
TEST(Threshold, EveryTargaValueAtItsBound) {
  std::vector<std::uint8_t> pixels;
  for (int v = 0; v < 256; ++v) pixels.push_back(static_cast<std::uint8_t>(v));
  for (int v = 255; v >= 0; --v) pixels.push_back(static_cast<std::uint8_t>(v));
  const struct {
    int percent;
    int darkBelow;  // the first value that is not dark
  } cases[] = {{1, 3}, {40, 102}, {50, 128}, {99, 253}};
  for (const auto& c : cases) {
    for (const bool invert : {false, true}) {
      SCOPED_TRACE(std::to_string(c.percent) + (invert ? " inverted" : ""));
      std::vector<std::uint8_t> solid;
      for (const std::uint8_t v : pixels) solid.push_back((v < c.darkBelow) != invert ? 0 : 255);
      ScratchDir image;
      WriteFile(image / "PIC.TGA", TargaBytes(256, 2, pixels));
      ScratchDir plain;
      WriteFile(plain / "PIC.TGA", TargaBytes(256, 2, solid));
      const std::string options = "/S/T" + std::to_string(c.percent) + (invert ? "/I" : "");
      EXPECT_EQ(RunKubify(image.path(), "pic out " + options).status, 0);
      EXPECT_EQ(RunKubify(plain.path(), "pic out /S").status, 0);
      EXPECT_EQ(ReadFile(image / "OUT.INC"), ReadFile(plain / "OUT.INC"));
    }
  }
}

}  // namespace
}  // namespace kubify
