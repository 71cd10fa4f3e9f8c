// Eight row bytes as one 64-bit word, at any address: the searches and the mirroring of rows go
// a word at a time.
#pragma once

#include <cstdint>
#include <cstring>

namespace kubify {

inline std::uint64_t LoadWord(const std::uint8_t* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

inline void StoreWord(std::uint8_t* p, std::uint64_t word) { std::memcpy(p, &word, 8); }

}  // namespace kubify
