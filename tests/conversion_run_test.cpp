// The whole run through the built program, in a scratch folder, on real files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/known_texts.h"
#include "support/test_support.h"

namespace kubify {
namespace {

using test::CrLf;
using test::kMissingImage;
using test::kNotBlackAndWhite;
using test::kWorkedInclude;
using test::kWorkedPixels;
using test::ReadFile;
using test::RunKubify;
using test::ScratchDir;
using test::ShellQuote;
using test::TargaBytes;
using test::WriteFile;

std::string Console(const std::string& lines) { return test::kBanner + lines; }

TEST(ConversionRun, WorkedExampleByteForByte) {
  ScratchDir dir;
  WriteFile(dir / "PIC.TGA", TargaBytes(6, 2, kWorkedPixels));
  const auto run = RunKubify(dir.path(), "pic out /1");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, Console("Converting PIC.TGA to OUT.INC.\n\n"
                                "Number of primitives in output object:  3 \n\n"));
  EXPECT_EQ(ReadFile(dir / "OUT.INC"), kWorkedInclude);
}

TEST(ConversionRun, AppendsEveryRun) {
  ScratchDir dir;
  WriteFile(dir / "PIC.TGA", TargaBytes(6, 2, kWorkedPixels));
  WriteFile(dir / "OUT.INC", "// mine\r\n");
  ASSERT_EQ(RunKubify(dir.path(), "pic out /1").status, 0);
  ASSERT_EQ(RunKubify(dir.path(), "pic out /1").status, 0);
  EXPECT_EQ(ReadFile(dir / "OUT.INC"), "// mine\r\n" + kWorkedInclude + kWorkedInclude);
}

// Text of many blocks after an old file of any length: the first block is shorter than the rest
// so that later ones start on a page boundary of the file, and nothing may be lost or doubled
// at the seams.
TEST(ConversionRun, AppendsManyBlocksAtAnyOffset) {
  ScratchDir dir;
  std::vector<std::uint8_t> pixels;
  for (int row = 0; row < 20000; ++row) pixels.insert(pixels.end(), {0, 255, 0, 255});
  WriteFile(dir / "STRIPES.TGA", TargaBytes(4, 20000, pixels));
  ASSERT_EQ(RunKubify(dir.path(), "stripes fresh").status, 0);
  const std::string fresh = ReadFile(dir / "FRESH.INC");
  ASSERT_GT(fresh.size(), std::size_t{1} << 20);
  for (const std::size_t before : {1, 4095, 4097, 262143, 262144 + 17}) {
    const std::string old(before, 'x');
    WriteFile(dir / "OUT.INC", old);
    ASSERT_EQ(RunKubify(dir.path(), "stripes out").status, 0);
    EXPECT_TRUE(ReadFile(dir / "OUT.INC") == old + fresh) << before;
  }
}

// This run's text starts at the first end-of-text byte among the file's last 128 bytes and
// overwrites from there; the file is never shortened.
TEST(ConversionRun, EndOfTextByteSetsTheStart) {
  const std::string tail200(200, 'x');
  const struct {
    std::string before;
    std::string expected;
  } cases[] = {
      {"abc\x1A", "abc" + kWorkedInclude},
      {"ab\x1A\x1A"
       "cd",
       "ab" + kWorkedInclude},
      {"\x1A", kWorkedInclude},
      // Only the last 128 bytes are searched.
      {"\x1A" + tail200, "\x1A" + tail200 + kWorkedInclude},
      {tail200 + "\x1A" + std::string(127, 'y'), tail200 + kWorkedInclude},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    WriteFile(dir / "PIC.TGA", TargaBytes(6, 2, kWorkedPixels));
    WriteFile(dir / "OUT.INC", c.before);
    ASSERT_EQ(RunKubify(dir.path(), "pic out /1").status, 0);
    EXPECT_EQ(ReadFile(dir / "OUT.INC"), c.expected) << c.before.size();
  }
}

// Without geometry the trailer comes from the untouched extents, in either syntax; an image
// without columns or rows is never read.
TEST(ConversionRun, EmptyImageTrailer) {
  const struct {
    const char* options;
    std::string text;
  } syntaxes[] = {
      {"/1", CrLf(test::kBlankIncludeLines)},
      {"/1/3",
       CrLf({
           "#ifndef (Texture1) #declare Texture1 = texture { pigment { color red 1 } } #end",
           "",
           "#declare BLANK = intersection {",
           "    plane { x, -1 }",
           "    plane { -x, -1 }",
           "#ifndef (Kubify_Untextured) texture { Texture1 } #end",
           "translate <-4999.5 ,-4999.5 ,0>",
           "scale < -.000100, -.000100,  1>",
           "}",
           "",
       })},
  };
  const struct {
    int width, height;
    std::vector<std::uint8_t> pixels;
  } images[] = {
      {3, 2, {1, 2, 255, 255, 9, 7}},  // no solid pixel
      {3, 0, {}},                      // no rows
      {3, 40000, {}},                  // a negative height runs no group
      {0, 3, {}},                      // no columns
      {-3, 3, {}},
  };
  for (const auto& syntax : syntaxes) {
    for (const auto& image : images) {
      SCOPED_TRACE(std::string(syntax.options) + " " + std::to_string(image.width) + "x" +
                   std::to_string(image.height));
      ScratchDir dir;
      WriteFile(dir / "BLANK.TGA", TargaBytes(image.width, image.height, image.pixels));
      const auto run = RunKubify(dir.path(), std::string("blank out ") + syntax.options);
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.output, Console("Converting BLANK.TGA to OUT.INC.\n\n"
                                    "Number of primitives in output object:  0 \n\n"));
      EXPECT_EQ(ReadFile(dir / "OUT.INC"), syntax.text);
    }
  }
}

