// Whether an include's earlier text declares a name already, so that a run can say so before it
// appends another object of that name (a scene sees only the last one).
#pragma once

#include <cstdint>
#include <string_view>

namespace kubify {

// Whether the text of the open file `fd` before byte `end` (the whole file when `end` is
// negative) has a line that begins "#declare NAME =", `name` being NAME. Reads the text once from
// its start, in a buffer of fixed size, without moving the file position; a file that cannot be
// read declares nothing.
bool DeclaresName(int fd, std::int64_t end, std::string_view name);

}  // namespace kubify
