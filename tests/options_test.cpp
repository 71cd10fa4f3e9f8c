#include "cmdline/options.h"

#include <gtest/gtest.h>

#include <string>

namespace kubify {
namespace {

constexpr ParseOutcome kOk = ParseOutcome::kAccepted;
constexpr ParseOutcome kUsage = ParseOutcome::kUsage;
constexpr ParseOutcome kInvalid = ParseOutcome::kInvalidName;
constexpr ParseOutcome kMismatch = ParseOutcome::kTypeMismatch;

struct Case {
  std::string line;
  ParseOutcome outcome;
  // Accepted: input file, output file, object name, smoothing, rows value, scale flag.
  // Refused name: the message in `input`, the word in `output`.
  std::string input = "";
  std::string output = "";
  std::string object = "";
  int smoothing = 0;
  int rows = 10;
  int scale = 0;
};

TEST(ParseOptions, TailInOptionsOrRefusalOut) {
  const Case cases[] = {
      {"", kUsage},
      {"     ", kUsage},
      {"pic", kUsage},
      {"pic   ", kUsage},
      {"pic out", kOk, "PIC.TGA", "OUT.INC", "PIC"},
      {"   pic out", kOk, "PIC.TGA", "OUT.INC", "PIC"},
      {"mypic-z z-object /s /b6", kOk, "MYPIC-Z.TGA", "Z-OBJECT.INC", "MYPIC_Z", 1, 20},
      // At most two words after the names; trailing blanks count after a fourth word.
      {"a b /s /1 /b2", kUsage},
      {"a b /s/1/b2", kOk, "A.TGA", "B.INC", "A", 1, 7, 1},
      {"a b /s/1 /b2", kOk, "A.TGA", "B.INC", "A", 1, 7, 1},
      {"a b /s /1 ", kUsage},
      {"a b /s ", kOk, "A.TGA", "B.INC", "A", 1},
      // Two or three blanks between the names leave the output word empty; four are too many.
      {"a  b", kOk, "A.TGA", ".INC", "A"},
      {"a   b", kOk, "A.TGA", ".INC", "A"},
      {"a    b", kUsage},
      // Options are found anywhere, inside names too.
      {"a out/s", kOk, "A.TGA", "OUT/S.INC", "A", 1},
      {"/s out", kOk, "/S.TGA", "OUT.INC", "S", 1},
      {"a b /b12", kOk, "A.TGA", "B.INC", "A", 0, 4},
      {"a b /b0", kOk, "A.TGA", "B.INC", "A", 0, 10000},
      {"a b /bx", kOk, "A.TGA", "B.INC", "A", 0, 10000},
      {"a b /b /s", kOk, "A.TGA", "B.INC", "A", 1, 10000},
      {"a b /b", kOk, "A.TGA", "B.INC", "A", 0, 10000},
      {"a b /b9", kOk, "A.TGA", "B.INC", "A", 0, 50},
      {"a b /B1", kOk, "A.TGA", "B.INC", "A", 0, 4},
      {"a b /b%", kMismatch},
      {"/b%", kMismatch},
      {"x/b%y", kMismatch},
      // Only a "/1" after the first position counts, and only the first one is looked at.
      {"/1x out /1", kOk, "/1X.TGA", "OUT.INC", "_1X"},
      {"x/1 out", kOk, "X/1.TGA", "OUT.INC", "_1", 0, 10, 1},
      {"a b /1", kOk, "A.TGA", "B.INC", "A", 0, 10, 1},
      // Name checks: length first (capital F), then the dot (small f), input before output.
      {"abcdefgh out", kOk, "ABCDEFGH.TGA", "OUT.INC", "ABCDEFGH"},
      {"abcdefghi out", kInvalid, "Invalid Filename: ", "ABCDEFGHI"},
      {"a abcdefghi", kInvalid, "Invalid Filename: ", "ABCDEFGHI"},
      {"a.bcdef out", kInvalid, "Invalid filename: ", "A.BCDEF"},
      {"abcdefgh.ijk out", kInvalid, "Invalid Filename: ", "ABCDEFGH.IJK"},
      {"abcdefghi abcdefghj", kInvalid, "Invalid Filename: ", "ABCDEFGHI"},
      {"a b.c", kInvalid, "Invalid filename: ", "B.C"},
      {"a.b c.d", kInvalid, "Invalid filename: ", "A.B"},
      {"a.b /b%", kMismatch},
      // The tail ends at a carriage return; a tab is an ordinary character.
      {"pic out\r/s", kOk, "PIC.TGA", "OUT.INC", "PIC"},
      {"a\tb c", kOk, "A\tB.TGA", "C.INC", "A_B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("tail: \"" + c.line + "\"");
    const ParseResult result = ParseOptions(c.line);
    ASSERT_EQ(result.outcome, c.outcome);
    if (c.outcome == kOk) {
      EXPECT_EQ(result.options.inputFileName, c.input);
      EXPECT_EQ(result.options.outputFileName, c.output);
      EXPECT_EQ(result.options.objectName, c.object);
      EXPECT_EQ(result.options.smoothing, c.smoothing == 1);
      EXPECT_EQ(result.options.groupRows, c.rows + 1);
      EXPECT_EQ(result.options.scaleToUnitHeight, c.scale == 1);
    } else if (c.outcome == kInvalid) {
      EXPECT_EQ(result.message, c.input);
      EXPECT_EQ(result.word, c.output);
    }
  }
}

// The declared name is the input word's last part made into a scene identifier; the file names
// keep the word as typed, in capitals.
TEST(ParseOptions, ObjectNameIsAnIdentifier) {
  const struct {
    const char* line;
    const char* inputFile;
    const char* object;
  } cases[] = {
      {"logo out", "LOGO.TGA", "LOGO"},
      {"_my_pic9 out", "_MY_PIC9.TGA", "_MY_PIC9"},
      {"a-b+c out", "A-B+C.TGA", "A_B_C"},
      {"art/logo out", "ART/LOGO.TGA", "LOGO"},
      {"art\\logo out", "ART\\LOGO.TGA", "LOGO"},
      {"a/b\\c-d out", "A/B\\C-D.TGA", "C_D"},
      {"3d out", "3D.TGA", "_3D"},
      {"art/3d out", "ART/3D.TGA", "_3D"},
      {"9lives out", "9LIVES.TGA", "_9LIVES"},
      {"0 out", "0.TGA", "_0"},
      {"art/ out", "ART/.TGA", "_"},
      {"\xc9t\xe9 out", "\xc9T\xe9.TGA", "_T_"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const ParseResult result = ParseOptions(c.line);
    ASSERT_EQ(result.outcome, kOk);
    EXPECT_EQ(result.options.inputFileName, c.inputFile);
    EXPECT_EQ(result.options.objectName, c.object);
  }
}

// Only a tail that is one of these words alone, in any case, asks for help or the version.
TEST(ParseOptions, HelpAndVersionWords) {
  for (const char* line : {"--help", "-h", "-H", "-?", "/?", "--HeLp", "  -h  "}) {
    EXPECT_EQ(ParseOptions(line).outcome, ParseOutcome::kHelp) << line;
  }
  for (const char* line : {"--version", "--VERSION", " --version "}) {
    EXPECT_EQ(ParseOptions(line).outcome, ParseOutcome::kVersion) << line;
  }
  for (const char* line : {"-help", "--versions", "-v", "?", "//?", "-h/s"}) {
    EXPECT_EQ(ParseOptions(line).outcome, kUsage) << line;
  }
  const ParseResult names = ParseOptions("pic --help");
  ASSERT_EQ(names.outcome, kOk);
  EXPECT_EQ(names.options.outputFileName, "--HELP.INC");
  const ParseResult first = ParseOptions("--version out");
  ASSERT_EQ(first.outcome, kInvalid);
  EXPECT_EQ(first.word, "--VERSION");
}

TEST(ParseOptions, TodaysSyntaxOption) {
  EXPECT_TRUE(ParseOptions("pic out /3").options.syntax == Syntax::kPovray3);
  EXPECT_TRUE(ParseOptions("pic out /s/3").options.syntax == Syntax::kPovray3);
  EXPECT_FALSE(ParseOptions("pic out /s /b3").options.syntax == Syntax::kPovray3);
}

TEST(CommandTail, ArgumentsJoinedWithSingleBlanks) {
  const char* argv[] = {"kubify", "pic", "out", "/s"};
  EXPECT_EQ(CommandLineFromArguments(4, argv), "pic out /s");
  const char* quoted[] = {"kubify", "a   b"};
  EXPECT_EQ(ParseOptions(CommandLineFromArguments(2, quoted)).options.outputFileName, ".INC");
}

TEST(ShowUsage, TwelveLines) {
  MemoryStore store;
  TextSink console = TextSink::Console(store, 80);
  ShowUsage(console);
  EXPECT_EQ(store.Contents(),
            "Usage:\n"
            "KUBIFY INPUT OUTPUT [/Bn] [/S] [/1]\n"
            "\n"
            "INPUT is the Targa file (.TGA added)\n"
            "OUTPUT is the POV #include file (.INC added)\n"
            "/S  - Enables smoothing.\n"
            "/Bn - Indicates a bounding level.  Must be 1-9, default is 3.\n"
            "/1  - Scales object to a height of 1 unit.\n"
            "\n"
            "Examples:\n"
            "KUBIFY a-bookmn bookman\n"
            "KUBIFY mypic-z z-object /s /b6\n");
}

}  // namespace
}  // namespace kubify