TEST(ConversionRun, RefusedInputImage) {
  const struct {
    const char* name;
    std::string bytes;  // "-" for no file at all
    const std::string& console;
    const char* reason;  // after "kubify: NAME.TGA: "
  } cases[] = {
      {"missing", "-", kMissingImage, "No such file or directory"},
      {"empty", "", kMissingImage, "the file is empty"},
      {"short", "ab", kNotBlackAndWhite, "not an image file"},
      {"colour", TargaBytes(2, 2, {0, 0, 0, 0}, 2), kNotBlackAndWhite,
       "a Targa file of image type 2, 8 bits per pixel"},
      {"mapped", TargaBytes(2, 2, {0, 0, 0, 0}, 1), kNotBlackAndWhite,
       "a Targa file of image type 1, 8 bits per pixel"},
      {"grey16",
       [] {  // grey with alpha: 16 bits a pixel
         std::string bytes = TargaBytes(2, 2, {0, 0, 0, 0, 0, 0, 0, 0});
         bytes[16] = 16;
         return bytes;
       }(),
       kNotBlackAndWhite, "a Targa file of image type 3, 16 bits per pixel"},
      {"bits",
       [] {  // one bit a pixel, run-length encoded
         std::string bytes = TargaBytes(2, 2, {0x83, 0}, 11);
         bytes[16] = 1;
         return bytes;
       }(),
       kNotBlackAndWhite, "a Targa file of image type 11, 1 bit per pixel"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    const std::string upper = [&] {
      std::string s = c.name;
      for (char& ch : s) ch = static_cast<char>(toupper(ch));
      return s;
    }();
    if (c.bytes != "-") WriteFile(dir / (upper + ".TGA"), c.bytes);
    const auto run = test::RunKubifyFully(dir.path(), std::string(c.name) + " out");
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_EQ(run.output, Console(c.console)) << c.name;
    EXPECT_EQ(run.errors, "kubify: " + upper + ".TGA: " + c.reason + "\n");
    // A missing image is not created, and the others are left as they were.
    EXPECT_EQ(test::FileExists(dir / (upper + ".TGA")), c.bytes != "-");
    if (c.bytes != "-") {
      EXPECT_EQ(ReadFile(dir / (upper + ".TGA")), c.bytes);
    }
    // The include file that the run created for it is gone again.
    EXPECT_FALSE(test::FileExists(dir / "OUT.INC"));
  }
}

// A created include file may be read and written by everyone the umask allows: 0666 & ~umask.
TEST(ConversionRun, CreatedIncludeTakesTheUmask) {
  const struct {
    const char* umask;
    mode_t mode;
  } cases[] = {{"000", 0666}, {"022", 0644}, {"027", 0640}, {"077", 0600}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.umask);
    ScratchDir dir;
    WriteFile(dir / "PIC.TGA", TargaBytes(6, 2, kWorkedPixels));
    const auto run = test::RunShell(dir.path(), std::string("umask ") + c.umask + " && " +
                                                    ShellQuote(test::KubifyBinary()) + " pic out");
    EXPECT_EQ(run.status, 0) << run.output;
    struct stat status {};
    ASSERT_EQ(stat((dir / "OUT.INC").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, c.mode);
  }
}

TEST(ConversionRun, UnusableCommandLine) {
  ScratchDir dir;
  const auto usage = test::RunKubifyFully(dir.path(), "pic");
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.output.rfind(
                Console("Usage:\nKUBIFY INPUT OUTPUT [/Bn] [/S] [/1] [/3] [/I] [/Tnn] [/V]\n"), 0),
            0u);
  EXPECT_EQ(usage.output.substr(usage.output.size() - 39),
            "KUBIFY pictures/logo.png logo.inc /3/s\n");
  EXPECT_EQ(usage.errors, "kubify: OUTPUT must be named\n");

  // A part too long for the file system; the word starts on the next line, and one longer than
  // the line goes on over the next.
  const std::string word(252, 'A');
  const auto refused = test::RunKubifyFully(dir.path(), "pic " + word);
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.output,
            Console("Invalid Filename: \n" + word.substr(0, 80) + "\n" + word.substr(80, 80) +
                    "\n" + word.substr(160, 80) + "\n" + word.substr(240) + "\n"));
  EXPECT_EQ(refused.errors, "kubify: " + word + ": File name too long\n");

  const auto third = test::RunKubifyFully(dir.path(), "gear 2.png gear 2");
  EXPECT_EQ(third.status, 2);
  EXPECT_EQ(third.output.rfind(Console("Unexpected word: GEAR\nUsage:\n"), 0), 0u) << third.output;
  EXPECT_EQ(third.output.substr(third.output.size() - 39),
            usage.output.substr(usage.output.size() - 39));
  EXPECT_EQ(third.errors, "kubify: gear: a third name; only INPUT and OUTPUT are named\n");

  const auto mismatch = test::RunKubifyFully(dir.path(), "pic out /b%");
  EXPECT_EQ(mismatch.status, 2);
  EXPECT_EQ(mismatch.output, Console("\nType mismatch in module KUBIFY2 at address 1A2F:0040\n"));
  EXPECT_EQ(mismatch.errors, "kubify: /B%: the bounding level must be a digit from 1 to 9\n");

  // No file was opened or created.
  EXPECT_EQ(test::RunShell(dir.path(), "ls -A").output, "");
}

