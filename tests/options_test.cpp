#include "cmdline/options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "image/image_extensions.h"
#include "support/known_texts.h"
#include "support/test_support.h"
#include "text/text_sink.h"
#include "writer/output_forms.h"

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
    EXPECT_EQ(DeclaredName(o, kImageExtensions), c.object);
    EXPECT_EQ(o.smoothing, c.flags.find('S') != std::string::npos);
    EXPECT_EQ(o.scaleToUnitHeight, c.flags.find('1') != std::string::npos);
    EXPECT_EQ(o.form == &kBoxesForm, c.flags.find('3') != std::string::npos);
    EXPECT_EQ(o.invert, c.flags.find('I') != std::string::npos);
    EXPECT_EQ(o.groupRows, c.rows + 1);
    EXPECT_EQ(result.reason, "");
    EXPECT_EQ(result.warnings, std::vector<std::string>());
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
      {"a b /S", kOk, "A.TGA", "A.TGA", "B.INC", "B.INC", "A", "S"},
      {"/I a b", kOk, "A.TGA", "A.TGA", "B.INC", "B.INC", "A", "I"},
      {"a b /3/s/i/1", kOk, "A.TGA", "A.TGA", "B.INC", "B.INC", "A", "3SI1"},
      // The bounding level: the first "/B" and the character after it.
      {"a b /b1", kOk, "A.TGA", "A.TGA", "B.INC", "B.INC", "A", "", 4},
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
      {"pic.jpg x", kOk, "pic.jpg", "PIC.JPG", "X.INC", "X.INC", "PIC"},
      {"pic.Tiff x", kOk, "pic.Tiff", "PIC.TIFF", "X.INC", "X.INC", "PIC"},
      {"pic.svg x", kOk, "pic.svg", "PIC.SVG", "X.INC", "X.INC", "PIC_SVG"},
      {"art.d/pic x", kOk, "ART.D/PIC.TGA", "ART.D/PIC.TGA", "X.INC", "X.INC", "PIC"},
      // A "." first or last in the part is no extension.
      {".hidden x.", kOk, ".HIDDEN.TGA", ".HIDDEN.TGA", "X..INC", "X..INC", "_HIDDEN"},
      {".tga x", kOk, ".TGA.TGA", ".TGA.TGA", "X.INC", "X.INC", "_TGA"},
      // The shortest extension: one character either side of the ".".
      {"a.b c.d", kOk, "a.b", "A.B", "c.d", "C.D", "A_B"},
      // "--" ends the options; "-" is standard input or output.
      {"a -- -s", kOk, "A.TGA", "A.TGA", "-S.INC", "-S.INC", "A"},
      {"a -- --", kOk, "A.TGA", "A.TGA", "--.INC", "--.INC", "A"},
      {"-- a b /s", kThird, "", "", "", "", "", "", 10, "/S"},
      {"a -", kOk, "A.TGA", "A.TGA", "-", "-", "A"},
      {"- scene/logo.pov", kOk, "-", "-", "scene/logo.pov", "SCENE/LOGO.POV", "LOGO"},
      {"- out", kOk, "-", "-", "OUT.INC", "OUT.INC", "OUT"},
      {"- -", kOk, "-", "-", "-", "-", "IMAGE"},
      {"./- x", kOk, "./-.TGA", "./-.TGA", "X.INC", "X.INC", "_"},
      // Of several words that cannot be used, the first one typed is named.
      {"-x a b c", kThird, "", "", "", "", "", "", 10, "-X"},
      {"a b c -x", kThird, "", "", "", "", "", "", 10, "C"},
      {"-x", kThird, "", "", "", "", "", "", 10, "-X"},
      // Absolute paths whose first folder exists are names, in any case, whatever follows.
      {"/tmp/s/b5.png out", kOk, "/tmp/s/b5.png", "/TMP/S/B5.PNG", "OUT.INC", "OUT.INC", "B5"},
      {"/TMP/sun /tmp/b5", kOk, "/TMP/SUN.TGA", "/TMP/SUN.TGA", "/TMP/B5.INC", "/TMP/B5.INC",
       "SUN"},
      {"a b /tmp", kThird, "", "", "", "", "", "", 10, "/TMP"},
      // Devices as typed.
      {"/dev/null /dev/null", kOk, "/dev/null", "/DEV/NULL", "/dev/null", "/DEV/NULL", "NULL"},
      // Names of folders.
      {"pics/ out", kInvalid, "", "", "", "", "", "", 10, "PICS/"},
      {"a .", kInvalid, "", "", "", "", "", "", 10, "."},
      {"a ..", kInvalid, "", "", "", "", "", "", 10, ".."},
      {"a art\\", kInvalid, "", "", "", "", "", "", 10, "ART\\"},
      {"x/.. out/", kInvalid, "", "", "", "", "", "", 10, "X/.."},
      // The tail ends at a carriage return; a tab is an ordinary character.
      {"pic out\r/s", kOk, "PIC.TGA", "PIC.TGA", "OUT.INC", "OUT.INC", "PIC"},
      // Control characters are shown as "?", and opened as typed.
      {"a\tb c\x1b[1m", kOk, "A\tB.TGA", "A?B.TGA", "C\x1b[1M.INC", "C?[1M.INC", "A_B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("tail: \"" + c.line.substr(0, 100) + "\"");
    Check(ParseOptions(c.line, kFormOptions), c);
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
      // A name with a blank that begins with a dash, after "--".
      {{"--", "-my pic", "out"},
       {"", kOk, "-MY PIC.TGA", "-MY PIC.TGA", "OUT.INC", "OUT.INC", "_MY_PIC"}},
      {{"logo", "out\r", "/s"}, {"", kOk, "LOGO.TGA", "LOGO.TGA", "OUT.INC", "OUT.INC", "LOGO"}},
      {{"gear 2.png", "gear 2", "x"}, {"", kThird, "", "", "", "", "", "", 10, "X"}},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv = {"kubify"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    SCOPED_TRACE(c.arguments[0]);
    Check(ParseWords(WordsOfArguments(static_cast<int>(argv.size()), argv.data()), kFormOptions),
          c.expected);
  }
}

