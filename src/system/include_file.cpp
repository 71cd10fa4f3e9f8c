#include "system/include_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "file_io.h"
#include "held_text.h"
#include "include_open.h"
#include "put_back.h"
#include "system/declared_names.h"
#include "system/name_lookup.h"
#include "system/picture_signatures.h"
#include "system/temporary_files.h"
#include "system/terminal.h"

namespace kubify {

using file_io::Fail;
using file_io::ReadFully;
using file_io::WriteFully;

namespace {

constexpr std::size_t kHead = 4096;  // a text has no NUL byte among its first bytes
constexpr std::size_t kTail = sizeof PutBackPlan::saved;
constexpr unsigned char kEndOfText = 26;

// Where this run's text begins in `fd`: at the first end-of-text byte among its last bytes, or at
// its end. Keeps the bytes from there in `plan`, which it may write over. False, with errno set,
// when the file cannot be read.
bool FindStart(int fd, PutBackPlan& plan) {
  struct stat status;
  if (::fstat(fd, &status) != 0) return false;
  const std::int64_t size = status.st_size;
  const std::int64_t tailStart = size > static_cast<std::int64_t>(kTail) ? size - kTail : 0;
  const std::int64_t got =
      ReadFully(fd, plan.saved, static_cast<std::size_t>(size - tailStart), tailStart);
  if (got < 0) return false;
  std::int64_t start = tailStart + got;
  if (const void* eot = std::memchr(plan.saved, kEndOfText, static_cast<std::size_t>(got))) {
    start = tailStart + (static_cast<const unsigned char*>(eot) - plan.saved);
  }
  plan.length = static_cast<off_t>(tailStart + got);
  plan.start = static_cast<off_t>(start);
  std::memmove(plan.saved, plan.saved + (start - tailStart),
               static_cast<std::size_t>(plan.length - plan.start));
  return true;
}

int LockRetrying(int fd, int how) {
  int locked;
  do {
    locked = ::flock(fd, how);
  } while (locked != 0 && errno == EINTR);
  return locked;
}

}  // namespace

IncludeFile::IncludeFile(std::string path, int fd)
    : ByteStore(kStoreSize),
      path_(std::move(path)),
      fd_(fd),
      held_(std::make_unique<HeldText>(file_io::FolderOf(path_))),
      putBack_(std::make_unique<PutBack>()) {}

IncludeFile::~IncludeFile() { CloseAll(); }

std::unique_ptr<IncludeFile> IncludeFile::Open(const std::string& name) {
  file_io::CheckName(name, place::kIncludeName);
  std::unique_ptr<IncludeFile> file(new IncludeFile(FindByName(name)));
  CatchStopSignals();
  UseForTemporaryFiles(file_io::FolderOf(file->path_));
  file->OpenFound();
  return file;
}

void IncludeFile::OpenFound() {
  for (;;) {
    const OpenedInclude opened = OpenInclude(path_, folder_, true, *putBack_);
    if (opened.unnamed >= 0) {
      held_->KeepIn(opened.unnamed);
      mode_ = Mode::kUnnamed;
      return;
    }
    if (TakeOver(opened.fd, opened.created)) return;
  }
}

bool IncludeFile::NameLeadsHere() {
  struct stat byName, open;
  if (::stat(path_.c_str(), &byName) == 0 && ::fstat(fd_, &open) == 0 &&
      byName.st_dev == open.st_dev && byName.st_ino == open.st_ino) {
    return true;
  }
  // A file system whose names and open files never agree on their inodes would keep the run
  // opening the name again: past a bound, the file is taken as opened.
  return ++mismatches_ > kMismatchesBelieved;
}

bool IncludeFile::TakeOver(int fd, bool created) {
  fd_ = fd;
  created_ = created;
  struct stat status;
  if (::fstat(fd_, &status) != 0) AbandonAndFail(errno, FileOperation::kOpen, place::kIncludeOpen);
  regular_ = S_ISREG(status.st_mode);
  const int locked = LockRetrying(fd_, LOCK_EX | LOCK_NB);
  const bool busy = locked != 0 && errno == EWOULDBLOCK;
  if (locked != 0 && !busy && regular_) {
    AbandonAndFail(errno, FileOperation::kOpen, place::kIncludeOpen);
  }
  locked_ = locked == 0;
  // Under the lock, the file itself tells: a run before this one took back the file it had made,
  // or a file was moved over the name, and the name must be opened again.
  if (locked_ && regular_ && !NameLeadsHere()) {
    TakeBackCreated();
    ::close(fd_);
    fd_ = -1;
    locked_ = false;
    return false;
  }
  // A file this run made by name gets its text at the end, so that it stays empty until then.
  if (busy || created_) {
    mode_ = Mode::kQueued;
    return true;
  }
  mode_ = Mode::kDirect;
  if (!regular_) return true;
  if (!PlaceText()) AbandonAndFail(errno, FileOperation::kRead, place::kIncludeRead);
  StartAt(static_cast<std::size_t>(start_) % kPageAlignment);
  return true;
}

bool IncludeFile::Declares(std::string_view name) const {
  if (fd_ < 0 || !regular_) return false;
  // Text that another run is appending meanwhile comes before this run's as well.
  return DeclaresName(fd_, mode_ == Mode::kDirect ? start_ : -1, name);
}

bool IncludeFile::PlaceText() {
  PutBackPlan& plan = putBack_->Plan();
  {
    StopSignalsHeld held;
    if (!FindStart(fd_, plan)) return false;
    start_ = plan.start;
    written_ = 0;
    // At the end the text is appended as ">>" appends, so that a program that appends without
    // the lock loses nothing; over an end-of-text byte it is written in place.
    plan.append = plan.start == plan.length;
    plan.end = plan.length;
    plan.alone = true;
  }
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0 || ::fcntl(fd_, F_SETFL, plan.append ? flags | O_APPEND : flags & ~O_APPEND) != 0) {
    return false;
  }
  return plan.append || ::lseek(fd_, start_, SEEK_SET) >= 0;
}

