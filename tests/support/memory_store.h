// A byte store that collects everything in memory, for the tests that look at the text written.
#pragma once

#include <cstddef>
#include <string>

#include "text/text_sink.h"

namespace kubify {

class MemoryStore : public ByteStore {
 public:
  MemoryStore() : ByteStore(4096) {}
  const std::string& Contents() {
    Flush();
    return contents_;
  }

 protected:
  void Drain(const char* bytes, std::size_t count) override { contents_.append(bytes, count); }

 private:
  std::string contents_;
};

}  // namespace kubify
