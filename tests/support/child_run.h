// The built program started as a child of the test, so that the test can watch it, stop it and
// signal it at a known point, and the child's own settings (a file-size limit, an ignored signal).
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace kubify::test {

struct Child {
  pid_t pid = -1;
  std::string console;  // file that gets its standard output
};

struct ChildSettings {
  long long sizeLimit = -1;      // RLIMIT_FSIZE in bytes, when not negative
  bool ignoreHangUp = false;     // SIGHUP ignored, as nohup leaves it
  bool ownProcessGroup = false;  // a group of its own, for a signal to a whole batch
  pid_t group = 0;               // else the group to join (with ownProcessGroup false), if any
  // "NAME=VALUE" settings of tests/support/file_call_shim.cpp, which is preloaded when there are
  // any: KUBIFY_SHIM_TMPFILE_ERRNO=95 (EOPNOTSUPP) for a file system without unnamed files.
  std::vector<std::string> shim = {};
  std::vector<std::string> environment = {};  // further "NAME=VALUE" settings (TMPDIR)
  std::string input = "/dev/null";            // standard input
};

// The shim setting of a file system without unnamed files.
inline std::string NoUnnamedFiles(int error = EOPNOTSUPP) {
  return "KUBIFY_SHIM_TMPFILE_ERRNO=" + std::to_string(error);
}

// In the child: the shim preloaded with `settings`. A sanitized program is told that its runtime
// need not come first.
inline void PreloadShim(const std::vector<std::string>& settings) {
  if (settings.empty()) return;
  for (const std::string& setting : settings) putenv(strdup(setting.c_str()));
  setenv("LD_PRELOAD", KUBIFY_FILE_CALL_SHIM, 1);
  const char* asan = getenv("ASAN_OPTIONS");
  const std::string options = std::string(asan != nullptr ? asan : "") +
                              (asan != nullptr ? ":" : "") + "verify_asan_link_order=0";
  setenv("ASAN_OPTIONS", options.c_str(), 1);
}

// Starts the converter in `dir` with `arguments`, standard output to `console` in `dir`, standard
// error to `console` + ".err".
inline Child StartKubify(const std::string& dir, const std::vector<std::string>& arguments,
                         const std::string& console, const ChildSettings& settings = {}) {
  Child child{fork(), dir + "/" + console};
  if (child.pid == 0) {
    if (settings.ownProcessGroup) setpgid(0, 0);
    if (settings.group > 0) setpgid(0, settings.group);
    if (chdir(dir.c_str()) != 0) _exit(126);
    const int out = open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open((console + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open(settings.input.c_str(), O_RDONLY);
    if (out < 0 || err < 0 || in < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || dup2(in, 0) < 0) {
      _exit(126);
    }
    if (settings.sizeLimit >= 0) {
      const struct rlimit limit = {static_cast<rlim_t>(settings.sizeLimit),
                                   static_cast<rlim_t>(settings.sizeLimit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    // A signal that dumps core (SIGQUIT, SIGXCPU) leaves no core file in the scratch folder.
    const struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    signal(SIGHUP, settings.ignoreHangUp ? SIG_IGN : SIG_DFL);
    for (const std::string& setting : settings.environment) putenv(strdup(setting.c_str()));
    PreloadShim(settings.shim);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(KubifyBinary()));
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (settings.ownProcessGroup) setpgid(child.pid, child.pid);
  if (settings.group > 0) setpgid(child.pid, settings.group);
  return child;
}

// The raw wait status.
inline int WaitFor(const Child& child) {
  int status = 0;
  while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

inline int ExitStatusOf(const Child& child) {
  const int status = WaitFor(child);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool Ended(const Child& child) {
  siginfo_t info{};
  // Left waitable, for the test's own wait afterwards.
  return waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
         info.si_pid != 0;
}

// The size of the unnamed file (O_TMPFILE, shown in /proc as "FOLDER/#INODE (deleted)") that
// the child holds open in `folder`, if it holds one.
inline std::optional<long long> UnnamedFileSize(const Child& child, const std::string& folder) {
  char resolved[PATH_MAX];
  if (realpath(folder.c_str(), resolved) == nullptr) return std::nullopt;
  const std::string prefix = std::string(resolved) + "/#";
  const std::string fds = "/proc/" + std::to_string(child.pid) + "/fd";
  DIR* listing = opendir(fds.c_str());
  if (listing == nullptr) return std::nullopt;
  std::optional<long long> size;
  while (const dirent* entry = readdir(listing)) {
    const std::string fd = fds + "/" + entry->d_name;
    char target[PATH_MAX];
    const ssize_t length = readlink(fd.c_str(), target, sizeof target - 1);
    if (length <= 0) continue;
    const std::string link(target, static_cast<std::size_t>(length));
    struct stat status {};
    if (link.rfind(prefix, 0) == 0 && link.find(" (deleted)") != std::string::npos &&
        stat(fd.c_str(), &status) == 0) {
      size = status.st_size;
    }
  }
  closedir(listing);
  return size;
}

// Whether the child waits for a lock: /proc/locks lists a waiter as "-> FLOCK ... PID ...".
inline bool WaitsForLock(const Child& child) {
  std::ifstream locks("/proc/locks");
  std::string pid = " ";  // appended: " " + ... trips GCC 12's -Wrestrict
  pid += std::to_string(child.pid);
  pid += ' ';
  for (std::string line; std::getline(locks, line);) {
    if (line.find("->") != std::string::npos && line.find(pid) != std::string::npos) return true;
  }
  return false;
}

// Waits until `ready` holds, polling; false when the child ended first or 60 s went by.
template <typename Ready>
bool WaitUntil(const Child& child, Ready ready) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!ready()) {
    if (Ended(child) || std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return true;
}

}  // namespace kubify::test
