// An object of more than a million primitives is announced on standard error with the memory
// POV-Ray 3.7 takes to read it, and what the light form would take; the conversion stands.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace kubify {
namespace {

using test::ScratchDir;
using test::TargaBytes;
using test::WriteFile;

// A checkerboard 1000 rows high: every solid pixel is a box of its own, in either syntax (no two
// rows have the same runs), so `width` / 2 * 1000 primitives.
std::string Checkerboard(int width) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * 1000, 255);
  for (int row = 0; row < 1000; ++row) {
    for (int column = row % 2; column < width; column += 2) {
      pixels[static_cast<std::size_t>(row) * width + column] = 0;
    }
  }
  return TargaBytes(width, 1000, pixels);
}

TEST(BigObject, MoreThanAMillionPrimitivesAreAnnounced) {
  const struct {
    int width;
    const char* options;
    const char* primitives;
    const char* errors;
  } cases[] = {
      {2000, "/3", " 1000000 ", ""},
      // 1001000 boxes of 1043 bytes each; the light form's mask, 2002000 pixels of 2 bytes.
      {2002, "/3", " 1001000 ",
       "kubify: BIG.TGA: 1001000 primitives; POV-Ray needs about 1.0 GB to read them; /L reads "
       "in about 4 MB\n"},
      {2002, "", " 1001000 ",
       "kubify: BIG.TGA: 1001000 primitives; POV-Ray needs about 1.0 GB to read them; /L reads "
       "in about 4 MB\n"},
      // 2087043000 bytes: 2.1 GB, though 1.9 GiB.
      {4002, "/3", " 2001000 ",
       "kubify: BIG.TGA: 2001000 primitives; POV-Ray needs about 2.1 GB to read them; /L reads "
       "in about 8 MB\n"},
      // Read in the light form, the object is one primitive and no warning.
      {4002, "/L", " 1 ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " " + c.options);
    ScratchDir dir;
    WriteFile(dir / "BIG.TGA", Checkerboard(c.width));
    const auto run = test::RunKubifyFully(dir.path(), std::string("big out ") + c.options);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.output.find(std::string("Number of primitives in output object: ") +
                              c.primitives + "\n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.errors, c.errors);
  }
}

}  // namespace
}  // namespace kubify
