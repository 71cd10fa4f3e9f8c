#include "image/targa_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace kubify {
namespace {

using test::ScratchDir;
using test::TargaBytes;
using test::WriteFile;

TargaSource SourceWith(const ScratchDir& dir, const std::string& bytes,
                       std::size_t window = 1 << 20) {
  WriteFile(dir / "IMG.TGA", bytes);
  return TargaSource(InputFile::Open(dir / "IMG.TGA"), window);
}

TEST(TargaSource, MissingFileIsCreatedEmpty) {
  ScratchDir dir;
  TargaSource image = TargaSource::Open(dir / "NEW.TGA");
  EXPECT_EQ(image.Width(), 0);
  EXPECT_EQ(image.Height(), 0);
  EXPECT_EQ(image.Validate(), TargaVerdict::kEmpty);
  EXPECT_TRUE(test::FileExists(dir / "NEW.TGA"));
  EXPECT_EQ(test::ReadFile(dir / "NEW.TGA"), "");
}

TEST(TargaSource, Verdicts) {
  const struct {
    std::string bytes;
    TargaVerdict verdict;
  } cases[] = {
      {"", TargaVerdict::kEmpty},
      {std::string("\0\0", 2), TargaVerdict::kWrongType},
      {TargaBytes(4, 2, {}, 2), TargaVerdict::kWrongType},
      {TargaBytes(4, 2, {}, 11), TargaVerdict::kWrongType},
      {TargaBytes(4, 2, {}), TargaVerdict::kOk},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    EXPECT_EQ(SourceWith(dir, c.bytes).Validate(), c.verdict) << c.bytes.size();
  }
}

TEST(TargaSource, HeaderOnlyFileReadsAsSolidPixels) {
  ScratchDir dir;
  TargaSource image = SourceWith(dir, TargaBytes(4, 2, {}));
  EXPECT_EQ(image.Validate(), TargaVerdict::kOk);
  for (int row = 1; row <= 2; ++row) {
    for (int column = 1; column <= 4; ++column) EXPECT_EQ(image.PixelAt(column, row, 4), 0);
  }
}

TEST(TargaSource, HeaderWordsAreSigned) {
  ScratchDir dir;
  TargaSource image = SourceWith(dir, TargaBytes(40000, 65535, {}));
  EXPECT_EQ(image.Width(), -25536);
  EXPECT_EQ(image.Height(), -1);
}

TEST(TargaSource, LinearAddressing) {
  EXPECT_EQ(TargaSource::PixelPosition(1, 1, 10), 19);
  EXPECT_EQ(TargaSource::PixelPosition(10, 1, 10), 28);
  EXPECT_EQ(TargaSource::PixelPosition(11, 1, 10), 29);
  EXPECT_EQ(TargaSource::PixelPosition(1, 2, 10), 29);
  EXPECT_EQ(TargaSource::PixelPosition(0, 2, 10), 28);
  // Exact far beyond single precision's integers.
  EXPECT_EQ(TargaSource::PixelPosition(32767, 32767, 32767), 32766LL * 32767 + 18 + 32767);
}

TEST(TargaSource, PixelDataStartsAfterTheHeaderWhateverTheIdLength) {
  ScratchDir dir;
  std::string bytes = TargaBytes(3, 1, {7, 8, 9});
  bytes[0] = 5;
  TargaSource image = SourceWith(dir, bytes);
  EXPECT_EQ(image.PixelAt(1, 1, 3), 7);
  EXPECT_EQ(image.PixelAt(3, 1, 3), 9);
  EXPECT_EQ(image.PixelAt(4, 1, 3), 0);  // past the end of the file
}

// Files written by real tools: Pillow stores the bottom row first (and adds a footer);
// ImageMagick stores the rows as they are drawn, top row first. Rows are used in stored order.
TEST(TargaSource, ReadsFilesWrittenByRealTools) {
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
    TargaSource image(InputFile::Open(dir / e.name));
    ASSERT_EQ(image.Validate(), TargaVerdict::kOk) << e.name;
    ASSERT_EQ(image.Width(), 5);
    ASSERT_EQ(image.Height(), 3);
    const int bottomRow = 4 - e.topRow;
    for (int row = 1; row <= 3; ++row) {
      for (int column = 1; column <= 5; ++column) {
        const bool solid = (row == e.topRow && column == 2) || (row == bottomRow && column == 5);
        EXPECT_EQ(image.PixelAt(column, row, 5) == 0, solid)
            << e.name << " " << column << "," << row;
      }
    }
  }
}

// The searches and single reads agree with the bytes of the file for any window size,
// including zeros past the end of the file.
TEST(TargaSource, SearchesAgreeWithTheBytes) {
  std::mt19937 random(7);
  std::vector<std::uint8_t> pixels(5000);
  for (auto& p : pixels) p = random() % 4 == 0 ? 0 : static_cast<std::uint8_t>(random() % 255 + 1);
  for (int i = 1000; i < 1100; ++i) pixels[i] = 0;
  for (int i = 2000; i < 2300; ++i) pixels[i] = 9;
  const std::string bytes = TargaBytes(100, 50, pixels);
  const auto reference = [&](std::int64_t position) -> int {
    return position >= 1 && position <= static_cast<std::int64_t>(bytes.size())
               ? static_cast<std::uint8_t>(bytes[position - 1])
               : 0;
  };
  for (std::size_t window : {std::size_t{16}, std::size_t{333}, std::size_t{1} << 20}) {
    ScratchDir dir;
    TargaSource image = SourceWith(dir, bytes, window);
    image.SetLookBehind(64);
    for (int trial = 0; trial < 2000; ++trial) {
      const std::int64_t from = random() % 5200 + 1;
      const std::int64_t to = from + random() % 400;
      std::int64_t zero = from;
      while (zero <= to && reference(zero) != 0) ++zero;
      std::int64_t nonZero = from;
      while (nonZero <= to && reference(nonZero) == 0) ++nonZero;
      ASSERT_EQ(image.FindZero(from, to), zero) << window << " " << from << ".." << to;
      ASSERT_EQ(image.FindNonZero(from, to), nonZero) << window << " " << from << ".." << to;
      ASSERT_EQ(image.ByteAt(to), reference(to));
    }
  }
}

// Long solid runs are skipped a vector or a word at a time: a non-zero byte at every place in
// stretches on either side of those strides, from every alignment, and stretches with none.
TEST(TargaSource, FirstNonZeroByteAtEveryPlace) {
  std::vector<std::uint8_t> bytes(200 + 16);
  for (std::size_t start = 0; start < 16; ++start) {
    for (std::size_t length = 0; length <= 200; ++length) {
      const std::uint8_t* begin = bytes.data() + start;
      for (std::size_t hit = 0; hit <= length; ++hit) {
        std::fill(bytes.begin(), bytes.end(), 0);
        if (hit < length) bytes[start + hit] = static_cast<std::uint8_t>(hit % 255 + 1);
        // A non-zero byte just past the end must not be found.
        if (start + length < bytes.size()) bytes[start + length] = 1;
        ASSERT_EQ(FirstNonZeroByte(begin, begin + length) - begin, static_cast<std::ptrdiff_t>(hit))
            << start << " " << length;
      }
    }
  }
}

}  // namespace
}  // namespace kubify