int IncludeFile::WriteStraight(const char* bytes, std::size_t count) {
  PutBackPlan& plan = putBack_->Plan();
  if (!plan.append) {
    const int error = WriteFully(fd_, bytes, count);
    if (error == 0) written_ += static_cast<std::int64_t>(count);
    return error;
  }
  while (count > 0) {
    // Where each write landed is noted with it, for a put-back at any moment.
    StopSignalsHeld held;
    const ssize_t put = ::write(fd_, bytes, count);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno;
    if (put == 0) return ENOSPC;
    const off_t after = ::lseek(fd_, 0, SEEK_CUR);
    if (after < 0 || after - put != plan.end) plan.alone = false;
    plan.end = after;
    written_ += put;
    bytes += put;
    count -= static_cast<std::size_t>(put);
  }
  return 0;
}

int IncludeFile::WriteHeld() {
  const int error = held_->WriteTo(
      fd_, !putBack_->Plan().append,
      [this](const char* bytes, std::size_t count) { return WriteStraight(bytes, count); });
  if (error == 0) held_->Clear();
  return error;
}

bool IncludeFile::LeadsToStandardOutput() const { return fd_ >= 0 && IsStandardOutput(fd_); }

std::optional<IncludeRefusal> IncludeFile::Check(
    std::span<const std::string_view> refusedFirstLines, std::optional<FileIdentity> input) {
  refusedFirstLines_.assign(refusedFirstLines.begin(), refusedFirstLines.end());
  input_ = input;
  if (fd_ < 0 || !regular_) return std::nullopt;
  if (mode_ == Mode::kDirect) return Examine(fd_, start_);
  // Another run may be writing: where its text ends now is enough to look at the file.
  PutBackPlan scratch;
  if (!FindStart(fd_, scratch)) AbandonAndFail(errno, FileOperation::kRead, place::kIncludeRead);
  return Examine(fd_, scratch.start);
}

