// Temporary files for data too large to keep in memory: unnamed from the start where the file
// system allows it, so that no end of the run, not even SIGKILL, leaves one behind, and never
// removed by name later.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "system/fatal_error.h"
#include "system/file_errors.h"

namespace kubify {

// $TMPDIR, else /tmp.
std::string TemporaryFolder();
// The include's folder, where temporary files go when $TMPDIR cannot hold unnamed ones.
void UseForTemporaryFiles(const std::string& includeFolder);

// An unnamed temporary file (O_TMPFILE) in $TMPDIR; where its file system makes none, in the
// include's folder; where neither does, one made in $TMPDIR by mkstemp and unlinked at once. A
// failure to make it throws the failure at `where`, naming $TMPDIR.
int CreateTemporaryFile(FailurePlace where);
// An unnamed file in `folder` (O_TMPFILE), readable and writable, with `mode` less the umask:
// the descriptor, or -1 with errno set. Its data count against that folder's file system, and
// it can be given a name there later (linkat).
int CreateUnnamedFileIn(const std::string& folder, unsigned mode);
// Whether `error` from an O_TMPFILE open says only that the file system (or the kernel) makes no
// unnamed files.
bool NoUnnamedFiles(int error);
// Throws the failure for `error` met during `operation` on a temporary file in `folder`.
[[noreturn]] void RaiseTemporaryFileFailure(int error, FileOperation operation, FailurePlace where,
                                            const std::string& folder = TemporaryFolder());
// Writes `count` bytes at `offset` of such a file; a failure is thrown at `where`.
void WriteTemporaryAt(int fd, const void* bytes, std::size_t count, std::int64_t offset,
                      FailurePlace where, const std::string& folder = TemporaryFolder());
// Reads up to `count` bytes at `offset` of such a file and returns how many there were before its
// end; a failure is thrown at `where`.
std::size_t ReadTemporaryAt(int fd, void* bytes, std::size_t count, std::int64_t offset,
                            FailurePlace where);

}  // namespace kubify
