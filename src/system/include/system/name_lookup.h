// Finding a file by the name the user typed, on a file system whose names have case.
//
// Names reach the program in capitals, as the program has always shown them; the files on disk
// may be spelt in any case. Each part of the name between folder separators ("/" or "\") is
// taken as spelt when an entry of that name exists, otherwise as the entry of its folder that
// equals it when the case of ASCII letters is ignored (the first in byte order when several
// do). A part that matches nothing, or lies in a folder that cannot be listed, stays as typed,
// so a missing file is created in capitals and a missing folder fails to open as before.
#pragma once

#include <string>
#include <string_view>

namespace kubify {

// The path to open or create for `name`, with "/" between its parts.
std::string FindByName(std::string_view name);

}  // namespace kubify
