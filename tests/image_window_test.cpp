// The file window against plain reads of the file's bytes: holds that fit exactly, moves in
// either direction that keep part of the old window, bytes past the end of the file; and whole
// conversions through windows and blocks of every size, in every storage order, which must not
// change the text.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "image/file_window.h"
#include "image/targa_source.h"
#include "support/targa_open.h"
#include "support/test_support.h"
#include "system/files.h"
#include "text/text_sink.h"
#include "writer/output_forms.h"

namespace kubify {
namespace {

using test::ScratchDir;
using test::TargaBytes;
using test::TargaFile;
using test::TargaLayout;
using test::WriteFile;

// The byte at a 0-based offset as a plain read of `bytes` gives it: 0 past the end.
int Reference(const std::string& bytes, std::int64_t offset) {
  return offset >= 0 && offset < static_cast<std::int64_t>(bytes.size())
             ? static_cast<std::uint8_t>(bytes[offset])
             : 0;
}

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(random());
  return bytes;
}

// Holds forwards and backwards, near and far, in windows of any size: the bytes are the file's,
// zeros past its end, and a hold inside the window leaves it where it is.
TEST(FileWindow, HoldsGiveTheFileBytes) {
  std::mt19937 random(5);
  const std::string bytes = RandomBytes(300000, 1);
  ScratchDir dir;
  WriteFile(dir / "PIC.TGA", bytes);
  InputFile file = InputFile::Open(dir / "PIC.TGA");
  for (std::size_t capacity :
       {std::size_t{1}, std::size_t{7}, std::size_t{250}, std::size_t{FileWindow::kAlignedFrom},
        std::size_t{FileWindow::kAlignedFrom} + 1, std::size_t{1} << 18}) {
    FileWindow window(file, capacity);
    ASSERT_GE(window.Capacity(), static_cast<std::int64_t>(capacity));
    std::int64_t at = 0;
    for (int step = 0; step < 3000; ++step) {
      const std::int64_t length = static_cast<std::int64_t>(random() % (window.LongestHold() + 1));
      const bool backwards = random() % 2 == 0;
      const std::uint8_t* held = window.Hold(at, at + length, backwards);
      for (std::int64_t i = 0; i < length; i += 1 + length / 50) {
        ASSERT_EQ(held[i], Reference(bytes, at + i)) << capacity << " " << at << "+" << i;
      }
      if (length > 0) {
        ASSERT_EQ(held[length - 1], Reference(bytes, at + length - 1));
        // Inside what the window holds: no move.
        ASSERT_EQ(window.Hold(at + length - 1, at + length, !backwards), held + length - 1);
      }
      // Along the file in one direction mostly, now and then a jump, and past its end.
      const std::int64_t stride = static_cast<std::int64_t>(random() % (2 * capacity + 2));
      at = random() % 20 == 0 ? static_cast<std::int64_t>(random() % 310000)
           : backwards        ? std::max<std::int64_t>(0, at - stride)
                              : at + stride;
      if (at > 320000) at = 0;
    }
  }
}

// A window moving along the file one row at a time keeps the rows it shares with the old
// window: forwards, the later part of it; backwards, the earlier part.
TEST(FileWindow, MovesKeepWhatBothWindowsHold) {
  const std::string bytes = RandomBytes(1 << 20, 2);
  ScratchDir dir;
  WriteFile(dir / "PIC.TGA", bytes);
  InputFile file = InputFile::Open(dir / "PIC.TGA");
  for (std::int64_t row : {1, 100, 4096, 5000, 32767}) {
    for (const bool backwards : {false, true}) {
      FileWindow window(file, static_cast<std::size_t>(3 * row + 4096));
      for (int step = 0; step < 40; ++step) {
        // Three rows, the middle one moving by a row at a time.
        const std::int64_t middle = backwards ? (1 << 20) - (step + 3) * row : (step + 1) * row;
        if (middle - row < 0 || middle + 2 * row > (1 << 20)) break;
        const std::uint8_t* held = window.Hold(middle - row, middle + 2 * row, backwards);
        for (std::int64_t i = 0; i < 3 * row; i += 1 + row / 7) {
          ASSERT_EQ(held[i], Reference(bytes, middle - row + i)) << row << " " << step;
        }
        ASSERT_EQ(held[3 * row - 1], Reference(bytes, middle + 2 * row - 1));
      }
    }
  }
}

TEST(FileWindow, FromGivesWhatTheWindowHolds) {
  const std::string bytes = RandomBytes(10000, 3);
  ScratchDir dir;
  WriteFile(dir / "PIC.TGA", bytes);
  InputFile file = InputFile::Open(dir / "PIC.TGA");
  for (std::size_t capacity : {std::size_t{1}, std::size_t{33}, std::size_t{1} << 16}) {
    FileWindow window(file, capacity);
    for (std::int64_t at = 0; at < 10100;) {
      std::int64_t count = 0;
      const std::uint8_t* from = window.From(at, &count);
      ASSERT_GE(count, 1);
      ASSERT_LE(count, window.Capacity());
      for (std::int64_t i = 0; i < count; ++i) ASSERT_EQ(from[i], Reference(bytes, at + i));
      at += count;
    }
  }
}

// The image converted as the run does it: the include text, the primitive count and the
// extents.
struct Conversion {
  std::string text;
  std::int64_t primitives = 0;
  Extents extents;
};

Conversion ConvertFile(const std::string& path, std::size_t window, std::int64_t rowsValue,
                       float smoothing) {
  const auto opened = test::OpenTargaFile(path, window);
  TargaSource& image = *opened->source;
  ConversionSettings settings;
  settings.objectName = "PIC";
  settings.groupRows = rowsValue + 1;
  settings.smoothing = smoothing != 0;
  MemoryStore store;
  const ConversionResult converted = Convert(kClassicForm, image, store, settings);
  return Conversion{store.Contents(), converted.primitives, converted.extents};
}

Conversion ConvertGroups(const std::string& targa, std::size_t window, std::int64_t rowsValue,
                         float smoothing) {
  ScratchDir dir;
  WriteFile(dir / "PIC.TGA", targa);
  return ConvertFile(dir / "PIC.TGA", window, rowsValue, smoothing);
}

const TargaLayout kStorages[] = {
    {false, false, false}, {false, true, false}, {false, false, true}, {false, true, true},
    {true, false, false},  {true, true, false},  {true, false, true},  {true, true, true},
};

std::string Describe(const TargaLayout& layout) {
  return std::string(layout.runLength ? "run-length" : "plain") +
         (layout.topRowFirst ? ", top first" : "") + (layout.rightToLeft ? ", right to left" : "");
}

// The whole conversion with windows smaller than three rows (they are widened to hold them), a
// few rows, or blocks of two rows up: runs end at window boundaries, the wedges' neighbour rows
// come from either side of a move, and run-length packets end anywhere. Every storage order of a
// picture gives the text of the picture stored plainly with the default window.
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
    const std::string plain = TargaBytes(picture.width, picture.height, pixels);
    for (float smoothing : {0.0f, 1.0f}) {
      const Conversion reference = ConvertGroups(plain, 0, 2, smoothing);
      ASSERT_GT(reference.primitives, 0) << picture.name;
      for (const TargaLayout& layout : kStorages) {
        // One file for every window: the conversions, not the files, are under test.
        ScratchDir dir;
        WriteFile(dir / "PIC.TGA", TargaFile(picture.width, picture.height, pixels, layout));
        for (std::size_t window = 1; window <= 12 * static_cast<std::size_t>(picture.width) + 70;
             window += window < 40 ? 1 : 13) {
          const Conversion small = ConvertFile(dir / "PIC.TGA", window, 2, smoothing);
          ASSERT_EQ(small.text, reference.text)
              << picture.name << ", " << Describe(layout) << ", window " << window << ", smoothing "
              << smoothing;
          ASSERT_EQ(small.primitives, reference.primitives) << picture.name << " " << window;
        }
      }
    }
  }
}

