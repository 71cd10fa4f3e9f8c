// `cpack -G DEB` makes a Debian package of the build: its control fields name the package,
// lintian finds nothing to warn about, and unpacked it holds the converter, the compressed man
// page, the copyright file and the changelog under /usr, and that converter works. The one
// version, from the CMake project, is the package's, --version's, the man page's and the
// README's.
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

std::string SourceFile(const std::string& name) {
  return ReadFile(std::string(test::SourceDir()) + "/" + name);
}

TEST(DebianPackage, InstallsTheConverterAndItsDocumentsUnderUsr) {
  KUBIFY_NEEDS_TOOL("cpack");
  KUBIFY_NEEDS_TOOL("dpkg-deb");
  const std::string version = test::ProjectVersion();
  ScratchDir dir;
  const std::string buildDir = test::BuildDir();
  // Written into the scratch folder, so that the build folder gets nothing of it.
  const auto made =
      RunShell(dir.path(), "cpack -G DEB --config " + ShellQuote(buildDir + "/CPackConfig.cmake") +
                               " -B package 2>&1");
  ASSERT_EQ(made.status, 0) << made.output;
  const auto found = RunShell(dir.path(), "ls package/kubify_" + version + "_*.deb");
  ASSERT_EQ(found.status, 0) << "no package file: " << made.output;
  const std::string deb = ShellQuote(found.output.substr(0, found.output.find('\n')));

  const auto fields = RunShell(
      dir.path(), "dpkg-deb -f " + deb + " Package Version Section Maintainer Description");
  ASSERT_EQ(fields.status, 0) << fields.output;
  EXPECT_NE(fields.output.find("Package: kubify\n"), std::string::npos) << fields.output;
  EXPECT_NE(fields.output.find("Version: " + version + "\n"), std::string::npos) << fields.output;
  EXPECT_NE(fields.output.find("Section: graphics\n"), std::string::npos) << fields.output;
  EXPECT_NE(fields.output.find("Maintainer: KUBIFY maintainers <"), std::string::npos)
      << fields.output;
  // The one-line summary, then the long description on lines that begin with a blank.
  EXPECT_NE(fields.output.find("Description: turn black-and-white pictures into POV-Ray "
                               "objects made of boxes\n kubify reads "),
            std::string::npos)
      << fields.output;

  // Every file and folder lies under ./usr/.
  const auto listed =
      RunShell(dir.path(), "dpkg-deb -c " + deb + " | awk '{ print $6 }' | grep -v '^./$'");
  ASSERT_EQ(listed.status, 0);
  EXPECT_NE(listed.output.find("./usr/bin/kubify\n"), std::string::npos) << listed.output;
  for (const char* path :
       {"./usr/share/man/man1/kubify.1.gz\n", "./usr/share/doc/kubify/copyright\n",
        "./usr/share/doc/kubify/changelog.gz\n"}) {
    EXPECT_NE(listed.output.find(path), std::string::npos) << path << listed.output;
  }
  EXPECT_EQ(RunShell(dir.path(), "dpkg-deb -c " + deb +
                                     " | awk '{ print $6 }' | grep -v '^./$' |"
                                     " grep -v '^./usr/'")
                .output,
            "");

  ASSERT_EQ(RunShell(dir.path(), "dpkg-deb -x " + deb + " root").status, 0);
  // Compressed with gzip -9n: no name and no time in the header (bytes 3 to 9 zero but the
  // flag for the best compression).
  const std::string man = ReadFile(dir / "root/usr/share/man/man1/kubify.1.gz");
  ASSERT_GT(man.size(), 10u);
  EXPECT_EQ(man.substr(0, 10), std::string("\x1f\x8b\x08\0\0\0\0\0\x02\x03", 10));
  const std::string page = RunShell(dir.path(), "zcat root/usr/share/man/man1/kubify.1.gz").output;
  // The source's placeholders hold the version.
  std::string source = SourceFile("man/kubify.1");
  for (std::size_t at; (at = source.find("@PROJECT_VERSION@")) != std::string::npos;) {
    source.replace(at, 17, version);
  }
  EXPECT_EQ(page.substr(0, page.find('\n')),
            ".TH KUBIFY 1 \"December 2026\" \"kubify " + version + "\" \"User Commands\"");
  EXPECT_EQ(page.substr(page.find('\n')), source.substr(source.find('\n')));

  const std::string changelog =
      RunShell(dir.path(), "zcat root/usr/share/doc/kubify/changelog.gz").output;
  EXPECT_EQ(changelog.rfind("kubify (" + version + ") unstable; urgency=medium\n\n", 0), 0u)
      << changelog;
  const std::string copyright = ReadFile(dir / "root/usr/share/doc/kubify/copyright");
  EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/"
                            "copyright-format/1.0/\n",
                            0),
            0u);
  EXPECT_NE(copyright.find("\nFiles: *\nCopyright: 2026 the KUBIFY authors\nLicense: Expat\n"
                           " Permission is hereby granted, free of charge,"),
            std::string::npos)
      << copyright;
  EXPECT_NE(copyright.find("\n .\n THE SOFTWARE IS PROVIDED \"AS IS\""), std::string::npos)
      << copyright;
  EXPECT_EQ(
      SourceFile("LICENSE").rfind("MIT License\n\nCopyright (c) 2026 the KUBIFY authors\n", 0), 0u);

  // Any error or warning fails; notes and the remark about running as root do not.
  KUBIFY_NEEDS_TOOL("lintian");
  const auto lint = RunShell(dir.path(), "lintian " + deb + " 2>&1");
  EXPECT_EQ(RunShell(dir.path(), "lintian " + deb + " 2>&1 | grep -E '^(E|W): '").output, "")
      << lint.output;
  ASSERT_TRUE(FileExists(dir / "root/usr/bin/kubify"));
  RunShell(dir.path(), "mkdir work && cp " +
                           ShellQuote(std::string(test::SourceDir()) + "/examples/LOGO.TGA") +
                           " work/");
  const auto asked = RunShell(dir / "work", "../root/usr/bin/kubify --version");
  EXPECT_EQ(asked.output, "KUBIFY version 2\n\nkubify " + version + "\n");
  EXPECT_NE(SourceFile("README.md").find("kubify " + version + "\n"), std::string::npos)
      << "the README does not show the --version line";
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

// The picture libraries come from the system, so the package depends on them: dpkg-shlibdeps
// finds them in the binary (the C++ runtime is linked in and needs no package).
TEST(DebianPackage, DependsOnThePictureLibraries) {
  ScratchDir dir;
  const auto made = RunShell(dir.path(), "cpack -G DEB --config " +
                                             ShellQuote(test::BuildDir() + "/CPackConfig.cmake") +
                                             " -B package 2>&1");
  ASSERT_EQ(made.status, 0) << made.output;
  const auto depends =
      RunShell(dir.path(), "dpkg-deb -f package/kubify_" + std::string(test::ProjectVersion()) +
                               "_*.deb Depends");
  for (const char* library : {"libspng0", "libjpeg62-turbo", "libgif7", "libtiff6", "libwebp7"}) {
    EXPECT_NE(depends.output.find(library), std::string::npos) << library << depends.output;
  }
  EXPECT_NE(depends.output.find("libc6"), std::string::npos) << depends.output;
#ifndef __SANITIZE_ADDRESS__  // a sanitized build links the C++ runtime as a library
  EXPECT_EQ(depends.output.find("libstdc++"), std::string::npos) << depends.output;
#endif
}

}  // namespace
}  // namespace kubify
