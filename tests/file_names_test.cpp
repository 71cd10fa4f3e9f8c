// Names typed in capitals (or in any case) find the files as they are spelt on disk: each part of
// the name exactly when that entry exists, else the entry that equals it ignoring case, the first
// in byte order. Every case runs the built program in a scratch folder on real files and checks
// the console, the status and every entry of the folder afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/known_texts.h"
#include "support/report_lines.h"
#include "support/test_support.h"
#include "system/fatal_error.h"

namespace kubify {
namespace {

using test::kBanner;
using test::kDot;
using test::kMissingImage;
using test::kOnePrimitive;
using test::ReadFile;
using test::RunKubify;
using test::ScratchDir;
using test::TargaBytes;
using test::WriteFile;

// The classic text of the single solid pixel's conversion under the name LOGO.
const std::string kDotInclude = test::DotInclude("LOGO");
// A type-2 image: converting it instead of the right one would show.
const std::string kColour = TargaBytes(1, 1, {0}, 2);

// Every entry below `dir` with its bytes ("/" for a folder), paths relative to `dir`.
std::map<std::string, std::string> Tree(const std::string& dir) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string path = std::filesystem::relative(entry.path(), dir).string();
    entries[path] = entry.is_directory() ? "/" : ReadFile(entry.path().string());
  }
  return entries;
}

struct NameCase {
  const char* what;
  std::map<std::string, std::string> before;  // files (or "/" for folders) made first
  const char* arguments;
  std::string console;                       // after the banner
  std::map<std::string, std::string> after;  // the whole folder afterwards
};

TEST(FileNames, FoundInAnyCase) {
  const std::string old = "// mine\r\n";
  const std::vector<NameCase> cases = {
      {"small letters",
       {{"logo.tga", kDot}},
       "logo out",
       "Converting LOGO.TGA to OUT.INC.\n" + kOnePrimitive,
       {{"logo.tga", kDot}, {"OUT.INC", kDotInclude}}},
      {"mixed case, typed in capitals",
       {{"Logo.Tga", kDot}},
       "LOGO out",
       "Converting LOGO.TGA to OUT.INC.\n" + kOnePrimitive,
       {{"Logo.Tga", kDot}, {"OUT.INC", kDotInclude}}},
      {"in a folder",
       {{"art", "/"}, {"art/logo.tga", kDot}},
       "ART/LOGO out",
       "Converting ART/LOGO.TGA to OUT.INC.\n" + kOnePrimitive,
       {{"art", "/"}, {"art/logo.tga", kDot}, {"OUT.INC", kDotInclude}}},
      {"backslash between the folder and the name, for both files",
       {{"Art", "/"}, {"Art/logo.tga", kDot}},
       "'art\\logo' 'art\\out'",
       "Converting ART\\LOGO.TGA to ART\\OUT.INC.\n" + kOnePrimitive,
       {{"Art", "/"}, {"Art/logo.tga", kDot}, {"Art/OUT.INC", kDotInclude}}},
      {"the exact spelling wins and the other file is left alone",
       {{"LOGO.TGA", kDot}, {"logo.tga", kColour}},
       "logo out",
       "Converting LOGO.TGA to OUT.INC.\n" + kOnePrimitive,
       {{"LOGO.TGA", kDot}, {"logo.tga", kColour}, {"OUT.INC", kDotInclude}}},
      {"without the exact spelling the first in byte order",
       {{"logo.tga", kColour}, {"Logo.tga", kDot}, {"lOGO.TGA", kColour}},
       "logo out",
       "Converting LOGO.TGA to OUT.INC.\n" + kOnePrimitive,
       {{"logo.tga", kColour},
        {"Logo.tga", kDot},
        {"lOGO.TGA", kColour},
        {"OUT.INC", kDotInclude}}},
      {"folders too: the first in byte order, even when the file is in the other",
       {{"art", "/"}, {"art/logo.tga", kDot}, {"Art", "/"}},
       "art/logo out",
       kMissingImage,
       {{"art", "/"}, {"art/logo.tga", kDot}, {"Art", "/"}}},
      {"the include file appended to as spelt",
       {{"LOGO.TGA", kDot}, {"out.inc", old}},
       "logo out",
       "Converting LOGO.TGA to OUT.INC.\n" + kOnePrimitive,
       {{"LOGO.TGA", kDot}, {"out.inc", old + kDotInclude}}},
      {"the include file's end-of-text byte still sets the start",
       {{"LOGO.TGA", kDot}, {"Out.Inc", "old\x1A junk"}},
       "logo out",
       "Converting LOGO.TGA to OUT.INC.\n" + kOnePrimitive,
       {{"LOGO.TGA", kDot}, {"Out.Inc", "old" + kDotInclude}}},
      {"a missing include file created in capitals in the folder found",
       {{"Pics", "/"}, {"LOGO.TGA", kDot}},
       "logo pics/new",
       "Converting LOGO.TGA to PICS/NEW.INC.\n" + kOnePrimitive,
       {{"Pics", "/"}, {"LOGO.TGA", kDot}, {"Pics/NEW.INC", kDotInclude}}},
      {"a missing image is not created, and the include made for it goes again",
       {{"Pics", "/"}},
       "'pics\\new' pics/new",
       kMissingImage,
       {{"Pics", "/"}}},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    for (const auto& [path, bytes] : c.before) {
      if (bytes == "/") {
        std::filesystem::create_directory(dir / path);
      } else {
        WriteFile(dir / path, bytes);
      }
    }
    const auto run = RunKubify(dir.path(), c.arguments);
    EXPECT_EQ(run.output, kBanner + c.console);
    EXPECT_EQ(run.status, c.console == kMissingImage ? 1 : 0);
    EXPECT_EQ(Tree(dir.path()), c.after);
  }
}

