#include "text/text_sink.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/integer_item.h"
#include "support/targa_open.h"
#include "support/test_support.h"
#include "text/text_sink.h"
#include "writer/output_forms.h"

namespace kubify {
namespace {

using test::ScratchDir;
using test::TargaBytes;
using test::WriteFile;

TEST(IncludeFileSink, ItemsFollowEachOtherAndLinesEndInCrLf) {
  MemoryStore store;
  TextSink sink = TextSink::IncludeFile(store);
  sink.text("            box { <");
  sink.integer(2);
  sink.integer(0);
  sink.text("-.5><");
  sink.real(-0.02f);
  sink.endLine();
  sink.text("");
  sink.endLine();
  EXPECT_EQ(store.Contents(), "            box { < 2  0 -.5><-.02 \r\n\r\n");
}

TEST(IncludeFileSink, LongLinesStayWhole) {
  MemoryStore store;
  TextSink sink = TextSink::IncludeFile(store);
  const std::string longText(300, 'x');
  sink.text(longText);
  sink.integer(7);
  sink.endLine();
  EXPECT_EQ(store.Contents(), longText + " 7 \r\n");
}

TEST(IncludeFileSink, ScaleLineFromTheTemplate) {
  const struct {
    float scale;
    const char* line;
  } cases[] = {
      {0.5f, "scale < 0.500000 0.500000  1>\r\n"},
      {1.0f / 240.0f, "scale < 0.004167 0.004167  1>\r\n"},
      {static_cast<float>(1.0L / -9999.0L), "scale < -.000100 -.000100  1>\r\n"},
  };
  for (const auto& c : cases) {
    MemoryStore store;
    TextSink sink = TextSink::IncludeFile(store);
    sink.formatted("& #.###### #.###### &", {"scale <", c.scale, c.scale, " 1>"});
    EXPECT_EQ(store.Contents(), c.line);
  }
}

TEST(IncludeFileSink, StoresEverythingThroughASmallBuffer) {
  struct Counting : ByteStore {
    Counting() : ByteStore(7) {}
    std::string stored;
    int drains = 0;
    void Drain(const char* bytes, std::size_t count) override {
      stored.append(bytes, count);
      ++drains;
    }
  } store;
  TextSink sink = TextSink::IncludeFile(store);
  std::string expected;
  for (int i = 0; i < 50; ++i) {
    sink.text("ab");
    sink.integer(i);
    sink.endLine();
    expected += "ab" + IntegerItem(i) + "\r\n";
  }
  store.Flush();
  EXPECT_EQ(store.stored, expected);
  EXPECT_GT(store.drains, 10);
}

// The console breaks items at its width: an item that does not fit the rest of a partly filled
// line moves to the next one; characters beyond the last column continue there.
TEST(ConsoleSink, LineBreaking) {
  const struct {
    int width;
    std::vector<std::string> items;
    const char* shown;
  } cases[] = {
      {10, {"abc", "defgh"}, "abcdefgh\n"},
      {10, {"abcdef", "ghijk"}, "abcdef\nghijk\n"},
      // A full line: the cursor waits in the last column, the line end moves on once.
      {10, {"abcdefghij"}, "abcdefghij\n"},
      // An item that exactly fills the rest of the line stays on it; the next one moves on.
      {10, {"abcd", "efghij"}, "abcdefghij\n"},
      {10, {"abcd", "efghij", "k"}, "abcdefghij\nk\n"},
      // Longer than a line on an empty line: written from column 1, continued below.
      {10, {"abcdefghijklm"}, "abcdefghij\nklm\n"},
      {10, {"ab", "cdefghijklmn"}, "ab\ncdefghijkl\nmn\n"},
      {80, {"Invalid Filename: ", "ABCDEFGHIJ"}, "Invalid Filename: ABCDEFGHIJ\n"},
  };
  for (const auto& c : cases) {
    MemoryStore store;
    TextSink console = TextSink::Console(store, c.width);
    for (const std::string& item : c.items) console.text(item);
    console.endLine();
    EXPECT_EQ(store.Contents(), c.shown);
  }
}

TEST(ConsoleSink, NumbersAreItemsToo) {
  MemoryStore store;
  TextSink console = TextSink::Console(store, 10);
  console.text("count:");
  console.integer(1234);  // " 1234 " does not fit the four columns left
  console.endLine();
  console.text("x");
  console.endLine();
  EXPECT_EQ(store.Contents(), "count:\n 1234 \nx\n");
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

TEST(ByteStore, LinesBuiltInPlaceDrainFullBlocks) {
  std::mt19937 random(9);
  std::vector<std::uint8_t> pixels(40 * 30);
  for (auto& p : pixels) p = random() % 2 == 0 ? 0 : 255;
  ScratchDir dir;
  WriteFile(dir / "PIC.TGA", TargaBytes(40, 30, pixels));
  const auto convert = [&](ByteStore& store, float smoothing, const OutputForm& form) {
    const auto opened = test::OpenTargaFile(dir / "PIC.TGA");
    TargaSource& image = *opened->source;
    ConversionSettings settings;
    settings.objectName = "PIC";
    settings.groupRows = 30;
    settings.smoothing = smoothing != 0;
    Convert(form, image, store, settings);
    store.Flush();
  };
  for (const OutputForm& syntax : kOutputForms) {
    if (syntax.mask) continue;    // its text is a few lines; the mask is a picture
    if (syntax.layers) continue;  // it reads the picture again per colour: colour_layers_test
    for (float smoothing : {0.0f, 1.0f}) {
      MemoryStore reference;
      convert(reference, smoothing, syntax);
      ASSERT_GT(reference.Contents().size(), 10000u);
      for (std::size_t capacity : {std::size_t{1}, std::size_t{100}, ByteStore::kClaimRoom,
                                   ByteStore::kClaimRoom + 77, std::size_t{4096}}) {
        BlockStore store(capacity);
        convert(store, smoothing, syntax);
        EXPECT_EQ(store.contents, reference.Contents())
            << "capacity " << capacity << ", smoothing " << smoothing;
        ASSERT_FALSE(store.drains.empty());
        for (std::size_t i = 0; i + 1 < store.drains.size(); ++i) {
          ASSERT_EQ(store.drains[i], capacity) << "capacity " << capacity << ", block " << i;
        }
      }
    }
  }
}

}  // namespace
}  // namespace kubify
