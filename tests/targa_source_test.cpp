#include "image/targa_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/targa_model.h"
#include "support/targa_open.h"
#include "support/test_support.h"

namespace kubify {
namespace {

using test::RunLengthPackets;
using test::ScratchDir;
using test::TargaBytes;
using test::TargaFile;
using test::TargaLayout;
using test::WriteFile;

using Pixels = std::vector<std::uint8_t>;

// The picture a file holds, by its own header's width and height.
Pixels ReferencePicture(const std::string& bytes) {
  const auto byte = [&](std::size_t at) -> int {
    return at < bytes.size() ? static_cast<std::uint8_t>(bytes[at]) : 0;
  };
  return test::TargaPicture(bytes, static_cast<std::int16_t>(byte(12) | byte(13) << 8),
                            static_cast<std::int16_t>(byte(14) | byte(15) << 8));
}

// The rows that the reader hands out for every row of the image, compared with `picture`: the
// row, and the rows on either side (null beyond the image).
void ExpectRows(TargaSource& image, const Pixels& picture, const std::string& context) {
  const std::int64_t width = image.Width();
  const std::int64_t height = image.Height();
  const auto row = [&](std::int64_t r) {
    return Pixels(picture.begin() + (r - 1) * width, picture.begin() + r * width);
  };
  const auto held = [&](const std::uint8_t* pixels) { return Pixels(pixels, pixels + width); };
  for (std::int64_t r = 1; r <= height; ++r) {
    const ImageRows rows = image.Rows(r);
    ASSERT_NE(rows.current, nullptr) << context << ", row " << r;
    ASSERT_EQ(held(rows.current), row(r)) << context << ", row " << r;
    if (r == 1) {
      ASSERT_EQ(rows.previous, nullptr) << context;
    } else {
      ASSERT_NE(rows.previous, nullptr) << context << ", row " << r;
      ASSERT_EQ(held(rows.previous), row(r - 1)) << context << ", below row " << r;
    }
    if (r == height) {
      ASSERT_EQ(rows.next, nullptr) << context;
    } else {
      ASSERT_NE(rows.next, nullptr) << context << ", row " << r;
      ASSERT_EQ(held(rows.next), row(r + 1)) << context << ", above row " << r;
    }
  }
}

void ExpectRows(const std::string& bytes, const Pixels& picture, const std::string& context,
                std::size_t window = 0) {
  ScratchDir dir;
  WriteFile(dir / "IMG.TGA", bytes);
  const auto opened = test::OpenTargaFile(dir / "IMG.TGA", window);
  ASSERT_EQ(opened->verdict, TargaVerdict::kOk) << context;
  TargaSource& image = *opened->source;
  ASSERT_EQ(static_cast<std::size_t>(image.Width() * image.Height()), picture.size()) << context;
  ExpectRows(image, picture, context);
}

// A picture that is symmetric in neither direction, with values that tell every pixel apart.
Pixels Asymmetric(int width, int height) {
  Pixels pixels(static_cast<std::size_t>(width) * height);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7 + 1);
  pixels[0] = 0;
  return pixels;
}

TEST(TargaSource, MissingFileOpensEmptyAndIsNotCreated) {
  ScratchDir dir;
  const auto image = test::OpenTargaFile(dir / "NEW.TGA");
  EXPECT_EQ(image->header.width, 0);
  EXPECT_EQ(image->header.height, 0);
  EXPECT_EQ(image->verdict, TargaVerdict::kEmpty);
  EXPECT_TRUE(image->file.Missing());
  EXPECT_FALSE(test::FileExists(dir / "NEW.TGA"));
}

TEST(TargaSource, Verdicts) {
  const struct {
    std::string bytes;
    TargaVerdict verdict;
  } cases[] = {
      {"", TargaVerdict::kEmpty},
      {std::string("\0\0", 2), TargaVerdict::kWrongType},
      // Type 3 but no pixel depth: the file ends before it, so it reads as 0.
      {std::string("\0\0\3", 3), TargaVerdict::kWrongType},
      {TargaBytes(4, 2, {}).substr(0, 16), TargaVerdict::kWrongType},
      {TargaBytes(4, 2, {}).substr(0, 17), TargaVerdict::kOk},
      {TargaBytes(4, 2, {}), TargaVerdict::kOk},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    WriteFile(dir / "IMG.TGA", c.bytes);
    EXPECT_EQ(test::OpenTargaFile(dir / "IMG.TGA")->verdict, c.verdict) << c.bytes.size();
  }
}

// Image type 3 or 11 with a pixel depth of 8 bits, nothing else; the other header fields play no
// part in the verdict.
TEST(TargaSource, TypeAndDepthAcceptance) {
  for (int type : {0, 1, 2, 3, 9, 10, 11, 32, 33, 35, 131, 255}) {
    for (int depth : {0, 1, 4, 7, 8, 15, 16, 24, 32, 136}) {
      for (const TargaLayout& extra :
           {TargaLayout{}, TargaLayout{false, true, true, 12, 1, 256, 24}}) {
        std::string bytes = TargaFile(2, 2, {0, 1, 2, 3}, extra);
        bytes[2] = static_cast<char>(type);
        bytes[16] = static_cast<char>(depth);
        ScratchDir dir;
        WriteFile(dir / "IMG.TGA", bytes);
        const bool accepted = (type == 3 || type == 11) && depth == 8;
        EXPECT_EQ(test::OpenTargaFile(dir / "IMG.TGA")->verdict,
                  accepted ? TargaVerdict::kOk : TargaVerdict::kWrongType)
            << "type " << type << ", depth " << depth;
      }
    }
  }
}

TEST(TargaSource, HeaderOnlyFileReadsAsSolidPixels) {
  for (int type : {3, 11}) {
    ExpectRows(TargaBytes(4, 2, {}, static_cast<std::uint8_t>(type)), Pixels(8, 0),
               "type " + std::to_string(type));
  }
}

TEST(TargaSource, HeaderWordsAreSigned) {
  ScratchDir dir;
  WriteFile(dir / "IMG.TGA", TargaBytes(40000, 65535, {}));
  const auto image = test::OpenTargaFile(dir / "IMG.TGA");
  EXPECT_EQ(image->source->Width(), -25536);
  EXPECT_EQ(image->source->Height(), -1);
}

// The pixels begin after the header, the ID field and a colour map of colour-map type 1; with
// any other colour-map type the map's fields are ignored.
TEST(TargaSource, PixelDataAfterTheIdFieldAndColourMap) {
  const struct {
    int idLength, mapType, mapLength, mapBits;
    std::int64_t offset;
  } cases[] = {
      {0, 0, 0, 0, 18},
      {5, 0, 0, 0, 23},
      {255, 0, 0, 0, 273},
      {0, 0, 300, 24, 18},  // no map: its length and entry size are ignored
      {0, 2, 300, 24, 18},
      {0, 1, 256, 24, 18 + 768},
      {3, 1, 256, 32, 21 + 1024},
      {0, 1, 10, 15, 18 + 20},  // 15 bits a entry take two bytes
      {0, 1, 10, 16, 18 + 20},
      {0, 1, 10, 1, 18 + 10},
      {0, 1, 10, 0, 18},
      {0, 1, 0, 24, 18},
      {7, 1, 65535, 32, 25 + 65535LL * 4},
  };
  for (const auto& c : cases) {
    const std::string context = "ID " + std::to_string(c.idLength) + ", map type " +
                                std::to_string(c.mapType) + " of " + std::to_string(c.mapLength) +
                                " x " + std::to_string(c.mapBits);
    TargaLayout layout;
    layout.idLength = c.idLength;
    layout.colourMapLength = c.mapLength;
    layout.colourMapBits = c.mapBits;
    std::string bytes = TargaFile(3, 2, {}, layout);  // the map fields, without a map
    bytes[1] = static_cast<char>(c.mapType);
    bytes.resize(static_cast<std::size_t>(c.offset), 'M');
    bytes += std::string("\x07\x00\x09\x0a\x0b\x0c", 6);
    ScratchDir dir;
    WriteFile(dir / "IMG.TGA", bytes);
    const auto image = test::OpenTargaFile(dir / "IMG.TGA");
    EXPECT_EQ(image->header.PixelDataOffset(), c.offset) << context;
    ExpectRows(*image->source, {7, 0, 9, 10, 11, 12}, context);
    // The same pixels run-length encoded.
    bytes[2] = 11;
    bytes.resize(static_cast<std::size_t>(c.offset));
    bytes += RunLengthPackets({7, 0, 9, 10, 11, 12});
    ExpectRows(bytes, {7, 0, 9, 10, 11, 12}, context + ", run-length");
  }
  // A map that reaches past the end of the file leaves every pixel missing, so solid.
  TargaLayout layout;
  layout.idLength = 255;
  layout.colourMapType = 1;
  layout.colourMapLength = 65535;
  layout.colourMapBits = 32;
  ExpectRows(TargaFile(3, 2, {}, layout).substr(0, 400), Pixels(6, 0), "map past the end");
}

// All four storage orders of one picture, plain and run-length encoded, give the same rows: row
// 1 the picture's bottom row, column 1 its left column.
TEST(TargaSource, EveryOrientationGivesThePictureUpright) {
  const Pixels picture = Asymmetric(5, 4);
  for (const bool runLength : {false, true}) {
    for (const bool topRowFirst : {false, true}) {
      for (const bool rightToLeft : {false, true}) {
        TargaLayout layout;
        layout.runLength = runLength;
        layout.topRowFirst = topRowFirst;
        layout.rightToLeft = rightToLeft;
        const std::string bytes = TargaFile(5, 4, picture, layout);
        const std::string context = std::string(runLength ? "run-length" : "plain") +
                                    (topRowFirst ? ", top row first" : ", bottom row first") +
                                    (rightToLeft ? ", right to left" : ", left to right");
        ASSERT_EQ(ReferencePicture(bytes), picture) << context;
        ExpectRows(bytes, picture, context);
        // Every other descriptor bit is ignored.
        std::string other = bytes;
        other[17] = static_cast<char>(other[17] | 0xcf);
        ExpectRows(other, picture, context + ", other descriptor bits set");
      }
    }
  }
  // The stored order, spelt out for a file stored top row first and right to left: the first
  // byte is the top row's right column.
  TargaLayout layout;
  layout.topRowFirst = true;
  layout.rightToLeft = true;
  const std::string bytes = TargaFile(5, 4, picture, layout);
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[18]), picture[3 * 5 + 4]);
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[18 + 19]), picture[0]);
}

