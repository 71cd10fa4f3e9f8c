// Where every line of text goes: the console or the include file.
//
// A line is built from items (text, integer, real) and closed by endLine(); the scale line is a
// formatted line filled from a template. The include file has no line width and ends its lines
// with CR LF. The console has a width and moves an item that does not fit a partly filled line
// to the next line; characters beyond the last column continue on the next line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "text/number_text.h"
#include "text/page_buffer.h"

namespace kubify {

// A byte destination with a buffer of its own. Put() only copies; Drain() stores the buffered
// bytes when the buffer is full and on Flush().
class ByteStore {
 public:
  // The buffer is left uninitialised: it is only read where it was written.
  explicit ByteStore(std::size_t capacity)
      : buffer_(AllocatePageBuffer<char>(capacity)), capacity_(capacity) {}
  virtual ~ByteStore() = default;
  ByteStore(const ByteStore&) = delete;
  ByteStore& operator=(const ByteStore&) = delete;

  void Put(const char* bytes, std::size_t count) {
    if (count <= capacity_ - used_) {
      std::memcpy(buffer_.get() + used_, bytes, count);
      used_ += count;
    } else {
      PutSlow(bytes, count);
    }
  }
  void Put(std::string_view bytes) { Put(bytes.data(), bytes.size()); }

  // In-place building for hot lines: Claim() gives room for up to kClaimRoom bytes, and
  // Commit(end) takes what was written there up to `end`. Without that much room left in the
  // buffer the bytes are built aside and then Put, so the buffer drains exactly as with Put.
  static constexpr std::size_t kClaimRoom = 512;
  char* Claim() {
    claimedAside_ = capacity_ - used_ < kClaimRoom;
    return claimedAside_ ? aside_ : buffer_.get() + used_;
  }
  // The end of the room that the last Claim() gave. A writer may add piece after piece before
  // it commits, as long as each piece starts at least kClaimRoom bytes before this end.
  char* ClaimEnd() { return claimedAside_ ? aside_ + kClaimRoom : buffer_.get() + capacity_; }
  void Commit(const char* end) {
    if (claimedAside_) {
      Put(aside_, static_cast<std::size_t>(end - aside_));
    } else {
      used_ = static_cast<std::size_t>(end - buffer_.get());
    }
  }

  void Flush();
  // Forgets what is buffered without storing it.
  void Discard() { used_ = begin_; }
  std::string_view Pending() const {
    return std::string_view(buffer_.get() + begin_, used_ - begin_);
  }
  // The bytes put so far: those drained and those still pending.
  std::int64_t BytesPut() const { return drained_ + static_cast<std::int64_t>(used_ - begin_); }

 protected:
  virtual void Drain(const char* bytes, std::size_t count) = 0;
  // Until the first drain the text starts `offset` bytes into the buffer, so that a store which
  // begins `offset` bytes past a page boundary of its file copies from the same place in a page.
  void StartAt(std::size_t offset) { used_ = begin_ = offset; }

 private:
  void PutSlow(const char* bytes, std::size_t count);
  PageBuffer<char> buffer_;
  std::size_t capacity_;
  std::size_t begin_ = 0;
  std::size_t used_ = 0;
  std::int64_t drained_ = 0;
  bool claimedAside_ = false;
  char aside_[kClaimRoom];
};

// Collects everything in memory: text that waits before it is written (the "/3" object's first
// primitive, until a second one makes it a union), and the text tests look at.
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

// One item of a formatted line: a text, or a real for a numeric field.
struct FormatItem {
  FormatItem(const char* text) : text(text) {}  // NOLINT: items read naturally as literals
  FormatItem(std::string_view text) : text(text) {}
  FormatItem(float real) : isReal(true), real(real) {}
  std::string_view text;
  bool isReal = false;
  float real = 0;
};

class TextSink {
 public:
  static constexpr std::string_view kIncludeLineEnd = "\r\n";
  // The include file: no line width, CR LF line ends.
  static TextSink IncludeFile(ByteStore& store) { return TextSink(store, 0, kIncludeLineEnd); }
  // The console: `width` columns, "\n" line ends.
  static TextSink Console(ByteStore& store, int width) { return TextSink(store, width, "\n"); }

  void text(std::string_view item) {
    if (width_ == 0) {
      store_->Put(item);
    } else {
      ConsoleItem(item);
    }
  }
  void integer(std::int64_t value) {
    char item[kIntegerItemMax];
    text(std::string_view(item, FormatIntegerItem(value, item)));
  }
  void real(float value) { text(RealItem(value)); }
  void endLine() {
    store_->Put(lineEnd_);
    column_ = 0;
  }
  // Fills `pattern`: "&" takes a text item whole, "#.######" (any number of "#" on either side of
  // the point) a real in a numeric field; other characters are copied. Ends with a line end.
  void formatted(std::string_view pattern, std::initializer_list<FormatItem> items);

  // For the console after the cursor was moved by other means.
  void setColumn(int column) { column_ = column; }
  ByteStore& store() { return *store_; }

 private:
  TextSink(ByteStore& store, int width, std::string_view lineEnd)
      : store_(&store), width_(width), lineEnd_(lineEnd) {}
  void ConsoleItem(std::string_view item);

  ByteStore* store_;
  int width_;
  std::string_view lineEnd_;
  int column_ = 0;
};

}  // namespace kubify