// Slash words, dash words and both: what each sets, and what is said about letters not read.
TEST(ParseOptions, OptionSpellings) {
  const struct {
    std::string line;
    ParseOutcome outcome;
    std::string flags = "";  // "S", "1", "3", "I", "V", "A" in any order
    int rows = 10;
    int threshold = 0;
    std::string word = "";  // of a refusal
    std::vector<std::string> warnings = {};
    int speck = 0;
  } cases[] = {
      {"a b -s", kOk, "S"},
      {"a b -3s", kOk, "3S"},
      {"-3sb5 a b", kOk, "3S", 16},
      {"-s a -3 b", kOk, "S3"},
      {"a b -S -I -V -1", kOk, "SIV1"},
      {"a b /V/1", kOk, "V1"},
      {"a b -b0", kOk, "", 10000},
      {"a b -b5 -b2", kOk, "", 16},
      {"a b -b2 /b6", kOk, "", 20},
      {"a b /b6 -b2", kOk, "", 20},
      {"a b -t40", kOk, "", 10, 40},
      {"a b -t40 /t80", kOk, "", 10, 80},
      {"a b /t80 -t40 /t20", kOk, "", 10, 80},
      {"a b /T1", kOk, "", 10, 1},
      {"a b -t99s", kOk, "S", 10, 99},
      {"a b -T05", kOk, "", 10, 5},
      {"a b /T050", kOk, "", 10, 50},
      {"a b -t050", kOk, "", 10, 50},
      {"a b -a", kOk, "A"},
      {"a b /A/i", kOk, "AI"},
      {"a b -3ai", kOk, "3AI"},
      // "/A" decides by opacity alone.
      {"a b /a /t40", kOk, "A", 10, 40, "", {"/T40: no effect with /A"}},
      {"a b -t5a", kOk, "A", 10, 5, "", {"/T5: no effect with /A"}},
      {"a b /D4", kOk, "", 10, 0, "", {}, 4},
      {"a b -d9999 /d1", kOk, "", 10, 0, "", {}, 1},
      {"a b -3d12s", kOk, "3S", 10, 0, "", {}, 12},
      {"a b /D0050 -t40", kOk, "", 10, 40, "", {}, 50},
      {"a b -d0", kThird, "", 10, 0, "-D0"},
      {"a b -d10000", kThird, "", 10, 0, "-D10000"},
      {"a b /D", kUsage},
      {"a b /d10000", kUsage},
      {"a b /D00050", kUsage},
      // Dash words that hold no options.
      {"a b -x", kThird, "", 10, 0, "-X"},
      {"a b -b", kThird, "", 10, 0, "-B"},
      {"a b -bx", kThird, "", 10, 0, "-BX"},
      {"a b -b55", kThird, "", 10, 0, "-B55"},
      {"a b -t", kThird, "", 10, 0, "-T"},
      {"a b -t0", kThird, "", 10, 0, "-T0"},
      {"a b -t100", kThird, "", 10, 0, "-T100"},
      {"a b -s-", kThird, "", 10, 0, "-S-"},
      {"a b ---", kThird, "", 10, 0, "---"},
      // "/T" without a usable number.
      {"a b /t", kUsage},
      {"a b /T0", kUsage},
      {"a b /t100", kUsage},
      {"a b /t40 /s/t", kOk, "S", 10, 40},
      // Letters after an option that nothing reads.
      {"a b /3s",
       kOk,
       "3",
       10,
       0,
       "",
       {"/3s: \"s\" is not read; write each option after its own slash, as /3/s, or together as "
        "-3s"}},
      {"a b /s3",
       kOk,
       "S",
       10,
       0,
       "",
       {"/s3: \"3\" is not read; write each option after its own slash, as /s/3, or together as "
        "-s3"}},
      {"a b /3sb5",
       kOk,
       "3",
       10,
       0,
       "",
       {"/3sb5: \"sb5\" is not read; write each option after its own slash, as /3/s/b5, or "
        "together as -3sb5"}},
      {"a b /B35", kOk, "", 10, 0, "", {"/B35: \"5\" is not read"}},
      {"a b /Sxyz", kOk, "S", 10, 0, "", {"/Sxyz: \"xyz\" is not read"}},
      {"a b /t40x", kOk, "", 10, 40, "", {"/t40x: \"x\" is not read"}},
      {"/3s/1x a b",
       kOk,
       "31",
       10,
       0,
       "",
       {"/3s/1x: \"s\" is not read; write each option after its own slash, as /3/s, or together "
        "as -3s",
        "/3s/1x: \"x\" is not read"}},
      // Said even when the line is refused.
      {"a /SMOOTH", kUsage, "", 10, 0, "", {"/SMOOTH: \"MOOTH\" is not read"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const ParseResult result = ParseOptions(c.line, kFormOptions);
    ASSERT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.warnings, c.warnings);
    if (c.outcome != kOk) {
      EXPECT_EQ(result.word, c.word);
      continue;
    }
    const Options& o = result.options;
    EXPECT_EQ(o.smoothing, c.flags.find('S') != std::string::npos);
    EXPECT_EQ(o.scaleToUnitHeight, c.flags.find('1') != std::string::npos);
    EXPECT_EQ(o.form == &kBoxesForm, c.flags.find('3') != std::string::npos);
    EXPECT_EQ(o.invert, c.flags.find('I') != std::string::npos);
    EXPECT_EQ(o.verbose, c.flags.find('V') != std::string::npos);
    EXPECT_EQ(o.opaqueOnly, c.flags.find('A') != std::string::npos);
    EXPECT_EQ(o.groupRows, c.rows + 1);
    EXPECT_EQ(o.threshold, c.threshold);
    EXPECT_EQ(o.speckSize, c.speck);
    EXPECT_EQ(o.inputFileName, "A.TGA");
    EXPECT_EQ(o.outputFileName, "B.INC");
  }
}

// Streams are read whole before the readers see them: "-", character devices and FIFOs.
TEST(ParseOptions, StreamInputs) {
  test::ScratchDir dir;
  ASSERT_EQ(test::RunShell(dir.path(), "mkfifo pipe && touch plain").status, 0);
  const struct {
    std::string line;
    std::string input;  // empty: not checked
    bool stream;
  } cases[] = {
      {"- out", "-", true},
      {"/dev/null out", "/dev/null", true},
      {dir / "pipe" + " out", dir / "pipe", true},
      // A regular file is looked up as ever: no stream, and ".TGA" added.
      {dir / "plain" + " out", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const ParseResult result = ParseOptions(c.line, kFormOptions);
    ASSERT_EQ(result.outcome, kOk);
    if (!c.input.empty()) {
      EXPECT_EQ(result.options.inputFileName, c.input);
    }
    EXPECT_EQ(result.options.inputIsStream, c.stream);
  }
}

// A disc is no include file and no picture.
TEST(ParseOptions, BlockDevicesRefused) {
  std::string device;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev", error)) {
    if (entry.is_block_file(error)) {
      device = entry.path().string();
      break;
    }
  }
  if (device.empty()) GTEST_SKIP() << "no block device in /dev";
  for (const std::string& line : {"pic " + device, device + " out"}) {
    const ParseResult result = ParseOptions(line, kFormOptions);
    EXPECT_EQ(result.outcome, kInvalid) << line;
    EXPECT_EQ(result.reason, device + ": a block device, not a file") << line;
  }
}

TEST(ParseOptions, OptionWords) {
  for (const char* word : {"/S", "/s/b6", "/3/S/1", "/B", "/B12", "/SMOOTH", "/i", "/1/I/b%",
                           "/T40", "/v/t", "/tmp", "/f", "/3/F/1", "/a", "/A/I"}) {
    EXPECT_TRUE(IsOptionWord(word, kFormOptions)) << word;
  }
  for (const char* word : {"", "/", "S", "/S/", "//S", "/X", "/s/x", "a/s", "/?", "/home/me"}) {
    EXPECT_FALSE(IsOptionWord(word, kFormOptions)) << word;
  }
}

// Only a help or version word alone, in any case, asks for help or the version; beside other
// words it is a dash word that holds no options, and the reason says it asks for that alone.
// "/?" beside other words is a name, as any slash word that holds no options.
TEST(ParseOptions, HelpAndVersionWords) {
  for (const char* line : {"--help", "-h", "-H", "-?", "/?", "--HeLp", "  -h  "}) {
    EXPECT_EQ(ParseOptions(line, kFormOptions).outcome, ParseOutcome::kHelp) << line;
  }
  for (const char* line : {"--version", "--VERSION", " --version "}) {
    EXPECT_EQ(ParseOptions(line, kFormOptions).outcome, ParseOutcome::kVersion) << line;
  }
  for (const char* line : {"-v", "?", "//?"}) {
    EXPECT_EQ(ParseOptions(line, kFormOptions).outcome, kUsage) << line;
  }
  const std::string alone = ": asks for that alone, with no other words";
  const std::string unknown = ": unknown option; ";  // the options' list follows
  const struct {
    const char* line;
    const char* word;
    std::string reason;
  } unexpected[] = {
      {"-help", "-HELP", "-help" + unknown},
      {"--versions", "--VERSIONS", "--versions" + unknown},
      {"-h/s", "-H/S", "-h/s" + unknown},
      {"/s --help", "--HELP", "--help" + alone},
      {"--version out", "--VERSION", "--version" + alone},
      {"pic --help", "--HELP", "--help" + alone},
      {"a b --version", "--VERSION", "--version" + alone},
      {"a b --Version", "--VERSION", "--Version" + alone},
      {"-h a b", "-H", "-h" + alone},
      {"a -H b", "-H", "-H" + alone},
      {"a b -?", "-?", "-?" + alone},
      {"a b --HELP", "--HELP", "--HELP" + alone},
      {"a b /?", "/?", "/?: a third name; only INPUT and OUTPUT are named"},
  };
  for (const auto& c : unexpected) {
    const ParseResult result = ParseOptions(c.line, kFormOptions);
    EXPECT_EQ(result.outcome, kThird) << c.line;
    EXPECT_EQ(result.word, c.word) << c.line;
    EXPECT_EQ(result.reason.substr(0, c.reason.size()), c.reason) << c.line;
  }
}

// A form added to the table is known by its row alone: its letter in both spellings and in
// option words, in the unknown-option reason, chosen over the rows above it, and "/S" refused
// for a form without wedges.
TEST(ParseOptions, FormsComeFromTheTable) {
  const OutputForm plain{}, boxes{}, added{};
  const FormOption forms[] = {
      {'\0', "the plain form", true, false, &plain},
      {'3', "the boxes form", true, false, &boxes},
      {'Q', "the q form", false, false, &added},
  };
  const struct {
    const char* line;
    const OutputForm* form;
  } chosen[] = {
      {"a b", &plain},      {"a b /3", &boxes},    {"a b /q", &added},   {"a b -Q", &added},
      {"a b /Q/3", &added}, {"a b /3 -q", &added}, {"a b -3q1", &added},
  };
  for (const auto& c : chosen) {
    const ParseResult result = ParseOptions(c.line, forms);
    ASSERT_EQ(result.outcome, kOk) << c.line;
    EXPECT_EQ(result.options.form, c.form) << c.line;
  }
  EXPECT_TRUE(IsOptionWord("/q/3", forms));
  EXPECT_FALSE(IsOptionWord("/q", kFormOptions));
  for (const char* line : {"a b /Q/S", "a b -qs", "a b /S -q"}) {
    const ParseResult result = ParseOptions(line, forms);
    EXPECT_EQ(result.outcome, kUsage) << line;
    EXPECT_EQ(result.reason, "/S: the q form has no wedges") << line;
  }
  EXPECT_EQ(ParseOptions("a b -x", forms).reason,
            "-x: unknown option; the options are -s -1 -3 -i -v -bN -tNN -f -a -dN -q (or /S /1 /3 "
            "/I /V /Bn /Tnn /F /A /Dn /Q)");
  EXPECT_EQ(ParseOptions("a b /S", kFormOptions).options.form, &kClassicForm);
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
  for (const auto& c : cases) EXPECT_EQ(ObjectName(c.word, kImageExtensions), c.object) << c.word;
}

TEST(ShowUsage, NineteenLines) {
  MemoryStore store;
  TextSink console = TextSink::Console(store, 80);
  ShowUsage(console);
  EXPECT_EQ(store.Contents(), test::kUsageText);
}

}  // namespace
}  // namespace kubify
