/*
 * Pins down calendar dates from text to arithmetic: strict parsing, printing as its inverse,
 * stepping by days, and ordering. The tests run tables of literal inputs and name the failing row
 * in the message. Dates are proleptic Gregorian with a year 0 and run from -9999-01-01 to
 * 9999-12-31; bad text and steps that leave this range both report InvalidDate.
 */
#include "vx/core/civil_date.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace vx::core {
namespace {

TEST(ParseDateText, AcceptsRealCalendarDates) {
  struct Case {
    const char* text;
    CivilDate date;
  };
  const Case cases[] = {
      {"2024-02-29", {2024, 2, 29}}, {"2000-02-29", {2000, 2, 29}},  {"2024-12-31", {2024, 12, 31}},
      {"0000-01-01", {0, 1, 1}},     {"9999-12-31", {9999, 12, 31}}, {"-9999-01-01", {-9999, 1, 1}},
      {"-0004-02-29", {-4, 2, 29}},  // proleptic: year -4 is a leap year
  };
  for (const Case& c : cases) {
    const auto parsed = parse_date_text(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text;
    EXPECT_EQ(*parsed, c.date) << c.text;
    EXPECT_EQ(date_to_text(*parsed), c.text);
  }
}

TEST(ParseDateText, RefusesAnythingElse) {
  // 1900 fails as a century not divisible by 400, and year -1 is no leap year because the cycle
  // runs through 0 and -4. Refusing "-0000" leaves year 0 a single spelling, so parsing and
  // printing stay exact inverses.
  const char* const cases[] = {
      "2023-02-29",       "1900-02-29",   "-0001-02-29", "2024-13-01",  "2024-00-10", "2024-01-00",
      "2024-04-31",       "2024-1-5",     " 2024-01-05", "2024-01-05 ", "",           "2024",
      "2024-01-05T00:00", "20240105",     "+2024-01-05", "-0000-01-01", "2024/01/05", "2024-01-0a",
      "24-01-05",         "--2024-01-05", "10000-01-01", "٢٠٢٤-٠١-٠٥",
  };
  for (const char* text : cases) {
    EXPECT_EQ(parse_date_text(text).error(), TimeError::InvalidDate) << '"' << text << '"';
  }
}

TEST(DateToText, PadsEveryField) {
  EXPECT_EQ(date_to_text({5, 1, 2}), "0005-01-02");
  EXPECT_EQ(date_to_text({2024, 3, 15}), "2024-03-15");
  EXPECT_EQ(date_to_text({-44, 3, 15}), "-0044-03-15");
}

TEST(DateAddDays, StepsAcrossMonthsYearsAndLeapDays) {
  struct Case {
    CivilDate from;
    std::int64_t days;
    std::optional<CivilDate> to;
  };
  // The range holds 7,304,484 days counting both ends, so 7,304,483 steps from the first day reach
  // the last and one more fails. INT64_MAX and INT64_MIN must fail too, not wrap round into a
  // valid date.
  const Case cases[] = {
      {{2024, 2, 28}, 1, CivilDate{2024, 2, 29}},
      {{2023, 2, 28}, 1, CivilDate{2023, 3, 1}},
      {{2024, 12, 31}, 1, CivilDate{2025, 1, 1}},
      {{2024, 3, 1}, -1, CivilDate{2024, 2, 29}},
      {{1970, 1, 1}, -1, CivilDate{1969, 12, 31}},
      {{2024, 1, 1}, 366, CivilDate{2025, 1, 1}},
      {{2024, 1, 1}, 0, CivilDate{2024, 1, 1}},
      {{9999, 12, 30}, 1, CivilDate{9999, 12, 31}},
      {{9999, 12, 31}, 1, std::nullopt},
      {{-9999, 1, 1}, -1, std::nullopt},
      {{-9999, 1, 1}, 7'304'483, CivilDate{9999, 12, 31}},
      {{-9999, 1, 1}, 7'304'484, std::nullopt},
      {{2024, 1, 1}, INT64_MAX, std::nullopt},
      {{2024, 1, 1}, INT64_MIN, std::nullopt},
      {{2023, 2, 29}, 1, std::nullopt},  // not a date to start from
      {{2024, 13, 1}, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = date_add_days(c.from, c.days);
    if (c.to) {
      ASSERT_TRUE(got.has_value()) << date_to_text(c.from) << " + " << c.days;
      EXPECT_EQ(*got, *c.to) << date_to_text(c.from) << " + " << c.days;
    } else {
      EXPECT_EQ(got.error(), TimeError::InvalidDate) << date_to_text(c.from) << " + " << c.days;
    }
  }
}

TEST(CivilDate, ComparesByYearThenMonthThenDay) {
  // The smaller date has the larger month or day here, so comparing the fields in another order
  // would fail. The inner parentheses keep the commas in the braces from splitting the macro's
  // arguments.
  EXPECT_LT((CivilDate{2023, 12, 31}), (CivilDate{2024, 1, 1}));
  EXPECT_LT((CivilDate{2024, 1, 31}), (CivilDate{2024, 2, 1}));
  EXPECT_LT((CivilDate{-1, 12, 31}), (CivilDate{0, 1, 1}));
  EXPECT_EQ((CivilDate{2024, 2, 1}), (CivilDate{2024, 2, 1}));
}

}  // namespace
}  // namespace vx::core
