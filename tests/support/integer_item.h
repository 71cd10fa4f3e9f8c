// The integer item of a value as a string, for the tests that write out expected text.
#pragma once

#include <cstdint>
#include <string>

#include "text/number_text.h"

namespace kubify {

inline std::string IntegerItem(std::int64_t value) {
  char buffer[kIntegerItemMax];
  return std::string(buffer, FormatIntegerItem(value, buffer));
}

}  // namespace kubify
