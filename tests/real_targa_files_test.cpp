// Targa files as real tools write them (Pillow, ImageMagick, netpbm), and in the other layouts a
// reader must honour, stored by this test: each converts to exactly the include text of the same
// picture stored plainly (image type 3, bottom row first, no ID field, no colour map), whose bytes
// this test writes itself. Short files and streams give their missing pixels as 0; files the
// converter cannot read are refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "support/known_texts.h"
#include "support/test_support.h"

namespace kubify {
namespace {

using test::ReadFile;
using test::RunKubify;
using test::RunShell;
using test::ScratchDir;
using test::WriteFile;

// The picture as it is seen, top row first: '#' is solid (0), '.' background (255), '+' and 'o'
// background of values 1 and 128. It mirrors in neither direction, the first and last rows and
// columns hold solid pixels, and many rows end and the next begins with the same value, so that
// run-length packets can cross row ends.
const std::vector<std::string> kPicture = {
    "##########..............#####.....######",  //
    "+.......................#...#..........#",  //
    "+..####.................#...#.........##",  //
    "o..#....................#####........#.#",  //
    "...###.....................#........#..#",  //
    "...#.......................#.......#...#",  //
    "...#......................###.....#....#",  //
    "#................................#.....#",  //
    "#.........#.#.#.#.......o.......#......#",  //
    "#..........#.#.#.#.............#.......#",  //
    "#.........#.#.#.#.............#.........",  //
    "#..........#.#.#.#...........#..........",  //
    "#...........................#...........",  //
    "#....######................#............",  //
    "#...#......#..............#.............",  //
    "#..#........#............#..............",  //
    "#..#........#...........#...............",  //
    "#..#........#..........#................",  //
    "#...#......#..........#.................",  //
    "#....######..........#.......+o+o+o+o+o+",  //
    "#...................#...................",  //
    "#......................................#",  //
    "###############################....#####",  //
};
constexpr int kWidth = 40;
constexpr int kHeight = 23;

char Value(char c) {
  switch (c) {
    case '#':
      return 0;
    case '+':
      return 1;
    case 'o':
      return static_cast<char>(128);
    default:
      return static_cast<char>(255);
  }
}

// The picture's pixel values in the order a file stores them.
std::string Stored(bool topFirst, bool rightToLeft) {
  std::string pixels;
  for (int i = 0; i < kHeight; ++i) {
    const std::string& row = kPicture[static_cast<std::size_t>(topFirst ? i : kHeight - 1 - i)];
    for (int j = 0; j < kWidth; ++j) {
      pixels += Value(row[static_cast<std::size_t>(rightToLeft ? kWidth - 1 - j : j)]);
    }
  }
  return pixels;
}

// The picture's pixels bottom row first, left to right, from pixels stored in the given order.
std::string Upright(const std::string& stored, bool topFirst, bool rightToLeft) {
  std::string pixels(stored.size(), '\0');
  for (int i = 0; i < kHeight; ++i) {
    const int row = topFirst ? kHeight - 1 - i : i;
    for (int j = 0; j < kWidth; ++j) {
      const int column = rightToLeft ? kWidth - 1 - j : j;
      pixels[static_cast<std::size_t>(row * kWidth + column)] =
          stored[static_cast<std::size_t>(i * kWidth + j)];
    }
  }
  return pixels;
}

// Standard Targa run-length packets over the whole stream, crossing rows as some writers let
// them.
std::string RunLength(const std::string& pixels) {
  return test::RunLengthPackets(std::vector<std::uint8_t>(pixels.begin(), pixels.end()));
}

struct Layout {
  int idLength = 0;
  int mapType = 0;
  int type = 3;
  int depth = 8;
  int descriptor = 0;
  bool operator==(const Layout&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Layout& l) {
  return out << "{id " << l.idLength << ", map type " << l.mapType << ", type " << l.type
             << ", depth " << l.depth << ", descriptor 0x" << std::hex << l.descriptor << std::dec
             << "}";
}

Layout LayoutOf(const std::string& bytes) {
  if (bytes.size() < 18) return Layout{-1, -1, -1, -1, -1};
  auto at = [&](int i) { return static_cast<int>(static_cast<unsigned char>(bytes[i])); };
  return Layout{at(0), at(1), at(2), at(16), at(17)};
}

// A header written field by field: the colour map (when mapType is 1) holds mapLength entries of
// mapBits bits, rounded up to whole bytes; then the ID, the map and the data.
std::string TargaFile(int type, int descriptor, const std::string& id, int mapType, int mapLength,
                      int mapBits, const std::string& data) {
  std::string bytes(18, '\0');
  bytes[0] = static_cast<char>(id.size());
  bytes[1] = static_cast<char>(mapType);
  bytes[2] = static_cast<char>(type);
  bytes[5] = static_cast<char>(mapLength & 0xFF);
  bytes[6] = static_cast<char>(mapLength >> 8);
  bytes[7] = static_cast<char>(mapBits);
  bytes[12] = kWidth;
  bytes[14] = kHeight;
  bytes[16] = 8;
  bytes[17] = static_cast<char>(descriptor);
  bytes += id;
  if (mapType == 1) {
    for (int i = 0; i < mapLength * ((mapBits + 7) / 8); ++i) bytes += static_cast<char>(i * 7);
  }
  return bytes + data;
}

const char* const kOptionSets[] = {"", "/S", "/3/S/1"};

// Converts NAME.TGA in `dir` to OUT.INC, which is deleted first, and returns the include text,
// or the exit status and console output of a run that failed.
std::string Convert(const ScratchDir& dir, const std::string& name, const std::string& options) {
  std::remove((dir / "OUT.INC").c_str());
  const auto run = RunKubify(dir.path(), name + " out " + options);
  if (run.status != 0) return "status " + std::to_string(run.status) + ": " + run.output;
  return ReadFile(dir / "OUT.INC");
}

// The include texts of `pixels` stored plainly, for each option set.
std::vector<std::string> PlainTexts(const std::string& pixels) {
  ScratchDir dir;
  WriteFile(dir / "IMG.TGA", TargaFile(3, 0, "", 0, 0, 0, pixels));
  std::vector<std::string> texts;
  for (const char* options : kOptionSets) texts.push_back(Convert(dir, "img", options));
  return texts;
}

const std::vector<std::string>& PictureTexts() {
  static const std::vector<std::string> texts = PlainTexts(Stored(false, false));
  return texts;
}

// "" when the texts are equal, else the first line where they differ: a whole include text is
// too long to read in a failure report.
std::string Difference(const std::string& got, const std::string& want) {
  if (got == want) return "";
  std::size_t at = 0;
  int line = 1;
  while (at < got.size() && at < want.size() && got[at] == want[at]) {
    if (got[at++] == '\n') ++line;
  }
  const std::size_t start = got.rfind('\n', at == 0 ? 0 : at - 1);
  const std::size_t from = start == std::string::npos ? 0 : start + 1;
  auto lineAt = [&](const std::string& text) {
    if (from >= text.size()) return std::string();
    return text.substr(from, text.find('\r', from) - from);
  };
  return "line " + std::to_string(line) + ": \"" + lineAt(got) + "\", expected \"" + lineAt(want) +
         "\" (" + std::to_string(got.size()) + " and " + std::to_string(want.size()) + " bytes)";
}

// IMG.TGA in `dir` has `layout` and converts like the plain picture with every option set.
void ExpectLikePlain(const ScratchDir& dir, const Layout& layout) {
  const std::string bytes = ReadFile(dir / "IMG.TGA");
  ASSERT_EQ(LayoutOf(bytes), layout);
  for (std::size_t i = 0; i < std::size(kOptionSets); ++i) {
    SCOPED_TRACE(kOptionSets[i]);
    EXPECT_EQ(Difference(Convert(dir, "img", kOptionSets[i]), PictureTexts()[i]), "");
  }
}

struct ToolFile {
  const char* name;
  std::string command;  // writes IMG.TGA from PIC.PGM (the picture, top row first)
  Layout layout;        // what the tool is known to write
};

// Pillow saving the picture, converted to `mode` first unless that is empty.
std::string Pillow(const std::string& saveArguments, const std::string& mode = "") {
  const std::string convert = mode.empty() ? "" : ".convert('" + mode + "')";
  return "/usr/bin/python3 -c \"from PIL import Image; Image.open('PIC.PGM')" + convert +
         ".save('IMG.TGA'" + saveArguments + ")\"";
}

void WritePgm(const ScratchDir& dir) {
  WriteFile(dir / "PIC.PGM", "P5\n40 23\n255\n" + Stored(true, false));
}

// Writes PIC.PGM in `dir` and has the tool make IMG.TGA of it.
void MakeToolFile(const ScratchDir& dir, const ToolFile& file) {
  WritePgm(dir);
  const auto made = RunShell(dir.path(), "(" + file.command + ") 2>&1");
  ASSERT_EQ(made.status, 0) << made.output;
}

void ExpectToolFilesLikePlain(const std::vector<ToolFile>& files) {
  for (const ToolFile& file : files) {
    SCOPED_TRACE(file.name);
    ScratchDir dir;
    ASSERT_NO_FATAL_FAILURE(MakeToolFile(dir, file));
    ExpectLikePlain(dir, file.layout);
  }
}

// The plain file really is the picture, bottom row first: its first box is the bottom row's
// first run.
TEST(RealTargaFiles, PlainFileIsThePicture) {
  EXPECT_NE(PictureTexts()[0].find("            box { < 0  0 -.5>< 31  1 .5>}\r\n"
                                   "            box { < 35  0 -.5>< 40  1 .5>}\r\n"),
            std::string::npos)
      << PictureTexts()[0];
}

TEST(RealTargaFiles, FromPillow) {
  KUBIFY_NEEDS_TOOL("Pillow");
  const std::string id = "b'Converted for a test'";  // 20 bytes
  ExpectToolFilesLikePlain({
      {"run-length encoded", Pillow(", compression='tga_rle'"), {0, 0, 11, 8, 0x00}},
      {"top row first", Pillow(", orientation=1"), {0, 0, 3, 8, 0x20}},
      {"run-length encoded, top row first",
       Pillow(", compression='tga_rle', orientation=1"),
       {0, 0, 11, 8, 0x20}},
      {"an ID field", Pillow(", id_section=" + id), {20, 0, 3, 8, 0x00}},
      {"an ID field, run-length encoded, top row first",
       Pillow(", id_section=" + id + ", compression='tga_rle', orientation=1"),
       {20, 0, 11, 8, 0x20}},
  });
}

// ImageMagick 6.9 stores the rows of a file it marks bottom-left top row first (see
// ImageMagickDefaultOriginFault), so every file here is asked for with the top-left origin,
// which it stores as marked.
TEST(RealTargaFiles, FromImageMagick) {
  KUBIFY_NEEDS_TOOL("/usr/bin/convert");
  ExpectToolFilesLikePlain({
      {"top row first", "convert PIC.PGM -orient TopLeft IMG.TGA", {0, 0, 3, 8, 0x20}},
      {"run-length encoded",
       "convert PIC.PGM -orient TopLeft -compress RLE IMG.TGA",
       {0, 0, 11, 8, 0x20}},
      {"a comment as the ID",
       "convert -comment 'Created with GIMP' PIC.PGM -orient TopLeft IMG.TGA",
       {17, 0, 3, 8, 0x20}},
      // The comment travels with the picture: GIMP writes one into every PNG.
      {"a PNG's comment as the ID, run-length encoded",
       "convert PIC.PGM -set comment 'Created with GIMP' PIC.PNG && "
       "convert PIC.PNG -orient TopLeft -compress RLE IMG.TGA",
       {17, 0, 11, 8, 0x20}},
  });
}

// pamtotga encodes run lengths unless told -norle, and takes the input file's name up to its
// first period as the ID.
TEST(RealTargaFiles, FromNetpbm) {
  KUBIFY_NEEDS_TOOL("pamtotga");
  ExpectToolFilesLikePlain({
      {"run-length encoded, the name as the ID", "pamtotga PIC.PGM >IMG.TGA", {3, 0, 11, 8, 0x00}},
      {"-norle", "pamtotga -norle PIC.PGM >IMG.TGA", {3, 0, 3, 8, 0x00}},
      {"run-length encoded from a pipe, no ID", "pamtotga <PIC.PGM >IMG.TGA", {0, 0, 11, 8, 0x00}},
  });
}

// Layouts the tools above do not write, stored here: packets across row ends, rows stored right
// to left, colour maps before the pixels of a black-and-white image.
TEST(RealTargaFiles, LayoutsStoredByHand) {
  const std::string upward = Stored(false, false);
  const std::string mirrored = Stored(false, true);
  const std::string downward = Stored(true, false);
  const std::string downwardMirrored = Stored(true, true);
  const struct {
    const char* name;
    std::string bytes;
    Layout layout;
  } files[] = {
      {"run-length packets across rows",
       TargaFile(11, 0x00, "", 0, 0, 0, RunLength(upward)),
       {0, 0, 11, 8, 0x00}},
      {"right to left", TargaFile(3, 0x10, "", 0, 0, 0, mirrored), {0, 0, 3, 8, 0x10}},
      {"right to left, top row first",
       TargaFile(3, 0x30, "", 0, 0, 0, downwardMirrored),
       {0, 0, 3, 8, 0x30}},
      {"run-length packets across rows, right to left, top row first",
       TargaFile(11, 0x30, "", 0, 0, 0, RunLength(downwardMirrored)),
       {0, 0, 11, 8, 0x30}},
      // Bits 0-3 (attribute bits) and 6-7 (interleaving) play no part.
      {"top row first, the other descriptor bits set",
       TargaFile(3, 0xE8, "", 0, 0, 0, downward),
       {0, 0, 3, 8, 0xE8}},
      {"a colour map of 256 24-bit entries and an ID",
       TargaFile(3, 0x00, "map", 1, 256, 24, upward),
       {3, 1, 3, 8, 0x00}},
      {"a colour map of 5 15-bit entries, run-length encoded",
       TargaFile(11, 0x00, "", 1, 5, 15, RunLength(upward)),
       {0, 1, 11, 8, 0x00}},
      {"colour map fields without a colour map",
       TargaFile(3, 0x00, "", 0, 300, 24, upward),
       {0, 0, 3, 8, 0x00}},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.name);
    ScratchDir dir;
    WriteFile(dir / "IMG.TGA", file.bytes);
    ExpectLikePlain(dir, file.layout);
  }
}

// A file that ends early: the pixels it does not give are the last ones stored, wherever they lie
// in the picture, and read as 0, as do those a run-length stream does not give, even when it ends
// inside a packet; a packet running past the image's last pixel gives only what the image holds.
TEST(RealTargaFiles, ShortFilesAndStreams) {
  constexpr std::size_t kGiven = 15 * kWidth + 17;  // part of a row
  constexpr std::size_t kAll = std::size_t{kWidth} * kHeight;
  using Pixels = std::function<std::string(const std::string&)>;  // from the pixels as stored
  auto zerosFrom = [](std::size_t from) {
    return [from](const std::string& p) { return p.substr(0, from) + std::string(kAll - from, 0); };
  };
  const struct {
    const char* name;
    bool topFirst, rightToLeft;
    int type;
    Pixels data;   // the file's pixel data
    Pixels gives;  // the pixels that data gives, as stored
  } files[] = {
      {"top row first, cut short", true, false, 3,
       [](const std::string& p) { return p.substr(0, kGiven); }, zerosFrom(kGiven)},
      {"right to left, cut short", false, true, 3,
       [](const std::string& p) { return p.substr(0, kGiven); }, zerosFrom(kGiven)},
      {"run-length encoded, ending in a packet header", false, false, 11,
       [](const std::string& p) { return RunLength(p.substr(0, kGiven)) + '\x85'; },
       zerosFrom(kGiven)},
      {"run-length encoded top row first, ending inside a literal packet", true, false, 11,
       [](const std::string& p) {
         return RunLength(p.substr(0, kGiven)) + '\x09' + p.substr(kGiven, 4);
       },
       zerosFrom(kGiven + 4)},
      // 128 background pixels where 3 are left, then more packets: the picture's top left corner,
      // solid, turns background.
      {"run-length encoded right to left, a packet running past the image", false, true, 11,
       [](const std::string& p) {
         return RunLength(p.substr(0, kAll - 3)) + "\xFF\xFF" + RunLength(p);
       },
       [](const std::string& p) { return p.substr(0, kAll - 3) + "\xFF\xFF\xFF"; }},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.name);
    const std::string stored = Stored(file.topFirst, file.rightToLeft);
    const std::vector<std::string> expected =
        PlainTexts(Upright(file.gives(stored), file.topFirst, file.rightToLeft));
    ScratchDir dir;
    const int descriptor = (file.topFirst ? 0x20 : 0) | (file.rightToLeft ? 0x10 : 0);
    WriteFile(dir / "IMG.TGA", TargaFile(file.type, descriptor, "", 0, 0, 0, file.data(stored)));
    for (std::size_t i = 0; i < std::size(kOptionSets); ++i) {
      SCOPED_TRACE(kOptionSets[i]);
      EXPECT_EQ(Difference(Convert(dir, "img", kOptionSets[i]), expected[i]), "");
    }
  }
}

// Colour, grey with alpha, one bit per pixel and colour-mapped types: none is an 8-bit
// black-and-white image. The message and status are those of every refused image, and nothing
// is written to the include file.
TEST(RealTargaFiles, RefusedFiles) {
  KUBIFY_NEEDS_TOOL("Pillow");
  KUBIFY_NEEDS_TOOL("pamtotga");
  const ToolFile files[] = {
      {"Pillow LA", Pillow("", "LA"), {0, 0, 3, 16, 0x08}},
      {"Pillow LA, run-length encoded",
       Pillow(", compression='tga_rle'", "LA"),
       {0, 0, 11, 16, 0x08}},
      {"Pillow 1", Pillow("", "1"), {0, 0, 3, 1, 0x00}},
      {"Pillow RGB", Pillow("", "RGB"), {0, 0, 2, 24, 0x00}},
      {"Pillow P", Pillow("", "P"), {0, 1, 1, 8, 0x00}},
      {"pamtotga -cmap", "pamtotga -cmap PIC.PGM >IMG.TGA", {3, 1, 9, 8, 0x00}},
  };
  for (const ToolFile& file : files) {
    SCOPED_TRACE(file.name);
    ScratchDir dir;
    ASSERT_NO_FATAL_FAILURE(MakeToolFile(dir, file));
    ASSERT_EQ(LayoutOf(ReadFile(dir / "IMG.TGA")), file.layout);
    const auto run = RunKubify(dir.path(), "img out /s");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, test::kBanner + test::kNotBlackAndWhite);
    // The include file that the run created for it is gone again.
    EXPECT_FALSE(test::FileExists(dir / "OUT.INC"));
    // The image as the tool wrote it.
    EXPECT_EQ(LayoutOf(ReadFile(dir / "IMG.TGA")), file.layout);
  }
}

