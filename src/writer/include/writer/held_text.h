// Include text that waits for a decision about the line before it: kept in memory up to a bound,
// the rest in an unlinked temporary file ($TMPDIR, else /tmp) made when it is first needed, so
// that even a huge row group waits in bounded memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/text_sink.h"

namespace kubify {

class HeldText : public ByteStore {
 public:
  static constexpr std::size_t kDefaultMemory = std::size_t{4} << 20;

  // Keeps up to `memory` bytes in memory: the store's own buffer, in which lines are built in
  // place as in the file's, and which goes to the temporary file whenever it is full.
  explicit HeldText(std::size_t memory = kDefaultMemory);
  ~HeldText() override;

  // Puts everything held into `out`, in order, and holds nothing afterwards. A failing temporary
  // file ends the program through the fatal report.
  void MoveTo(ByteStore& out);
  // How many bytes went to the temporary file since the last MoveTo.
  std::int64_t Spilled() const { return spilled_; }

 protected:
  // Writes the full buffer on to the temporary file.
  void Drain(const char* bytes, std::size_t count) override;

 private:
  int fd_ = -1;
  std::int64_t spilled_ = 0;
};

}  // namespace kubify