// The words people type first, alone on the line, answer with status 0 and open no file: help
// with the usage text that an unusable line shows, the version with the banner alone. After
// "--" they are names.
TEST(ConversionRun, HelpAndVersionWords) {
  ScratchDir empty;
  const std::string usage = RunKubify(empty.path(), "pic").output;
  ASSERT_EQ(usage.rfind(Console("Usage:\n"), 0), 0u) << usage;
  const struct {
    const char* arguments;
    std::string console;
  } cases[] = {
      {"--help", usage},
      {"-h", usage},
      {"-H", usage},
      {"'-?'", usage},
      {"'/?'", usage},
      {"--HELP", usage},
      {"--version", Console("kubify " + std::string(test::ProjectVersion()) + "\n")},
      {"--Version", Console("kubify " + std::string(test::ProjectVersion()) + "\n")},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    const auto run = RunKubify(dir.path(), c.arguments);
    EXPECT_EQ(run.status, 0) << c.arguments;
    EXPECT_EQ(run.output, c.console) << c.arguments;
    EXPECT_EQ(test::RunShell(dir.path(), "ls -A").output, "") << c.arguments;
  }

  ScratchDir dir;
  WriteFile(dir / "PIC.TGA", TargaBytes(6, 2, kWorkedPixels));
  const auto names = RunKubify(dir.path(), "pic /1 -- --help");
  EXPECT_EQ(names.status, 0);
  EXPECT_EQ(names.output, Console("Converting PIC.TGA to --HELP.INC.\n\n"
                                  "Number of primitives in output object:  3 \n\n"));
  EXPECT_EQ(ReadFile(dir / "--HELP.INC"), kWorkedInclude);
}