std::optional<IncludeRefusal> IncludeFile::Examine(int fd, std::int64_t start) {
  struct stat status;
  if (::fstat(fd, &status) != 0) AbandonAndFail(errno, FileOperation::kRead, place::kIncludeRead);
  if (!S_ISREG(status.st_mode)) return std::nullopt;
  const FileIdentity identity{static_cast<std::uint64_t>(status.st_dev),
                              static_cast<std::uint64_t>(status.st_ino)};
  if (input_ && *input_ == identity) {
    return IncludeRefusal{IncludeRefusal::Kind::kNotAnInclude, "is the input image"};
  }
  const std::int64_t size = status.st_size;
  if (size == 0) return std::nullopt;
  unsigned char head[kHead];
  const std::int64_t headSize =
      ReadFully(fd, head, static_cast<std::size_t>(std::min<std::int64_t>(size, kHead)), 0);
  unsigned char tail[kTail];
  const std::int64_t tailStart = std::max<std::int64_t>(size - kTail, 0);
  const std::int64_t tailSize =
      headSize < 0 ? -1
                   : ReadFully(fd, tail, static_cast<std::size_t>(size - tailStart), tailStart);
  if (tailSize < 0) AbandonAndFail(errno, FileOperation::kRead, place::kIncludeRead);
  const std::size_t got = static_cast<std::size_t>(headSize);
  if (const char* format = PictureFormat(head, got)) {
    return IncludeRefusal{IncludeRefusal::Kind::kNotAnInclude, std::string(format) + " picture"};
  }
  // Include text never holds a NUL byte.
  if (std::memchr(head, 0, got) != nullptr ||
      std::memchr(tail, 0, static_cast<std::size_t>(tailSize)) != nullptr) {
    return IncludeRefusal{IncludeRefusal::Kind::kNotAnInclude, "holds a NUL byte"};
  }
  // The first line of the earlier text, before this run's start.
  if (start == 0) return std::nullopt;
  const std::string_view held(reinterpret_cast<const char*>(head),
                              static_cast<std::size_t>(std::min<std::int64_t>(headSize, start)));
  for (const std::string& line : refusedFirstLines_) {
    if (line.empty() || held.substr(0, line.size()) != line) continue;
    const std::string_view rest = held.substr(line.size());
    const bool whole = rest.empty() ? static_cast<std::int64_t>(line.size()) == start
                                    : rest[0] == '\n' || rest.substr(0, 2) == "\r\n";
    if (whole) return IncludeRefusal{IncludeRefusal::Kind::kOtherSyntax, {}};
  }
  return std::nullopt;
}

void IncludeFile::Arm() {
  if (!regular_ || putBack_->Plan().cut) return;
  {
    StopSignalsHeld held;
    putBack_->Plan().cut = true;
  }
  putBack_->Arm(fd_);
}

void IncludeFile::Drain(const char* bytes, std::size_t count) {
  if (mode_ == Mode::kUnnamed) JoinNamed();
  if (mode_ == Mode::kQueued && !locked_ && !created_ && fd_ >= 0) TakeTurnEarly();
  if (mode_ == Mode::kDirect) {
    if (fd_ < 0) return;
    Arm();
    if (const int error = WriteStraight(bytes, count)) {
      AbandonAndFail(error, FileOperation::kWrite, place::kIncludeWrite);
    }
    return;
  }
  try {
    if (const int error = held_->Add(bytes, count)) held_->Fail(error, path_);
  } catch (...) {
    Abandon();
    throw;
  }
}

void IncludeFile::JoinNamed() {
  const std::string name = file_io::BaseOf(path_);
  const int fd = file_io::OpenAtRetrying(folder_, name.c_str(), O_RDWR | O_NONBLOCK);
  if (fd < 0) return;
  struct stat status;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink == 0) {
    ::close(fd);
    return;
  }
  // What is written so far waits in the unnamed file, which is no longer to be named.
  fd_ = fd;
  regular_ = true;
  mode_ = Mode::kQueued;
}

bool IncludeFile::TakeTurnEarly() {
  if (LockRetrying(fd_, LOCK_EX | LOCK_NB) != 0) return false;
  // A refusal is found again, and reported, when the text is complete.
  const bool usable = regular_ && NameLeadsHere() && PlaceText() && !Examine(fd_, start_);
  if (!usable) {
    ::flock(fd_, LOCK_UN);
    return false;
  }
  locked_ = true;
  Arm();
  if (const int error = WriteHeld()) {
    AbandonAndFail(error, FileOperation::kWrite, place::kIncludeWrite);
  }
  mode_ = Mode::kDirect;
  return true;
}

std::optional<IncludeRefusal> IncludeFile::Close() {
  if (fd_ < 0 && held_->File() < 0) return std::nullopt;
  Flush();
  switch (mode_) {
    case Mode::kDirect:
      return FinishStraight();
    case Mode::kUnnamed:
      return Link();
    case Mode::kQueued:
      return Append();
  }
  return std::nullopt;
}

std::optional<IncludeRefusal> IncludeFile::FinishStraight() {
  // An editor that saved over the name, or deleted the file and saved it again, while this run
  // wrote: the text would be in a file without a name. It goes where a waiting run's would.
  if (regular_ && locked_ && !NameLeadsHere()) {
    const PutBackPlan& plan = putBack_->Plan();
    const std::int64_t from = plan.append ? plan.length : start_;
    const std::int64_t to = plan.append ? plan.end : start_ + written_;
    if (const int error = held_->AddFrom(fd_, from, to - from)) {
      AbandonAndFail(error, FileOperation::kRead, place::kIncludeRead);
    }
    // The file left behind is put back as it was found.
    putBack_->CarryOutNow();
    ::close(fd_);
    fd_ = -1;
    locked_ = false;
    Reopen();
    return Append();
  }
  CloseInclude();
  return std::nullopt;
}

