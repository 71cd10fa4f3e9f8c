// The command line as Unix users type it, end to end: the built program in scratch folders on
// real files, with paths, long names, extensions, blanks and options anywhere.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/known_texts.h"
#include "support/test_support.h"

namespace kubify {
namespace {

using test::DotInclude;
using test::Entries;
using test::FileExists;
using test::kBanner;
using test::kDot;
using test::kMissingImage;
using test::kOnePrimitive;
using test::kUsageText;
using test::ReadFile;
using test::RunKubify;
using test::RunKubifyFully;
using test::ScratchDir;
using test::TargaBytes;
using test::WriteFile;

// A staircase, so that smoothing shows as wedges, and its summaries without and with them.
const std::string kStairs = TargaBytes(3, 3, {0, 0, 0, 0, 0, 255, 0, 255, 255});
const std::string kThreePrimitives = "\nNumber of primitives in output object:  3 \n\n";
const std::string kFivePrimitives = "\nNumber of primitives in output object:  5 \n\n";

std::string Upper(std::string text) {
  for (char& c : text) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  return text;
}

TEST(CommandLine, PathsOutsideTheFolder) {
  ScratchDir dir;
  std::filesystem::create_directories(dir / "art");
  std::filesystem::create_directories(dir / "work");
  WriteFile(dir / "art/Logo.tga", kDot);

  const auto up = RunKubifyFully(dir / "work", "../art/logo logo");
  EXPECT_EQ(up.output, kBanner + "Converting ../ART/LOGO.TGA to LOGO.INC.\n" + kOnePrimitive);
  EXPECT_EQ(up.status, 0);
  // A dot is a picture whose every pixel is solid; the warning names it as typed.
  EXPECT_EQ(up.errors,
            "kubify: ../art/Logo.tga: every pixel is solid: the object is one slab; a "
            "colour picture wants /T\n");
  EXPECT_EQ(ReadFile(dir / "work/LOGO.INC"), DotInclude("LOGO"));

  // An absolute path, typed without and with the extension.
  const std::string absolute = dir / "art/logo";
  const auto bare = RunKubify(dir / "work", absolute + " bare");
  EXPECT_EQ(bare.output,
            kBanner + "Converting " + Upper(absolute) + ".TGA to BARE.INC.\n" + kOnePrimitive);
  EXPECT_EQ(ReadFile(dir / "work/BARE.INC"), DotInclude("LOGO"));
  const auto typed = RunKubify(dir / "work", dir / "art/Logo.tga typed");
  EXPECT_EQ(typed.output, kBanner + "Converting " + Upper(dir / "art/Logo.tga") +
                              " to TYPED.INC.\n" + kOnePrimitive);
  EXPECT_EQ(ReadFile(dir / "work/TYPED.INC"), DotInclude("LOGO"));
  EXPECT_EQ(Entries(dir / "art"), (std::set<std::string>{"Logo.tga"}));
}

// Folders whose names begin with S, B, 1 or 3 are folders, not options.
TEST(CommandLine, FoldersNamedLikeOptions) {
  ScratchDir dir;
  for (const char* folder : {"sun", "b2", "1up", "3d"}) {
    std::filesystem::create_directory(dir / folder);
    WriteFile(dir / (std::string(folder) + "/stairs.tga"), kStairs);
  }
  ASSERT_EQ(RunKubify(dir.path(), "sun/stairs plain").status, 0);
  ASSERT_EQ(RunKubify(dir.path(), "sun/stairs smooth /s").status, 0);
  const std::string plain = ReadFile(dir / "PLAIN.INC");
  ASSERT_NE(plain, ReadFile(dir / "SMOOTH.INC"));
  for (const char* arguments :
       {"sun/stairs sun", "b2/stairs b2", "1up/stairs 1up", "3d/stairs 3d"}) {
    SCOPED_TRACE(arguments);
    const auto run = RunKubifyFully(dir.path(), arguments);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "");
  }
  EXPECT_EQ(ReadFile(dir / "SUN.INC"), plain);
  EXPECT_EQ(ReadFile(dir / "B2.INC"), plain);
  EXPECT_EQ(ReadFile(dir / "1UP.INC"), plain);
  EXPECT_EQ(ReadFile(dir / "3D.INC"), plain);
}

TEST(CommandLine, OptionWordsAnywhere) {
  ScratchDir dir;
  WriteFile(dir / "STAIRS.TGA", kStairs);
  ASSERT_EQ(RunKubify(dir.path(), "stairs after /3/s /1").status, 0);
  const std::string after = ReadFile(dir / "AFTER.INC");
  ASSERT_EQ(after.rfind("#ifndef (Texture1)", 0), 0u) << after;
  ASSERT_NE(after.find("#declare STAIRS = "), std::string::npos) << after;
  ASSERT_NE(after.find("scale <"), std::string::npos);
  for (const char* arguments : {"/3/s /1 stairs before", "/1 stairs /S /3 between",
                                "'/s  /3' stairs /1 blanks", "'stairs words /3/S/1'"}) {
    SCOPED_TRACE(arguments);
    const auto run = RunKubifyFully(dir.path(), arguments);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "");
  }
  for (const char* name : {"BEFORE.INC", "BETWEEN.INC", "BLANKS.INC", "WORDS.INC"}) {
    EXPECT_EQ(ReadFile(dir / name), after) << name;
  }
}

