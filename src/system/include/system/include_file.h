// The include file, which a run only ever adds one whole text to, or leaves as it found it.
//
// This run's text begins at the file's end, or at the first end-of-text byte (26) among its last
// 128 bytes. Where it waits until it is appended:
//
// - A missing include is written as an unnamed file in its folder (O_TMPFILE) and given its name
//   only when the text is complete, so that no end of the run leaves a partial file behind. When
//   another run gave the name first, the text is appended to that file.
// - An existing include that no other run holds is locked (flock) and written straight away, as
//   the lone run always has been.
// - An include that another run holds, and one that this run had to create by name (a dangling
//   symbolic link, or a file system without unnamed files), gets the text when the run is done:
//   it waits in memory up to kHeldMemory bytes, beyond that in an unnamed file. A run that waits
//   for another takes its turn as soon as the include is free, and writes the rest straight in.
//
// Appending takes the lock, finds the end of earlier text again and checks the file again. A
// failed write or close, or a stop signal (CatchStopSignals) while the text goes in, puts a regular
// file back as it was: its length, and the bytes from this run's start, through the run's own
// descriptor. A file this run created by name is removed again only while its name, looked up in
// the folder it was made in, still leads to it, and only while it is empty.
#pragma once

#include <limits.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "system/fatal_error.h"
#include "system/file_errors.h"
#include "system/input_file.h"
#include "text/text_sink.h"

namespace kubify {

// Why an include takes no text from this run.
struct IncludeRefusal {
  enum class Kind { kOtherSyntax, kNotAnInclude };
  Kind kind;
  // For kNotAnInclude what the file is instead: "a PNG picture", "holds a NUL byte", "is the
  // input image".
  std::string what;
};

// Catches every signal whose default would end the run (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1,
// SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPIPE) unless it is ignored now, so
// that it puts the include back before it ends the run. SIGPIPE and SIGXFSZ that the run's own
// write brings on are left to that write's error (EPIPE, EFBIG). Called once, before any file is
// opened.
void CatchStopSignals();

class IncludeFile : public ByteStore {
 public:
  static constexpr std::size_t kStoreSize = 1 << 18;
  static constexpr std::size_t kHeldMemory = std::size_t{4} << 20;

  // What it takes to put the include back, ready before the first byte goes in, so that the
  // stop-signal handler needs nothing but a few system calls.
  struct PutBackPlan {
    int fd = -1;       // the include, a descriptor of its own
    bool cut = false;  // cut back to `length`, `saved` written again from `start`
    off_t length = 0;
    off_t start = 0;
    unsigned char saved[128] = {};
    // Text appended at the end (O_APPEND): cut back to `length` only while the file ends at
    // `end`, this run's last byte, and no one else wrote amid this run's text (`alone`).
    bool append = false;
    bool alone = true;
    off_t end = 0;
    int folder = -1;  // a file created by name: removed from here while it is empty and ours
    char name[NAME_MAX + 1] = {};
    dev_t device = 0;
    ino_t inode = 0;
  };

  // Opens `name`, or prepares to create it. The stop-signal handlers are in place before any file
  // is created or opened.
  static std::unique_ptr<IncludeFile> Open(const std::string& name);
  // The include text on standard output: a fresh text, with nothing to append to and nothing to
  // put back (standard_streams.cpp).
  static std::unique_ptr<IncludeFile> OnStandardOutput();
  ~IncludeFile() override;

  // Why the include as opened takes no text: earlier text whose first line is one of
  // `refusedFirstLines`, a picture or other file that is no text, or the image `input` itself.
  // Both are kept for the check again when the text is appended.
  std::optional<IncludeRefusal> Check(std::span<const std::string_view> refusedFirstLines,
                                      std::optional<FileIdentity> input);
  // Whether the include's earlier text declares `name` already (DeclaresName).
  bool Declares(std::string_view name) const;
  // Leaves the include as it was found, nothing of this run's text stored, and closes it.
  void Withdraw();
  // Stores the whole text, appending it when its turn comes, and closes. A failure throws; a
  // refusal met only then (another run wrote first) is returned, with nothing written.
  std::optional<IncludeRefusal> Close();
  // For the fatal report: puts the include back and closes it; a new include never appears.
  std::optional<FatalFailure> CloseForReport();
  // The file as found on disk.
  const std::string& Path() const { return path_; }
  // Whether the include as opened is the run's standard output (OUTPUT "/dev/stdout").
  bool LeadsToStandardOutput() const;

 protected:
  void Drain(const char* bytes, std::size_t count) override;

 private:
  enum class Mode { kDirect, kUnnamed, kQueued };

  explicit IncludeFile(std::string path);
  void OpenFound();
  // The include opened, or made by name; -1 when it stays unnamed for now (kUnnamed).
  int OpenByName(bool mayStayUnnamed);
  // Makes `fd` the include: locked when no other run holds it, the mode chosen. False when the
  // file was removed meanwhile and the name must be opened again.
  bool TakeOver(int fd);
  void Reopen();
  void NoteCreated(int fd, const std::string& name);
  void ForgetCreated();
  std::optional<IncludeRefusal> Examine(int fd, std::int64_t start);
  // Sets the file up for the text from `start_`: append mode at the end, else the position.
  bool PlaceText();
  // Writes into the include, noting where the text went; returns 0 or the error number.
  int WriteStraight(const char* bytes, std::size_t count);
  // The text held so far (memory, then spill) into the include.
  int WriteHeld();
  void Arm();
  std::optional<IncludeRefusal> Link();
  std::optional<IncludeRefusal> Append();
  void CloseInclude();
  void SpillHeld();
  // A new include that another run has named meanwhile: this run's text goes after that run's.
  void JoinNamed();
  // A run that waits for its turn takes it as soon as the include is free, so that the rest of
  // its text goes straight in rather than through its own store.
  bool TakeTurnEarly();
  void Abandon();
  void CloseAll();
  [[noreturn]] void AbandonAndFail(int error, FileOperation operation, FailurePlace where);

  std::string path_;
  Mode mode_ = Mode::kDirect;
  int fd_ = -1;      // the include: written into (kDirect), or appended to at the end
  int folder_ = -1;  // the folder of an unnamed include or of one created by name
  int text_ = -1;    // the unnamed file that holds the text: the new include (kUnnamed), or a spill
  std::int64_t textLength_ = 0;
  bool locked_ = false;
  bool regular_ = false;
  bool created_ = false;  // made by this run by name, `plan_` names it
  bool armed_ = false;    // `plan_` is the handler's
  std::int64_t start_ = 0;
  std::string held_;  // kQueued text in memory
  std::vector<std::string> refusedFirstLines_;
  std::optional<FileIdentity> input_;
  PutBackPlan plan_;
};

}  // namespace kubify
