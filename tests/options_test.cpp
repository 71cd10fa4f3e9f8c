#include "cmdline/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/memory_store.h"

namespace kubify {
namespace {

constexpr ParseOutcome kOk = ParseOutcome::kAccepted;
constexpr ParseOutcome kUsage = ParseOutcome::kUsage;
constexpr ParseOutcome kThird = ParseOutcome::kUnexpectedWord;
constexpr ParseOutcome kInvalid = ParseOutcome::kInvalidName;
constexpr ParseOutcome kMismatch = ParseOutcome::kTypeMismatch;

struct Case {
  std::string line;
  ParseOutcome outcome;
  // Accepted: the names to open and as shown, the object name, the options ("S", "1", "3", "I"
  // in any order) and the rows value. Refused: `word` is the word of the refusal line.
  std::string input = "";
  std::string inputShown = "";
  std::string output = "";
  std::string outputShown = "";
  std::string object = "";
  std::string flags = "";
  int rows = 10;
  std::string word = "";
};

void Check(const ParseResult& result, const Case& c) {
  ASSERT_EQ(result.outcome, c.outcome);
  if (c.outcome == kOk) {
    const Options& o = result.options;
    EXPECT_EQ(o.inputFileName, c.input);
    EXPECT_EQ(ShownName(o.inputFileName), c.inputShown);
    EXPECT_EQ(o.outputFileName, c.output);
    EXPECT_EQ(ShownName(o.outputFileName), c.outputShown);
    EXPECT_EQ(o.objectName, c.object);
    EXPECT_EQ(o.smoothing, c.flags.find('S') != std::string::npos);
    EXPECT_EQ(o.scaleToUnitHeight, c.flags.find('1') != std::string::npos);
    EXPECT_EQ(o.syntax == Syntax::kPovray3, c.flags.find('3') != std::string::npos);
    EXPECT_EQ(o.invert, c.flags.find('I') != std::string::npos);
    EXPECT_EQ(o.groupRows, c.rows + 1);
    EXPECT_EQ(result.reason, "");
  } else {
    EXPECT_EQ(result.word, c.word);
    EXPECT_NE(result.reason, "");
    if (c.outcome == kInvalid) {
      EXPECT_EQ(result.message, "Invalid Filename: ");
    }
  }
}

TEST(ParseOptions, CommandTails) {
  const std::string part251(251, 'p');
  const std::string folders = [] {
    std::string f;
    for (int i = 0; i < 20; ++i) f += std::string(200, 'd') + "/";
    return f;
  }();
  const std::string upperFolders = [&] {
    std::string f = folders;
    for (char& c : f) c = c == 'd' ? 'D' : c;
    return f;
  }();
  const Case cases[] = {
      {"", kUsage},
      {"     ", kUsage},
      {"pic", kUsage},
      {"pic out", kOk, "PIC.TGA", "PIC.TGA", "OUT.INC", "OUT.INC", "PIC"},
      // Runs of blanks anywhere are one break.
      {"   pic    out   ", kOk, "PIC.TGA", "PIC.TGA", "OUT.INC", "OUT.INC", "PIC"},
      {"mypic-z z-object /s /b6", kOk, "MYPIC-Z.TGA", "MYPIC-Z.TGA", "Z-OBJECT.INC", "Z-OBJECT.INC",
       "MYPIC_Z", "S", 20},
      // Option words before, between and after the names, as many as wanted.
      {"/3/s logo logo", kOk, "LOGO.TGA", "LOGO.TGA", "LOGO.INC", "LOGO.INC", "LOGO", "3S"},
      {"logo logo /s /1 /3", kOk, "LOGO.TGA", "LOGO.TGA", "LOGO.INC", "LOGO.INC", "LOGO", "S13"},
      {"/s a /b2 b /1", kOk, "A.TGA", "A.TGA", "B.INC", "B.INC", "A", "S1", 7},
      {"/1 logo out", kOk, "LOGO.TGA", "LOGO.TGA", "OUT.INC", "OUT.INC", "LOGO", "1"},
      {"a b /SMOOTH", kOk, "A.TGA", "A.TGA", "B.INC", "B.INC", "A", "S"},
      {"/I a b", kOk, "A.TGA", "A.TGA", "B.INC", "B.INC", "A", "I"},
      {"a b /3/s/i/1", kOk, "A.TGA", "A.TGA", "B.INC", "B.INC", "A", "3SI1"},
      // The bounding level: the first "/B" and the character after it.
      {"a b /b12", kOk, "A.TGA", "A.TGA", "B.INC", "B.INC", "A", "", 4},
      {"a b /b", kOk, "A.TGA", "A.TGA", "B.INC", "B.INC", "A", "", 10000},
      {"a b /bx", kOk, "A.TGA", "A.TGA", "B.INC", "B.INC", "A", "", 10000},
      {"a b /b /s", kOk, "A.TGA", "A.TGA", "B.INC", "B.INC", "A", "S", 10000},
      {"a b /b9 /b1", kOk, "A.TGA", "A.TGA", "B.INC", "B.INC", "A", "", 50},
      {"a b /b%", kMismatch},
      {"/b%", kMismatch},
      {"a.b /s/b%", kMismatch},
      // Inside a name "/" separates folders: no options there.
      {"x/b%y", kUsage},
      {"art/sun sun", kOk, "ART/SUN.TGA", "ART/SUN.TGA", "SUN.INC", "SUN.INC", "SUN"},
      {"pix/1up oneup", kOk, "PIX/1UP.TGA", "PIX/1UP.TGA", "ONEUP.INC", "ONEUP.INC", "_1UP"},
      {"art/b2 x/3", kOk, "ART/B2.TGA", "ART/B2.TGA", "X/3.INC", "X/3.INC", "B2"},
      {"a b /s/", kThird, "", "", "", "", "", "", 10, "/S/"},
      {"a b //s", kThird, "", "", "", "", "", "", 10, "//S"},
      // A third name.
      {"gear 2.png gear 2", kThird, "", "", "", "", "", "", 10, "GEAR"},
      {"a b c /s", kThird, "", "", "", "", "", "", 10, "C"},
      // Lengths: no limit of our own; parts and names as long as the file system takes.
      {"company-logo-2026 logo", kOk, "COMPANY-LOGO-2026.TGA", "COMPANY-LOGO-2026.TGA", "LOGO.INC",
       "LOGO.INC", "COMPANY_LOGO_2026"},
      {"abcdefghi out", kOk, "ABCDEFGHI.TGA", "ABCDEFGHI.TGA", "OUT.INC", "OUT.INC", "ABCDEFGHI"},
      {part251 + " out", kOk, std::string(251, 'P') + ".TGA", std::string(251, 'P') + ".TGA",
       "OUT.INC", "OUT.INC", std::string(40, 'P')},
      {"p" + part251 + " out", kInvalid, "", "", "", "", "", "", 10, std::string(252, 'P')},
      {"in " + part251 + ".inc", kOk, "IN.TGA", "IN.TGA", part251 + ".inc",
       std::string(251, 'P') + ".INC", "IN"},
      {"in " + part251 + "p.inc", kInvalid, "", "", "", "", "", "", 10,
       std::string(252, 'P') + ".INC"},
      {folders + std::string(71, 'x') + " out", kOk, upperFolders + std::string(71, 'X') + ".TGA",
       upperFolders + std::string(71, 'X') + ".TGA", "OUT.INC", "OUT.INC", std::string(40, 'X')},
      {folders + std::string(72, 'x') + " out", kInvalid, "", "", "", "", "", "", 10,
       upperFolders + std::string(72, 'X')},
      // Extensions: a name whose last part has one is taken as typed.
      {"logo.tga logo.inc", kOk, "logo.tga", "LOGO.TGA", "logo.inc", "LOGO.INC", "LOGO"},
      {"Pictures/Logo.PNG out", kOk, "Pictures/Logo.PNG", "PICTURES/LOGO.PNG", "OUT.INC", "OUT.INC",
       "LOGO"},
      {"~/Pictures/company-logo-2026.png x", kOk, "~/Pictures/company-logo-2026.png",
       "~/PICTURES/COMPANY-LOGO-2026.PNG", "X.INC", "X.INC", "COMPANY_LOGO_2026"},
      {"x.pgm scene/logo.pov", kOk, "x.pgm", "X.PGM", "scene/logo.pov", "SCENE/LOGO.POV", "X"},
      {"../art/logo logo", kOk, "../ART/LOGO.TGA", "../ART/LOGO.TGA", "LOGO.INC", "LOGO.INC",
       "LOGO"},
      {"a.b.ppm x", kOk, "a.b.ppm", "A.B.PPM", "X.INC", "X.INC", "A_B"},
      {"pic.jpg x", kOk, "pic.jpg", "PIC.JPG", "X.INC", "X.INC", "PIC_JPG"},
      {"art.d/pic x", kOk, "ART.D/PIC.TGA", "ART.D/PIC.TGA", "X.INC", "X.INC", "PIC"},
      // A "." first or last in the part is no extension.
      {".hidden x.", kOk, ".HIDDEN.TGA", ".HIDDEN.TGA", "X..INC", "X..INC", "_HIDDEN"},
      {".tga x", kOk, ".TGA.TGA", ".TGA.TGA", "X.INC", "X.INC", "_TGA"},
      // The tail ends at a carriage return; a tab is an ordinary character.
      {"pic out\r/s", kOk, "PIC.TGA", "PIC.TGA", "OUT.INC", "OUT.INC", "PIC"},
      {"a\tb c", kOk, "A\tB.TGA", "A\tB.TGA", "C.INC", "C.INC", "A_B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("tail: \"" + c.line.substr(0, 100) + "\"");
    Check(ParseOptions(c.line), c);
  }
}

// With two or more arguments each is one word, blanks and all; one argument is a tail.
TEST(ParseOptions, ArgumentWords) {
  const struct {
    std::vector<const char*> arguments;
    Case expected;
  } cases[] = {
      {{"Text Logo.png", "text"},
       {"", kOk, "Text Logo.png", "TEXT LOGO.PNG", "TEXT.INC", "TEXT.INC", "TEXT_LOGO"}},
      {{"logo out /s"}, {"", kOk, "LOGO.TGA", "LOGO.TGA", "OUT.INC", "OUT.INC", "LOGO", "S"}},
      {{"logo", "", "out", ""}, {"", kOk, "LOGO.TGA", "LOGO.TGA", "OUT.INC", "OUT.INC", "LOGO"}},
      {{"a b", "c d", "/3"}, {"", kOk, "A B.TGA", "A B.TGA", "C D.INC", "C D.INC", "A_B", "3"}},
      // The pattern lets a blank stand inside an option word.
      {{"/s /1", "a", "b"}, {"", kOk, "A.TGA", "A.TGA", "B.INC", "B.INC", "A", "S1"}},
      {{"logo", "out\r", "/s"}, {"", kOk, "LOGO.TGA", "LOGO.TGA", "OUT.INC", "OUT.INC", "LOGO"}},
      {{"gear 2.png", "gear 2", "x"}, {"", kThird, "", "", "", "", "", "", 10, "X"}},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv = {"kubify"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    SCOPED_TRACE(c.arguments[0]);
    Check(ParseWords(WordsOfArguments(static_cast<int>(argv.size()), argv.data())), c.expected);
  }
}

TEST(ParseOptions, OptionWords) {
  for (const char* word : {"/S", "/s/b6", "/3/S/1", "/B", "/B12", "/SMOOTH", "/i", "/1/I/b%"}) {
    EXPECT_TRUE(IsOptionWord(word)) << word;
  }
  for (const char* word : {"", "/", "S", "/S/", "//S", "/X", "/s/x", "a/s", "/?", "/home/me"}) {
    EXPECT_FALSE(IsOptionWord(word)) << word;
  }
}

// Only a help or version word alone, in any case, asks for help or the version.
TEST(ParseOptions, HelpAndVersionWords) {
  for (const char* line : {"--help", "-h", "-H", "-?", "/?", "--HeLp", "  -h  "}) {
    EXPECT_EQ(ParseOptions(line).outcome, ParseOutcome::kHelp) << line;
  }
  for (const char* line : {"--version", "--VERSION", " --version "}) {
    EXPECT_EQ(ParseOptions(line).outcome, ParseOutcome::kVersion) << line;
  }
  for (const char* line : {"-help", "--versions", "-v", "?", "//?", "-h/s", "/s --help"}) {
    EXPECT_EQ(ParseOptions(line).outcome, kUsage) << line;
  }
  const ParseResult names = ParseOptions("pic --help");
  ASSERT_EQ(names.outcome, kOk);
  EXPECT_EQ(names.options.outputFileName, "--HELP.INC");
}

TEST(ObjectName, LastPartWithoutImageExtension) {
  const struct {
    const char* word;
    const char* object;
  } cases[] = {
      {"logo", "LOGO"},
      {"_my_pic9", "_MY_PIC9"},
      {"a-b+c", "A_B_C"},
      {"art\\logo", "LOGO"},
      {"a/b\\c-d", "C_D"},
      {"3d", "_3D"},
      {"9lives", "_9LIVES"},
      {"0", "_0"},
      {"art/", "_"},
      {"\xc9t\xe9", "_T_"},
      {"x.TGA", "X"},
      {"x.Png", "X"},
      {"x.pbm", "X"},
      {"x.pgm", "X"},
      {"x.ppm", "X"},
      {"x.pnm", "X"},
      {"x.inc", "X_INC"},
      {"x.tga.tga", "X_TGA"},
      {"2026.png", "_2026"},
      {"abcdefghijabcdefghijabcdefghijabcdefghijKLM.tga",
       "ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJ"},
  };
  for (const auto& c : cases) EXPECT_EQ(ObjectName(c.word), c.object) << c.word;
}

TEST(ShowUsage, FifteenLines) {
  MemoryStore store;
  TextSink console = TextSink::Console(store, 80);
  ShowUsage(console);
  EXPECT_EQ(store.Contents(),
            "Usage:\n"
            "KUBIFY INPUT OUTPUT [/Bn] [/S] [/1] [/3] [/I]\n"
            "\n"
            "INPUT is the image: Targa, PNG or netpbm file (.TGA added when no extension)\n"
            "OUTPUT is the POV #include file (.INC added when no extension)\n"
            "/S  - Enables smoothing.\n"
            "/Bn - Indicates a bounding level.  Must be 1-9, default is 3.\n"
            "/1  - Scales object to a height of 1 unit.\n"
            "/3  - Writes POV-Ray 3.x syntax (3.7 and later).\n"
            "/I  - Inverts: light pixels are solid.\n"
            "\n"
            "Examples:\n"
            "KUBIFY a-bookmn bookman\n"
            "KUBIFY mypic-z z-object /s /b6\n"
            "KUBIFY pictures/logo.png logo.inc /3/s\n");
}

}  // namespace
}  // namespace kubify