TEST(CommandLine, ExtensionsAndCreatedSpellings) {
  ScratchDir dir;
  WriteFile(dir / "logo.tga", kDot);
  // Typed with its extension; the include is created as typed and appended to as found.
  const auto first = RunKubify(dir.path(), "logo.tga logo.inc");
  EXPECT_EQ(first.output, kBanner + "Converting LOGO.TGA to LOGO.INC.\n" + kOnePrimitive);
  EXPECT_EQ(first.status, 0);
  ASSERT_EQ(RunKubify(dir.path(), "LOGO.TGA Logo.Inc").status, 0);
  EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{"logo.tga", "logo.inc"}));
  EXPECT_EQ(ReadFile(dir / "logo.inc"), DotInclude("LOGO") + DotInclude("LOGO"));
  // With the extension appended the new file is in capitals, as it always was.
  ASSERT_EQ(RunKubify(dir.path(), "logo plain").status, 0);
  EXPECT_TRUE(FileExists(dir / "PLAIN.INC"));
  // An include file of another extension, in a folder.
  std::filesystem::create_directory(dir / "scene");
  ASSERT_EQ(RunKubify(dir.path(), "logo scene/logo.pov").status, 0);
  EXPECT_EQ(ReadFile(dir / "scene/logo.pov"), DotInclude("LOGO"));
}

// Two or more arguments are one word each: a name may hold blanks.
TEST(CommandLine, NamesWithBlanks) {
  ScratchDir dir;
  WriteFile(dir / "Text Logo.tga", kDot);
  const auto run = RunKubifyFully(dir.path(), "'Text Logo.tga' 'text logo'");
  EXPECT_EQ(run.output, kBanner + "Converting TEXT LOGO.TGA to TEXT LOGO.INC.\n" + kOnePrimitive);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFile(dir / "TEXT LOGO.INC"), DotInclude("TEXT_LOGO"));
  // One argument is a command tail, split at its blanks.
  WriteFile(dir / "PIC.TGA", kDot);
  ASSERT_EQ(RunKubify(dir.path(), "'pic   tail  '").status, 0);
  EXPECT_EQ(ReadFile(dir / "TAIL.INC"), DotInclude("PIC"));
  // A third name is refused, and nothing is opened.
  const auto third = RunKubifyFully(dir.path(), "gear 2.png gear 2");
  EXPECT_EQ(third.status, 2);
  EXPECT_EQ(third.output.rfind(kBanner + "Unexpected word: GEAR\nUsage:\n", 0), 0u);
  EXPECT_FALSE(FileExists(dir / "GEAR.INC"));
  EXPECT_FALSE(FileExists(dir / "2.png"));
}

