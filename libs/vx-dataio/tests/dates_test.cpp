// Workbook dates: the date texts of other programs under each day order, the
// two-digit year window, month words in English and Arabic, and serial days.

#include "vx/dataio/dates.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "import_moment.hpp"

namespace vx::dataio {
namespace {

using vx::platform::ManualClock;

using testing::kJune15th2026;
// For texts that must give the same result whichever day order is chosen.
std::vector<DateOrder> kAny() { return {DateOrder::Auto, DateOrder::Dmy, DateOrder::Mdy, DateOrder::Ymd}; }

// Every date the parser gives is a real day that the range check keeps as it is.
void expect_canonical(const std::string& iso) {
  // The length is asserted first because substr and stoi would throw on a shorter text. A failed
  // assertion leaves only this helper, and the calling test goes on with its next case.
  ASSERT_EQ(iso.size(), 10u) << iso;
  const auto again = iso_date_from_parts(std::stoi(iso.substr(0, 4)), static_cast<std::uint32_t>(std::stoi(iso.substr(5, 2))),
                                         static_cast<std::uint32_t>(std::stoi(iso.substr(8, 2))));
  // A date that the range check refuses comes back empty and differs from iso, so it fails here as
  // well.
  EXPECT_EQ(again, iso);
}

// One text, the day orders it is tried under, and the result they share; an empty expectation
// means the text must be refused.
struct TextCase {
  std::string text;
  std::vector<DateOrder> orders;
  std::optional<std::string> expected;
};

// Under "auto" the day comes first when both readings are possible, so 05/04/2000 is 5 April,
// while 05/13/2000 can only be 13 May. A fixed "dmy" does not switch and refuses the second text.
// The readable texts here carry four-digit years, so their results do not depend on the clock.
TEST(XlDates, DateTextsUnderEachOrder) {
  const ManualClock clock(kJune15th2026);
  const auto A = DateOrder::Auto, D = DateOrder::Dmy, M = DateOrder::Mdy, Y = DateOrder::Ymd;
  const std::vector<TextCase> cases = {
      {"31/12/2000", {D}, "2000-12-31"},
      {"05/04/2000", {A}, "2000-04-05"},
      {"05/13/2000", {A}, "2000-05-13"},
      {"13/05/2000", {A}, "2000-05-13"},
      {"05/13/2000", {D}, std::nullopt},
      // Under "ymd" a four-digit year at the end is read as "auto" reads it;
      // with a two-digit year the text stays unreadable.
      {"12/03/2000", {Y}, "2000-03-12"},
      {"02/11/1992", {Y}, "1992-11-02"},
      {"05/13/2000", {Y}, "2000-05-13"},
      {"12/03/75", {Y}, std::nullopt},
      {"2000/13/01", kAny(), std::nullopt},
      {"2000-03-12 10:30", kAny(), "2000-03-12"},
      {"2000-03-12T10:30:00", kAny(), "2000-03-12"},
      {"2000-03-12t10:30", kAny(), std::nullopt},
      {"15/1/2024 10 pm", {A}, std::nullopt},
      {"20000312", {A}, "2000-03-12"},
      {"20000312", {D}, std::nullopt},
      {"20000312 10:30", kAny(), std::nullopt},
      {"12032000", {Y}, "2000-03-12"},
      {"18122000", {A}, "2000-12-18"},
      {"31122000", {A}, std::nullopt},
      {"12312000", {M}, "2000-12-31"},
      {"٣١/١٢/٢٠٠٠", {D}, "2000-12-31"},
      {"15.01.2024", {A}, "2024-01-15"},
      {"15،01،2024", {A}, "2024-01-15"},
      {"15\\01\\2024", {A}, "2024-01-15"},
      {"15 Jan 2024", kAny(), "2024-01-15"},
      {"January 15, 2024", kAny(), "2024-01-15"},
      {"15-jan-2024", kAny(), "2024-01-15"},
      {"jan15 2024", kAny(), "2024-01-15"},
      {"2024 Jan 5", kAny(), "2024-01-05"},
      {"15 يناير 2024", kAny(), "2024-01-15"},
      {"15 آب 2024", kAny(), "2024-08-15"},
      {"Jan 2024", kAny(), std::nullopt},
      {"15th Jan 2024", kAny(), std::nullopt},
      {"15jan2024", kAny(), std::nullopt},
      {"5/1/124", {A}, std::nullopt},
      {"0015-01-20", {A}, std::nullopt},
      {"29/02/2024", {D}, "2024-02-29"},
      {"29/02/2000", {D}, "2000-02-29"},
      {"29/02/2023", {D}, std::nullopt},
      {"29/02/1900", {D}, std::nullopt},
      {"1/1/1899", {D}, std::nullopt},
      {"1/1/2201", {D}, std::nullopt},
      {"", kAny(), std::nullopt},
      {"10:30", kAny(), std::nullopt},
      // Beyond the tables: white space and month-word shapes.
      {"  \u00a015/01/2024\u00a0 ", {A}, "2024-01-15"},
      {"40 Jan 2024", kAny(), std::nullopt},      // the second piece is the year, day 40 is refused
      {"2024 Jan 40", kAny(), std::nullopt},      // four-digit first piece, second not below 32
      {"15 Jan 2024 2025", kAny(), std::nullopt},  // a month word needs exactly two numbers
      {"15/01", kAny(), std::nullopt},
      {"15 Feb Jan 2024", kAny(), "2024-01-15"},  // the last month word counts
      {"99999999999999999999/1/2024", kAny(), std::nullopt},
      {"15 كانون الثاني 2024", kAny(), std::nullopt},  // two-word names stay unreadable
  };
  for (const auto& c : cases) {
    for (const auto order : c.orders) {
      const auto got = parse_date_cell(c.text, order, clock);
      // The message names the text and the order, since one text may run under four orders.
      EXPECT_EQ(got, c.expected) << c.text << " under " << date_order_word(order);
      if (got) expect_canonical(*got);
    }
  }
}

// Serial 1 is 1 January 1900. The workbook calendar counts a 29 February 1900 that never existed,
// so 59 and 60 both give 28 February and 61 gives 1 March. The fraction is the time of day and is
// dropped, as in 45306.75. Serial 109939 is the last day accepted; the next one falls in 2201 and
// is refused, like values below 1 and NaN.
TEST(XlDates, SerialDays) {
  const std::vector<std::pair<double, std::optional<std::string>>> cases = {
      {0.5, std::nullopt},         {1, "1900-01-01"},     {59, "1900-02-28"},
      {60, "1900-02-28"},          {61, "1900-03-01"},    {45306.75, "2024-01-15"},
      {109939, "2200-12-31"},      {109940, std::nullopt}, {-3, std::nullopt},
      {std::nan(""), std::nullopt}, {2958466, std::nullopt}, {1e300, std::nullopt},
  };
  for (const auto& [serial, expected] : cases) {
    const auto got = serial_to_iso_date(serial);
    EXPECT_EQ(got, expected) << serial;
    if (got) expect_canonical(*got);
  }
}

// A two-digit year up to the clock's own last two digits belongs to the 2000s, and a higher one to
// the 1900s. With the clock in 2026, 26 gives 2026 and 27 gives 1927. The clock is not const
// because the test moves it.
TEST(XlDates, TwoDigitYearsFollowTheClock) {
  ManualClock clock(kJune15th2026);
  EXPECT_EQ(parse_date_cell("15/01/26", DateOrder::Dmy, clock), "2026-01-15");
  EXPECT_EQ(parse_date_cell("15/01/27", DateOrder::Dmy, clock), "1927-01-15");
  EXPECT_EQ(parse_date_cell("15/01/00", DateOrder::Dmy, clock), "2000-01-15");
  EXPECT_EQ(parse_date_cell("15 Jan 27", DateOrder::Auto, clock), "1927-01-15");
  // The second argument is the number of digits written. Three digits are refused, whatever the
  // value.
  EXPECT_EQ(expand_two_digit_year(5, 3, clock), std::nullopt);
  // Four digits are taken literally, so "0015" stays year 15 and is not widened to 2015; the range
  // check refuses it later.
  EXPECT_EQ(expand_two_digit_year(15, 4, clock), 15);
  // Read at each parse: a clock a year later moves the window.
  clock.set_now_ms(1803902400000);  // 2027-03-01
  // The same text gave 1927 above, so the window must not be cached between calls.
  EXPECT_EQ(parse_date_cell("15/01/27", DateOrder::Dmy, clock), "2027-01-15");
  // A clock before 1970 counts as 1970.
  clock.set_now_ms(-18446400000);  // 1969-06-01
  // With the clock held at 1970 the limit is 70: 70 itself goes to 2070, and 71 falls back to
  // 1971.
  EXPECT_EQ(parse_date_cell("15/01/70", DateOrder::Dmy, clock), "2070-01-15");
  EXPECT_EQ(parse_date_cell("15/01/71", DateOrder::Dmy, clock), "1971-01-15");
}

// Each word is checked twice, once in the splitter and once through the full parse, so a failure
// shows which of the two steps lost the month.
TEST(XlDates, MonthWords) {
  const ManualClock clock(kJune15th2026);
  struct Word {
    std::string word;
    int month;
  };
  // Every one-word name of the table, and a variant with a hamza, an alef
  // maksura or a yeh with hamza that folds to it.
  const std::vector<Word> words = {
      {"يناير", 1},  {"ينائر", 1},  {"فبراير", 2}, {"فبرائر", 2}, {"مارس", 3},   {"مارس", 3},
      {"ابريل", 4},  {"إبريل", 4},  {"أبريل", 4},  {"مايو", 5},    {"مأيو", 5},   {"يونيو", 6},
      {"يونيو", 6},  {"ىونيو", 6},  {"يوليو", 7},  {"ىوليو", 7},   {"اغسطس", 8},  {"أغسطس", 8},
      {"سبتمبر", 9}, {"سبتمبر", 9}, {"اكتوبر", 10}, {"أكتوبر", 10}, {"نوفمبر", 11}, {"نوفمبر", 11},
      {"ديسمبر", 12}, {"دىسمبر", 12}, {"شباط", 2},  {"شبأط", 2},    {"اذار", 3},   {"آذار", 3},
      {"نيسان", 4},  {"نىسان", 4},  {"ايار", 5},   {"أيار", 5},    {"حزيران", 6}, {"حزىران", 6},
      {"تموز", 7},   {"تمؤز", 7},   {"اب", 8},     {"آب", 8},      {"ايلول", 9},  {"أيلول", 9},
      {"Sept", 9},   {"Mayo", 5},   {"DECEMBER", 12},
  };
  for (const auto& w : words) {
    const auto parts = split_date_text("5 " + w.word + " 2024");
    // Stops the test before the empty optional would be dereferenced below.
    ASSERT_TRUE(parts) << w.word;
    EXPECT_EQ(parts->month, w.month) << w.word;
    char expected[16];
    std::snprintf(expected, sizeof expected, "2024-%02d-05", w.month);
    EXPECT_EQ(parse_date_cell("5 " + w.word + " 2024", DateOrder::Auto, clock), std::string(expected)) << w.word;
  }
  // A word of five bytes or more may begin with a name.
  EXPECT_EQ(split_date_text("5 ابx 2024")->month, 8);
  // This word begins with the name for August as well as the one for April, so the shorter name
  // must not win.
  EXPECT_EQ(split_date_text("5 ابريلل 2024")->month, 4);
}

// The splitter only cuts a text into numbers and an optional month and does not judge whether they
// form a date. An empty result means that no date pieces were found, while nullopt means that the
// text cannot be read.
TEST(XlDates, SplitGivesNumbersWithTheirDigits) {
  // The digit count is kept beside the value because 05 and 5 are equal as numbers, and the year
  // rules depend on how many digits were written.
  EXPECT_EQ(split_date_text("٠٥/٠١/٢٠٢٤"), (DateParts{{{5, 2}, {1, 2}, {2024, 4}}, std::nullopt}));
  for (const char* t : {"5 January 2024", "5-jan-2024", "05.Jan.2024"}) {
    const auto p = split_date_text(t);
    ASSERT_TRUE(p) << t;
    EXPECT_EQ(p->month, 1) << t;
    // The month word is held apart from the numbers, which leaves only the day and the year.
    EXPECT_EQ(p->numbers.size(), 2u) << t;
  }
  // A word directly after digits is still split off, even though the result has no year and is not
  // a full date.
  EXPECT_EQ(split_date_text("12jan"), (DateParts{{{12, 2}}, 1}));
  // Reading ends at the piece with a colon, so neither the time nor the "pm" after it shows up in
  // the result.
  EXPECT_EQ(split_date_text("2024-01-05 10:30 pm"), (DateParts{{{2024, 4}, {1, 2}, {5, 2}}, std::nullopt}));
  EXPECT_EQ(split_date_text("10:30"), DateParts{});
  // A time at the front ends the reading before the date is reached, so the date behind it is
  // lost.
  EXPECT_EQ(split_date_text("10:30 05/01/2024"), DateParts{});
  // A word that is no month refuses the text instead of being skipped.
  EXPECT_EQ(split_date_text("5 xyz 2024"), std::nullopt);
  // One above the largest int64 is refused rather than wrapped; the largest value itself still
  // passes, with its 19 digits.
  EXPECT_EQ(split_date_text("9223372036854775808"), std::nullopt);
  EXPECT_EQ(split_date_text("9223372036854775807"), (DateParts{{{9223372036854775807, 19}}, std::nullopt}));
}

}  // namespace
}  // namespace vx::dataio

