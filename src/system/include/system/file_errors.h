// What a failing file operation means to the user: the failure kind for a system error, and the
// names that may not be opened at all.
#pragma once

#include <optional>
#include <string_view>

#include "system/fatal_error.h"

namespace kubify {

enum class FileOperation { kOpen, kCreate, kRead, kWrite, kClose };

// The failure kind for a system error number met during `operation`.
FailureKind KindForError(int error, FileOperation operation);

// "Bad file name" or "Device unavailable" for a name that may not be opened at all.
std::optional<FailureKind> CheckFileName(std::string_view name);

}  // namespace kubify
