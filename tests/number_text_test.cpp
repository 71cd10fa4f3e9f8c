/*
 * Pins down, character by character, how numbers are turned into text in three forms: integer
 * items, real items and fixed-width fields. Each test walks its own table of value and expected
 * text, and the tests share no state. Both item forms keep a sign position in front and a blank
 * behind, while a field has neither blank.
 */
#include "text/number_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "support/integer_item.h"

namespace kubify {
namespace {

TEST(IntegerItem, SignPositionDigitsAndTrailingBlank) {
  const struct {
    // Held in 64 bits because the table ends at the lowest value, whose magnitude is one more than
    // the type's maximum, so it cannot be negated to get its digits.
    std::int64_t value;
    const char* item;
  } cases[] = {
      {0, " 0 "},
      {5, " 5 "},
      {-1, "-1 "},
      {32767, " 32767 "},
      {-32768, "-32768 "},
      {40000, " 40000 "},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808 "},
  };
  for (const auto& c : cases) EXPECT_EQ(IntegerItem(c.value), c.item) << c.value;
}

// Plain form lasts while seven digits suffice on either side of the point: .1234567 stays plain,
// but .01234567 would need eight decimals and becomes 1.234567E-02. A zero before the point is
// dropped, and negative zero loses its sign.
TEST(RealItem, SevenSignificantDigitsPlainOrExponent) {
  const struct {
    float value;
    const char* item;
  } cases[] = {
      {-0.01f, "-.01 "},
      {0.98f, " .98 "},
      {3.99f, " 3.99 "},
      {640.02f, " 640.02 "},
      {9998.98f, " 9998.98 "},
      {-4999.5f, "-4999.5 "},
      {-320.0f, "-320 "},
      {0.0f, " 0 "},
      {-0.0f, " 0 "},
      {1.0f / 3.0f, " .3333333 "},
      {2.0f / 3.0f, " .6666667 "},
      {0.1234567f, " .1234567 "},
      {0.000123f, " .000123 "},
      {1e-7f, " .0000001 "},
      {1.5e-7f, " 1.5E-07 "},
      {0.00000123f, " 1.23E-06 "},
      {0.01234567f, " 1.234567E-02 "},
      {1234567.0f, " 1234567 "},
      {1234567.5f, " 1234568 "},
      {12345678.0f, " 1.234568E+07 "},
      {10000000.0f, " 1E+07 "},
      {1000000.0f, " 1000000 "},
      {-0.02f, "-.02 "},
      {9999999.0f, " 9999999 "},
      // A carry through all seven digits: 9999999.5 rounds up to 1E+07.
      {9999999.5f, " 1E+07 "},
      {0.5f, " .5 "},
      {6.01f, " 6.01 "},
      {32767.01f, " 32767.01 "},
      {std::numeric_limits<float>::max(), " 3.402823E+38 "},
      {std::numeric_limits<float>::denorm_min(), " 1.401298E-45 "},
  };
  for (const auto& c : cases) EXPECT_EQ(RealItem(c.value), c.item) << c.value;
}

// A minus sign takes the place of the leading zero, so -1/9999 still fits as "-.000100"; -1 needs
// both sign and digit, overflows the field and gets the "%".
TEST(NumericField, OneDigitBeforeThePointSixAfter) {
  const struct {
    float value;
    const char* field;
  } cases[] = {
      {1.0f, "1.000000"},
      {0.5f, "0.500000"},
      {1.0f / 3.0f, "0.333333"},
      {1.0f / 6.0f, "0.166667"},
      {1.0f / 7.0f, "0.142857"},
      {1.0f / 240.0f, "0.004167"},
      {1.0f / 10000.0f, "0.000100"},
      {1.0f / 32766.0f, "0.000031"},
      {0.0f, "0.000000"},
      {-1.0f / 9999.0f, "-.000100"},
      // Wider values are written whole behind a "%".
      {12.5f, "%12.500000"},
      {-1.0f, "%-1.000000"},
      // Rounding at the sixth place can carry into the integer part.
      {0.9999996f, "1.000000"},
      {0.0000004f, "0.000000"},
      {0.0000006f, "0.000001"},
  };
  for (const auto& c : cases) EXPECT_EQ(NumericField(c.value, 1, 6), c.field) << c.value;
}

}  // namespace
}  // namespace kubify