// A short file lacks the bytes stored last, wherever they fall in the picture: the bottom row's
// right end of a file stored top row first, its left end when stored right to left as well.
TEST(TargaSource, ShortFilesLackTheBytesStoredLast) {
  const Pixels picture = Asymmetric(5, 4);
  for (const bool topRowFirst : {false, true}) {
    for (const bool rightToLeft : {false, true}) {
      TargaLayout layout;
      layout.topRowFirst = topRowFirst;
      layout.rightToLeft = rightToLeft;
      const std::string full = TargaFile(5, 4, picture, layout);
      for (std::size_t missing : {1, 2, 5, 7, 19, 20}) {
        const std::string bytes = full.substr(0, full.size() - missing);
        Pixels expected = picture;
        for (std::size_t k = 0; k < missing; ++k) {
          // The k-th byte from the end of the stored pixels.
          const std::size_t stored = 19 - k;
          const std::size_t s = stored / 5, i = stored % 5;
          const std::size_t row = topRowFirst ? 3 - s : s;
          const std::size_t column = rightToLeft ? 4 - i : i;
          expected[row * 5 + column] = 0;
        }
        const std::string context = std::string(topRowFirst ? "top first" : "bottom first") +
                                    (rightToLeft ? ", right to left, " : ", ") +
                                    std::to_string(missing) + " missing";
        ASSERT_EQ(ReferencePicture(bytes), expected) << context;
        ExpectRows(bytes, expected, context);
      }
    }
  }
  // Missing bytes of the top row first file, spelt out: the bottom row (row 1) loses its right
  // columns.
  TargaLayout layout;
  layout.topRowFirst = true;
  const std::string full = TargaFile(3, 2, {1, 2, 3, 4, 5, 6}, layout);
  ExpectRows(full.substr(0, full.size() - 2), {1, 0, 0, 4, 5, 6}, "spelt out");
}