namespace vx::dataio {
namespace {

// Numbers are written in plain notation without an exponent, with as many digits as it takes to
// read the same double back: 0.1 + 0.2 shows its full tail, and 1e-7 becomes 0.0000001. A date's
// time is left out only when it is exactly zero. Thirty seconds past midnight still prints 00:00,
// because seconds are cut off after that decision.
TEST(XlCellText, EveryKindOfCell) {
  using namespace vx::xlsx;
  const std::vector<std::pair<CellValue, std::string>> cases = {
      {Empty{}, ""},
      {Text{" \u00a0Karim Fathy\n "}, "Karim Fathy"},
      {Number{44927}, "44927"},
      {Number{-3.0}, "-3"},
      {Number{0.5}, "0.5"},
      {Number{0.1 + 0.2}, "0.30000000000000004"},
      {Number{999999999999999}, "999999999999999"},
      {Number{1e15}, "1000000000000000"},
      {Number{1e20}, "100000000000000000000"},
      {Number{1e-7}, "0.0000001"},
      {Bool{true}, "TRUE"},
      {Bool{false}, "FALSE"},
      {Date{2024, 1, 5, 9 * 3600 + 7 * 60 + 30}, "05/01/2024 09:07"},
      {Date{2024, 1, 5, 0}, "05/01/2024"},
      {Date{2024, 1, 5, 30}, "05/01/2024 00:00"},
      {Error{"#N/A"}, "#N/A"},
  };
  for (const auto& [cell, expected] : cases) EXPECT_EQ(cell_to_text(cell), expected) << expected;
}

}  // namespace
}  // namespace vx::dataio
