#include "vx/core/digits.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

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

// A separator is only taken for a thousands separator where it can be one; a
// mistyped decimal comma is refused rather than read as a thousand times more.
TEST(Digits, ThousandsSeparatorsOnlyBetweenGroupsOfThree) {
  struct Case {
    std::string_view typed;
    std::optional<std::string_view> kept;
  };
  const Case cases[] = {
      {"1,234", "1234"},
      {"1,234,567.50", "1234567.50"},
      {"12\u066C345\u066B5", "12345\u066B5"},  // the Arabic separators
      {"1,234 EGP", "1234 EGP"},
      {"850.50", "850.50"},                      // nothing to remove
      {"", ""},
      {"500,50", std::nullopt},                  // a decimal comma
      {"500,5", std::nullopt},
      {"1,2345", std::nullopt},                  // four digits after it
      {"12\u066C34", std::nullopt},
      {",500", std::nullopt},                    // no digit before it
      {"1,,234", std::nullopt},
      {"1,234.567,000", std::nullopt},           // after the decimal point
      {"1, 234", std::nullopt},
      {"1,", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto kept = without_digit_groups(c.typed);
    if (c.kept) {
      ASSERT_TRUE(kept.has_value()) << c.typed;
      EXPECT_EQ(*kept, *c.kept) << c.typed;
    } else {
      EXPECT_FALSE(kept.has_value()) << c.typed;
    }
  }
}

}  // namespace
}  // namespace vx::core
