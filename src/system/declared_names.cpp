#include "system/declared_names.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "file_io.h"

namespace kubify {

bool DeclaresName(int fd, std::int64_t end, std::string_view name) {
  // A line end, then the declaration: the file's start counts as a line end.
  const std::string pattern = "\n#declare " + std::string(name) + " =";
  constexpr std::size_t kChunk = std::size_t{1} << 16;
  std::string buffer(kChunk + pattern.size(), '\0');
  buffer[0] = '\n';
  std::size_t kept = 1;  // bytes at the buffer's start carried over from the last chunk
  std::int64_t offset = 0;
  while (end < 0 || offset < end) {
    const std::size_t want =
        end < 0 ? kChunk : static_cast<std::size_t>(std::min<std::int64_t>(kChunk, end - offset));
    const std::int64_t got = file_io::ReadFully(fd, buffer.data() + kept, want, offset);
    if (got <= 0) return false;
    offset += got;
    const std::size_t filled = kept + static_cast<std::size_t>(got);
    // Include text holds few "#": each is a candidate, checked where the whole pattern fits.
    const char* const data = buffer.data();
    for (const char* at = data + 1; at < data + filled;) {
      const char* hash = static_cast<const char*>(std::memchr(at, '#', data + filled - at));
      if (hash == nullptr) break;
      const std::size_t from = static_cast<std::size_t>(hash - data) - 1;
      if (from + pattern.size() > filled) break;
      if (std::memcmp(data + from, pattern.data(), pattern.size()) == 0) return true;
      at = hash + 1;
    }
    // A declaration may start in this chunk and end in the next.
    kept = std::min(filled, pattern.size() - 1);
    std::memmove(buffer.data(), buffer.data() + filled - kept, kept);
  }
  return false;
}

}  // namespace kubify
