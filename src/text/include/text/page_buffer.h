// Byte buffers that start on a page boundary.
//
// The system copies between a buffer and the page cache page by page; when the buffer starts a
// few bytes past a page boundary (as large allocations do) while the file offset is page-aligned,
// the copy's loads alias its own recent stores and a read or write runs several times slower.
// The image window and the include blocks are therefore page-aligned.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace kubify {

inline constexpr std::size_t kPageAlignment = 4096;

struct PageBufferFree {
  void operator()(void* bytes) const {
    ::operator delete (bytes, std::align_val_t{kPageAlignment});
  }
};

template <typename Byte>
using PageBuffer = std::unique_ptr<Byte[], PageBufferFree>;

// `count` uninitialised bytes.
template <typename Byte>
PageBuffer<Byte> AllocatePageBuffer(std::size_t count) {
  static_assert(sizeof(Byte) == 1);
  return PageBuffer<Byte>(
      static_cast<Byte*>(::operator new (count, std::align_val_t{kPageAlignment})));
}

}  // namespace kubify
