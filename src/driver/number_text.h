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
std::string IntegerItem(std::int64_t value);

// The same item for the hot paths: writes it at `out` and returns the end. Column and row
// numbers take two digits at a time from a table.
inline char* WriteIntegerItem(char* out, std::int64_t value) {
  if (value < 0 || value >= 100000) return out + FormatIntegerItem(value, out);
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  auto pair = [](char* at, unsigned twoDigits) { std::memcpy(at, kPairs + 2 * twoDigits, 2); };
  unsigned v = static_cast<unsigned>(value);
  *out++ = ' ';
  if (v < 100) {
    if (v < 10) {
      *out++ = static_cast<char>('0' + v);
    } else {
      pair(out, v);
      out += 2;
    }
  } else if (v < 10000) {
    if (v < 1000) {
      *out++ = static_cast<char>('0' + v / 100);
    } else {
      pair(out, v / 100);
      out += 2;
    }
    pair(out, v % 100);
    out += 2;
  } else {
    *out++ = static_cast<char>('0' + v / 10000);
    v %= 10000;
    pair(out, v / 100);
    pair(out + 2, v % 100);
    out += 4;
  }
  *out++ = ' ';
  return out;
}

// The real item of a single-precision value: the exact decimal value rounded to 16 significant
// digits, then to 7 with halves rounding up; plain form where it fits, else the exponent form.
std::string RealItem(float value);

// A numeric field with `before` digit positions before the point and `after` digits behind it.
// Values needing more positions than the field has are written whole behind a "%".
std::string NumericField(float value, int before, int after);

}  // namespace kubify
