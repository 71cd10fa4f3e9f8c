// A library the race tests preload into the converter (LD_PRELOAD) to widen a moment that timing
// decides, or to imitate a file system, at one system call. Each behaviour is asked for by an
// environment variable; without them every call goes straight through.
//
//   KUBIFY_SHIM_TMPFILE_ERRNO=N   every open with O_TMPFILE fails with errno N (a file system
//                                 without unnamed files: EOPNOTSUPP, EISDIR, EINVAL)
//   KUBIFY_SHIM_STOP_BEFORE_FLOCK the process stops itself (SIGSTOP) before its first flock()
//   KUBIFY_SHIM_RENAME=FROM:TO    rename(FROM, TO) just before the first renameat2() or
//                                 unlinkat(), as another program saving its file over a name
//   KUBIFY_SHIM_LINK=NAME:TARGET:UID  after the first open of a path whose last part is NAME
//                                 fails with ENOENT, a symbolic link to TARGET owned by UID
//                                 appears at that path, as another user making it
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

int TmpfileErrno() {
  const char* value = getenv("KUBIFY_SHIM_TMPFILE_ERRNO");
  return value != nullptr ? atoi(value) : 0;
}

void RenameOnce() {
  static int done = 0;
  const char* value = getenv("KUBIFY_SHIM_RENAME");
  if (done || value == nullptr) return;
  done = 1;
  char from[4096];
  snprintf(from, sizeof from, "%s", value);
  char* to = strchr(from, ':');
  if (to == nullptr) return;
  *to++ = '\0';
  rename(from, to);
}

void LinkAfterMiss(int folder, const char* path, int result) {
  static int done = 0;
  const char* value = getenv("KUBIFY_SHIM_LINK");
  if (done || value == nullptr || result >= 0 || errno != ENOENT) return;
  char request[4096];
  snprintf(request, sizeof request, "%s", value);
  char* target = strchr(request, ':');
  char* uid = target != nullptr ? strchr(target + 1, ':') : nullptr;
  if (uid == nullptr) return;
  *target++ = '\0';
  *uid++ = '\0';
  const char* last = strrchr(path, '/');
  if (strcmp(last != nullptr ? last + 1 : path, request) != 0) return;
  done = 1;
  const int error = errno;
  if (symlinkat(target, folder, path) == 0) {
    fchownat(folder, path, static_cast<uid_t>(atoi(uid)), static_cast<gid_t>(atoi(uid)),
             AT_SYMLINK_NOFOLLOW);
  }
  errno = error;
}

using OpenAt = int (*)(int, const char*, int, ...);

int OpenAtReal(const char* which, int folder, const char* path, int flags, mode_t mode) {
  const int unnamedError = TmpfileErrno();
  if (unnamedError != 0 && (flags & __O_TMPFILE) == __O_TMPFILE) {
    errno = unnamedError;
    return -1;
  }
  static OpenAt real[2];
  const int slot = strcmp(which, "openat") == 0 ? 0 : 1;
  if (real[slot] == nullptr) real[slot] = reinterpret_cast<OpenAt>(dlsym(RTLD_NEXT, which));
  const int result = real[slot](folder, path, flags, mode);
  LinkAfterMiss(folder, path, result);
  return result;
}

}  // namespace

extern "C" {

int openat(int folder, const char* path, int flags, ...) {
  va_list list;
  va_start(list, flags);
  const mode_t mode = static_cast<mode_t>(va_arg(list, int));
  va_end(list);
  return OpenAtReal("openat", folder, path, flags, mode);
}

int openat64(int folder, const char* path, int flags, ...) {
  va_list list;
  va_start(list, flags);
  const mode_t mode = static_cast<mode_t>(va_arg(list, int));
  va_end(list);
  return OpenAtReal("openat64", folder, path, flags, mode);
}

int open(const char* path, int flags, ...) {
  va_list list;
  va_start(list, flags);
  const mode_t mode = static_cast<mode_t>(va_arg(list, int));
  va_end(list);
  return OpenAtReal("openat", AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list list;
  va_start(list, flags);
  const mode_t mode = static_cast<mode_t>(va_arg(list, int));
  va_end(list);
  return OpenAtReal("openat64", AT_FDCWD, path, flags, mode);
}

int flock(int fd, int operation) {
  static int stopped = 0;
  if (!stopped && getenv("KUBIFY_SHIM_STOP_BEFORE_FLOCK") != nullptr) {
    stopped = 1;
    raise(SIGSTOP);
  }
  static int (*real)(int, int);
  if (real == nullptr) real = reinterpret_cast<int (*)(int, int)>(dlsym(RTLD_NEXT, "flock"));
  return real(fd, operation);
}

int renameat2(int from, const char* fromName, int to, const char* toName, unsigned flags) {
  RenameOnce();
  static int (*real)(int, const char*, int, const char*, unsigned);
  if (real == nullptr) {
    real = reinterpret_cast<int (*)(int, const char*, int, const char*, unsigned)>(
        dlsym(RTLD_NEXT, "renameat2"));
  }
  return real(from, fromName, to, toName, flags);
}

int unlinkat(int folder, const char* path, int flags) {
  RenameOnce();
  static int (*real)(int, const char*, int);
  if (real == nullptr)
    real = reinterpret_cast<int (*)(int, const char*, int)>(dlsym(RTLD_NEXT, "unlinkat"));
  return real(folder, path, flags);
}

}  // extern "C"
