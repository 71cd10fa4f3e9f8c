// Number items as they appear in the include file and on the console.
//
// Every number is written with a sign position in front (a blank, or "-") and, for integer and
// real items, one blank behind. Reals show at most seven significant digits and never a "0"
// before the decimal point:
//
//   integer 5      -> " 5 "          real 0.98      -> " .98 "
//   integer -32768 -> "-32768 "      real 1.5E-7    -> " 1.5E-07 "
//
// The numeric field "#.######" fills a fixed layout instead, used by the scale line:
//
//   1/240 -> "0.004167"    -1/9999 -> "-.000100"    12.5 -> "%12.500000"
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace kubify {

// Longest integer item: sign, 19 digits, blank.
inline constexpr std::size_t kIntegerItemMax = 21;

// Writes the integer item of `value` into `out` (at least kIntegerItemMax bytes) and returns its
// length.
std::size_t FormatIntegerItem(std::int64_t value, char* out);

// The real item of a single-precision value: the exact decimal value rounded to 16 significant
// digits, then to 7 with halves rounding up; plain form where it fits, else the exponent form.
std::string RealItem(float value);

// A numeric field with `before` digit positions before the point and `after` digits behind it.
// Values needing more positions than the field has are written whole behind a "%".
std::string NumericField(float value, int before, int after);

}  // namespace kubify
