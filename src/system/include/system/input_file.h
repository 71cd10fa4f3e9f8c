// The input image: opened by name, for reading only; never written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "system/fatal_error.h"

namespace kubify {

// Which file a descriptor leads to, whatever name reached it.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

class InputFile {
 public:
  // Opens `name`. A file missing from a folder that exists is not created: it opens as Missing(),
  // with no bytes. Throws on any other failure.
  static InputFile Open(const std::string& name);
  // Reads standard input ("-"), or the character device or FIFO `name`, to its end into an
  // unnamed temporary file, which is then the image (standard_streams.cpp).
  static InputFile FromStream(const std::string& name);
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&&) = delete;
  ~InputFile();

  std::int64_t Length() const { return length_; }
  bool Missing() const { return missing_; }
  // The regular file opened, if it is one.
  std::optional<FileIdentity> Identity() const { return identity_; }
  // The file as found on disk.
  const std::string& Path() const { return path_; }
  // Reads up to `count` bytes from byte `offset` (0-based). Returns how many there were before
  // the end of the file; a refused read throws.
  std::size_t ReadAt(std::int64_t offset, unsigned char* bytes, std::size_t count);
  std::optional<FatalFailure> Close();

 private:
  InputFile(int fd, std::int64_t length, std::string path, std::optional<FileIdentity> identity);
  int fd_;
  std::int64_t length_;
  std::string path_;
  std::optional<FileIdentity> identity_;
  bool missing_ = false;
};

}  // namespace kubify
