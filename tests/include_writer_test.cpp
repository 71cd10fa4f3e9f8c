// The include writer through the one conversion: a union of one member becomes an object in
// today's syntax, decided while the image is read once; the text held back for that decision
// waits in bounded memory and a temporary file, whose failures end the run with a report.
#include "writer/include_writer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "cmdline/options.h"
#include "geometry/conversion.h"
#include "image/row_source.h"
#include "support/memory_store.h"
#include "support/report_lines.h"
#include "support/test_support.h"
#include "text/text_sink.h"
#include "writer/scene_syntax.h"

namespace kubify {
namespace {

using test::CrLf;
using test::ReadFile;
using test::RunShell;
using test::ScratchDir;
using test::ShellQuote;
using test::TargaBytes;
using test::WriteFile;

// A picture in memory that records the rows asked for.
class CountingRows : public RowSource {
 public:
  CountingRows(std::int64_t width, std::vector<std::uint8_t> pixels)
      : width_(width),
        height_(width > 0 ? static_cast<std::int64_t>(pixels.size()) / width : 0),
        pixels_(std::move(pixels)) {}

  std::int64_t Width() const override { return width_; }
  std::int64_t Height() const override { return height_; }
  ImageRows Rows(std::int64_t row) override {
    order_.push_back(row);
    const auto at = [&](std::int64_t r) -> const std::uint8_t* {
      return r < 1 || r > height_ ? nullptr : pixels_.data() + (r - 1) * width_;
    };
    return ImageRows{at(row - 1), at(row), at(row + 1)};
  }
  const std::vector<std::int64_t>& Order() const { return order_; }