// Every storage of one picture converts to the include text of the picture stored plainly
// (type 3, bottom row first, no ID field): run-length encoded, top row first, right to left, with
// an ID field and a colour map in front of the pixels. The picture is symmetric in neither
// direction and has solid pixels in its first and last rows and columns.
TEST(ConversionRun, EveryStorageConvertsAsThePlainFile) {
  const std::vector<std::string> rows = {
      "##..#..",  // row 1, the bottom row
      "#...##.", "..#....", ".....#.", "...####",
  };
  std::vector<std::uint8_t> pixels;
  for (const std::string& row : rows) {
    for (char c : row) pixels.push_back(c == '#' ? 0 : 200);
  }
  for (const char* options : {"", "/s", "/3/s/1", "/3/b9", "/s/b0/1"}) {
    ScratchDir dir;
    WriteFile(dir / "PIC.TGA", TargaBytes(7, 5, pixels));
    ASSERT_EQ(RunKubify(dir.path(), std::string("pic plain ") + options).status, 0);
    const std::string plain = ReadFile(dir / "PLAIN.INC");
    ASSERT_NE(plain.find("box"), std::string::npos);
    for (const bool runLength : {false, true}) {
      for (const bool topRowFirst : {false, true}) {
        for (const bool rightToLeft : {false, true}) {
          for (const int extras : {0, 1}) {
            test::TargaLayout layout;
            layout.runLength = runLength;
            layout.topRowFirst = topRowFirst;
            layout.rightToLeft = rightToLeft;
            if (extras == 1) {
              layout.idLength = 17;
              layout.colourMapType = 1;
              layout.colourMapLength = 256;
              layout.colourMapBits = 24;
            }
            WriteFile(dir / "PIC.TGA", test::TargaFile(7, 5, pixels, layout));
            std::remove((dir / "OUT.INC").c_str());
            ASSERT_EQ(RunKubify(dir.path(), std::string("pic out ") + options).status, 0);
            EXPECT_EQ(ReadFile(dir / "OUT.INC"), plain)
                << options << (runLength ? " run-length" : " plain")
                << (topRowFirst ? " top first" : "") << (rightToLeft ? " right to left" : "")
                << (extras ? " with ID and map" : "");
          }
        }
      }
    }
  }
}

