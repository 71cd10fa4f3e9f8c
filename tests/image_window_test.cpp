// The image window's fast paths against plain reads of the file's bytes: searches that end
// exactly where a window ends, rows longer than the window, neighbour reads that fall outside
// it, and refills that keep part of the old window.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "geometry/row_group_scanner.h"
#include "geometry/scene.h"
#include "image/targa_source.h"
#include "output/files.h"
#include "output/text_sink.h"
#include "support/test_support.h"

namespace kubify {
namespace {

using test::ScratchDir;
using test::TargaBytes;
using test::WriteFile;

constexpr std::size_t kDefaultWindow = std::size_t{1} << 20;

// The byte at a 1-based position as a plain read of `bytes` gives it: 0 past the end.
int Reference(const std::string& bytes, std::int64_t position) {
  return position >= 1 && position <= static_cast<std::int64_t>(bytes.size())
             ? static_cast<std::uint8_t>(bytes[position - 1])
             : 0;
}

std::int64_t ReferenceFind(const std::string& bytes, std::int64_t from, std::int64_t to,
                           bool wantZero) {
  std::int64_t at = from;
  while (at <= to && (Reference(bytes, at) == 0) != wantZero) ++at;
  return at;
}

// Every group of the image scanned as the conversion does it, the conversion's look-behind
// included: the text of all the groups, and the primitive count.
struct Conversion {
  std::string text;
  std::int64_t primitives = 0;
};

Conversion ConvertGroups(const std::string& targa, std::size_t window, std::int64_t rowsValue,
                         float smoothing) {
  ScratchDir dir;
  WriteFile(dir / "PIC.TGA", targa);
  TargaSource image(InputFile::Open(dir / "PIC.TGA"), window);
  const std::int64_t width = image.Width();
  const std::int64_t height = image.Height();
  if (width > 0) image.SetLookBehind(2 * width + 64);
  MemoryStore store;
  TextSink include = TextSink::IncludeFile(store);
  ScanState state{image, include, kClassicSyntax, width, height, 0, 1, 0, {}};
  while (state.y <= height) {
    const std::int64_t rows = state.y + rowsValue <= height ? rowsValue : height - state.y;
    ScanRowGroup(state, rows, smoothing);
    ++state.y;
  }
  return Conversion{store.Contents(), state.primitiveCount};
}

// A window of 32 bytes filled from position 1 holds positions 1 to 32: searches that stop at
// its last byte, just after it, or run on far past it.
TEST(ImageWindow, SearchesAcrossTheWindowEnd) {
  struct Case {
    const char* name;
    std::int64_t zeroFrom, zeroTo;  // a solid stretch in a background of 7s
    std::int64_t from;
    std::int64_t nonZero;  // where FindNonZero(from, 200) stops
  };
  const Case cases[] = {
      {"ends on the window's last byte", 20, 32, 20, 33},
      {"ends on the first byte after it", 20, 33, 20, 34},
      {"starts on the window's last byte", 32, 40, 32, 41},
      {"starts just after it", 33, 40, 33, 41},
      {"runs over several windows", 20, 150, 20, 151},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> pixels(300, 7);
    for (std::int64_t at = c.zeroFrom; at <= c.zeroTo; ++at) pixels[at - 19] = 0;
    const std::string bytes = TargaBytes(300, 1, pixels);
    ScratchDir dir;
    WriteFile(dir / "PIC.TGA", bytes);
    TargaSource image(InputFile::Open(dir / "PIC.TGA"), 32);
    ASSERT_EQ(image.ByteAt(1), 0) << c.name;  // places the window at positions 1 to 32
    EXPECT_EQ(image.FindNonZero(c.from, 200), c.nonZero) << c.name;
    ASSERT_EQ(image.ByteAt(1), 0) << c.name;
    EXPECT_EQ(image.FindZero(21, 200), ReferenceFind(bytes, 21, 200, true)) << c.name;
    ASSERT_EQ(image.ByteAt(1), 0) << c.name;
    EXPECT_EQ(image.FindZero(c.zeroTo + 1, 200), 201) << c.name;
  }
}

// Hold gives the scanner a pointer to a stretch of the file's bytes when the window can hold it
// all, and null when the stretch is longer than the window or runs past the end of the file.
TEST(ImageWindow, HoldsWhatFitsAndNothingElse) {
  std::vector<std::uint8_t> pixels(200);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7);
  const std::string bytes = TargaBytes(20, 10, pixels);  // 218 bytes
  struct Case {
    std::int64_t first, last;
    bool held;
  };
  const Case cases[] = {
      {1, 32, true},      // exactly a window's worth, from the start
      {19, 50, true},     // after a read elsewhere moved the window
      {187, 218, true},   // up to the last byte of the file
      {190, 219, false},  // one byte past the end of the file
      {19, 51, false},    // one byte more than the window
      {0, 10, false},     // before the first byte
  };
  ScratchDir dir;
  WriteFile(dir / "PIC.TGA", bytes);
  TargaSource image(InputFile::Open(dir / "PIC.TGA"), 32);
  for (const Case& c : cases) {
    ASSERT_EQ(image.ByteAt(100), Reference(bytes, 100));  // the window is elsewhere
    const std::uint8_t* held = image.Hold(c.first, c.last);
    ASSERT_EQ(held != nullptr, c.held) << c.first << ".." << c.last;
    if (held == nullptr) continue;
    for (std::int64_t at = c.first; at <= c.last; ++at) {
      ASSERT_EQ(held[at - c.first], Reference(bytes, at)) << at;
    }
    // Reads inside the held stretch leave it where it is.
    EXPECT_EQ(image.ByteAt(c.last), Reference(bytes, c.last));
    EXPECT_EQ(image.Hold(c.first, c.last), held);
  }
}

// Reads that move forward by less than a window keep part of the old window; reads that jump
// back refill it. Whatever the window size and look-behind, every read and search gives the
// file's bytes, zeros past its end included (the header promises more pixels than it holds).
TEST(ImageWindow, RefillsGiveTheFileBytes) {
  std::mt19937 random(5);
  std::vector<std::uint8_t> pixels(3000);
  for (auto& p : pixels) p = random() % 3 == 0 ? 0 : static_cast<std::uint8_t>(random() % 255 + 1);
  const std::string bytes = TargaBytes(100, 40, pixels);  // 1000 pixels missing at the end
  for (std::size_t window : {std::size_t{7}, std::size_t{64}, std::size_t{250}}) {
    for (std::int64_t lookBehind : {0, 3, 130, 1000}) {
      ScratchDir dir;
      WriteFile(dir / "PIC.TGA", bytes);
      TargaSource image(InputFile::Open(dir / "PIC.TGA"), window);
      image.SetLookBehind(lookBehind);
      std::int64_t at = 1;
      for (int step = 0; step < 3000; ++step) {
        const std::int64_t to = at + static_cast<std::int64_t>(random() % 60);
        ASSERT_EQ(image.ByteAt(at), Reference(bytes, at)) << window << " " << at;
        ASSERT_EQ(image.FindZero(at, to), ReferenceFind(bytes, at, to, true))
            << window << " " << at << ".." << to;
        ASSERT_EQ(image.FindNonZero(at, to), ReferenceFind(bytes, at, to, false))
            << window << " " << at << ".." << to;
        // Mostly forward, as the scanner goes, with a jump back now and then.
        at = random() % 10 == 0
                 ? std::max<std::int64_t>(1, at - static_cast<std::int64_t>(random() % 300))
                 : at + static_cast<std::int64_t>(random() % 40);
        if (at > 4100) at = 1;
      }
    }
  }
}

// The whole conversion with windows smaller than a row, or holding only a few rows, so that
// runs end at window boundaries and the wedges' neighbour rows fall outside the window: the
// text is the same as with the default window.
TEST(ImageWindow, SmallWindowsConvertTheSame) {
  std::mt19937 random(3);
  struct Picture {
    const char* name;
    int width, height;
    int solidInTen;  // chance of a solid pixel, in tenths
  };
  for (const Picture& picture : {Picture{"noise", 37, 23, 5}, Picture{"sparse", 61, 17, 2},
                                 Picture{"dense", 29, 19, 8}, Picture{"one column", 1, 12, 6}}) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(picture.width) * picture.height);
    for (auto& p : pixels) p = static_cast<int>(random() % 10) < picture.solidInTen ? 0 : 255;
    const std::string targa = TargaBytes(picture.width, picture.height, pixels);
    for (float smoothing : {0.0f, 1.0f}) {
      const Conversion reference = ConvertGroups(targa, kDefaultWindow, 2, smoothing);
      ASSERT_GT(reference.primitives, 0) << picture.name;
      for (std::size_t window = 1; window <= 3 * static_cast<std::size_t>(picture.width) + 70;
           window += window < 40 ? 1 : 13) {
        const Conversion small = ConvertGroups(targa, window, 2, smoothing);
        ASSERT_EQ(small.text, reference.text)
            << picture.name << ", window " << window << ", smoothing " << smoothing;
        ASSERT_EQ(small.primitives, reference.primitives) << picture.name << " " << window;
      }
    }
  }
}

