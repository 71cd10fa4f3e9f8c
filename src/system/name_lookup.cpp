#include "system/name_lookup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace kubify {

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool Exists(const std::string& path) {
  struct stat status;
  // A dangling symbolic link is an entry too: opening it creates its target.
  return ::fstatat(AT_FDCWD, path.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

// The entry of `folder` spelt as `part`: exactly, else the first in byte order that equals it
// ignoring case, else `part` itself.
std::string EntryFor(const std::string& folder, std::string_view part) {
  const std::string exact = folder + std::string(part);
  if (Exists(exact)) return std::string(part);
  DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
  if (listing == nullptr) return std::string(part);
  std::string best;
  bool found = false;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    // std::string compares as unsigned bytes.
    if (SameIgnoringCase(name, part) && (!found || name < best)) {
      best = name;
      found = true;
    }
  }
  ::closedir(listing);
  return found ? best : std::string(part);
}

}  // namespace

std::string FindByName(std::string_view name) {
  std::string path;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = name.find_first_of("/\\", start);
    const std::string_view part =
        name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Empty parts (a leading, doubled or trailing separator) keep their separator only.
    if (!part.empty()) path += EntryFor(path, part);
    if (end == std::string_view::npos) break;
    path += '/';
    start = end + 1;
  }
  return path;
}

}  // namespace kubify