// Geometry wholly beyond column 10000 of a wide image, or beyond row 10000 of a tall one: the
// group and overall bounding boxes and the centring come from the true minima.
TEST(ConversionRun, TrueMinimaBeyondTenThousand) {
  ScratchDir dir;
  std::vector<std::uint8_t> wide(2 * 10500, 255);
  for (int column : {10201, 10202, 10203}) wide[column - 1] = 0;  // row 1
  wide[10500 + 10400 - 1] = 0;                                    // row 2
  WriteFile(dir / "WIDE.TGA", TargaBytes(10500, 2, wide));
  ASSERT_EQ(RunKubify(dir.path(), "wide out /1").status, 0);
  EXPECT_EQ(ReadFile(dir / "OUT.INC"),
            CrLf({
                "#declare Texture1 = texture { color red 1 }",
                "",
                "#declare WIDE = composite {",
                "    object {",
                "        union {",
                "            box { < 10200  0 -.5>< 10203  1 .5>}",
                "            box { < 10399  1 -.5>< 10400  2 .5>}",
                "        }",
                "    bounded_by{ box{< 10199.99 -.01 -.51>< 10400.01  2.01 .51>} }",
                "    texture { Texture1 }",
                "    }",
                "",
                "bounded_by{ box{< 10199.98 -.02 -.52>< 10400.02  2.02 .52>} }",
                "translate <-10300 -1 0>",
                "scale < 0.500000 0.500000  1>",
                "}",
                "",
            }));

  // Rows 10101 and 10103 of 10500, in the group of rows 10101 to 10104.
  std::vector<std::uint8_t> tall(10500, 255);
  tall[10101 - 1] = tall[10103 - 1] = 0;
  WriteFile(dir / "TALL.TGA", TargaBytes(1, 10500, tall));
  ASSERT_EQ(RunKubify(dir.path(), "tall tall /1").status, 0);
  EXPECT_EQ(ReadFile(dir / "TALL.INC"),
            CrLf({
                "#declare Texture1 = texture { color red 1 }",
                "",
                "#declare TALL = composite {",
                "    object {",
                "        union {",
                "            box { < 0  10100 -.5>< 1  10101 .5>}",
                "            box { < 0  10102 -.5>< 1  10103 .5>}",
                "        }",
                "    bounded_by{ box{<-.01  10099.99 -.51>< 1.01  10103.01 .51>} }",
                "    texture { Texture1 }",
                "    }",
                "",
                "bounded_by{ box{<-.02  10099.98 -.52>< 1.02  10103.02 .52>} }",
                "translate <-.5 -10101.5 0>",
                "scale < 0.333333 0.333333  1>",
                "}",
                "",
            }));
}

// Images wider or taller than 10000 pixels whose geometry lies wholly beyond column or row 10000,
// in both syntaxes: the bounding boxes and the centring come from the true minima of the covered
// cells. Without geometry the trailer stays the one of untouched extents.
// A blank image of width x height (row 1 first) with the solid runs given as {row, first
// column, last column}.
struct SolidRun {
  int row, first, last;
};
std::vector<std::uint8_t> Pixels(int width, int height, const std::vector<SolidRun>& runs) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height, 255);
  for (const SolidRun& run : runs) {
    for (int column = run.first; column <= run.last; ++column) {
      pixels[static_cast<std::size_t>(run.row - 1) * width + column - 1] = 0;
    }
  }
  return pixels;
}

struct Case {
  const char* options;
  std::vector<std::string> lines;
};

