// Putting the include back as the run found it, private to this layer: a plan made ready before
// the first byte of this run's text goes in, carried out on a failure, a withdrawal or a stop
// signal (CatchStopSignals, include_file.h). The signal handler reaches the one armed plan and
// needs nothing but a few system calls.
#pragma once

#include <limits.h>
#include <signal.h>
#include <sys/types.h>

#include <string>

namespace kubify {

struct PutBackPlan {
  int fd = -1;  // the include
  // This run's text went in: cut it out again.
  bool cut = false;
  off_t length = 0;  // the include's length before this run
  off_t start = 0;   // where this run's text begins; `saved` holds the bytes from there
  unsigned char saved[128] = {};
  // Appended at the end (O_APPEND): cut back to `length` only while the file ends at `end`, this
  // run's last byte, and no one else wrote amid this run's text (`alone`).
  bool append = false;
  bool alone = true;
  off_t end = 0;
  // Made by this run by name, as `name` in `folder`: taken back only while it is empty of others'
  // text, and never by removing a name: the name is first moved to `ownName`, then what was
  // moved is removed if it is this very file, and moved back if not.
  bool created = false;
  int folder = -1;
  char name[NAME_MAX + 1] = {};
  char ownName[NAME_MAX + 1] = {};
  dev_t device = 0;
  ino_t inode = 0;
};

// The plan of the include being written, and the handler's hold on it. Changes to an armed plan
// are made while the stop signals are held (StopSignalsHeld).
class PutBack {
 public:
  PutBack() = default;
  ~PutBack() { Forget(); }
  PutBack(const PutBack&) = delete;
  PutBack& operator=(const PutBack&) = delete;

  PutBackPlan& Plan() { return plan_; }
  bool Armed() const { return armed_; }
  // The handler carries the plan out from now on, through a descriptor of its own copied from
  // `fd`, the include, so that a failed close still leaves one.
  void Arm(int fd);
  // Notes that `fd` was made by this run as `name` in `folder` (a descriptor the plan takes), and
  // arms the plan. Called in the same step as the making, with the stop signals held.
  void NoteCreated(int fd, int folder, const std::string& name);
  // `fd` is being closed: a plan that uses it as its own lets go of it.
  void Closing(int fd);
  // Carries the plan out now, if it is armed, and forgets it.
  void CarryOutNow();
  // Forgets the plan: the include keeps what it has.
  void Forget();

 private:
  PutBackPlan plan_;
  bool armed_ = false;
  bool ownFd_ = false;
};

// The stop signals wait while a plan that the handler may read is changed.
class StopSignalsHeld {
 public:
  StopSignalsHeld();
  ~StopSignalsHeld();
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

 private:
  sigset_t old_;
};

}  // namespace kubify
