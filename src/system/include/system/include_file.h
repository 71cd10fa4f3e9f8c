// The include file, which a run only ever adds one whole text to, or leaves as it found it.
//
// This run's text begins at the file's end, or at the first end-of-text byte (26) among its last
// 128 bytes. Where it waits until it is appended:
//
// - A missing include is written as an unnamed file in its folder (O_TMPFILE) and given its name
//   only when the text is complete, so that no end of the run leaves a partial file behind. When
//   another run gave the name first, or the name is a dangling symbolic link, the text is
//   appended to the file under the name.
// - An existing include that no other run holds is locked (flock) and written straight away, as
//   the lone run always has been: in append mode at its end, as ">>" writes.
// - An include that another run holds, and one that this run had to make by name (a file system
//   without unnamed files, a dangling symbolic link), gets the text when the run is done: it
//   waits in memory, beyond that in an unnamed file (held_text.h). A run that waits for another
//   takes its turn as soon as the include is free, and writes the rest straight in.
//
// Links are followed by the kernel alone (include_open.h). Appending takes the lock, finds the end
// of earlier text again and checks the file again; before a run that wrote straight in ends, it
// checks under the lock that the name still leads to the file it wrote, and if not, moves its
// text to the file now under the name. A failed write or close, a withdrawal, or a stop signal
// (CatchStopSignals) puts a regular file back as it was through the run's own descriptor, and
// takes back a file the run made by name while it is empty of others' text, without ever
// removing a name (put_back.h).
#pragma once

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

class HeldText;  // held_text.h, private to this layer
class PutBack;   // put_back.h, private to this layer

class IncludeFile : public ByteStore {
 public:
  static constexpr std::size_t kStoreSize = 1 << 18;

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

  explicit IncludeFile(std::string path, int fd = -1);
  void OpenFound();
  // Makes `fd` the include: locked when no other run holds it, the mode chosen. False when the
  // name no longer leads to it (replaced or removed meanwhile) and must be opened again.
  bool TakeOver(int fd, bool created);
  // The file now under the name, for a text that waits (kQueued).
  void Reopen();
  void TakeBackCreated();
  // Whether the include's name still leads to the open include.
  bool NameLeadsHere();
  std::optional<IncludeRefusal> Examine(int fd, std::int64_t start);
  // Finds this run's start in the include and sets the file up for the text from there: append
  // mode at the end, else the position. False, with errno set, when it cannot.
  bool PlaceText();
  // Writes into the include, noting where the text went; returns 0 or the error number.
  int WriteStraight(const char* bytes, std::size_t count);
  // The text held so far into the include.
  int WriteHeld();
  void Arm();
  std::optional<IncludeRefusal> Link();
  std::optional<IncludeRefusal> Append();
  // Ends a text written straight in: where the name leads elsewhere now, the text moves there.
  std::optional<IncludeRefusal> FinishStraight();
  void CloseInclude();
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
  int folder_ = -1;  // the include's folder, once a missing include was looked for
  bool locked_ = false;
  bool regular_ = false;
  bool created_ = false;  // made by this run by name, the put-back plan names it
  std::int64_t start_ = 0;
  std::int64_t written_ = 0;  // bytes written straight in from `start_`
  static constexpr int kMismatchesBelieved = 64;
  int mismatches_ = 0;                // times the name led elsewhere
  std::unique_ptr<HeldText> held_;    // the text that waits (kUnnamed, kQueued)
  std::unique_ptr<PutBack> putBack_;  // how the include is put back
  std::vector<std::string> refusedFirstLines_;
  std::optional<FileIdentity> input_;
};

}  // namespace kubify