// Words typed as Unix users type them: each line's console text after the banner, its standard
// error and its status, and the files the run leaves in its folder (PIC.TGA, a staircase, is
// there before).
TEST(CommandLine, WordsAndWhatTheySay) {
  const std::string unknown =
      ": unknown option; the options are -s -1 -3 -i -v -bN -tNN -f -a -dN -c -m -l (or /S /1 /3 "
      "/I /V /Bn /Tnn /F /A /Dn /C /M /L)\n";
  const std::string converted = "Converting PIC.TGA to OUT.INC.\n" + kThreePrimitives;
  const std::string smoothed = "Converting PIC.TGA to OUT.INC.\n" + kFivePrimitives;
  const struct {
    std::string arguments;
    std::string console;  // after the banner
    std::string errors;
    int status;
    std::set<std::string> files = {"PIC.TGA"};
  } cases[] = {
      // Dash options, bundled or not, anywhere.
      {"pic out -s", smoothed, "", 0, {"PIC.TGA", "OUT.INC"}},
      {"-3s pic out", smoothed, "", 0, {"PIC.TGA", "OUT.INC"}},
      {"pic -S out -b5", smoothed, "", 0, {"PIC.TGA", "OUT.INC"}},
      {"pic -s", kUsageText, "kubify: OUTPUT must be named\n", 2},
      {"pic out -x", "Unexpected word: -X\n" + kUsageText, "kubify: -x" + unknown, 2},
      {"pic out -b", "Unexpected word: -B\n" + kUsageText, "kubify: -b" + unknown, 2},
      {"pic out -t100", "Unexpected word: -T100\n" + kUsageText, "kubify: -t100" + unknown, 2},
      {"pic out -sb", "Unexpected word: -SB\n" + kUsageText, "kubify: -sb" + unknown, 2},
      // A number written apart from its letter, and a slash word that is neither an option nor
      // a path.
      {"pic out -t 40", "Unexpected word: -T\n" + kUsageText,
       "kubify: -t: the threshold is written with it, as -t40\n", 2},
      {"pic out -3B 5", "Unexpected word: -3B\n" + kUsageText,
       "kubify: -3B: the bounding level is written with it, as -3B5\n", 2},
      {"pic out -d 4", "Unexpected word: -D\n" + kUsageText,
       "kubify: -d: the speck size is written with it, as -d4\n", 2},
      {"pic out -t 400", "Unexpected word: -T\n" + kUsageText, "kubify: -t" + unknown, 2},
      {"pic out /x", "Unexpected word: /X\n" + kUsageText,
       "kubify: /x: not an option, and no such folder\n", 2},
      {"pic out /tmp/x", "Unexpected word: /TMP/X\n" + kUsageText,
       "kubify: /tmp/x: a third name; only INPUT and OUTPUT are named\n", 2},
      // The first word that cannot be used is named.
      {"pic out third -x", "Unexpected word: THIRD\n" + kUsageText,
       "kubify: third: a third name; only INPUT and OUTPUT are named\n", 2},
      {"pic -q out third", "Unexpected word: -Q\n" + kUsageText, "kubify: -q" + unknown, 2},
      // Help and version alone only.
      {"--version out", "Unexpected word: --VERSION\n" + kUsageText,
       "kubify: --version: asks for that alone, with no other words\n", 2},
      {"pic out --help", "Unexpected word: --HELP\n" + kUsageText,
       "kubify: --help: asks for that alone, with no other words\n", 2},
      // After "--" every word is a name.
      {"pic -- -s",
       "Converting PIC.TGA to -S.INC.\n" + kThreePrimitives,
       "",
       0,
       {"PIC.TGA", "-S.INC"}},
      // Letters not read are said; the run goes on.
      {"pic out /3s",
       converted,
       "kubify: /3s: \"s\" is not read; write each option after its own slash, as /3/s, or "
       "together as -3s\n",
       0,
       {"PIC.TGA", "OUT.INC"}},
      {"pic out /s3",
       smoothed,
       "kubify: /s3: \"3\" is not read; write each option after its own slash, as /s/3, or "
       "together as -s3\n",
       0,
       {"PIC.TGA", "OUT.INC"}},
      // A threshold that cannot be used.
      {"pic out /t0", kUsageText,
       "kubify: /t0: the threshold must be a whole number from 1 to 99\n", 2},
      {"pic out /T", kUsageText, "kubify: /T: the threshold must be a whole number from 1 to 99\n",
       2},
      {"pic out /D10000", kUsageText,
       "kubify: /D10000: the speck size must be a whole number from 1 to 9999\n", 2},
      {"pic out /d", kUsageText,
       "kubify: /d: the speck size must be a whole number from 1 to 9999\n", 2},
      {"pic out -d 5", "Unexpected word: -D\n" + kUsageText,
       "kubify: -d: the speck size is written with it, as -d5\n", 2},
      // Folders are no files.
      {"pics/ out", "Invalid Filename: PICS/\n", "kubify: pics/: a folder, not a file\n", 2},
      {"pic .", "Invalid Filename: .\n", "kubify: .: a folder, not a file\n", 2},
      {"pic ..", "Invalid Filename: ..\n", "kubify: ..: a folder, not a file\n", 2},
      // A device is written as it is: nothing made anywhere.
      {"pic /dev/null /3", "Converting PIC.TGA to /DEV/NULL.\n" + kThreePrimitives, "", 0},
      // Control characters are shown as "?", on the console and on standard error.
      {"pic out \"$(printf 'x\\033[2J')\"", "Unexpected word: X?[2J\n" + kUsageText,
       "kubify: x?[2J: a third name; only INPUT and OUTPUT are named\n", 2},
      {"pic out \"$(printf 'x\\ny')\"", "Unexpected word: X?Y\n" + kUsageText,
       "kubify: x?y: a third name; only INPUT and OUTPUT are named\n", 2},
      {"\"$(printf 'pics\\033/')\" out", "Invalid Filename: PICS?/\n",
       "kubify: pics?/: a folder, not a file\n", 2},
      {"\"$(printf '\\033[31mred')\" out",
       "\nBad file name in module KUBIFY2 at address 2E10:0011\n",
       "kubify: ?[31MRED.TGA: a file name here may not hold a control character or any of "
       "\"*?+,;<=>[]|:\n",
       1},
  };
  const bool deviceFolderHeldIt = FileExists("/dev/NULL.INC");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    ScratchDir dir;
    WriteFile(dir / "PIC.TGA", kStairs);
    const auto run = RunKubifyFully(dir.path(), c.arguments);
    EXPECT_EQ(run.output, kBanner + c.console);
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(Entries(dir.path()), c.files);
  }
  // Run as root, a name given an extension would make a file in /dev: gone again.
  if (!deviceFolderHeldIt && FileExists("/dev/NULL.INC")) {
    ADD_FAILURE() << "/dev/NULL.INC was made";
    std::remove("/dev/NULL.INC");
  }
}

