// `cpack -G DEB` makes a Debian package of the build: its control fields name the package, and
// unpacked it holds the converter and the man page under /usr, and that converter works.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace kubify {
namespace {

using test::FileExists;
using test::ReadFile;
using test::RunShell;
using test::ScratchDir;
using test::ShellQuote;

TEST(DebianPackage, InstallsTheConverterAndItsManPageUnderUsr) {
  ScratchDir dir;
  const std::string buildDir = test::BuildDir();
  // Written into the scratch folder, so that the build folder gets nothing of it.
  const auto made =
      RunShell(dir.path(), "cpack -G DEB --config " + ShellQuote(buildDir + "/CPackConfig.cmake") +
                               " -B package 2>&1");
  ASSERT_EQ(made.status, 0) << made.output;
  const auto found = RunShell(dir.path(), "ls package/kubify_2.0.0_*.deb");
  ASSERT_EQ(found.status, 0) << "no package file: " << made.output;
  const std::string deb = ShellQuote(found.output.substr(0, found.output.find('\n')));

  const auto fields = RunShell(
      dir.path(), "dpkg-deb -f " + deb + " Package Version Section Maintainer Description");
  ASSERT_EQ(fields.status, 0) << fields.output;
  EXPECT_NE(fields.output.find("Package: kubify\n"), std::string::npos) << fields.output;
  EXPECT_NE(fields.output.find("Version: 2.0.0\n"), std::string::npos) << fields.output;
  EXPECT_NE(fields.output.find("Section: graphics\n"), std::string::npos) << fields.output;
  EXPECT_NE(fields.output.find("Maintainer: KUBIFY maintainers <"), std::string::npos)
      << fields.output;
  // The one-line summary, then the long description on lines that begin with a blank.
  EXPECT_NE(fields.output.find("Description: turn black-and-white Targa images into POV-Ray "
                               "objects made of boxes\n kubify reads "),
            std::string::npos)
      << fields.output;

  // Every file and folder lies under ./usr/.
  const auto listed =
      RunShell(dir.path(), "dpkg-deb -c " + deb + " | awk '{ print $6 }' | grep -v '^./$'");
  ASSERT_EQ(listed.status, 0);
  EXPECT_NE(listed.output.find("./usr/bin/kubify\n"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("./usr/share/man/man1/kubify.1\n"), std::string::npos)
      << listed.output;
  EXPECT_EQ(RunShell(dir.path(), "dpkg-deb -c " + deb +
                                     " | awk '{ print $6 }' | grep -v '^./$' |"
                                     " grep -v '^./usr/'")
                .output,
            "");

  ASSERT_EQ(RunShell(dir.path(), "dpkg-deb -x " + deb + " root").status, 0);
  EXPECT_EQ(ReadFile(dir / "root/usr/share/man/man1/kubify.1"),
            ReadFile(std::string(test::SourceDir()) + "/man/kubify.1"));
  ASSERT_TRUE(FileExists(dir / "root/usr/bin/kubify"));
  RunShell(dir.path(), "mkdir work && cp " +
                           ShellQuote(std::string(test::SourceDir()) + "/examples/LOGO.TGA") +
                           " work/");
  const auto run = RunShell(dir / "work", "../root/usr/bin/kubify logo logo /s");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output,
            "KUBIFY version 2\n\nConverting LOGO.TGA to LOGO.INC.\n\n"
            "Number of primitives in output object:  245 \n\n");
  EXPECT_EQ(ReadFile(dir / "work/LOGO.INC")
                .rfind("#declare Texture1 = texture { color red 1 }\r\n"
                       "\r\n#declare LOGO = composite {\r\n",
                       0),
            0u);
}

// The PNG library comes from the system, so the package depends on it: dpkg-shlibdeps finds it
// in the binary (the C++ runtime is linked in and needs no package).
TEST(DebianPackage, DependsOnThePngLibrary) {
  ScratchDir dir;
  const auto made = RunShell(dir.path(), "cpack -G DEB --config " +
                                             ShellQuote(test::BuildDir() + "/CPackConfig.cmake") +
                                             " -B package 2>&1");
  ASSERT_EQ(made.status, 0) << made.output;
  const auto depends = RunShell(dir.path(), "dpkg-deb -f package/kubify_2.0.0_*.deb Depends");
  EXPECT_NE(depends.output.find("libspng0"), std::string::npos) << depends.output;
  EXPECT_NE(depends.output.find("libc6"), std::string::npos) << depends.output;
#ifndef __SANITIZE_ADDRESS__  // a sanitized build links the C++ runtime as a library
  EXPECT_EQ(depends.output.find("libstdc++"), std::string::npos) << depends.output;
#endif
}

}  // namespace
}  // namespace kubify
