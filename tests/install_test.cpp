// `cmake --install` puts the converter, its compressed man page, the copyright file and the
// changelog under the prefix, and the man page is well-formed: groff formats it without a
// warning, and it documents every option.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace kubify {
namespace {

using test::FileExists;
using test::RunShell;
using test::ScratchDir;
using test::ShellQuote;

TEST(Install, PutsTheBinaryAndTheManPageUnderThePrefix) {
  KUBIFY_NEEDS_TOOL("groff");
  ScratchDir dir;
  const std::string buildDir = test::BuildDir();
  const auto install =
      RunShell(dir.path(), "cmake --install " + ShellQuote(buildDir) + " --prefix " +
                               ShellQuote(dir / "prefix") + " 2>&1");
  ASSERT_EQ(install.status, 0) << install.output;
  EXPECT_TRUE(FileExists(dir / "prefix/bin/kubify"));
  ASSERT_TRUE(FileExists(dir / "prefix/share/man/man1/kubify.1.gz"));
  EXPECT_TRUE(FileExists(dir / "prefix/share/doc/kubify/copyright"));
  EXPECT_TRUE(FileExists(dir / "prefix/share/doc/kubify/changelog.gz"));

  const auto run = RunShell(dir.path(), "prefix/bin/kubify");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.output.find("Usage:"), std::string::npos) << run.output;

  // -ww turns on every warning; they go to standard error, the page, as plain text, to standard
  // output. The shell ends with groff's own status.
  const auto page =
      RunShell(dir.path(),
               "zcat prefix/share/man/man1/kubify.1.gz | LC_ALL=C.UTF-8 groff -man -Tutf8 "
               "-P-cbou -ww 2>warnings >page.txt; status=$?; cat warnings; exit $status");
  EXPECT_EQ(page.status, 0) << page.output;
  EXPECT_EQ(page.output, "");
  const std::string text = test::ReadFile(dir / "page.txt");
  for (const char* heading : {"SYNOPSIS", "OPTIONS", "FILES", "EXIT STATUS", "EXAMPLES"}) {
    EXPECT_NE(text.find(heading), std::string::npos) << heading;
  }
  for (const char* option : {"/Bn", "/S", "/1", "/3", "/I", "/Tnn", "/V"}) {
    EXPECT_NE(text.find("\n       " + std::string(option) + " "), std::string::npos) << option;
  }
}

// The README shows the usage text that --help prints, line for line.
TEST(Install, ReadmeShowsTheUsageTextOfHelp) {
  const std::string readme = test::ReadFile(std::string(test::SourceDir()) + "/README.md");
  const std::size_t intro = readme.find("`kubify` alone prints the usage text:\n\n```\n");
  ASSERT_NE(intro, std::string::npos);
  const std::size_t begin = readme.find("```\n", intro) + 4;
  const std::string shown = readme.substr(begin, readme.find("```\n", begin) - begin);
  ScratchDir dir;
  const auto help = RunShell(dir.path(), ShellQuote(test::KubifyBinary()) + " --help");
  EXPECT_EQ("KUBIFY version 2\n\n" + shown, help.output);
}

// A fresh clone: the README's first command, then an install straight away, whose man page
// `man` shows. The clone is of the committed sources.
TEST(Install, RightAfterTheReadmesFirstCommand) {
  KUBIFY_NEEDS_TOOL("git");
  KUBIFY_NEEDS_TOOL("man");
  const std::string source = test::SourceDir();
  if (RunShell(source, "git rev-parse --is-inside-work-tree >/dev/null 2>&1").status != 0) {
    GTEST_SKIP() << "the sources are not a git work tree";
  }
  ScratchDir dir;
  const auto clone =
      RunShell(dir.path(), "git clone --quiet " + ShellQuote(source) + " clone 2>&1");
  ASSERT_EQ(clone.status, 0) << clone.output;
  const std::string readme = test::ReadFile(dir / "clone/README.md");
  const std::size_t block = readme.find("```sh\n");
  ASSERT_NE(block, std::string::npos);
  const std::size_t begin = block + 6;
  const std::string first = readme.substr(begin, readme.find('\n', begin) - begin);
  ASSERT_NE(first.find("--target kubify"), std::string::npos) << first;
  const auto built = RunShell(dir / "clone", "(" + first + ") 2>&1");
  ASSERT_EQ(built.status, 0) << built.output;
  EXPECT_NE(built.output.find("Number of primitives in output object:  172 "), std::string::npos)
      << built.output;

  // The README's first scene renders the object just converted, in view: some of the picture
  // is the red object and its border is the white background (a camera inside the object sees
  // red or black all round). Converted with /1 it renders the same.
  if (test::HasTool("povray")) {
    const std::size_t scene = readme.find("```pov\n");
    ASSERT_NE(scene, std::string::npos);
    test::WriteFile(dir / "clone/examples/scene.pov",
                    readme.substr(scene + 7, readme.find("```", scene + 7) - scene - 7));
    const auto render = [&](const std::string& folder) {
      ScratchDir home;
      RunShell(home.path(), "mkdir -p .povray/3.7 && : > .povray/3.7/povray.conf");
      const auto run = RunShell(folder, "HOME=" + ShellQuote(home.path()) +
                                            " povray +Iscene.pov +Oscene.ppm +FP -D -A +W160 "
                                            "+H120 2>&1");
      EXPECT_EQ(run.status, 0) << run.output;
      const std::string ppm = test::ReadFile(folder + "/scene.ppm");
      return ppm.substr(ppm.size() - 160 * 120 * 3);
    };
    const std::string plain = render(dir / "clone/examples");
    int object = 0;
    for (std::size_t at = 0; at < plain.size(); at += 3) {
      const bool white = static_cast<unsigned char>(plain[at + 1]) > 200;
      if (!white) ++object;
      const std::size_t i = at / 3 % 160, j = at / 3 / 160;
      if (i == 0 || i == 159 || j == 0 || j == 119) {
        EXPECT_TRUE(white) << i << " " << j;
      }
    }
    EXPECT_GT(object, 160 * 120 / 20);
    EXPECT_LT(object, 160 * 120 / 2);
    RunShell(dir.path(),
             "mkdir scaled && cp clone/examples/LOGO.TGA clone/examples/scene.pov "
             "scaled/ && cd scaled && ../clone/build/kubify logo logo /3/s/1");
    const std::string scaled = render(dir / "scaled");
    int differing = 0;
    for (std::size_t at = 0; at < plain.size(); ++at) differing += plain[at] != scaled[at];
    EXPECT_LT(differing, 160 * 120 * 3 / 200);
  }

  const auto install = RunShell(
      dir / "clone", "cmake --install build --prefix " + ShellQuote(dir / "prefix") + " 2>&1");
  ASSERT_EQ(install.status, 0) << install.output;
  const auto page = RunShell(dir.path(),
                             "MANPAGER=cat MANWIDTH=80 man -l prefix/share/man/man1/kubify.1.gz "
                             "2>&1");
  EXPECT_EQ(page.status, 0) << page.output;
  EXPECT_EQ(page.output.find("KUBIFY(1)"), 0u) << page.output;
  EXPECT_NE(page.output.find("SYNOPSIS"), std::string::npos) << page.output;
}

}  // namespace
}  // namespace kubify