void IncludeFile::CloseInclude() {
  const int closing = fd_;
  fd_ = -1;
  // Without a descriptor of its own the plan held this one, which is closed now.
  putBack_->Closing(closing);
  const int result = ::close(closing);
  const int error = errno;
  if (result != 0 && error != EINTR) {
    Abandon();
    throw file_io::Failure(error, FileOperation::kClose, place::kIncludeClose, path_);
  }
  CloseAll();
}

std::optional<IncludeRefusal> IncludeFile::Link() {
  const std::string name = file_io::BaseOf(path_);
  const int text = held_->File();
  int linked = ::linkat(text, "", folder_, name.c_str(), AT_EMPTY_PATH);
  if (linked != 0 && errno != EEXIST) {
    // Older kernels give the empty path only to CAP_DAC_READ_SEARCH; the descriptor's entry in
    // /proc leads to the same file.
    char entry[40];
    std::snprintf(entry, sizeof entry, "/proc/self/fd/%d", text);
    linked = ::linkat(AT_FDCWD, entry, folder_, name.c_str(), AT_SYMLINK_FOLLOW);
  }
  if (linked == 0) {
    CloseAll();
    return std::nullopt;
  }
  // Another run gave the name first, the name is a dangling link, or the file cannot be linked:
  // the text is appended, as to any include.
  const OpenedInclude opened = OpenInclude(path_, folder_, false, *putBack_);
  if (!TakeOver(opened.fd, opened.created)) return Link();
  mode_ = Mode::kQueued;
  return Append();
}

std::optional<IncludeRefusal> IncludeFile::Append() {
  for (;;) {
    if (!locked_ && LockRetrying(fd_, LOCK_EX) != 0 && regular_) {
      AbandonAndFail(errno, FileOperation::kOpen, place::kIncludeOpen);
    }
    locked_ = true;
    struct stat status;
    if (::fstat(fd_, &status) != 0) {
      AbandonAndFail(errno, FileOperation::kOpen, place::kIncludeOpen);
    }
    regular_ = S_ISREG(status.st_mode);
    if (!regular_ || NameLeadsHere()) break;
    // Taken back, moved over or deleted meanwhile: the name's file now.
    TakeBackCreated();
    ::close(fd_);
    fd_ = -1;
    locked_ = false;
    Reopen();
  }
  if (regular_) {
    if (!PlaceText()) AbandonAndFail(errno, FileOperation::kRead, place::kIncludeRead);
    // Another run may have written first.
    if (std::optional<IncludeRefusal> refusal = Examine(fd_, start_)) {
      Withdraw();
      return refusal;
    }
  }
  Arm();
  if (const int error = WriteHeld()) {
    AbandonAndFail(error, FileOperation::kWrite, place::kIncludeWrite);
  }
  CloseInclude();
  return std::nullopt;
}

void IncludeFile::Reopen() {
  for (;;) {
    const OpenedInclude opened = OpenInclude(path_, folder_, false, *putBack_);
    if (TakeOver(opened.fd, opened.created)) break;
  }
  mode_ = Mode::kQueued;
}

void IncludeFile::TakeBackCreated() {
  if (!created_) return;
  created_ = false;
  // A file this run made is taken back even where its name leads elsewhere now (its folder
  // renamed): it is empty, and it is nobody's.
  putBack_->CarryOutNow();
}

void IncludeFile::Withdraw() {
  Discard();
  // Nothing was stored: a file made by name may go, an existing one is not touched.
  {
    StopSignalsHeld held;
    putBack_->Plan().cut = false;
  }
  Abandon();
}

void IncludeFile::Abandon() {
  Discard();
  putBack_->CarryOutNow();
  CloseAll();
}

void IncludeFile::AbandonAndFail(int error, FileOperation operation, FailurePlace where) {
  Abandon();
  Fail(error, operation, where, path_);
}

void IncludeFile::CloseAll() {
  putBack_->Forget();
  for (int* fd : {&fd_, &folder_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  held_->Clear();
  created_ = false;
  locked_ = false;
}

std::optional<FatalFailure> IncludeFile::CloseForReport() {
  // A failed run leaves the include as it found it: a new include never appears.
  Abandon();
  return std::nullopt;
}

}  // namespace kubify
