// The two files of a conversion, on top of the system's file calls.
//
// Both are opened by name as the program has always done it: the name is checked, then looked
// up in any case of its letters (FindByName), the file is opened for reading and writing (a
// missing include file is created empty first; a missing image never is), and refusals fall back
// to weaker access. Every failure throws a FatalFailure with the failure kind that the system's
// error number maps to (KindForError) and a reason that names the file as found and gives the
// system's own words for the error; the run that owns the files gives the report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "system/fatal_error.h"
#include "text/text_sink.h"

namespace kubify {

enum class FileOperation { kOpen, kCreate, kRead, kWrite, kClose };

// The failure kind for a system error number met during `operation`.
FailureKind KindForError(int error, FileOperation operation);

// "Bad file name" or "Device unavailable" for a name that may not be opened at all.
std::optional<FailureKind> CheckFileName(std::string_view name);

// An unlinked temporary file in $TMPDIR (else /tmp), for data too large to keep in memory. A
// failure to make it throws the failure at `where`.
int CreateTemporaryFile(FailurePlace where);
// Throws the failure for `error` met during `operation` on such a file.
[[noreturn]] void RaiseTemporaryFileFailure(int error, FileOperation operation, FailurePlace where);
// Writes `count` bytes at `offset` of such a file; a failure, a short write as "Disk full", is
// thrown at `where`.
void WriteTemporaryAt(int fd, const void* bytes, std::size_t count, std::int64_t offset,
                      FailurePlace where);
// Reads up to `count` bytes at `offset` of such a file and returns how many there were before its
// end; a failure is thrown at `where`.
std::size_t ReadTemporaryAt(int fd, void* bytes, std::size_t count, std::int64_t offset,
                            FailurePlace where);

// The input image: opened read-write, else write-only, else read-only; never written.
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
  // The file as found on disk.
  const std::string& Path() const { return path_; }
  // Reads up to `count` bytes from byte `offset` (0-based). Returns how many there were before
  // the end of the file; a refused read throws.
  std::size_t ReadAt(std::int64_t offset, unsigned char* bytes, std::size_t count);
  std::optional<FatalFailure> Close();

 private:
  InputFile(int fd, std::int64_t length, std::string path);
  int fd_;
  std::int64_t length_;
  std::string path_;
  bool missing_ = false;
};

// The include file, written from where this run's text begins: its end, or the first
// end-of-text byte (26) among its last 128 bytes. Text is stored in large blocks, each as soon
// as it is full; a short store closes the file at once and fails with "Disk full".
//
// The run holds an exclusive lock on the file from its opening to its closing, so parallel runs
// into one include each add a whole text. A failed store or close, or SIGINT, SIGTERM or SIGHUP
// on the way, puts a regular file back as it was (its length and the bytes from this run's
// start), or removes it when this run created it; a created file that gets no text is removed
// too.
class IncludeFile : public ByteStore {
 public:
  static constexpr std::size_t kStoreSize = 1 << 18;

  static std::unique_ptr<IncludeFile> Open(const std::string& name);
  // The include text on standard output: a fresh text, with nothing to append to and nothing to
  // put back (standard_streams.cpp).
  static std::unique_ptr<IncludeFile> OnStandardOutput();
  ~IncludeFile() override;

  // Stores what is buffered and closes; a failure throws.
  void Close();
  // The same for the fatal report: returns the failure instead of throwing it.
  std::optional<FatalFailure> CloseForReport();
  // The file as found on disk.
  const std::string& Path() const { return path_; }
  // Whether the file holds earlier text whose first line is `line`.
  bool EarlierTextBeginsWithLine(std::string_view line);

 protected:
  void Drain(const char* bytes, std::size_t count) override;

 private:
  IncludeFile(int fd, std::int64_t start, std::string path);
  std::optional<FatalFailure> Store(const char* bytes, std::size_t count);
  // Puts the file back as this run found it, then closes it.
  void Abandon();
  void Release();
  int fd_;
  std::int64_t start_;
  std::string path_;
  bool wroteText_ = false;
};

}  // namespace kubify