// The widest image: rows of 32767 pixels, one solid run per row reaching the end of the row,
// and single pixels near the start, in a window that holds three rows and one that holds a
// third of a row.
TEST(ImageWindow, WidestRows) {
  const int width = 32767;
  const int height = 6;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height, 255);
  for (int row = 0; row < height; ++row) {
    std::uint8_t* line = pixels.data() + static_cast<std::size_t>(row) * width;
    for (int column = 100 * row; column < width; ++column) line[column] = 0;
    line[row % 2 == 0 ? 0 : 17] = 0;
  }
  const std::string targa = TargaBytes(width, height, pixels);
  const Conversion reference = ConvertGroups(targa, kDefaultWindow, 1, 1);
  for (std::size_t window : {std::size_t{3} * width + 70, std::size_t{width} / 3}) {
    const Conversion small = ConvertGroups(targa, window, 1, 1);
    EXPECT_EQ(small.text, reference.text) << "window " << window;
    EXPECT_EQ(small.primitives, reference.primitives) << "window " << window;
  }
}

// Box and wedge lines are built in place in the include store's buffer, or aside when the
// buffer lacks the room; either way the store drains full blocks, as it does for text written
// item by item, and the text is the same.
class BlockStore : public ByteStore {
 public:
  explicit BlockStore(std::size_t capacity) : ByteStore(capacity) {}
  std::string contents;
  std::vector<std::size_t> drains;