 private:
  std::int64_t width_;
  std::int64_t height_;
  std::vector<std::uint8_t> pixels_;
  std::vector<std::int64_t> order_;
};

Options TodaysOptions(int groupRows, bool smoothing) {
  Options options;
  options.objectName = "PIC";
  options.syntax = Syntax::kPovray3;
  options.groupRows = groupRows;
  options.smoothing = smoothing;
  return options;
}

// The declaration's line of a whole include text.
std::string Declaration(const std::string& include) {
  const std::size_t at = include.find("#declare PIC");
  return include.substr(at, include.find("\r\n", at) - at);
}

// With "/3" the rows are read once each, in order, whether the solid pixels lie in no row group,
// in one (the declaration becomes an object) or in several.
TEST(IncludeWriter, TodaysSyntaxReadsEveryRowOnce) {
  struct Case {
    const char* name;
    std::vector<int> solidRows;  // rows with a solid pixel in column 2
    const char* declaration;
  };
  const Case cases[] = {
      {"nothing solid", {}, "#declare PIC = union {"},
      {"one group, the first", {1, 3}, "#declare PIC = object {"},
      {"one group in the middle", {12, 15, 22}, "#declare PIC = object {"},
      {"one group, the last", {34}, "#declare PIC = object {"},
      {"two groups", {5, 23}, "#declare PIC = union {"},
      {"three groups", {1, 12, 34}, "#declare PIC = union {"},
  };
  for (const Case& c : cases) {
    for (const bool smoothing : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (smoothing ? ", smoothing" : ""));
      std::vector<std::uint8_t> pixels(4 * 34, 255);
      for (int row : c.solidRows) pixels[static_cast<std::size_t>(4 * (row - 1) + 1)] = 0;
      CountingRows rows(4, pixels);
      MemoryStore store;
      const Options options = TodaysOptions(11, smoothing);
      IncludeWriter writer(store, options);
      Convert(rows, writer, options);
      std::vector<std::int64_t> once;
      for (std::int64_t row = 1; row <= 34; ++row) once.push_back(row);
      EXPECT_EQ(rows.Order(), once);
      EXPECT_EQ(Declaration(store.Contents()), c.declaration);
    }
  }
}

// A lone pixel in today's syntax: an object of an object of one box, coloured at the outer
// level.
TEST(IncludeWriter, LonePixelInTodaysSyntax) {
  CountingRows rows(1, {0});
  MemoryStore store;
  const Options options = TodaysOptions(11, false);
  IncludeWriter writer(store, options);
  EXPECT_EQ(Convert(rows, writer, options).primitives, 1);
  EXPECT_EQ(store.Contents(),
            CrLf({
                "#ifndef (Texture1) #declare Texture1 = texture { pigment { color red 1 } } #end",
                "",
                "#declare PIC = object {",
                "    object {",
                "        object {",
                "            box { < 0 , 0 ,-.5>,< 1 , 1 ,.5>}",
                "        }",
                "    }",
                "",
                "texture { Texture1 }",
                "translate <-.5 ,-.5 ,0>",
                "}",
                "",
            }));
}

// Text held back beyond the writer's memory goes to an unlinked temporary file in $TMPDIR and
// comes back in order: the text is that of a writer that holds it all in memory, both for the
// first group that waits for the declaration and for a group's first primitive.
TEST(IncludeWriter, HeldTextBeyondMemoryComesBackInOrder) {
  std::mt19937 random(4);
  std::vector<std::uint8_t> pixels(70 * 40);
  for (auto& p : pixels) p = random() % 3 == 0 ? 0 : 255;
  // A last row of one pixel, as its own group, to hold a lone primitive as well.
  pixels.resize(pixels.size() + 70, 255);
  pixels[pixels.size() - 5] = 0;
  ScratchDir dir;
  const char* const savedTmpDir = getenv("TMPDIR");
  const std::string saved = savedTmpDir != nullptr ? savedTmpDir : "";
  setenv("TMPDIR", dir.path().c_str(), 1);
  for (const int groupRows : {41, 42, 10001}) {
    for (const bool smoothing : {false, true}) {
      SCOPED_TRACE(std::to_string(groupRows) + (smoothing ? ", smoothing" : ""));
      const Options options = TodaysOptions(groupRows, smoothing);
      MemoryStore whole;
      CountingRows wholeRows(70, pixels);
      IncludeWriter inMemory(whole, options);
      Convert(wholeRows, inMemory, options);
      EXPECT_EQ(inMemory.Spilled(), 0);

      MemoryStore spilt;
      CountingRows spiltRows(70, pixels);
      IncludeWriter small(spilt, SyntaxFor(options.syntax), options.objectName, false, 100);
      Convert(spiltRows, small, options);
      EXPECT_GT(small.Spilled(), 10000);
      EXPECT_EQ(spilt.Contents(), whole.Contents());
      EXPECT_EQ(test::Entries(dir.path()).size(), 0u) << "temporary file left behind";
    }
  }
  if (savedTmpDir != nullptr) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

// Half of the pixels solid at random: with "/B0" one row group of over 4 MiB of text, which
// waits for the end of the image to learn the declaration's first word.
std::string NoiseImage() {
  std::mt19937 random(8);
  std::vector<std::uint8_t> pixels(1024 * 1024);
  for (auto& p : pixels) p = random() % 2 == 0 ? 0 : 255;
  return TargaBytes(1024, 1024, pixels);
}

// A temporary file that cannot be made or written ends the run with the report of its own
// place; the include file keeps the header that was written before.
TEST(IncludeWriter, FailingTemporaryFileIsAFatalReport) {
  ScratchDir dir;
  WriteFile(dir / "PIC.TGA", NoiseImage());
  const std::string kubify = ShellQuote(test::KubifyBinary());
  const std::string header =
      "#ifndef (Texture1) #declare Texture1 = texture { pigment { color red 1 } } #end\r\n\r\n"
      "#declare PIC";
  const std::string converting = "KUBIFY version 2\n\nConverting PIC.TGA to OUT.INC.\n";

  const auto missing = RunShell(
      dir.path(), "TMPDIR=" + ShellQuote(dir / "missing") + " exec " + kubify + " PIC OUT /3/B0");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.output,
            converting + test::ReportLine(FailureKind::kPathNotFound, test::Site::kHeldText));
  EXPECT_EQ(ReadFile(dir / "OUT.INC"), header);

  ScratchDir tmp;
  std::remove((dir / "OUT.INC").c_str());
  // 4 MiB of the temporary file's 6 or so: the limit stops it, not the include file.
  const auto limited = RunShell(dir.path(), "ulimit -f 8192 && TMPDIR=" + ShellQuote(tmp.path()) +
                                                " exec " + kubify + " PIC OUT /3/B0");
  EXPECT_EQ(limited.status, 1);
  EXPECT_EQ(limited.output,
            converting + test::ReportLine(FailureKind::kDiskFull, test::Site::kHeldText));
  EXPECT_EQ(ReadFile(dir / "OUT.INC"), header);
  EXPECT_EQ(test::Entries(tmp.path()).size(), 0u);

  // With room, the same run converts, and the text is that of the conversion in memory.
  std::remove((dir / "OUT.INC").c_str());
  const auto fine = RunShell(
      dir.path(), "TMPDIR=" + ShellQuote(tmp.path()) + " exec " + kubify + " PIC OUT /3/B0");
  EXPECT_EQ(fine.status, 0) << fine.output;
  const std::string include = ReadFile(dir / "OUT.INC");
  EXPECT_GT(include.size(), std::size_t{6} << 20);
  EXPECT_EQ(Declaration(include), "#declare PIC = object {");
}

}  // namespace
}  // namespace kubify