// A folder that is missing in every case is "Path not found", as it always was.
TEST(FileNames, MissingFolderInAnyCase) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "art");
  WriteFile(dir / "art/logo.tga", kDot);
  const struct {
    const char* arguments;
    test::Site where;
  } cases[] = {
      {"nope/pic out", test::Site::kInputCreate},
      {"'art\\no\\x' out", test::Site::kInputCreate},
      {"art/logo nope/out", test::Site::kIncludeCreate},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const auto run = RunKubify(dir.path(), c.arguments);
    EXPECT_EQ(run.output, kBanner + test::ReportLine(FailureKind::kPathNotFound, c.where));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Tree(dir.path()),
              (std::map<std::string, std::string>{{"art", "/"}, {"art/logo.tga", kDot}}));
  }
}

// A folder that may be searched but not listed is searched by exact name only. Permissions need
// a user the file system can refuse; tests run as root in CI.
TEST(FileNames, FolderThatCannotBeListed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
  KUBIFY_NEEDS_TOOL("setpriv");
  ScratchDir dir;
  std::filesystem::copy_file(test::KubifyBinary(), dir / "KUBIFY");
  std::filesystem::create_directory(dir / "art");
  WriteFile(dir / "art/LOGO.TGA", kDot);
  WriteFile(dir / "art/pic.tga", kDot);
  using std::filesystem::perms;
  std::filesystem::permissions(dir / "art",
                               perms::owner_exec | perms::group_exec | perms::others_exec);
  const auto asNobody = [&](const std::string& arguments) {
    return test::RunAsNobody(dir.path(), "./KUBIFY " + arguments);
  };
  if (asNobody("").status != 2) GTEST_SKIP() << "the scratch folder is not usable by nobody";

  const auto exact = asNobody("art/logo out");
  EXPECT_EQ(exact.output, kBanner + "Converting ART/LOGO.TGA to OUT.INC.\n" + kOnePrimitive);
  EXPECT_EQ(exact.status, 0);
  // pic.tga is not found under its capitals: the image is missing.
  const auto other = asNobody("art/pic out");
  EXPECT_EQ(other.output, kBanner + kMissingImage);
  EXPECT_EQ(other.status, 1);
}

}  // namespace
}  // namespace kubify