void ExpectIncludes(const std::string& name, int width, int height,
                    const std::vector<SolidRun>& runs, const std::vector<Case>& cases) {
  ScratchDir dir;
  WriteFile(dir / (name + ".TGA"), TargaBytes(width, height, Pixels(width, height, runs)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    std::remove((dir / "OUT.INC").c_str());
    const auto run = RunKubify(dir.path(), name + " out " + c.options);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(ReadFile(dir / "OUT.INC"), CrLf(c.lines));
  }
}

// 10500 columns, solid pixels only in columns 10201 to 10210 of rows 1 and 2: one row group.
TEST(ExtentsBeyond10000, WideImage) {
  ExpectIncludes(
      "WIDE", 10500, 2, {{1, 10201, 10210}, {2, 10203, 10204}, {2, 10209, 10210}},
      {
          {"",
           {
               "#declare Texture1 = texture { color red 1 }",
               "",
               "#declare WIDE = composite {",
               "    object {",
               "        union {",
               "            box { < 10200  0 -.5>< 10210  1 .5>}",
               "            box { < 10202  1 -.5>< 10204  2 .5>}",
               "            box { < 10208  1 -.5>< 10210  2 .5>}",
               "        }",
               "    bounded_by{ box{< 10199.99 -.01 -.51>< 10210.01  2.01 .51>} }",
               "    texture { Texture1 }",
               "    }",
               "",
               "bounded_by{ box{< 10199.98 -.02 -.52>< 10210.02  2.02 .52>} }",
               "translate <-10205 -1 0>",
               "}",
               "",
           }},
          {"/3",
           {
               "#ifndef (Texture1) #declare Texture1 = texture { pigment { color red 1 } } #end",
               "",
               "#declare WIDE = union {",
               "    box { < 10200 , 0 ,-.5>,< 10210 , 1 ,.5>}",
               "    box { < 10202 , 1 ,-.5>,< 10204 , 2 ,.5>}",
               "    box { < 10208 , 1 ,-.5>,< 10210 , 2 ,.5>}",
               "#ifndef (Kubify_Untextured) texture { Texture1 } #end",
               "translate <-10205 ,-1 ,0>",
               "}",
               "",
           }},
      });
}

// 10500 rows, solid pixels only in rows 10201 to 10210: two row groups of eleven rows (10198 to
// 10208 and 10209 to 10219), each with minima of its own, and a scale from the rows covered.
TEST(ExtentsBeyond10000, TallImage) {
  std::vector<SolidRun> runs;
  for (int row = 10201; row <= 10208; ++row) runs.push_back({row, 2, 2});
  runs.push_back({10209, 3, 4});
  runs.push_back({10210, 3, 4});
  ExpectIncludes(
      "TALL", 4, 10500, runs,
      {
          {"/1",
           {
               "#declare Texture1 = texture { color red 1 }",
               "",
               "#declare TALL = composite {",
               "    object {",
               "        union {",
               "            box { < 1  10200 -.5>< 2  10201 .5>}",
               "            box { < 1  10201 -.5>< 2  10202 .5>}",
               "            box { < 1  10202 -.5>< 2  10203 .5>}",
               "            box { < 1  10203 -.5>< 2  10204 .5>}",
               "            box { < 1  10204 -.5>< 2  10205 .5>}",
               "            box { < 1  10205 -.5>< 2  10206 .5>}",
               "            box { < 1  10206 -.5>< 2  10207 .5>}",
               "            box { < 1  10207 -.5>< 2  10208 .5>}",
               "        }",
               "    bounded_by{ box{< .99  10199.99 -.51>< 2.01  10208.01 .51>} }",
               "    texture { Texture1 }",
               "    }",
               "",
               "    object {",
               "        union {",
               "            box { < 2  10208 -.5>< 4  10209 .5>}",
               "            box { < 2  10209 -.5>< 4  10210 .5>}",
               "        }",
               "    bounded_by{ box{< 1.99  10207.99 -.51>< 4.01  10210.01 .51>} }",
               "    texture { Texture1 }",
               "    }",
               "",
               "bounded_by{ box{< .98  10199.98 -.52>< 4.02  10210.02 .52>} }",
               "translate <-2.5 -10205 0>",
               "scale < 0.100000 0.100000  1>",
               "}",
               "",
           }},
          {"/3 /1",
           {
               "#ifndef (Texture1) #declare Texture1 = texture { pigment { color red 1 } } #end",
               "",
               "#declare TALL = union {",
               "    box { < 1 , 10200 ,-.5>,< 2 , 10208 ,.5>}",
               "    box { < 2 , 10208 ,-.5>,< 4 , 10210 ,.5>}",
               "#ifndef (Kubify_Untextured) texture { Texture1 } #end",
               "translate <-2.5 ,-10205 ,0>",
               "scale < 0.100000, 0.100000,  1>",
               "}",
               "",
           }},
      });
}

// However far the image reaches, no geometry leaves the extents as they start.
TEST(ExtentsBeyond10000, WideImageWithoutGeometry) {
  ExpectIncludes("BLANK", 10500, 2, {}, {{"/1", test::kBlankIncludeLines}});
}

// Row groups span rows value + 1 rows; the last one takes what is left.
TEST(ConversionRun, RowGroupPartition) {
  const struct {
    int height;
    const char* level;
    std::vector<std::string> groupRows;  // "first last" per group
  } cases[] = {
      {10, "/b1", {"1 5", "6 10"}},
      {11, "/b1", {"1 5", "6 10", "11 11"}},
      {1, "", {"1 1"}},
      {12, "", {"1 11", "12 12"}},
      {10001, "/b0", {"1 10001"}},
      {10002, "/b0", {"1 10001", "10002 10002"}},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    // One solid pixel per row, so every group has a block whose bounding rows show its span.
    WriteFile(dir / "TALL.TGA", TargaBytes(1, c.height, std::vector<std::uint8_t>(c.height, 0)));
    ASSERT_EQ(RunKubify(dir.path(), std::string("tall out ") + c.level).status, 0);
    const std::string text = ReadFile(dir / "OUT.INC");
    // The rows of each block's first and last box.
    std::vector<std::string> found;
    for (std::size_t at = text.find("    object {"); at != std::string::npos;
         at = text.find("    object {", at + 1)) {
      const std::size_t end = text.find("        }\r\n", at);
      const std::size_t first = text.find("box { <", at);
      const std::size_t last = text.rfind("box { <", end);
      int x0, y0, x1, firstRow, lastRow;
      ASSERT_EQ(sscanf(text.c_str() + first, "box { < %d %d -.5>< %d %d", &x0, &y0, &x1, &firstRow),
                4);
      ASSERT_EQ(sscanf(text.c_str() + last, "box { < %d %d -.5>< %d %d", &x0, &y0, &x1, &lastRow),
                4);
      found.push_back(std::to_string(firstRow) + " " + std::to_string(lastRow));
    }
    EXPECT_EQ(found, c.groupRows) << c.height << " " << c.level;
  }
}

// Sizes beyond the 16-bit sums: rows past the end of a short file are solid, so an image of
// 32767 x 32767 whose file holds only its first row becomes 32766 whole-row boxes.
TEST(ConversionRun, LargestImageFromAShortFile) {
  ScratchDir dir;
  WriteFile(dir / "BIG.TGA", TargaBytes(32767, 32767, std::vector<std::uint8_t>(32767, 255)));
  const auto run = RunKubify(dir.path(), "big out /b9");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, Console("Converting BIG.TGA to OUT.INC.\n\n"
                                "Number of primitives in output object:  32766 \n\n"));
  const std::string text = ReadFile(dir / "OUT.INC");
  EXPECT_NE(text.find("            box { < 0  1 -.5>< 32767  2 .5>}\r\n"), std::string::npos);
  EXPECT_NE(text.find("            box { < 0  32766 -.5>< 32767  32767 .5>}\r\n"),
            std::string::npos);
  const std::string trailer = CrLf({
      "bounded_by{ box{<-.02  .98 -.52>< 32767.02  32767.02 .52>} }",
      "translate <-16383.5 -16384 0>",
      "}",
      "",
  });
  EXPECT_EQ(text.substr(text.size() - trailer.size()), trailer);
}