// The widest image: rows of 32767 pixels, one solid run per row reaching the end of the row,
// and single pixels near the start, in every storage, in windows that hold three rows and in the
// windows the conversion sizes.
TEST(ImageWindow, WidestRows) {
  const int width = 32767;
  const int height = 6;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height, 255);
  for (int row = 0; row < height; ++row) {
    std::uint8_t* line = pixels.data() + static_cast<std::size_t>(row) * width;
    for (int column = 100 * row; column < width; ++column) line[column] = 0;
    line[row % 2 == 0 ? 0 : 17] = 0;
  }
  const Conversion reference = ConvertGroups(TargaBytes(width, height, pixels), 0, 1, 1);
  ASSERT_GT(reference.primitives, 2 * height);
  for (const TargaLayout& layout : kStorages) {
    const std::string targa = TargaFile(width, height, pixels, layout);
    for (std::size_t window : {std::size_t{1}, std::size_t{3} * width + 70, std::size_t{0}}) {
      const Conversion small = ConvertGroups(targa, window, 1, 1);
      EXPECT_EQ(small.text, reference.text) << Describe(layout) << ", window " << window;
      EXPECT_EQ(small.primitives, reference.primitives) << Describe(layout) << " " << window;
    }
  }
}

}  // namespace
}  // namespace kubify
