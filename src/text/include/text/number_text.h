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

// The digits of 0 to 9999, four to each number with leading zeros, and room to read four bytes
// from any place in it.
struct FourDigitTable {
  char digits[4 * 10000 + 4];
};
constexpr FourDigitTable MakeFourDigitTable() {
  FourDigitTable table{};
  for (int v = 0; v < 10000; ++v) {
    table.digits[4 * v] = static_cast<char>('0' + v / 1000);
    table.digits[4 * v + 1] = static_cast<char>('0' + v / 100 % 10);
    table.digits[4 * v + 2] = static_cast<char>('0' + v / 10 % 10);
    table.digits[4 * v + 3] = static_cast<char>('0' + v % 10);
  }
  return table;
}
inline constexpr FourDigitTable kFourDigits = MakeFourDigitTable();

// The same item for lines built in place: writes it at `out` and returns the end. Column and row
// numbers take their last four digits from a table in one move; up to 7 bytes at `out` are
// written, so `out` needs that much room.
inline char* WriteIntegerItem(char* out, std::int64_t value) {
  if (value < 0 || value >= 100000) return out + FormatIntegerItem(value, out);
  auto v = static_cast<unsigned>(value);
  out[0] = ' ';
  if (v >= 10000) {
    out[1] = static_cast<char>('0' + v / 10000);
    std::memcpy(out + 2, kFourDigits.digits + 4 * (v % 10000), 4);
    out[6] = ' ';
    return out + 7;
  }
  const unsigned length = v >= 1000 ? 4 : v >= 100 ? 3 : v >= 10 ? 2 : 1;
  // The last `length` digits of the four, and what follows them, which the blank overwrites.
  std::memcpy(out + 1, kFourDigits.digits + 4 * v + 4 - length, 4);
  out[1 + length] = ' ';
  return out + length + 2;
}

// The real item of a single-precision value: the exact decimal value rounded to 16 significant
// digits, then to 7 with halves rounding up; plain form where it fits, else the exponent form.
std::string RealItem(float value);

// A numeric field with `before` digit positions before the point and `after` digits behind it.
// Values needing more positions than the field has are written whole behind a "%".
std::string NumericField(float value, int before, int after);

}  // namespace kubify