// Pixel positions beyond 2^24 are exact: one solid pixel in the last column of the last row.
TEST(ConversionRun, ExactPositionsInLargeFiles) {
  ScratchDir dir;
  std::vector<std::uint8_t> pixels(32767LL * 520, 255);
  pixels.back() = 0;
  pixels[32767LL * 519 - 1] = 0;  // last column of row 519
  WriteFile(dir / "WIDE.TGA", TargaBytes(32767, 520, pixels));
  ASSERT_EQ(RunKubify(dir.path(), "wide out").status, 0);
  const std::string text = ReadFile(dir / "OUT.INC");
  EXPECT_NE(text.find("            box { < 32766  518 -.5>< 32767  519 .5>}\r\n"
                      "            box { < 32766  519 -.5>< 32767  520 .5>}\r\n"),
            std::string::npos);
}

TEST(ConversionRun, PrimitiveCountInFull) {
  ScratchDir dir;
  std::vector<std::uint8_t> pixels;
  for (int row = 0; row < 20000; ++row) pixels.insert(pixels.end(), {0, 255, 0, 255});
  WriteFile(dir / "STRIPES.TGA", TargaBytes(4, 20000, pixels));
  const auto run = RunKubify(dir.path(), "stripes out");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.output.find("Number of primitives in output object:  40000 \n"), std::string::npos);
}

}  // namespace
}  // namespace kubify