// A word that begins with "/" is a name when its first folder exists, in any case; options that
// it would spell (/T, /S, /B) are not read from it.
TEST(CommandLine, AbsolutePathsAreNames) {
  // Every part begins with an option letter: /tmp/s.../sun/s.png would spell /T, /S, /S, /S.
  char made[] = "/tmp/sXXXXXX";
  ASSERT_NE(mkdtemp(made), nullptr);
  const std::string dir = made;
  std::filesystem::create_directory(dir + "/sun");
  WriteFile(dir + "/sun/s.png", kStairs);
  const std::string path = dir + "/sun/s.png";
  const auto run = RunKubifyFully(dir, path + " " + dir + "/t40");
  EXPECT_EQ(run.output, kBanner + "Converting " + Upper(path) + " to " + Upper(dir) +
                            "/T40.INC.\n" + kThreePrimitives);
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(ReadFile(dir + "/T40.INC").find("\r\n#declare S = composite {\r\n"), std::string::npos);
  std::filesystem::remove_all(dir);
}

// "/V": one line on standard error after the conversion, naming what a scene uses.
TEST(CommandLine, VerboseSaysWhatWasDeclared) {
  ScratchDir dir;
  WriteFile(dir / "PIC.TGA", kDot);
  const std::string bytes = std::to_string(DotInclude("PIC").size());
  const auto run = RunKubifyFully(dir.path(), "pic out /v");
  EXPECT_EQ(run.output, kBanner + "Converting PIC.TGA to OUT.INC.\n" + kOnePrimitive);
  EXPECT_EQ(run.errors, "kubify: PIC.TGA: declared PIC, 1 by 1 cells, 1 primitive, " + bytes +
                            " bytes\nkubify: PIC.TGA: every pixel is solid: the object is one "
                            "slab; a colour picture wants /T\n");
  EXPECT_EQ(run.status, 0);

  const std::string name =
      "\xc3\x9cn\xc3\xaf"
      "c\xc3\xb8"
      "d\xc3\xa9-Gr\xc3\xbc\xc3\x9f"
      "e.png";
  WriteFile(dir / name, kStairs);
  const auto stairs = RunKubifyFully(dir.path(), "-v " + name + " stairs.inc");
  EXPECT_EQ(stairs.errors, "kubify: " + Upper(name) +
                               ": declared __N__C__D___GR____E, 3 by 3 cells, 3 primitives, " +
                               std::to_string(ReadFile(dir / "stairs.inc").size()) + " bytes\n");
  // Empty, and the warning after the line.
  WriteFile(dir / "BLANK.TGA", test::TargaBytes(2, 1, {255, 255}));
  const auto blank = RunKubifyFully(dir.path(), "blank blank -v");
  EXPECT_EQ(blank.errors, "kubify: BLANK.TGA: declared BLANK, 0 by 0 cells, 0 primitives, " +
                              std::to_string(ReadFile(dir / "BLANK.INC").size()) +
                              " bytes\nkubify: BLANK.TGA: no solid pixel: the object is empty\n");
}

