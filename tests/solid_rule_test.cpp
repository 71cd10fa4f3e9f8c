// The solid rule over every kind of sample that a reader decides by, each read through OpenImage
// as the program opens its input: one row of pixels per file, written byte by byte, and which of
// them are solid under each rule, worked out by hand.
#include "image/solid_rule.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>

#include "image/image_open.h"
#include "support/committed_images.h"
#include "support/png_bytes.h"
#include "support/test_support.h"
#include "system/files.h"

namespace kubify {
namespace {

using test::PngBytes;
using test::PngChunk;

// The rules of the table's columns, as the command line would give them.
SolidRule RuleOf(const std::string& options) {
  // Options not named in the text keep the defaults of a fresh SolidRule. That matters for the
  // threshold: the Targa case in the table expects different pixels when none is given, so it is
  // set only for "/T40" and not filled in with a number otherwise.
  SolidRule rule;
  rule.invert = options.find("/I") != std::string::npos;
  rule.opaqueOnly = options.find("/A") != std::string::npos;
  if (options.find("/T40") != std::string::npos) rule.threshold = 40;
  return rule;
}
// The order is that of the `solid` column in the table of cases: entry r there is the row expected
// under kRules[r]. A rule added, removed or moved here needs the same change in every case and in
// the loop's bound of 6.
const char* const kRules[] = {"", "/I", "/T40", "/T40/I", "/A", "/A/I"};

// Row 1 of the picture in `bytes` under `rule`: "#" where solid.
std::string SolidRow(const test::ScratchDir& dir, const std::string& bytes, const SolidRule& rule) {
  // One name without an extension serves every format, so nothing in the name tells what kind of
  // picture it is. Each call writes the file anew before opening it.
  const std::string path = dir / "picture";
  test::WriteFile(path, bytes);
  InputFile file = InputFile::Open(path);
  OpenedImage opened = OpenImage(file, rule);
  // get_if gives null when the variant holds something other than a row source. The word returned
  // then matches no expected row, so a picture that is not accepted shows up as a failed
  // comparison and the other cases still run.
  auto* image = std::get_if<std::unique_ptr<RowSource>>(&opened);
  if (image == nullptr) return "refused";
  // Only a reference: `opened` keeps the ownership and has to outlive every use of `rows`.
  RowSource& rows = **image;
  const ImageRows row = rows.Rows(1);
  std::string solid;
  // SolidIn counts columns from 1, so the loop runs from 1 up to and including the width.
  for (std::int64_t c = 1; c <= rows.Width(); ++c) {
    // A source may hand out its row as samples or as packed bits, with `current` null in the
    // second case. Testing it picks the SolidIn that fits, so the table covers both forms.
    const bool s = row.current != nullptr ? SolidIn(row.current, c) : SolidIn(row.currentBits, c);
    solid += s ? '#' : '.';
  }
  return solid;
}

// Builds binary text that may hold zero bytes, which a string literal turned into std::string
// would be cut at. Values are 0 to 255; those above 127 keep their bit pattern in a char.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (const int v : values) bytes += static_cast<char>(v);
  return bytes;
}
// 16-bit samples, most significant byte first, as PNG and netpbm store them.
std::string Wide(std::initializer_list<int> values) {
  // Each value must fit 16 bits: 32767 becomes 0x7f 0xff and 32768 becomes 0x80 0x00.
  std::string bytes;
  for (const int v : values) bytes += Bytes({v >> 8, v & 0xff});
  return bytes;
}

// An uncompressed grey Targa, one row high, with 8 bits a pixel. The width goes into the low byte
// of its field alone, so `pixels` can hold at most 255 bytes; the header bytes not set stay zero,
// meaning no colour map and no identification text.
std::string Targa(const std::string& pixels) {
  std::string header(18, '\0');
  header[2] = 3;
  header[12] = static_cast<char>(pixels.size());
  header[14] = 1;
  header[16] = 8;
  return header + pixels;
}

TEST(SolidRule, EverySampleKindUnderEveryRule) {
  // The values sit on both sides of each limit: 40% of 255 is 102, so 101 is solid under "/T40"
  // and 102 is not; half of 255 is 127.5, which parts 127 from 128.
  const std::string greys = Bytes({0, 101, 102, 127, 128, 255});
  // Red, green, blue, grey 128, grey 127: lightness 29.9%, 58.7%, 11.4%, 50.2%, 49.8%.
  const std::string colours =
      Bytes({255, 0, 0, 0, 255, 0, 0, 0, 255, 128, 128, 128, 127, 127, 127});
  // Black, white, black 127/255 opaque, white 128/255 opaque, grey 110 (43%) without an alpha.
  const std::string palette =
      PngChunk("PLTE", Bytes({0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255, 110, 110, 110})) +
      PngChunk("tRNS", Bytes({255, 255, 127, 128}));
  // Inversion swaps dark and light among opaque pixels only: the keyed grey is "." both under ""
  // and under "/I", and becomes "#" only under "/A/I". For the packed samples, 0x1b is 00 01 10
  // 11, the greys 0 to 3, and 0xb0 0x40 begins with the ten PBM bits 1011000001, where 1 is black;
  // the last six bits are padding.
  const struct {
    const char* what;
    std::string bytes;
    const char* solid[6];  // by kRules
  } cases[] = {
      {"8-bit grey",
       PngBytes(6, 1, 8, 0, {greys}),
       {"####..", "....##", "##....", "..####", "######", "......"}},
      {"grey with a key (101)",
       PngBytes(6, 1, 8, 0, {greys}, PngChunk("tRNS", Bytes({0, 101}))),
       {"#.##..", "....##", "#.....", "..####", "#.####", ".#...."}},
      {"2-bit grey 0 to 3 (1 is 33% light)",
       PngBytes(4, 1, 2, 0, {Bytes({0x1b})}),
       {"##..", "..##", "##..", "..##", "####", "...."}},
      {"16-bit grey",
       PngBytes(6, 1, 16, 0, {Wide({0, 26213, 26214, 32767, 32768, 65535})}),
       {"####..", "....##", "##....", "..####", "######", "......"}},
      {"RGB",
       PngBytes(5, 1, 8, 2, {colours}),
       {"#.#.#", ".#.#.", "#.#..", ".#.##", "#####", "....."}},
      {"palette with tRNS",
       PngBytes(5, 1, 8, 3, {Bytes({0, 1, 2, 3, 4})}, palette),
       {"#...#", ".#.#.", "#....", ".#.##", "##.##", "..#.."}},
      {"16-bit RGBA: black 32767 and 32768 opaque, white",
       PngBytes(3, 1, 16, 6, {Wide({0, 0, 0, 32767, 0, 0, 0, 32768, 65535, 65535, 65535, 65535})}),
       {".#.", "..#", ".#.", "..#", ".##", "#.."}},
      {"grey and alpha: black 127 and 128 opaque",
       PngBytes(2, 1, 8, 4, {Bytes({0, 127, 0, 128})}),
       {".#", "..", ".#", "..", ".#", "#."}},
      {"raw PBM",
       "P4 10 1\n" + Bytes({0xb0, 0x40}),
       {"#.##.....#", ".#..#####.", "#.##.....#", ".#..#####.", "##########", ".........."}},
      {"plain PBM",
       "P1 10 1\n1011000001\n",
       {"#.##.....#", ".#..#####.", "#.##.....#", ".#..#####.", "##########", ".........."}},
      {"raw PGM",
       "P5 6 1 255\n" + greys,
       {"####..", "....##", "##....", "..####", "######", "......"}},
      {"plain PGM of maxval 1000",
       "P2 6 1 1000\n0 399 400 499 500 1000\n",
       {"####..", "....##", "##....", "..####", "######", "......"}},
      {"raw PPM", "P6 5 1 255\n" + colours, {"#.#.#", ".#.#.", "#.#..", ".#.##", "#####", "....."}},
      {"Targa: 0 alone unless a threshold is given",
       Targa(Bytes({0, 1, 101, 102, 127, 128, 255})),
       {"#......", ".######", "###....", "...####", "#######", "......."}},
  };
  test::ScratchDir dir;
  for (const auto& c : cases) {
    for (int r = 0; r < 6; ++r) {
      SCOPED_TRACE(std::string(c.what) + " " + kRules[r]);
      EXPECT_EQ(SolidRow(dir, c.bytes, RuleOf(kRules[r])), c.solid[r]);
    }
  }
}

// The colour a layer keeps: its opaque pixels of that colour alone, whatever the threshold, the
// inversion or the opacity rule, a colour matched as the same fraction of its scale.
TEST(SolidRule, ALayerKeepsItsColourInEverySampleKind) {
  // The other settings are chosen to spoil the result if they had any say: "/A/I" alone would pick
  // the transparent pixels, and grey 102 is not below the 40% threshold. `max` is the scale that
  // r, g and b are counted on.
  const auto layer = [](std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t max) {
    SolidRule rule;
    rule.threshold = 40;
    rule.invert = true;
    rule.opaqueOnly = true;
    rule.layer = LayerColour{r, g, b, max};
    return rule;
  };
  const std::string greys = Bytes({0, 101, 102, 127, 128, 255});
  const std::string colours =
      Bytes({255, 0, 0, 0, 255, 0, 0, 0, 255, 128, 128, 128, 127, 127, 127});
  // Entries 0 and 2 are both black and 1 and 3 both white, so only the alphas 127 and 128 decide
  // which copies belong to a layer.
  const std::string palette =
      PngChunk("PLTE", Bytes({0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255, 110, 110, 110})) +
      PngChunk("tRNS", Bytes({255, 255, 127, 128}));
  // Scales may differ between layer and file: 1 of 3 equals 85 of 255, since 1 * 255 = 85 * 3. For
  // PBM the layer counts light, so white is 1 of 1 although the file writes white as bit 0.
  const struct {
    const char* what;
    std::string bytes;
    SolidRule rule;
    const char* solid;
  } cases[] = {
      {"8-bit grey 102", PngBytes(6, 1, 8, 0, {greys}), layer(102, 102, 102, 255), "..#..."},
      {"a keyed grey is in no layer",
       PngBytes(6, 1, 8, 0, {greys}, PngChunk("tRNS", Bytes({0, 101}))), layer(101, 101, 101, 255),
       "......"},
      {"2-bit grey 1 of 3", PngBytes(4, 1, 2, 0, {Bytes({0x1b})}), layer(1, 1, 1, 3), ".#.."},
      {"2-bit grey 1 of 3 as 85 of 255", PngBytes(4, 1, 2, 0, {Bytes({0x1b})}),
       layer(85, 85, 85, 255), ".#.."},
      {"16-bit grey 32768", PngBytes(6, 1, 16, 0, {Wide({0, 26213, 26214, 32767, 32768, 65535})}),
       layer(32768, 32768, 32768, 65535), "....#."},
      {"RGB blue", PngBytes(5, 1, 8, 2, {colours}), layer(0, 0, 255, 255), "..#.."},
      {"palette black, not its transparent copy",
       PngBytes(5, 1, 8, 3, {Bytes({0, 1, 2, 3, 4})}, palette), layer(0, 0, 0, 255), "#...."},
      {"palette white, half opaque too", PngBytes(5, 1, 8, 3, {Bytes({0, 1, 2, 3, 4})}, palette),
       layer(255, 255, 255, 255), ".#.#."},
      {"16-bit RGBA black",
       PngBytes(3, 1, 16, 6, {Wide({0, 0, 0, 32767, 0, 0, 0, 32768, 65535, 65535, 65535, 65535})}),
       layer(0, 0, 0, 65535), ".#."},
      {"raw PBM black", "P4 10 1\n" + Bytes({0xb0, 0x40}), layer(0, 0, 0, 1), "#.##.....#"},
      {"plain PBM white", "P1 10 1\n1011000001\n", layer(1, 1, 1, 1), ".#..#####."},
      {"plain PGM 500 of 1000", "P2 6 1 1000\n0 399 400 499 500 1000\n", layer(500, 500, 500, 1000),
       "....#."},
      {"raw PPM red", "P6 5 1 255\n" + colours, layer(255, 0, 0, 255), "#...."},
      {"Targa 128", Targa(Bytes({0, 1, 101, 102, 127, 128, 255})), layer(128, 128, 128, 255),
       ".....#."},
      {"Targa 0", Targa(Bytes({0, 1, 101, 102, 127, 128, 255})), layer(0, 0, 0, 255), "#......"},
  };
  test::ScratchDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SolidRow(dir, c.bytes, c.rule), c.solid);
  }
}

