#include "text/number_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kubify {

std::size_t FormatIntegerItem(std::int64_t value, char* out) {
  char digits[20];
  int count = 0;
  // Work on the magnitude as unsigned so the most negative value needs no special case.
  std::uint64_t magnitude =
      value < 0 ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  std::size_t length = 0;
  out[length++] = value < 0 ? '-' : ' ';
  while (count > 0) out[length++] = digits[--count];
  out[length++] = ' ';
  return length;
}

namespace {

// A positive decimal number 0.d1 d2 d3 ... x 10^point: `point` digits stand before the decimal
// point (none, or leading zeros after it, when it is zero or negative).
struct Decimal {
  std::string digits;
  int point = 0;
};

constexpr int kExactDigits = 121;

// The exact decimal value of a finite nonzero single-precision magnitude. Every float has a
// finite decimal expansion of at most 112 significant digits, and the C library prints it exactly.
Decimal PrintedDecimal(float magnitude) {
  char text[160];
  std::snprintf(text, sizeof text, "%.120e", static_cast<double>(magnitude));
  Decimal result;
  const char* p = text;
  for (; *p != 'e'; ++p) {
    if (*p != '.') result.digits.push_back(*p);
  }
  result.point = std::atoi(p + 1) + 1;
  return result;
}

// The same digits by integer arithmetic, for the magnitudes the include file is made of: the
// value is m x 2^e with m < 2^24, so for -44 <= e <= 40 it is the integer m x 5^-e x 10^e or
// m x 2^e, which fits in 128 bits. Printing costs microseconds; this costs a few divisions.
Decimal ExactDecimal(float magnitude) {
  __extension__ using Wide = unsigned __int128;
  int exponent;
  const float fraction = std::frexp(magnitude, &exponent);  // magnitude = fraction x 2^exponent
  const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 24));
  exponent -= 24;
  if (exponent < -44 || exponent > 40) return PrintedDecimal(magnitude);
  Wide value = mantissa;
  int point = 0;
  if (exponent >= 0) {
    value <<= exponent;
  } else {
    for (int i = 0; i < -exponent; ++i) value *= 5;
    point = exponent;  // value x 10^exponent
  }
  char reversed[40];
  int count = 0;
  constexpr std::uint64_t kTenToNineteen = 10000000000000000000u;
  while (value != 0) {
    std::uint64_t part = static_cast<std::uint64_t>(value % kTenToNineteen);
    value /= kTenToNineteen;
    for (int i = 0; i < 19 && (part != 0 || value != 0); ++i) {
      reversed[count++] = static_cast<char>('0' + part % 10);
      part /= 10;
    }
  }
  Decimal result;
  result.digits.assign(reversed, reversed + count);
  std::reverse(result.digits.begin(), result.digits.end());
  result.digits.resize(kExactDigits, '0');
  result.point = count + point;
  return result;
}

// Keeps the first `keep` digits, a dropped remainder of one half or more rounding up. A carry
// through every digit leaves "1" with the point one place further right. Keeping no digits
// gives either nothing (value rounds to zero) or the single digit 1 one place up.
void RoundHalfUp(Decimal& number, int keep) {
  if (keep < 0) {
    number.digits.clear();
    return;
  }
  if (static_cast<std::size_t>(keep) >= number.digits.size()) return;
  const bool up = number.digits[keep] >= '5';
  number.digits.resize(keep);
  if (!up) return;
  int i = keep - 1;
  while (i >= 0 && number.digits[i] == '9') number.digits[i--] = '0';
  if (i >= 0) {
    ++number.digits[i];
  } else {
    // Every kept digit was 9 (or none was kept): the value is now a power of ten.
    number.digits.assign(1, '1');
    ++number.point;
  }
}

void DropTrailingZeros(Decimal& number) {
  while (!number.digits.empty() && number.digits.back() == '0') number.digits.pop_back();
}

// The value as the program sees it before any layout: exact, then 16 significant digits.
Decimal SixteenDigits(float magnitude) {
  Decimal number = ExactDecimal(magnitude);
  RoundHalfUp(number, 16);
  return number;
}

std::string NonFiniteText(float value) {
  if (std::isnan(value)) return "NaN";
  return value < 0 ? "-Inf" : "Inf";
}

}  // namespace

std::string RealItem(float value) {
  if (!std::isfinite(value)) {
    std::string item(1, ' ');
    item.append(NonFiniteText(value));
    item.push_back(' ');
    return item;
  }
  if (value == 0) return " 0 ";
  std::string item(1, value < 0 ? '-' : ' ');
  Decimal number = SixteenDigits(std::fabs(value));
  RoundHalfUp(number, 7);
  DropTrailingZeros(number);
  const int n = static_cast<int>(number.digits.size());
  const int e = number.point - n;  // power of ten of the last digit
  const int p = n + e;             // digits before the point
  if (e >= -7 && p <= 7) {
    if (p <= 0) {
      item += '.';
      item.append(-p, '0');
      item += number.digits;
    } else if (p < n) {
      item.append(number.digits, 0, p);
      item += '.';
      item.append(number.digits, p, std::string::npos);
    } else {
      item += number.digits;
      item.append(p - n, '0');
    }
  } else {
    item += number.digits[0];
    if (n > 1) {
      item += '.';
      item.append(number.digits, 1, std::string::npos);
    }
    const int power = e + n - 1;
    item += 'E';
    item += power < 0 ? '-' : '+';
    const int magnitude = power < 0 ? -power : power;
    if (magnitude < 10) item += '0';
    item += std::to_string(magnitude);
  }
  item += ' ';
  return item;
}

std::string NumericField(float value, int before, int after) {
  if (!std::isfinite(value)) {
    std::string field(1, '%');
    field.append(NonFiniteText(value));
    return field;
  }
  std::string integerPart;
  std::string fraction(after, '0');
  if (value != 0) {
    Decimal number = SixteenDigits(std::fabs(value));
    RoundHalfUp(number, number.point + after);
    if (!number.digits.empty()) {
      // Lay the kept digits out on the fixed grid of `after` places behind the point.
      const int integerDigits = number.point;
      std::string all = number.digits;
      all.resize(static_cast<std::size_t>(integerDigits + after), '0');
      if (integerDigits > 0) {
        integerPart = all.substr(0, integerDigits);
        fraction = all.substr(integerDigits);
      } else {
        fraction.assign(static_cast<std::size_t>(-integerDigits), '0');
        fraction.append(all);
      }
    }
  }
  std::string front(value < 0 ? 1 : 0, '-');
  front.append(integerPart);
  if (integerPart.empty() && static_cast<int>(front.size()) < before) front += '0';
  std::string field;
  if (static_cast<int>(front.size()) > before) {
    field.assign(1, '%');
  } else {
    field.assign(before - front.size(), ' ');
  }
  field.append(front);
  field += '.';
  field += fraction;
  return field;
}

}  // namespace kubify
