// Fuzz target: any single-precision bit pattern through the real item and the numeric field
// (and the 32-bit pattern, as integers, through the integer item writer).
//
// Input: 4 bytes, the float's bits (little-endian); an optional 5th byte picks another field
// shape than "#.######" (1 to 4 positions before the point, 1 to 8 after it).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "text/number_text.h"

namespace {

using kubify::NumericField;
using kubify::RealItem;

[[noreturn]] void Fail(const char* what, float value, const std::string& text) {
  std::fprintf(
      stderr, "%s: value %.9g (bits %08x), text \"%s\"\n", what, static_cast<double>(value),
      [&] {
        std::uint32_t bits;
        std::memcpy(&bits, &value, 4);
        return bits;
      }(),
      text.c_str());
  std::abort();
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The unit of the seventh significant digit of `magnitude` (> 0), exact for the decimal
// exponent of the float's exact value.
long double SeventhDigitUnit(float magnitude) {
  char text[64];
  std::snprintf(text, sizeof text, "%.20e", static_cast<double>(magnitude));
  const int exponent = std::atoi(std::strchr(text, 'e') + 1);
  return std::pow(10.0L, exponent - 6);
}

// The number text between the sign position and the trailing blank: 1 to 7 significant digits,
// no leading "0" before the point, either plain or "d[.dddddd]E±XX".
void CheckRealItemShape(float value, const std::string& item) {
  if (item.size() < 3 || item.back() != ' ' || (item[0] != ' ' && item[0] != '-')) {
    Fail("real item lacks its sign position or trailing blank", value, item);
  }
  if ((item[0] == '-') != std::signbit(value) && value != 0) {
    Fail("real item has the wrong sign", value, item);
  }
  const std::string body = item.substr(1, item.size() - 2);
  const std::size_t e = body.find('E');
  const std::string mantissa = body.substr(0, e);
  int digits = 0;
  int points = 0;
  for (char c : mantissa) {
    if (IsDigit(c)) {
      ++digits;
    } else if (c == '.') {
      ++points;
    } else {
      Fail("real item holds a stray character", value, item);
    }
  }
  if (points > 1 || digits == 0) Fail("real item is not a number", value, item);
  if (mantissa.size() > 1 && mantissa[0] == '0') Fail("real item has a leading 0", value, item);
  if (mantissa.back() == '.') Fail("real item ends in a point", value, item);
  // Significant digits: strip leading zeros (after the point) and, where there is a point,
  // trailing zeros; a plain integer may carry zeros of magnitude.
  std::string significant;
  for (char c : mantissa) {
    if (IsDigit(c) && !(significant.empty() && c == '0')) significant += c;
  }
  if (points == 1) {
    if (significant.empty() || significant.back() == '0') {
      Fail("real item has trailing zeros after the point", value, item);
    }
  }
  while (!significant.empty() && significant.back() == '0') significant.pop_back();
  if (significant.size() > 7) Fail("real item has more than 7 significant digits", value, item);
  if (e != std::string::npos) {
    const std::string exponent = body.substr(e + 1);
    // Single-precision powers of ten run from -45 to +38: always two digits.
    if (exponent.size() != 3 || (exponent[0] != '+' && exponent[0] != '-') ||
        !IsDigit(exponent[1]) || !IsDigit(exponent[2])) {
      Fail("real item has a malformed exponent", value, item);
    }
    if (!IsDigit(mantissa[0]) || mantissa[0] == '0' ||
        (mantissa.size() > 1 && mantissa[1] != '.')) {
      Fail("exponent form does not start with one nonzero digit", value, item);
    }
  }
}

void CheckRealItem(float value) {
  const std::string item = RealItem(value);
  if (!std::isfinite(value)) return;  // only must not crash
  if (value == 0) {
    if (item != " 0 ") Fail("zero is not \" 0 \"", value, item);
    return;
  }
  CheckRealItemShape(value, item);
  const std::string body = item.substr(0, item.size() - 1);  // the sign position parses too
  char* end = nullptr;
  const float back = std::strtof(body.c_str(), &end);
  if (end != body.c_str() + body.size()) Fail("real item does not parse back", value, item);
  const long double unit = SeventhDigitUnit(std::fabs(value));
  const long double error =
      std::fabs(static_cast<long double>(back) - static_cast<long double>(value));
  if (error > unit) Fail("real item is off by more than one unit of the 7th digit", value, item);
  // The decimal text itself is the value rounded to 7 digits: within half a unit.
  const long double exact = std::strtold(body.c_str(), nullptr);
  if (std::fabs(exact - static_cast<long double>(value)) > unit * 0.5000001L) {
    Fail("real item is not rounded to nearest", value, item);
  }
}

void CheckNumericField(float value, int before, int after) {
  const std::string field = NumericField(value, before, after);
  if (!std::isfinite(value)) return;
  const bool overflow = !field.empty() && field[0] == '%';
  const std::string body = overflow ? field.substr(1) : field;
  const std::size_t point = body.find('.');
  if (point == std::string::npos || body.size() - point - 1 != static_cast<std::size_t>(after)) {
    Fail("numeric field does not have its digits after the point", value, field);
  }
  if (!overflow && field.size() != static_cast<std::size_t>(before + 1 + after)) {
    Fail("numeric field does not fill its width", value, field);
  }
  if (overflow && point <= static_cast<std::size_t>(before)) {
    Fail("numeric field overflows although the value fits", value, field);
  }
  for (std::size_t i = point + 1; i < body.size(); ++i) {
    if (!IsDigit(body[i])) Fail("numeric field has a stray character", value, field);
  }
  char* end = nullptr;
  const long double shown = std::strtold(body.c_str(), &end);
  if (end != body.c_str() + body.size()) Fail("numeric field does not parse back", value, field);
  // Rounded to `after` places, from the value's first 16 significant digits.
  const long double v = value;
  const long double tolerance = std::pow(10.0L, -after) * 0.5000001L + std::fabs(v) * 1e-15L;
  if (std::fabs(shown - v) > tolerance) Fail("numeric field is off", value, field);
  // Below 1 even after rounding: the "-" takes the one position and no "0" is shown.
  if (value < 0 && std::fabs(v) < 1 - std::pow(10.0L, -after) && before == 1 &&
      field.rfind("-.", 0) != 0) {
    Fail("negative field below 1 does not start with \"-.\"", value, field);
  }
}

// The integer item, against the standard library's digits.
void CheckIntegerItem(std::int64_t value) {
  const std::string expected = (value < 0 ? "" : " ") + std::to_string(value) + " ";
  char buffer[kubify::kIntegerItemMax];
  const std::string item(buffer, kubify::FormatIntegerItem(value, buffer));
  if (item != expected) {
    std::fprintf(stderr, "integer item of %lld is \"%s\"\n", static_cast<long long>(value),
                 item.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::uint32_t bits;
  std::memcpy(&bits, data, 4);
  float value;
  std::memcpy(&value, &bits, 4);
  CheckRealItem(value);
  CheckNumericField(value, 1, 6);
  if (size > 4) CheckNumericField(value, 1 + data[4] % 4, 1 + data[4] / 4 % 8);
  CheckIntegerItem(static_cast<std::int32_t>(bits));
  // Coordinates are small: the in-place writer has a path of its own below 100000.
  CheckIntegerItem(static_cast<std::int64_t>(bits % 100003));
  CheckIntegerItem(-static_cast<std::int64_t>(bits % 100003));
  return 0;
}
