// The system calls every file of the system layer goes through, private to this layer: opens that
// survive an interrupting signal, one write loop and one read loop for every descriptor, and the
// failure thrown for an error met on a file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "system/fatal_error.h"
#include "system/file_errors.h"

namespace kubify::file_io {

// open() and openat() with O_CLOEXEC, tried again when a signal interrupts them.
int OpenRetrying(const char* name, int flags, mode_t mode = 0);
int OpenAtRetrying(int folder, const char* name, int flags, mode_t mode = 0);

// Writes all `count` bytes, at `offset` or, when it is negative, at the file position. A short
// write is followed by a write of the rest, so that a failure is the system's own reason. Returns 0
// or the error number (ENOSPC when the system took nothing without saying why).
// Async-signal-safe.
int WriteFully(int fd, const void* bytes, std::size_t count, std::int64_t offset = -1);

// Reads up to `count` bytes from `offset`; returns how many there were before the end, or -1
// with errno set.
std::int64_t ReadFully(int fd, void* bytes, std::size_t count, std::int64_t offset);

FatalFailure Failure(int error, FileOperation operation, FailurePlace where, std::string_view path);
[[noreturn]] void Fail(int error, FileOperation operation, FailurePlace where,
                       std::string_view path);

// Throws "Bad file name" or "Device unavailable" for a name that may not be opened at all.
void CheckName(const std::string& name, FailurePlace where);

// Opens `path` with `flags`: the descriptor, or -1 with errno set. The system refuses
// a new descriptor before it looks at the name, so running out of them shows here; for a file
// that does not exist yet that is a failure to create it, thrown at `create`.
int OpenNamed(const char* path, int flags, FailurePlace create);

// The folder that `path` names a file in ("." for a bare name), and the file's name in it.
std::string FolderOf(const std::string& path);
std::string BaseOf(const std::string& path);

bool IsRefusal(int error);

}  // namespace kubify::file_io
