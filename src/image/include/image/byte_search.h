// Searches of a row's bytes for the first solid (0) or background (not 0) pixel, for the row
// scanner.
#pragma once

#include <cstdint>
#include <cstring>

namespace kubify {

// The first byte in [p, end) that is not 0, or end.
const std::uint8_t* FirstNonZeroByte(const std::uint8_t* p, const std::uint8_t* end);

// The first byte in [p, end) that is 0 (kWantZero) or not 0, or end.
template <bool kWantZero>
const std::uint8_t* FirstByte(const std::uint8_t* p, const std::uint8_t* end) {
  if constexpr (kWantZero) {
    const void* zero = std::memchr(p, 0, static_cast<std::size_t>(end - p));
    return zero == nullptr ? end : static_cast<const std::uint8_t*>(zero);
  } else {
    return FirstNonZeroByte(p, end);
  }
}

}  // namespace kubify
