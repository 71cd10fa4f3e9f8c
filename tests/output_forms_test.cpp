// The table of output forms is the one place a form is added: a scratch copy of the sources with
// one more row, and nothing else changed, builds a program that knows the new form by its letter
// in both spellings, lists it among the options, and converts through the row's converter.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace kubify {
namespace {

using test::ReadFile;
using test::RunShell;
using test::ScratchDir;
using test::ShellQuote;
using test::WriteFile;

TEST(OutputForms, ARowOfTheTableAddsAForm) {
  KUBIFY_NEEDS_TOOL("cmake");
  ScratchDir dir;
  const std::string source = test::SourceDir();
  std::string copy = "mkdir src";
  for (const char* part : {"CMakeLists.txt", "LICENSE", "man", "packaging", "src"}) {
    copy += " && cp -r " + ShellQuote(source + "/" + part) + " src/";
  }
  ASSERT_EQ(RunShell(dir.path(), copy).status, 0);
  // The row: a form 'Q' that writes what "/3" writes, after the table's last row.
  const std::string table = dir / "src/src/writer/include/writer/output_forms.h";
  std::string header = ReadFile(table);
  const std::string end = "};\ninline constexpr const OutputForm& kClassicForm";
  const std::size_t at = header.find(end);
  ASSERT_NE(at, std::string::npos) << "the table's end moved; the test must follow it";
  header.insert(at,
                "    {.letter = 'Q', .name = \"the test form\", .firstLine = "
                "kPovray3Syntax.textureLine, .refusedFirstLines = kNotAfterClassic, .convert = "
                "ConvertStacks},\n");
  WriteFile(table, header);
  // Built slowly and politely, so that the tests beside it keep their pace.
  const auto built =
      RunShell(dir.path(),
               "cmake -S src -B build -DCMAKE_BUILD_TYPE=Debug -DKUBIFY_TESTS=OFF "
               ">/dev/null && nice -n 19 cmake --build build -j2 --target kubify 2>&1");
  ASSERT_EQ(built.status, 0) << built.output;

  WriteFile(dir / "PIC.TGA", test::NoiseTarga(30, 20, 5));
  const std::string kubify = ShellQuote(dir / "build/kubify");
  ASSERT_EQ(RunShell(dir.path(), kubify + " pic boxes /3/S >/dev/null").status, 0);
  ASSERT_EQ(RunShell(dir.path(), kubify + " pic slash /Q/S >/dev/null").status, 0);
  ASSERT_EQ(RunShell(dir.path(), kubify + " pic dash -qs >/dev/null").status, 0);
  const std::string boxes = ReadFile(dir / "BOXES.INC");
  EXPECT_NE(boxes.find("#declare PIC = union {"), std::string::npos);
  EXPECT_EQ(ReadFile(dir / "SLASH.INC"), boxes);
  EXPECT_EQ(ReadFile(dir / "DASH.INC"), boxes);
  // It follows "/3" text, not classic text.
  ASSERT_EQ(RunShell(dir.path(), kubify + " pic slash /Q >/dev/null").status, 0);
  ASSERT_EQ(RunShell(dir.path(), kubify + " pic classic >/dev/null").status, 0);
  EXPECT_EQ(RunShell(dir.path(), kubify + " pic classic /Q >/dev/null 2>&1").status, 1);
  const auto unknown = RunShell(dir.path(), kubify + " pic out -x 2>&1 >/dev/null");
  EXPECT_NE(unknown.output.find(" -l -q (or "), std::string::npos) << unknown.output;
  EXPECT_NE(unknown.output.find(" /L /Q)"), std::string::npos) << unknown.output;
}

}  // namespace
}  // namespace kubify
