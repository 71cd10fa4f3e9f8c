// The include text that a run holds until its turn to append, private to this layer: in memory up
// to kMemory bytes, beyond that in an unnamed file beside the include where its folder allows it
// (so that the kernel copies it in), else in a temporary file (temporary_files.h). A new include
// is held in its own unnamed file from the start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace kubify {

class HeldText {
 public:
  static constexpr std::size_t kMemory = std::size_t{4} << 20;

  // Spills, when it must, beside the include in `folder`.
  explicit HeldText(std::string folder) : folder_(std::move(folder)) {}
  ~HeldText() { Clear(); }
  HeldText(const HeldText&) = delete;
  HeldText& operator=(const HeldText&) = delete;

  // Holds the text in `file` (which it takes) from now on, from its start: the new include itself.
  void KeepIn(int file);
  // The file that holds the text, or -1 while it is all in memory.
  int File() const { return file_; }
  bool Empty() const { return memory_.empty() && fileLength_ == 0; }

  // Adds `count` bytes; 0 or the error number of the file that holds them (Fail reports it).
  int Add(const char* bytes, std::size_t count);
  // Adds `length` bytes of the file `from`, from byte `offset`; 0 or the error number.
  int AddFrom(int from, std::int64_t offset, std::int64_t length);
  // Gives all of it to `put` in order, or copies it into `to` at its file position in the kernel
  // where `inKernel` allows it; returns 0 or the error number.
  int WriteTo(int to, bool inKernel, const std::function<int(const char*, std::size_t)>& put);
  // Forgets the text and closes its file.
  void Clear();
  // Throws the failure `error` of the file that holds the text: the include `include` itself, or
  // a temporary file named by its folder.
  [[noreturn]] void Fail(int error, const std::string& include) const;

 private:
  void Spill();

  std::string folder_;
  std::string memory_;
  int file_ = -1;
  std::int64_t fileLength_ = 0;
  std::string fileFolder_;  // where a spill is, for a reason
  bool fileIsInclude_ = false;
};

}  // namespace kubify