// A known fault of ImageMagick 6.9: a file it marks bottom-left (its default, with or without
// run-length encoding) holds the top row first, so it converts to the picture upside down. When
// this fails, the writer has changed and the README's advice to ask for -orient TopLeft may go.
TEST(RealTargaFiles, ImageMagickDefaultOriginFault) {
  KUBIFY_NEEDS_TOOL("/usr/bin/convert");
  const std::vector<std::string> upsideDown = PlainTexts(Stored(true, false));
  for (const char* options : {"", "-compress RLE"}) {
    SCOPED_TRACE(options);
    ScratchDir dir;
    WritePgm(dir);
    const auto made = RunShell(dir.path(), std::string("convert PIC.PGM ") + options + " IMG.TGA");
    ASSERT_EQ(made.status, 0);
    const std::string bytes = ReadFile(dir / "IMG.TGA");
    ASSERT_EQ(LayoutOf(bytes), (Layout{0, 0, *options ? 11 : 3, 8, 0x00}));
    EXPECT_EQ(Difference(Convert(dir, "img", ""), upsideDown[0]), "");
  }
}

// The README's recipes, run on a colour PNG and a JPEG of the picture (solid pixels dark red,
// the background light blue, green and yellow) and on a PNG whose light blue is transparent
// black: each gives a file that converts like the plain picture. They lay the picture on white,
// then go through grey and a threshold at the middle, so every solid pixel becomes 0 and every
// other 255.
TEST(RealTargaFiles, PreparedFromPngAndJpeg) {
  KUBIFY_NEEDS_TOOL("Pillow");
  KUBIFY_NEEDS_TOOL("/usr/bin/convert");
  KUBIFY_NEEDS_TOOL("pamtotga");
  const std::string pillow =
      "/usr/bin/python3 -c \"from PIL import Image; i = Image.open('photo.EXT').convert('RGBA'); "
      "Image.alpha_composite(Image.new('RGBA', i.size, 'white'), i).convert('L')"
      ".point(lambda v: 0 if v < 128 else 255).save('IMG.TGA'";
  const std::string magick =
      "convert photo.EXT -background white -alpha remove -colorspace Gray -threshold 50% "
      "-type Grayscale -depth 8 -orient TopLeft";
  const std::string netpbm = "ppmtopgm | pamthreshold -simple | pamtotga";
  const ToolFile recipes[] = {
      {"ImageMagick", magick + " IMG.TGA", {0, 0, 3, 8, 0x20}},
      {"ImageMagick, run-length encoded", magick + " -compress RLE IMG.TGA", {0, 0, 11, 8, 0x20}},
      {"Pillow", pillow + ")\"", {0, 0, 3, 8, 0x00}},
      {"Pillow, run-length encoded", pillow + ", compression='tga_rle')\"", {0, 0, 11, 8, 0x00}},
      {"netpbm", "DECODE photo.EXT | " + netpbm + " >IMG.TGA", {0, 0, 11, 8, 0x00}},
      {"netpbm, -norle", "DECODE photo.EXT | " + netpbm + " -norle >IMG.TGA", {0, 0, 3, 8, 0x00}},
  };
  for (const char* variant : {"png", "jpg", "transparent png"}) {
    const bool transparent = *variant == 't';
    const char* format = transparent ? "png" : variant;
    ScratchDir dir;
    WritePgm(dir);
    const auto photo = RunShell(
        dir.path(),
        std::string("/usr/bin/python3 -c \"from PIL import Image\n"
                    "colours = {0: (120, 10, 0), 1: (60, 200, 90), 128: (230, 200, 40), "
                    "255: (200, 220, 255)}\n"
                    "if " +
                    std::string(transparent ? "True" : "False") +
                    ": colours = {v: c + (255,) for v, c in colours.items()}; "
                    "colours[255] = (0, 0, 0, 0)\n"
                    "grey = Image.open('PIC.PGM')\n"
                    "photo = Image.new('RGBA' if len(colours[0]) == 4 else 'RGB', grey.size)\n"
                    "photo.putdata([colours[v] for v in grey.getdata()])\n"
                    "photo.save('photo.") +
            format + "', quality=95)\" 2>&1");
    ASSERT_EQ(photo.status, 0) << photo.output;
    for (const ToolFile& recipe : recipes) {
      SCOPED_TRACE(std::string(recipe.name) + " from " + variant);
      std::string command = recipe.command;
      if (const auto at = command.find("DECODE"); at != std::string::npos) {
        command.replace(at, 6, *format == 'p' ? "pngtopam -mix -background=white" : "jpegtopnm");
      }
      command.replace(command.find("EXT"), 3, format);
      std::remove((dir / "IMG.TGA").c_str());
      const auto made = RunShell(dir.path(), "(" + command + ") 2>&1");
      ASSERT_EQ(made.status, 0) << made.output;
      ExpectLikePlain(dir, recipe.layout);
    }
  }
}

}  // namespace
}  // namespace kubify
