// A file of this program's own beside the include, such as the light form's mask picture: it
// appears only whole, and it replaces only a file of its own kind.
//
// It is written as an unnamed file in its folder (O_TMPFILE) and given its name by Publish(), so
// that no end of the run leaves a partial file under the name; where the folder's file system
// has no unnamed files it is written under a hidden temporary name and renamed. A file already
// under the name is replaced only when the caller recognises its first bytes as one of its own;
// anything else there (another file, a folder, a symbolic link) refuses the run before it
// writes a byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "system/fatal_error.h"
#include "system/file_errors.h"
#include "text/text_sink.h"

namespace kubify {

// Whether the first bytes `head` of a file (at most OwnFile::kHeadSize) are one of ours.
using OwnFileTest = bool (*)(std::string_view head);

// Why a file of our own cannot be written: what stands under its name.
struct OwnFileRefusal {
  std::string what;  // "is a folder", "is a file of another program"
};

class OwnFile : public ByteStore {
 public:
  static constexpr std::size_t kHeadSize = 4096;
  static constexpr std::size_t kStoreSize = 1 << 16;

  // Prepares `path`: refused when something other than a file that `isOwn` recognises stands
  // under the name. A failure to create the unnamed file throws.
  static std::variant<std::unique_ptr<OwnFile>, OwnFileRefusal> Open(const std::string& path,
                                                                     OwnFileTest isOwn);
  ~OwnFile() override;

  // Stores everything and gives the file its name, replacing our own file there; refused, with
  // nothing under the name changed, when something else stands there now. A failure throws.
  std::optional<OwnFileRefusal> Publish();
  // After Publish: removes the file again while its name still leads to it (the include that
  // names it took no text). Before: the unnamed file is dropped.
  void Withdraw();
  const std::string& Path() const { return path_; }

 protected:
  void Drain(const char* bytes, std::size_t count) override;

 private:
  OwnFile(std::string path, OwnFileTest isOwn);
  std::optional<OwnFileRefusal> Examine() const;
  [[noreturn]] void Fail(int error, FileOperation operation) const;
  void CloseAll();

  std::string path_;
  OwnFileTest isOwn_;
  int fd_ = -1;                // the file being written
  int folder_ = -1;            // its folder
  std::string temporaryName_;  // in the folder, where it has no unnamed files
  bool published_ = false;
  std::uint64_t device_ = 0, inode_ = 0;
};

}  // namespace kubify
