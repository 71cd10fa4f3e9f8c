// The PNG reader on files committed under tests/data, so that it is tested without the tools
// that made them: every colour type and depth that Pillow, ImageMagick and netpbm write, and the
// interlaced grey files whose samples of fewer than 8 bits are widened before the solid rule.
#include <gtest/gtest.h>

#include "support/committed_images.h"

namespace kubify {
namespace {

TEST(PngReader, FilesOfEveryColourTypeDepthAndInterlace) {
  const auto files = test::CommittedImages("formats", {".png"});
  ASSERT_GE(files.size(), 36u);
  for (const std::string& file : files) test::ExpectConvertsAsItsSolidPixels(file);
}

// The tRNS value of a grey picture of 1, 2 or 4 bits must be widened with its samples, or its
// transparent pixels turn solid.
TEST(PngReader, InterlacedGreyBelow8BitsKeepsItsTransparentValue) {
  const auto files = test::CommittedImages("interlaced", {".png"});
  ASSERT_EQ(files.size(), 4u);
  for (const std::string& file : files) test::ExpectConvertsAsItsSolidPixels(file);
}

}  // namespace
}  // namespace kubify