// A sprite of 137 opaque pixels on a transparent ground: dark outline (k), light yellow (y),
// white highlight (w), red (r), green at 128/255 opaque (g), and a shadow at 127/255 (t), which
// is transparent. With "/A" every opaque pixel is solid, whatever its colour; with "/A/I" the
// transparent ones are.
TEST(SolidRule, EveryOpaquePixelOfASpriteWithA) {
  const std::vector<std::string> sprite = {
      "................", "......kkkk......", ".....kyyyyk.....", "...kyyyyyyyyk...",
      "..kywwyyyyyyyk..", "..kywwyyyyyyyk..", ".kyyyyykkyyyyyk.", ".kyyyyykkyyyyyk.",
      ".kyyyyyyyyyyyyk.", ".kyyrryyyyrryyk.", "..kyyrrrrrryyk..", "..kyyyyyyyyyyk..",
      "....kyyyyyyk....", "......kkkk......", "......g..ttt....", "................",
  };
  // A letter's position here is its row in `rgba` and its palette index, so both lists must keep
  // the same order. Every character drawn in `sprite` has to occur here, because the result of
  // find is used as an index unchecked.
  const std::string kColours = ".kywrgt";
  const int rgba[][4] = {{0, 0, 0, 0},         {40, 20, 0, 255},   {255, 240, 140, 255},
                         {255, 255, 255, 255}, {200, 30, 30, 255}, {0, 160, 0, 128},
                         {0, 0, 0, 127}};
  std::vector<std::string> rgbaRows, indexRows, opaque, transparent;
  int opaqueCount = 0;
  for (const std::string& row : sprite) {
    std::string pixels, indexes, solid, clear;
    for (const char c : row) {
      const std::size_t i = kColours.find(c);
      for (const int v : rgba[i]) pixels += static_cast<char>(v);
      indexes += static_cast<char>(i);
      // 128 is the lowest alpha that counts as opaque, which puts g on one side and t on the
      // other.
      const bool isOpaque = rgba[i][3] >= 128;
      opaqueCount += isOpaque;
      solid += isOpaque ? '#' : '.';
      clear += isOpaque ? '.' : '#';
    }
    rgbaRows.push_back(pixels);
    indexRows.push_back(indexes);
    opaque.push_back(solid);
    transparent.push_back(clear);
  }
  // Checks the drawing itself before any conversion: the outlined figure has 136 pixels and the
  // single g makes 137, while counting the three t as well would give 140.
  ASSERT_EQ(opaqueCount, 137);
  // PLTE takes three bytes an entry and tRNS one alpha an entry, both in the order of `rgba`, so
  // the alpha is split off here.
  std::string palette, alphas;
  for (const auto& colour : rgba) {
    for (int k = 0; k < 3; ++k) palette += static_cast<char>(colour[k]);
    alphas += static_cast<char>(colour[3]);
  }
  // PNG requires tRNS to come after PLTE.
  const std::string chunks = PngChunk("PLTE", palette) + PngChunk("tRNS", alphas);
  // The same picture twice, as RGBA samples and as palette indexes, so both ways of storing
  // opacity must lead to the same rows.
  for (const std::string& png :
       {PngBytes(16, 16, 8, 6, rgbaRows), PngBytes(16, 16, 8, 3, indexRows, chunks)}) {
    test::ExpectConvertsAs(png, opaque, "/A");
    test::ExpectConvertsAs(png, transparent, "/A/I");
  }
}

}  // namespace
}  // namespace kubify
