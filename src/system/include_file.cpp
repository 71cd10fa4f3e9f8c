#include "system/include_file.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <utility>

#include "file_io.h"
#include "system/declared_names.h"
#include "system/name_lookup.h"
#include "system/picture_signatures.h"
#include "system/temporary_files.h"
#include "system/terminal.h"

namespace kubify {

using file_io::Fail;
using file_io::OpenAtRetrying;
using file_io::OpenRetrying;
using file_io::ReadFully;
using file_io::WriteFully;
using Plan = IncludeFile::PutBackPlan;

namespace {

constexpr std::size_t kHead = 4096;  // a text has no NUL byte among its first bytes
constexpr std::size_t kTail = sizeof Plan::saved;
constexpr unsigned char kEndOfText = 26;

// The plan of the include being written, for the stop-signal handler: the one record it reaches.
std::atomic<Plan*> armedPlan{nullptr};

// Removes a file this run created while its name still leads to it and it is empty: a file moved
// over the name, or one the user saved under it, is never this run's to remove.
// Async-signal-safe.
void RemoveIfStillOurs(const Plan& plan) {
  if (plan.folder < 0) return;
  struct stat status;
  if (::fstatat(plan.folder, plan.name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
      status.st_dev == plan.device && status.st_ino == plan.inode && status.st_size == 0) {
    ::unlinkat(plan.folder, plan.name, 0);
  }
}

// Async-signal-safe: called from the stop-signal handler too.
void PutBack(const Plan& plan) {
  if (plan.cut && plan.append) {
    // Cut only this run's text, and only while no one else wrote after or amid it.
    struct stat status;
    if (plan.alone && ::fstat(plan.fd, &status) == 0 && status.st_size == plan.end) {
      ::ftruncate(plan.fd, plan.length);
    }
  } else if (plan.cut && ::ftruncate(plan.fd, plan.length) == 0) {
    WriteFully(plan.fd, plan.saved, static_cast<std::size_t>(plan.length - plan.start), plan.start);
  }
  RemoveIfStillOurs(plan);
}

// A signal that the kernel sends a process about its own write (a pipe without a reader, the
// file-size limit) only says that the write failed, which the write's own error reports.
bool AboutOwnWrite(int signal, const siginfo_t* info) {
  return (signal == SIGPIPE || signal == SIGXFSZ) && info != nullptr && info->si_code == SI_USER &&
         info->si_pid == ::getpid();
}

// Puts the include back, then ends the process as the signal would have.
void OnStopSignal(int signal, siginfo_t* info, void*) {
  if (AboutOwnWrite(signal, info)) return;
  const int error = errno;
  if (Plan* plan = armedPlan.exchange(nullptr)) PutBack(*plan);
  errno = error;
  ::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
}

// Every signal whose default ends the process and that a user, a terminal, a timer or a limit
// may send.
constexpr int kStopSignals[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,
                                SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPIPE};

// The stop signals wait while a plan that the handler may read is changed.
class StopSignalsHeld {
 public:
  StopSignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kStopSignals) sigaddset(&set, signal);
    ::sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~StopSignalsHeld() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

 private:
  sigset_t old_;
};

// Where this run's text begins in `fd`: at the first end-of-text byte among its last bytes, or at
// its end. Keeps the bytes from there in `plan`, which it may write over. False, with errno set,
// when the file cannot be read.
bool FindStart(int fd, Plan& plan) {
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

// The missing file that the symbolic link `path` leads to, through any further links; empty for
// a loop.
std::string LinkTarget(const std::string& path) {
  std::string at = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat status;
    if (::lstat(at.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return at;
    char target[PATH_MAX];
    const ssize_t length = ::readlink(at.c_str(), target, sizeof target - 1);
    if (length <= 0) return {};
    const std::string next(target, static_cast<std::size_t>(length));
    const std::size_t slash = at.rfind('/');
    at = next[0] == '/' || slash == std::string::npos ? next : at.substr(0, slash + 1) + next;
  }
  return {};
}

// The errors of a file system, or a kernel, without unnamed files.
bool NoUnnamedFiles(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

// Copies `length` bytes of `from` to the file position of `to`: in the kernel where it can (never
// into a file in append mode), else through a buffer and `put`. Returns 0 or the error number.
template <typename Put>
int CopyText(int from, std::int64_t length, int to, bool inKernel, Put put) {
  loff_t at = 0;
  std::unique_ptr<char[]> buffer;
  constexpr std::size_t kPart = 1 << 16;
  while (at < length) {
    if (inKernel) {
      const ssize_t copied =
          ::copy_file_range(from, &at, to, nullptr, static_cast<std::size_t>(length - at), 0);
      if (copied > 0) continue;
      if (copied == 0) return EIO;  // the text's file ends early: some of it is lost
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != EINVAL && errno != EOPNOTSUPP && errno != ENOSYS) {
        return errno;
      }
      inKernel = false;
    }
    if (!buffer) buffer = std::make_unique<char[]>(kPart);
    const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(length - at, kPart));
    const std::int64_t got = ReadFully(from, buffer.get(), want, at);
    if (got < 0) return errno;
    if (static_cast<std::size_t>(got) < want) return EIO;
    if (const int error = put(buffer.get(), want)) return error;
    at += static_cast<loff_t>(want);
  }
  return 0;
}

int LockRetrying(int fd, int how) {
  int locked;
  do {
    locked = ::flock(fd, how);
  } while (locked != 0 && errno == EINTR);
  return locked;
}

}  // namespace

void CatchStopSignals() {
  static bool caught = false;
  if (caught) return;
  caught = true;
  for (const int signal : kStopSignals) {
    struct sigaction current;
    // A signal ignored by whoever started the run (nohup) stays ignored.
    if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction action = {};
    action.sa_sigaction = OnStopSignal;
    action.sa_flags = SA_SIGINFO;
    sigfillset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
}

IncludeFile::IncludeFile(std::string path) : ByteStore(kStoreSize), path_(std::move(path)) {}

IncludeFile::~IncludeFile() { CloseAll(); }

std::unique_ptr<IncludeFile> IncludeFile::Open(const std::string& name) {
  file_io::CheckName(name, place::kIncludeName);
  std::unique_ptr<IncludeFile> file(new IncludeFile(FindByName(name)));
  CatchStopSignals();
  file->OpenFound();
  return file;
}

void IncludeFile::OpenFound() {
  for (;;) {
    const int fd = OpenByName(true);
    if (mode_ == Mode::kUnnamed) return;
    if (TakeOver(fd)) return;
  }
}

int IncludeFile::OpenByName(bool mayStayUnnamed) {
  const char* path = path_.c_str();
  for (;;) {
    struct stat status;
    const bool fifo = ::stat(path, &status) == 0 && S_ISFIFO(status.st_mode);
    // A pipe is opened for writing only: the open waits for a reader, as any writer's does, so
    // that the text does not go into a pipe that nobody reads.
    const int fd = fifo ? OpenRetrying(path, O_WRONLY)
                        : file_io::OpenNamed(path, O_RDWR, place::kIncludeCreate);
    if (fd >= 0) return fd;
    const int error = errno;
    if (error != ENOENT) {
      // A file that may be written but not read is still refused, with the same message.
      if (file_io::IsRefusal(error)) {
        const int writeOnly = OpenRetrying(path, O_WRONLY);
        if (writeOnly >= 0) ::close(writeOnly);
      }
      Fail(error, FileOperation::kOpen, place::kIncludeOpen, path);
    }
    if (folder_ < 0) {
      folder_ = OpenRetrying(file_io::FolderOf(path_).c_str(), O_PATH | O_DIRECTORY);
      if (folder_ < 0) Fail(errno, FileOperation::kCreate, place::kIncludeCreate, path);
    }
    // A dangling symbolic link gets its target created through it, by name, as ever.
    const bool link = ::lstat(path, &status) == 0 && S_ISLNK(status.st_mode);
    if (!link && mayStayUnnamed) {
      text_ = OpenAtRetrying(folder_, ".", O_TMPFILE | O_RDWR, 0666);
      if (text_ >= 0) {
        mode_ = Mode::kUnnamed;
        return -1;
      }
      if (!NoUnnamedFiles(errno)) Fail(errno, FileOperation::kCreate, place::kIncludeCreate, path);
    }
    // A dangling symbolic link gets its target created, in the target's own folder.
    const std::string made = link ? LinkTarget(path_) : path_;
    if (made.empty()) Fail(ELOOP, FileOperation::kOpen, place::kIncludeOpen, path);
    if (link) {
      const int folder = OpenRetrying(file_io::FolderOf(made).c_str(), O_PATH | O_DIRECTORY);
      if (folder < 0) Fail(errno, FileOperation::kCreate, place::kIncludeCreate, path);
      ::close(folder_);
      folder_ = folder;
    }
    const std::string name = file_io::BaseOf(made);
    if (name.size() >= sizeof plan_.name) {
      Fail(ENAMETOOLONG, FileOperation::kCreate, place::kIncludeCreate, path);
    }
    int created;
    {
      // Made and noted as one step: a stop at any point after it removes the file again.
      StopSignalsHeld held;
      created = OpenAtRetrying(folder_, name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
      if (created >= 0) NoteCreated(created, name);
    }
    if (created >= 0) return created;
    // Made by another run meanwhile: opened as an existing include.
    if (errno != EEXIST) Fail(errno, FileOperation::kCreate, place::kIncludeCreate, path);
  }
}

void IncludeFile::NoteCreated(int fd, const std::string& name) {
  struct stat made;
  if (::fstat(fd, &made) != 0) return;
  StopSignalsHeld held;
  created_ = true;
  plan_.folder = folder_;
  std::memcpy(plan_.name, name.c_str(), name.size() + 1);
  plan_.device = made.st_dev;
  plan_.inode = made.st_ino;
  armed_ = true;
  armedPlan.store(&plan_);
}

bool IncludeFile::TakeOver(int fd) {
  fd_ = fd;
  struct stat status;
  if (::fstat(fd_, &status) != 0) AbandonAndFail(errno, FileOperation::kOpen, place::kIncludeOpen);
  regular_ = S_ISREG(status.st_mode);
  const int locked = LockRetrying(fd_, LOCK_EX | LOCK_NB);
  const bool busy = locked != 0 && errno == EWOULDBLOCK;
  if (locked != 0 && !busy && regular_) {
    AbandonAndFail(errno, FileOperation::kOpen, place::kIncludeOpen);
  }
  locked_ = locked == 0;
  if (locked_ && regular_) {
    // The run before this one removed the file it had created, and the name is free again.
    if (::fstat(fd_, &status) != 0) {
      AbandonAndFail(errno, FileOperation::kOpen, place::kIncludeOpen);
    }
    if (status.st_nlink == 0) {
      ForgetCreated();
      ::close(fd_);
      fd_ = -1;
      locked_ = false;
      return false;
    }
  }
  // A file this run made by name gets its text at the end, so that it stays empty until then.
  if (busy || created_) {
    mode_ = Mode::kQueued;
    return true;
  }
  mode_ = Mode::kDirect;
  if (!regular_) return true;
  if (!FindStart(fd_, plan_)) AbandonAndFail(errno, FileOperation::kRead, place::kIncludeRead);
  start_ = plan_.start;
  if (!PlaceText()) AbandonAndFail(errno, FileOperation::kOpen, place::kIncludeSeek);
  StartAt(static_cast<std::size_t>(start_) % kPageAlignment);
  return true;
}

bool IncludeFile::Declares(std::string_view name) const {
  if (fd_ < 0 || !regular_) return false;
  // Text that another run is appending meanwhile comes before this run's as well.
  return DeclaresName(fd_, mode_ == Mode::kDirect ? start_ : -1, name);
}

bool IncludeFile::PlaceText() {
  // At the end the text is appended as ">>" appends, so that a program that appends without
  // the lock loses nothing; over an end-of-text byte it is written at its place.
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0) return false;
  StopSignalsHeld held;
  plan_.append = plan_.start == plan_.length;
  plan_.end = plan_.length;
  plan_.alone = true;
  if (::fcntl(fd_, F_SETFL, plan_.append ? flags | O_APPEND : flags & ~O_APPEND) != 0) {
    return false;
  }
  return plan_.append || ::lseek(fd_, start_, SEEK_SET) >= 0;
}

int IncludeFile::WriteStraight(const char* bytes, std::size_t count) {
  if (!plan_.append) return WriteFully(fd_, bytes, count);
  while (count > 0) {
    // Where each write landed is noted with it, for a put-back at any moment.
    StopSignalsHeld held;
    const ssize_t put = ::write(fd_, bytes, count);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno;
    if (put == 0) return ENOSPC;
    const off_t after = ::lseek(fd_, 0, SEEK_CUR);
    if (after < 0 || after - put != plan_.end) plan_.alone = false;
    plan_.end = after;
    bytes += put;
    count -= static_cast<std::size_t>(put);
  }
  return 0;
}

int IncludeFile::WriteHeld() {
  int error = WriteStraight(held_.data(), held_.size());
  if (error == 0 && text_ >= 0) {
    error = CopyText(
        text_, textLength_, fd_, !plan_.append,
        [this](const char* bytes, std::size_t count) { return WriteStraight(bytes, count); });
  }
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
  Plan scratch;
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
  if (!regular_ || plan_.cut) return;
  StopSignalsHeld held;
  // A descriptor of its own, so that a failed close still leaves one to put the file back with.
  plan_.fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (plan_.fd < 0) plan_.fd = fd_;
  plan_.cut = true;
  armed_ = true;
  armedPlan.store(&plan_);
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
  if (text_ < 0 && held_.size() + count <= kHeldMemory) {
    held_.append(bytes, count);
    return;
  }
  if (text_ < 0) SpillHeld();
  if (const int error = WriteFully(text_, bytes, count, textLength_)) {
    AbandonAndFail(error, FileOperation::kWrite, place::kIncludeWrite);
  }
  textLength_ += static_cast<std::int64_t>(count);
}

void IncludeFile::JoinNamed() {
  const std::string name = file_io::BaseOf(path_);
  const int fd = OpenAtRetrying(folder_, name.c_str(), O_RDWR | O_NONBLOCK);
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
  struct stat status;
  bool usable = regular_ && ::fstat(fd_, &status) == 0 && status.st_nlink > 0;
  if (usable) {
    StopSignalsHeld held;
    usable = FindStart(fd_, plan_);
  }
  // A refusal is found again, and reported, when the text is complete.
  if (usable) {
    start_ = plan_.start;
    usable = !Examine(fd_, start_) && PlaceText();
  }
  if (!usable) {
    ::flock(fd_, LOCK_UN);
    return false;
  }
  locked_ = true;
  Arm();
  if (const int error = WriteHeld()) {
    AbandonAndFail(error, FileOperation::kWrite, place::kIncludeWrite);
  }
  std::string().swap(held_);
  if (text_ >= 0) ::close(text_);
  text_ = -1;
  textLength_ = 0;
  mode_ = Mode::kDirect;
  return true;
}

void IncludeFile::SpillHeld() {
  // Beside the include where its folder allows it, so that the text is copied in the kernel.
  text_ = CreateUnnamedFileIn(file_io::FolderOf(path_), 0600);
  if (text_ < 0) text_ = CreateTemporaryFile(place::kIncludeWrite);
  if (const int error = WriteFully(text_, held_.data(), held_.size(), 0)) {
    AbandonAndFail(error, FileOperation::kWrite, place::kIncludeWrite);
  }
  textLength_ = static_cast<std::int64_t>(held_.size());
  std::string().swap(held_);
}

std::optional<IncludeRefusal> IncludeFile::Close() {
  if (fd_ < 0 && text_ < 0) return std::nullopt;
  Flush();
  switch (mode_) {
    case Mode::kDirect:
      CloseInclude();
      return std::nullopt;
    case Mode::kUnnamed:
      return Link();
    case Mode::kQueued:
      return Append();
  }
  return std::nullopt;
}

void IncludeFile::CloseInclude() {
  const int closing = fd_;
  fd_ = -1;
  const int result = ::close(closing);
  const int error = errno;
  // Without a descriptor of its own the plan held this one, which is closed now.
  if (plan_.fd == closing) plan_.fd = -1;
  if (result != 0 && error != EINTR) {
    Abandon();
    throw file_io::Failure(error, FileOperation::kClose, place::kIncludeClose, path_);
  }
  CloseAll();
}

std::optional<IncludeRefusal> IncludeFile::Link() {
  const std::string name = file_io::BaseOf(path_);
  int linked = ::linkat(text_, "", folder_, name.c_str(), AT_EMPTY_PATH);
  if (linked != 0 && errno != EEXIST) {
    // Older kernels give the empty path only to CAP_DAC_READ_SEARCH; the descriptor's entry in
    // /proc leads to the same file.
    char entry[40];
    std::snprintf(entry, sizeof entry, "/proc/self/fd/%d", text_);
    linked = ::linkat(AT_FDCWD, entry, folder_, name.c_str(), AT_SYMLINK_FOLLOW);
  }
  if (linked == 0) {
    CloseAll();
    return std::nullopt;
  }
  // Another run gave the name first, or the file cannot be linked: the text is appended, as to
  // any include.
  if (!TakeOver(OpenByName(false))) return Link();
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
    if (!regular_ || status.st_nlink > 0) break;
    Reopen();
  }
  if (regular_) {
    {
      StopSignalsHeld held;
      if (!FindStart(fd_, plan_)) {
        AbandonAndFail(errno, FileOperation::kRead, place::kIncludeRead);
      }
    }
    start_ = plan_.start;
    // Another run may have written first.
    if (std::optional<IncludeRefusal> refusal = Examine(fd_, start_)) {
      Withdraw();
      return refusal;
    }
    if (!PlaceText()) AbandonAndFail(errno, FileOperation::kOpen, place::kIncludeSeek);
  }
  Arm();
  if (const int error = WriteHeld()) {
    AbandonAndFail(error, FileOperation::kWrite, place::kIncludeWrite);
  }
  CloseInclude();
  return std::nullopt;
}

void IncludeFile::Reopen() {
  // Removed by the run that had created it: the name is free again.
  ForgetCreated();
  ::close(fd_);
  fd_ = -1;
  locked_ = false;
  while (!TakeOver(OpenByName(false))) {
  }
  mode_ = Mode::kQueued;
}

void IncludeFile::ForgetCreated() {
  if (!created_) return;
  StopSignalsHeld held;
  created_ = false;
  plan_.folder = -1;
  if (!plan_.cut) {
    armedPlan.store(nullptr);
    armed_ = false;
  }
}

void IncludeFile::Withdraw() {
  Discard();
  // Nothing was stored: a created file may go, an existing one is not touched.
  plan_.cut = false;
  Abandon();
}

void IncludeFile::Abandon() {
  Discard();
  if (armed_) {
    StopSignalsHeld held;
    if (armedPlan.exchange(nullptr) != nullptr) PutBack(plan_);
    armed_ = false;
  }
  CloseAll();
}

void IncludeFile::AbandonAndFail(int error, FileOperation operation, FailurePlace where) {
  Abandon();
  Fail(error, operation, where, path_);
}

void IncludeFile::CloseAll() {
  if (armed_) {
    armedPlan.store(nullptr);
    armed_ = false;
  }
  if (plan_.fd >= 0 && plan_.fd != fd_) ::close(plan_.fd);
  plan_ = Plan{};
  for (int* fd : {&fd_, &folder_, &text_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  held_.clear();
  created_ = false;
  locked_ = false;
}

std::optional<FatalFailure> IncludeFile::CloseForReport() {
  // A failed run leaves the include as it found it: a new one never appears.
  Abandon();
  return std::nullopt;
}

}  // namespace kubify