// Run-length streams as writers make them and as a hostile file might: the pixels come from
// one stream over the whole image, packets past the last pixel are ignored, and wherever the
// stream ends, even inside a packet, the pixels it does not give are 0.
TEST(TargaSource, RunLengthStreams) {
  const auto file = [](int width, int height, const std::string& packets) {
    return TargaBytes(width, height, Pixels(packets.begin(), packets.end()), 11);
  };
  const struct {
    const char* name;
    int width, height;
    std::string packets;
    Pixels pixels;  // row 1 first
  } cases[] = {
      {"one repeat over every row", 3, 2, "\x85\x04", {4, 4, 4, 4, 4, 4}},
      {"repeats across a row end", 3, 2, std::string("\x83\x01\x81\x00", 4), {1, 1, 1, 1, 0, 0}},
      {"a literal across a row end", 3, 2, "\x05\x01\x02\x03\x04\x05\x06", {1, 2, 3, 4, 5, 6}},
      {"a literal over three rows", 2, 3, "\x05\x01\x02\x03\x04\x05\x06", {1, 2, 3, 4, 5, 6}},
      {"literal, repeat, literal",
       4,
       2,
       "\x01\x09\x08\x82\x07\x02\x06\x05\x04",
       {9, 8, 7, 7, 7, 6, 5, 4}},
      {"a repeat past the last pixel", 2, 2, "\x81\x03\xff\x05", {3, 3, 5, 5}},
      {"packets past the last pixel",
       2,
       1,
       std::string("\x01\x01\x02\x85\x00\x03\x00\x00\x00\x00", 10),
       {1, 2}},
      {"a literal past the last pixel", 2, 1, "\x03\x01\x02\x03\x04", {1, 2}},
      {"a 128-pixel repeat", 130, 1, "\xff\x05\x01\x06\x07",
       [] {
         Pixels p(128, 5);
         p.push_back(6);
         p.push_back(7);
         return p;
       }()},
      {"the stream ends at a packet's start",
       3,
       2,
       std::string("\x81\x02\x00\x03", 4),
       {2, 2, 3, 0, 0, 0}},
      {"the stream ends inside a repeat", 3, 2, std::string("\x00\x01\x85", 3), {1, 0, 0, 0, 0, 0}},
      {"a repeat header as the last byte", 2, 2, "\x81\x06\x83", {6, 6, 0, 0}},
      {"a literal header as the last byte", 2, 2, "\x81\x06\x05", {6, 6, 0, 0}},
      {"the stream ends inside a literal", 3, 2, "\x05\x01\x02\x03\x04", {1, 2, 3, 4, 0, 0}},
      {"a literal cut in the first row", 3, 2, "\x7f\x01", {1, 0, 0, 0, 0, 0}},
      {"no stream at all", 2, 2, "", {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const std::string bytes = file(c.width, c.height, c.packets);
    ASSERT_EQ(ReferencePicture(bytes), c.pixels) << c.name;
    for (std::size_t window : {std::size_t{1}, std::size_t{3}, std::size_t{0}}) {
      ExpectRows(bytes, c.pixels, std::string(c.name) + ", window " + std::to_string(window),
                 window);
      // The same stream stored top row first: the rows come in reverse.
      std::string top = bytes;
      top[17] = 0x20;
      Pixels flipped;
      for (int r = c.height - 1; r >= 0; --r) {
        flipped.insert(flipped.end(), c.pixels.begin() + r * c.width,
                       c.pixels.begin() + (r + 1) * c.width);
      }
      ExpectRows(top, flipped,
                 std::string(c.name) + ", top row first, window " + std::to_string(window), window);
    }
  }
}

// A run-length file stored top row first is decoded in blocks of stored rows from the points
// its first pass noted, the last block first. Blocks of every size the windows make (at least two
// rows), packets that run across the blocks' edges, rows wider and narrower than a packet: the
// rows are those of the picture, in order and after going back to an earlier row.
TEST(TargaSource, TopRowFirstRunLengthAcrossBlocks) {
  std::mt19937 random(17);
  for (const int width : {1, 2, 3, 7, 64, 200, 300}) {
    const int height = width >= 200 ? 9 : 23;
    Pixels picture(static_cast<std::size_t>(width) * height);
    // Long runs (repeat packets over rows and blocks) and busy stretches (literals) in turn.
    for (std::size_t i = 0; i < picture.size();) {
      const std::size_t length = 1 + random() % (random() % 2 ? 300 : 4);
      const std::uint8_t value = random() % 3 == 0 ? 0 : static_cast<std::uint8_t>(random());
      for (std::size_t k = 0; k < length && i < picture.size(); ++k, ++i) {
        picture[i] = length > 4 ? value : static_cast<std::uint8_t>(random());
      }
    }
    TargaLayout layout;
    layout.runLength = true;
    layout.topRowFirst = true;
    for (const bool rightToLeft : {false, true}) {
      layout.rightToLeft = rightToLeft;
      const std::string bytes = TargaFile(width, height, picture, layout);
      ASSERT_EQ(ReferencePicture(bytes), picture);
      for (std::size_t window :
           {std::size_t{1}, std::size_t{8}, std::size_t{4} * width, std::size_t{12} * width + 5,
            std::size_t{40} * width, std::size_t{0}}) {
        const std::string context = "width " + std::to_string(width) + ", window " +
                                    std::to_string(window) + (rightToLeft ? ", mirrored" : "");
        ScratchDir dir;
        WriteFile(dir / "IMG.TGA", bytes);
        const auto opened = test::OpenTargaFile(dir / "IMG.TGA", window);
        TargaSource& image = *opened->source;
        ExpectRows(image, picture, context);
        // Back to an earlier row, then on again: the reader starts again from row 1.
        for (std::int64_t row : {5, 2, 9, 1}) {
          const ImageRows rows = image.Rows(row);
          ASSERT_EQ(Pixels(rows.current, rows.current + width),
                    Pixels(picture.begin() + (row - 1) * width, picture.begin() + row * width))
              << context << ", row " << row << " again";
        }
        ExpectRows(image, picture, context + ", the second time");
      }
    }
  }
}

// Random files of either type, every storage order, ID fields, colour maps and random streams
// (cut anywhere): the rows are always those the format gives, whatever the window.
TEST(TargaSource, RandomFilesReadAsTheFormatSays) {
  std::mt19937 random(23);
  for (int trial = 0; trial < 400; ++trial) {
    const int width = 1 + static_cast<int>(random() % 40);
    const int height = 1 + static_cast<int>(random() % 12);
    std::string bytes = TargaBytes(width, height, {}, random() % 2 ? 3 : 11);
    bytes[0] = static_cast<char>(random() % 4 == 0 ? random() % 40 : 0);
    bytes[1] = static_cast<char>(random() % 3);
    bytes[5] = static_cast<char>(random() % 8);
    bytes[7] = static_cast<char>(random() % 33);
    bytes[17] = static_cast<char>(random());
    const std::size_t tail = random() % (3 * static_cast<std::size_t>(width * height) + 20);
    for (std::size_t i = 0; i < tail; ++i) {
      // Mostly small literal counts and values, so that streams hold many packets.
      bytes += static_cast<char>(random() % 2 ? random() % 8 : random());
    }
    const Pixels picture = ReferencePicture(bytes);
    ScratchDir dir;
    WriteFile(dir / "IMG.TGA", bytes);
    for (std::size_t window : {std::size_t{1}, std::size_t{1} + random() % 200, std::size_t{0}}) {
      const auto opened = test::OpenTargaFile(dir / "IMG.TGA", window);
      ASSERT_EQ(opened->verdict, TargaVerdict::kOk);
      ExpectRows(*opened->source, picture, "trial " + std::to_string(trial));
    }
  }
}

// Files written by real tools: Pillow stores the bottom row first (and adds a footer);
// ImageMagick 6.9 stores the rows top row first although its header says bottom-left, so row 1
// is the picture's top row.
TEST(TargaSource, ReadsFilesWrittenByRealTools) {
  KUBIFY_NEEDS_TOOL("Pillow");
  KUBIFY_NEEDS_TOOL("/usr/bin/convert");
  ScratchDir dir;
  const auto run = test::RunShell(
      dir.path(),
      "/usr/bin/python3 -c \"from PIL import Image\n"
      "im = Image.new('L', (5, 3), 255)\nim.putpixel((1, 0), 0)\nim.putpixel((4, 2), 0)\n"
      "im.save('PIL.TGA')\" && "
      "convert -size 5x3 xc:white -fill black -draw 'point 1,0' -draw 'point 4,2' "
      "-type Grayscale -depth 8 -compress None IM.tga && mv IM.tga IM.TGA");
  ASSERT_EQ(run.status, 0) << run.output;
  struct Expected {
    const char* name;
    int topRow;
  };
  for (const Expected e : {Expected{"PIL.TGA", 3}, Expected{"IM.TGA", 1}}) {
    const auto opened = test::OpenTargaFile(dir / e.name);
    ASSERT_EQ(opened->verdict, TargaVerdict::kOk) << e.name;
    TargaSource& image = *opened->source;
    ASSERT_EQ(image.Width(), 5);
    ASSERT_EQ(image.Height(), 3);
    const int bottomRow = 4 - e.topRow;
    for (int row = 1; row <= 3; ++row) {
      const std::uint8_t* pixels = image.Rows(row).current;
      for (int column = 1; column <= 5; ++column) {
        const bool solid = (row == e.topRow && column == 2) || (row == bottomRow && column == 5);
        EXPECT_EQ(pixels[column - 1] == 0, solid) << e.name << " " << column << "," << row;
      }
    }
  }
}

}  // namespace
}  // namespace kubify
