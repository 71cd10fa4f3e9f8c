#include "put_back.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "file_io.h"
#include "system/include_file.h"

namespace kubify {

namespace {

// The plan of the include being written, for the stop-signal handler: the one record it reaches.
std::atomic<PutBackPlan*> armedPlan{nullptr};

// Every signal whose default ends the process and that a user, a terminal, a timer or a limit
// may send.
constexpr int kStopSignals[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,
                                SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPIPE};

// Cuts this run's text out of the include through its descriptor. Async-signal-safe.
void CutText(const PutBackPlan& plan) {
  if (plan.append) {
    struct stat status;
    if (plan.alone && ::fstat(plan.fd, &status) == 0 && status.st_size == plan.end) {
      ::ftruncate(plan.fd, plan.length);
    }
  } else if (::ftruncate(plan.fd, plan.length) == 0) {
    file_io::WriteFully(plan.fd, plan.saved, static_cast<std::size_t>(plan.length - plan.start),
                        plan.start);
  }
}

bool IsThisFile(const struct stat& status, const PutBackPlan& plan) {
  return status.st_dev == plan.device && status.st_ino == plan.inode;
}

// Takes back the file this run made, while it is empty of others' text: under the lock, so that
// a run that wrote into it meanwhile has put its own text back first. Async-signal-safe.
void TakeBack(const PutBackPlan& plan) {
  while (::flock(plan.fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  struct stat status;
  if (::fstat(plan.fd, &status) != 0 || status.st_size != 0 || status.st_nlink == 0) return;
  if (::renameat2(plan.folder, plan.name, plan.folder, plan.ownName, RENAME_NOREPLACE) != 0) return;
  // A file moved or saved over the name since is moved back, untouched.
  if (::fstatat(plan.folder, plan.ownName, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
      IsThisFile(status, plan) && status.st_size == 0) {
    ::unlinkat(plan.folder, plan.ownName, 0);
  } else {
    ::renameat2(plan.folder, plan.ownName, plan.folder, plan.name, RENAME_NOREPLACE);
  }
}

// Async-signal-safe: called from the stop-signal handler too.
void CarryOut(const PutBackPlan& plan) {
  if (plan.fd < 0) return;
  if (plan.cut) CutText(plan);
  if (plan.created) TakeBack(plan);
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
  if (PutBackPlan* plan = armedPlan.exchange(nullptr)) CarryOut(*plan);
  errno = error;
  ::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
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

StopSignalsHeld::StopSignalsHeld() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kStopSignals) sigaddset(&set, signal);
  ::sigprocmask(SIG_BLOCK, &set, &old_);
}

StopSignalsHeld::~StopSignalsHeld() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }

void PutBack::Arm(int fd) {
  StopSignalsHeld held;
  if (plan_.fd < 0) {
    plan_.fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    ownFd_ = plan_.fd >= 0;
    if (!ownFd_) plan_.fd = fd;
  }
  armed_ = true;
  armedPlan.store(&plan_);
}

void PutBack::NoteCreated(int fd, int folder, const std::string& name) {
  struct stat made;
  if (::fstat(fd, &made) != 0 || name.size() >= sizeof plan_.name) {
    ::close(folder);
    return;
  }
  plan_.created = true;
  plan_.folder = folder;
  std::memcpy(plan_.name, name.c_str(), name.size() + 1);
  // A name of this run's own: its process and the file's inode.
  std::snprintf(plan_.ownName, sizeof plan_.ownName, ".kubify-%ld-%lu",
                static_cast<long>(::getpid()), static_cast<unsigned long>(made.st_ino));
  plan_.device = made.st_dev;
  plan_.inode = made.st_ino;
  Arm(fd);
}

void PutBack::Closing(int fd) {
  if (plan_.fd != fd || ownFd_) return;
  StopSignalsHeld held;
  plan_.fd = -1;
}

void PutBack::CarryOutNow() {
  if (armed_) {
    StopSignalsHeld held;
    if (armedPlan.exchange(nullptr) != nullptr) CarryOut(plan_);
  }
  Forget();
}

void PutBack::Forget() {
  {
    StopSignalsHeld held;
    if (armed_) armedPlan.store(nullptr);
    armed_ = false;
  }
  if (ownFd_) ::close(plan_.fd);
  if (plan_.folder >= 0) ::close(plan_.folder);
  plan_ = PutBackPlan{};
  ownFd_ = false;
}

}  // namespace kubify
