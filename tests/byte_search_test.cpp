// The searches of a row's bytes that the scanner skips long runs and gaps with.
#include "image/byte_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kubify {
namespace {

// Long solid runs are skipped a vector or a word at a time: a non-zero byte at every place in
// stretches on either side of those strides, from every alignment, and stretches with none.
TEST(ByteSearch, FirstNonZeroByteAtEveryPlace) {
  std::vector<std::uint8_t> bytes(200 + 16);
  for (std::size_t start = 0; start < 16; ++start) {
    for (std::size_t length = 0; length <= 200; ++length) {
      const std::uint8_t* begin = bytes.data() + start;
      for (std::size_t hit = 0; hit <= length; ++hit) {
        std::fill(bytes.begin(), bytes.end(), 0);
        if (hit < length) bytes[start + hit] = static_cast<std::uint8_t>(hit % 255 + 1);
        // A non-zero byte just past the end must not be found.
        if (start + length < bytes.size()) bytes[start + length] = 1;
        ASSERT_EQ(FirstNonZeroByte(begin, begin + length) - begin, static_cast<std::ptrdiff_t>(hit))
            << start << " " << length;
      }
    }
  }
}

}  // namespace
}  // namespace kubify
