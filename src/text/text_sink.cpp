/*
 * Buffers bytes for a ByteStore and lays items out as lines for a TextSink. Bytes gather until the
 * buffer is full or Flush() is called, then go to the subclass's Drain(). Template lines are built
 * whole first and then written as a single text item.
 */
#include "text/text_sink.h"

#include <algorithm>

namespace kubify {

void ByteStore::Flush() {
  if (used_ == begin_) return;
  const char* bytes = buffer_.get() + begin_;
  const std::size_t count = used_ - begin_;
  // Reset before Drain(), so if that throws, the buffer is already empty and its bytes still count
  // in BytesPut().
  used_ = begin_ = 0;
  drained_ += static_cast<std::int64_t>(count);
  Drain(bytes, count);
}

void ByteStore::PutSlow(const char* bytes, std::size_t count) {
  while (count > 0) {
    // The capacity must exceed begin_: otherwise Flush() finds nothing to drain, `part` stays 0
    // and the loop never ends.
    if (used_ == capacity_) Flush();
    const std::size_t part = std::min(count, capacity_ - used_);
    std::memcpy(buffer_.get() + used_, bytes, part);
    used_ += part;
    bytes += part;
    count -= part;
  }
}

void TextSink::ConsoleItem(std::string_view item) {
  // An item that does not fit the rest of a partly filled line starts on the next one.
  if (static_cast<int>(item.size()) > width_ - column_ && column_ != 0) endLine();
  for (char c : item) {
    // After the last column the cursor waits; only the next character moves it on.
    if (column_ == width_) endLine();
    store_->Put(&c, 1);
    ++column_;
  }
}

void TextSink::formatted(std::string_view pattern, std::initializer_list<FormatItem> items) {
  const FormatItem* next = items.begin();
  std::string line;
  std::size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    const bool numeric = c == '#' || (c == '.' && i + 1 < pattern.size() && pattern[i + 1] == '#');
    // Once the items run out, placeholders are copied as they stand.
    if ((c != '&' && !numeric) || next == items.end()) {
      line += c;
      ++i;
      continue;
    }
    if (c == '&') {
      line += next->isReal ? RealItem(next->real) : std::string(next->text);
      ++i;
    } else {
      // "#.######" gives before = 1 and after = 6, so 1/240 becomes "0.004167".
      int before = 0;
      int after = 0;
      while (i < pattern.size() && pattern[i] == '#') ++before, ++i;
      if (i < pattern.size() && pattern[i] == '.') {
        ++i;
        while (i < pattern.size() && pattern[i] == '#') ++after, ++i;
      }
      line += next->isReal ? NumericField(next->real, before, after) : std::string(next->text);
    }
    ++next;
  }
  text(line);
  endLine();
}

}  // namespace kubify
