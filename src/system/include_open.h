// Opening the include by its name, or making it, private to this layer. Every symbolic link on
// the way is followed by the kernel, with its checks (fs.protected_symlinks) applied, never by
// hand: a plain open, an O_EXCL make in the name's own folder, or an O_CREAT open of the name.
#pragma once

#include <string>

#include "put_back.h"

namespace kubify {

struct OpenedInclude {
  int fd = -1;       // the include as opened, or as made by name (noted in the put-back plan)
  int unnamed = -1;  // else the unnamed file (O_TMPFILE) in its folder that becomes it
  bool created = false;
};

// Opens the include `path`. A missing one is made unnamed when `mayStayUnnamed` and its file
// system allows it, else by name; an unnamed one's folder (O_PATH) is left in `folder`, for its
// naming later. A file made by name is noted in `putBack` in the same step as its making. A
// failure throws, and leaves no file behind.
OpenedInclude OpenInclude(const std::string& path, int& folder, bool mayStayUnnamed,
                          PutBack& putBack);

}  // namespace kubify
