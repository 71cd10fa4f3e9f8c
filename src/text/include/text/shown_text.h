// Names and words as the program shows them, on the console and on standard error.
#pragma once

#include <string>
#include <string_view>

namespace kubify {

// `text` with every control character (bytes 0 to 31 and 127) shown as "?", as ls does on a
// terminal: a name cannot move the cursor, colour the screen or split a line in two.
inline std::string ShownText(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) c = '?';
  }
  return shown;
}

}  // namespace kubify