 protected:
  void Drain(const char* bytes, std::size_t count) override {
    contents.append(bytes, count);
    drains.push_back(count);
  }
};

TEST(ImageWindow, LinesBuiltInPlaceDrainFullBlocks) {
  std::mt19937 random(9);
  std::vector<std::uint8_t> pixels(40 * 30);
  for (auto& p : pixels) p = random() % 2 == 0 ? 0 : 255;
  ScratchDir dir;
  WriteFile(dir / "PIC.TGA", TargaBytes(40, 30, pixels));
  const auto convert = [&](ByteStore& store, std::size_t window, float smoothing) {
    TargaSource image(InputFile::Open(dir / "PIC.TGA"), window);
    TextSink include = TextSink::IncludeFile(store);
    ScanState state{image, include, kClassicSyntax, 40, 30, 0, 1, 0, {}};
    ScanRowGroup(state, 29, smoothing);
    store.Flush();
  };
  for (float smoothing : {0.0f, 1.0f}) {
    // A one-byte window holds no row, so the reference takes the line-by-line path.
    MemoryStore reference;
    convert(reference, 1, smoothing);
    ASSERT_GT(reference.Contents().size(), 10000u);
    for (std::size_t capacity : {std::size_t{1}, std::size_t{100}, ByteStore::kClaimRoom,
                                 ByteStore::kClaimRoom + 77, std::size_t{4096}}) {
      BlockStore store(capacity);
      convert(store, kDefaultWindow, smoothing);
      EXPECT_EQ(store.contents, reference.Contents())
          << "capacity " << capacity << ", smoothing " << smoothing;
      ASSERT_FALSE(store.drains.empty());
      for (std::size_t i = 0; i + 1 < store.drains.size(); ++i) {
        ASSERT_EQ(store.drains[i], capacity) << "capacity " << capacity << ", block " << i;
      }
    }
  }
}

}  // namespace
}  // namespace kubify
