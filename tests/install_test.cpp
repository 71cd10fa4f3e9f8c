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
