#include "vx/core/digits.hpp"

#include <gtest/gtest.h>

namespace vx::core {
namespace {

TEST(Digits, EveryDigitSetBecomesWesternAndNothingElseChanges) {
  struct Case {
    std::string_view typed;
    std::string_view western;
  };
  const Case cases[] = {
      {"2468", "2468"},
      {"\u0662\u0664\u0666\u0668", "2468"},        // Eastern Arabic
      {"\u06F1\u06F2\u06F3\u06F4", "1234"},        // Persian
      {"1\u0662\u06F3x", "123x"},                  // mixed, a letter kept
      {"\u0628\u0627\u0628", "\u0628\u0627\u0628"},  // Arabic letters kept
      {"\u0669\u06F9", "99"},                      // the last digit of each set
      {"\u066B", "\u066B"},                        // the decimal separator is no digit
      {"a\xFF" "b", "a\xFF" "b"},                  // ill-formed bytes kept as they are
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(to_western_digits(c.typed), c.western) << c.typed;
}

TEST(Digits, ValueOfEachSet) {
  EXPECT_EQ(digit_value(U'7'), 7);
  EXPECT_EQ(digit_value(0x0667), 7);
  EXPECT_EQ(digit_value(0x06F7), 7);
  EXPECT_EQ(digit_value(U'a'), -1);
  EXPECT_EQ(digit_value(0x065F), -1);
  EXPECT_EQ(digit_value(0x066A), -1);
}

}  // namespace
}  // namespace vx::core