// A long name, cut to 40 characters, declares an object that POV-Ray 3.7 renders.
TEST(CommandLine, LongNameInAPovray3Scene) {
  KUBIFY_NEEDS_TOOL("povray");
  ScratchDir dir;
  const std::string name = "company-logo-2026-with-a-name-longer-than-forty-characters";
  WriteFile(dir / (name + ".tga"), kStairs);
  const auto run = RunKubify(dir.path(), "./" + name + ".TGA " + name + ".inc /3/1");
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string include = ReadFile(dir / (name + ".inc"));
  const std::string object = "COMPANY_LOGO_2026_WITH_A_NAME_LONGER_THA";
  ASSERT_NE(include.find("\r\n#declare " + object + " = "), std::string::npos) << include;
  const auto render = test::RunPovray(dir,
                                      test::PovraySceneHead(name + ".inc") +
                                          "camera { location <0, 0, -3> look_at <0, 0, 0> }\n"
                                          "light_source { <0, 0, -10> color rgb 1 }\nobject { " +
                                          object + " }\n",
                                      "+Orender.png -D +W16 +H16");
  EXPECT_EQ(render.status, 0) << render.output;
  EXPECT_EQ(render.output.find("Parse Warning"), std::string::npos) << render.output;
  EXPECT_TRUE(FileExists(dir / "render.png"));
}

// A missing image is never created: the real one, made afterwards, is then found.
TEST(CommandLine, MissingImageLeavesNoImageBehind) {
  ScratchDir dir;
  const auto run = RunKubifyFully(dir.path(), "nosuch out");
  EXPECT_EQ(run.output, kBanner + kMissingImage);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.errors, "kubify: NOSUCH.TGA: No such file or directory\n");
  EXPECT_FALSE(FileExists(dir / "NOSUCH.TGA"));
  WriteFile(dir / "nosuch.tga", kDot);
  const auto again = RunKubify(dir.path(), "nosuch again");
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(ReadFile(dir / "AGAIN.INC"), DotInclude("NOSUCH"));
  // "/3" is an option, not an image at the root of the file system.
  const bool before = FileExists("/3.TGA");
  EXPECT_EQ(RunKubify(dir.path(), "/3 a b").status, 1);
  EXPECT_EQ(FileExists("/3.TGA"), before);
  EXPECT_FALSE(FileExists(dir / "A.TGA"));
}

}  // namespace
}  // namespace kubify
