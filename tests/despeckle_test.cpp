// "/Dn": pieces of solid pixels (touching at an edge or a corner) of at most n pixels dropped
// before the scanner sees a row. Drawn pictures convert as the same pictures with their specks
// painted out by hand; random ones, read in process through every path of the held runs
// (memory, the temporary file), agree with a flood fill of the whole picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "image/despeckled_rows.h"
#include "support/committed_images.h"
#include "support/memory_rows.h"
#include "support/test_support.h"

namespace kubify {
namespace {

// A plain PBM file of rows drawn top row first, '#' solid: read as bits, not bytes.
std::string PlainPbm(const std::vector<std::string>& rows) {
  std::string pbm = "P1 " + std::to_string(rows[0].size()) + " " + std::to_string(rows.size());
  for (const std::string& row : rows) {
    pbm += "\n";
    for (const char c : row) pbm += c == '#' ? "1" : "0";
  }
  return pbm + "\n";
}

struct Drawn {
  const char* what;
  std::vector<std::string> picture;
  const char* option;
  std::vector<std::string> despeckled;  // painted out by hand
};

TEST(Despeckle, DrawnPicturesAsTheirSpecksPaintedOut) {
  // A: three pixels meeting a line of four at a corner (7); B: a square of 4; C: a line of 4
  // down the right edge; D: three pixels that meet at corners only; E, F: single pixels at the
  // bottom edge and corner.
  const std::vector<std::string> pieces = {
      "###..........#",  //
      "...#....##...#",  //
      "...#....##...#",  //
      "...#.........#",  //
      "...#.....#....",  //
      "..........#...",  //
      "#..........#.#",
  };
  const std::vector<std::string> onlyA = {
      "###...........", "...#..........", "...#..........", "...#..........",
      "...#..........", "..............", "..............",
  };
  const std::vector<std::string> none(7, "..............");
  // A U whose arms (14 rows each, taller than a row group) meet only at its top row, read last:
  // 33 pixels; beside it a line of 14.
  std::vector<std::string> tall = {"#####...."};
  for (int i = 0; i < 14; ++i) tall.push_back("#...#..#.");
  tall.push_back(".........");
  std::vector<std::string> uOnly = {"#####...."};
  for (int i = 0; i < 14; ++i) uOnly.push_back("#...#....");
  uOnly.push_back(".........");
  // Runs across the 64th column, and specks in the four corners of a picture 66 wide.
  const std::string wideEdge = std::string(1, '#') + std::string(64, '.') + '#';
  const std::string wideRun = std::string(2, '.') + std::string(62, '#') + "..";
  const std::string wideEmpty(66, '.');
  const Drawn cases[] = {
      {"pieces of n, n + 1 and corners",
       pieces,
       "/D3",
       {"###..........#", "...#....##...#", "...#....##...#", "...#.........#", "...#..........",
        "..............", ".............."}},
      {"n + 1 dropped at n + 1", pieces, " -d4", onlyA},
      {"seven kept at six", pieces, "/d6", onlyA},
      {"everything at seven", pieces, "/D7", none},
      {"a tall U and a line of n", tall, "/D14", uOnly},
      {"a tall U above n", tall, "/D20", uOnly},
      {"a line of n + 1", tall, "/D13", tall},
      {"the U at its size", tall, "/D33", std::vector<std::string>(16, ".........")},
      {"a wide picture's corners",
       {wideEdge, wideRun, wideEmpty, wideEdge},
       "/D1",
       {wideEmpty, wideRun, wideEmpty, wideEmpty}},
  };
  for (const Drawn& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " " + c.option);
    test::ExpectConvertsAs(test::TargaOfRows(c.picture), c.despeckled, c.option);
    test::ExpectConvertsAs(PlainPbm(c.picture), c.despeckled, c.option);
  }
}

// Which pixels survive, by a flood fill of the whole picture (row 1 first, 0 solid).
std::vector<bool> FloodFilled(const std::vector<std::uint8_t>& pixels, int width, int height,
                              int largest) {
  std::vector<int> piece(pixels.size(), -1);
  std::vector<bool> kept(pixels.size(), false);
  for (std::size_t start = 0; start < pixels.size(); ++start) {
    if (pixels[start] != 0 || piece[start] >= 0) continue;
    std::vector<std::size_t> members = {start};
    piece[start] = static_cast<int>(start);
    for (std::size_t i = 0; i < members.size(); ++i) {
      const int x = static_cast<int>(members[i] % width), y = static_cast<int>(members[i] / width);
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
          const std::size_t at = static_cast<std::size_t>(ny) * width + nx;
          if (pixels[at] == 0 && piece[at] < 0) {
            piece[at] = static_cast<int>(start);
            members.push_back(at);
          }
        }
      }
    }
    if (members.size() > static_cast<std::size_t>(largest)) {
      for (const std::size_t m : members) kept[m] = true;
    }
  }
  return kept;
}

TEST(Despeckle, RandomPicturesAgreeWithAFloodFillInMemoryAndInTheFile) {
  std::mt19937 random(31);
  int picture = 0;
  for (const double density : {0.3, 0.45, 0.6}) {
    for (const int largest : {1, 2, 5, 40, 500}) {
      // Every third picture a whole number of words wide, so that runs end in a word's top bit.
      const int width = ++picture % 3 == 0 ? 64 * (1 + static_cast<int>(random() % 2))
                                           : 1 + static_cast<int>(random() % 140);
      const int height = 1 + static_cast<int>(random() % 90);
      std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height);
      std::bernoulli_distribution solid(density);
      for (std::uint8_t& p : pixels) p = solid(random) ? 0 : 255;
      const std::vector<bool> kept = FloodFilled(pixels, width, height, largest);
      for (const std::int64_t memory : {DespeckledRows::kMemoryLimit, std::int64_t{1}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " density " +
                     std::to_string(density) + " /D" + std::to_string(largest) + " memory " +
                     std::to_string(memory));
        DespeckledRows rows(std::make_unique<test::MemoryRows>(width, pixels), largest, memory);
        // Twice: asking for row 1 again starts again.
        for (int pass = 0; pass < 2; ++pass) {
          int wrong = 0;
          for (int y = 1; y <= height; ++y) {
            const ImageRows got = rows.Rows(y);
            for (int x = 1; x <= width; ++x) {
              const bool want = kept[static_cast<std::size_t>(y - 1) * width + x - 1];
              wrong += SolidIn(got.currentBits, x) != want;
              if (y < height) wrong += SolidIn(got.nextBits, x) != kept[y * width + x - 1];
            }
          }
          EXPECT_EQ(wrong, 0) << "pass " << pass;
        }
        if (memory == 1 && largest >= 5 && width >= 20 && height >= 20) {
          EXPECT_TRUE(rows.Spilled());
        }
      }
    }
  }
}

}  // namespace
}  // namespace kubify
