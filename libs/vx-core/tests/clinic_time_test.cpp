/*
 * Exercises the way from a zone name to local days and minutes and back to UTC milliseconds. A
 * zone is looked up by exact name, then passed to the conversions together with a civil date, a
 * minute of the day or an instant. Cairo's 2024 clock changes supply the hard cases: a day without
 * its midnight hour and a day with one hour twice. Other cases sit on the first and last
 * representable instants, where a valid date can still have no instant. The last tests cover the
 * merging of minute ranges, which needs no zone.
 */
#include "vx/core/clinic_time.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vx::core {
namespace {

constexpr std::int64_t kHourMs = 3'600'000;

// Uses EXPECT because ASSERT returns without a value and so cannot compile in a function that
// returns a TimeZone. If the lookup fails, the test is already marked as failed and carries on
// with UTC.
TimeZone cairo() {
  auto zone = find_time_zone("Africa/Cairo");
  EXPECT_TRUE(zone.has_value());
  return zone.value_or(TimeZone::utc());
}

TEST(FindTimeZone, CarriesEveryZoneTheClinicCanChoose) {
  const char* const names[] = {
      "Africa/Cairo",   "Asia/Riyadh",     "Asia/Dubai",    "Asia/Kuwait", "Asia/Qatar",
      "Asia/Bahrain",   "Asia/Muscat",     "Asia/Amman",    "Asia/Beirut", "Asia/Baghdad",
      "Africa/Tripoli", "Africa/Khartoum", "Europe/London", "UTC",
  };
  for (const char* name : names) {
    const auto zone = find_time_zone(name);
    ASSERT_TRUE(zone.has_value()) << name;
    EXPECT_EQ(zone->name(), name);
  }
}

TEST(FindTimeZone, RefusesNamesItDoesNotCarry) {
  const char* const names[] = {
      "Mars/Base",           "",          "africa/cairo",    "Africa/Cairo ",
      "../../../etc/passwd", "localtime", "posix/Asia/Tokyo", "zone.tab"};
  for (const char* name : names) {
    EXPECT_EQ(find_time_zone(name).error(), TimeError::UnknownZone) << '"' << name << '"';
  }
}

TEST(FindTimeZone, ReadsNoZoneFilesOfTheSystem) {
  // cctz's own loader looks in $TZDIR; with it pointing nowhere a zone that no
  // other test loads must still come, with its rules, from the carried data.
  ASSERT_EQ(setenv("TZDIR", "/nonexistent-zoneinfo", 1), 0);
  const auto berlin = find_time_zone("Europe/Berlin");
  ASSERT_TRUE(berlin.has_value());
  EXPECT_EQ(utc_ms_to_local_date_minute(*berlin, 0).minute, 60u);  // UTC+1
  // Every zone of the zone data is carried, links included.
  const auto tokyo = find_time_zone("Asia/Tokyo");
  ASSERT_TRUE(tokyo.has_value());
  EXPECT_EQ(utc_ms_to_local_date_minute(*tokyo, 0).minute, 540u);  // UTC+9
  const auto link = find_time_zone("US/Eastern");
  ASSERT_TRUE(link.has_value());
  EXPECT_EQ(utc_ms_to_local_date_minute(*link, 0).minute, 19u * 60);  // UTC-5 the day before
  unsetenv("TZDIR");
}

TEST(LocalDayBounds, UtcDayIsExactly24Hours) {
  const auto bounds = local_day_bounds_ms(TimeZone::utc(), {2024, 3, 5});
  ASSERT_TRUE(bounds.has_value());
  // The end is exclusive: it is the start of 6 March, 86,400,000 ms after the start of 5 March.
  EXPECT_EQ(*bounds, (DayBounds{1'709'596'800'000, 1'709'683'200'000}));
}

TEST(LocalDayBounds, CairoDaysWhenTheClocksChange) {
  struct Case {
    CivilDate date;
    DayBounds bounds;
    std::int64_t hours;
  };
  // On 26 April the day starts at 22:00Z the evening before (midnight at UTC+2) and ends at 21:00Z
  // (midnight at UTC+3), which makes 23 hours. On 31 October it runs from 21:00Z to 22:00Z the
  // next day, 25 hours. Adding a fixed 24 hours to the start would get both ends wrong.
  const Case cases[] = {
      // Clocks jump from 00:00 to 01:00: the day starts at the transition.
      {{2024, 4, 26}, {1'714'082'400'000, 1'714'165'200'000}, 23},
      // Clocks go back from 24:00 to 23:00: the next day begins at its single midnight.
      {{2024, 10, 31}, {1'730'322'000'000, 1'730'412'000'000}, 25},
      {{2024, 7, 15}, {1'720'990'800'000, 1'721'077'200'000}, 24},
  };
  const TimeZone zone = cairo();
  for (const Case& c : cases) {
    const auto bounds = local_day_bounds_ms(zone, c.date);
    ASSERT_TRUE(bounds.has_value()) << date_to_text(c.date);
    EXPECT_EQ(*bounds, c.bounds) << date_to_text(c.date);
    EXPECT_EQ(bounds->end_ms - bounds->start_ms, c.hours * kHourMs) << date_to_text(c.date);
  }
}

TEST(LocalDayBounds, FailsAtTheEdgesOfTheRange) {
  EXPECT_EQ(local_day_bounds_ms(TimeZone::utc(), {9999, 12, 31}).error(), TimeError::InvalidDate);
  // The next midnight, 9999-12-31T00:00Z, lies beyond the last instant.
  EXPECT_EQ(local_day_bounds_ms(TimeZone::utc(), {9999, 12, 30}).error(), TimeError::InvalidDate);
  EXPECT_EQ(local_day_bounds_ms(TimeZone::utc(), {-9999, 1, 1}).error(), TimeError::InvalidDate);
  EXPECT_EQ(local_day_bounds_ms(TimeZone::utc(), {2023, 2, 29}).error(), TimeError::InvalidDate);
  // In UTC the first instant falls in the minute 01:59 of -9999-01-02, so the midnight that opens
  // that day is out of range. 3 January is therefore the first day with both bounds.
  EXPECT_TRUE(local_day_bounds_ms(TimeZone::utc(), {-9999, 1, 3}).has_value());
}

TEST(LocalMinuteToUtc, ResolvesGapsAndFoldsWithTheEarlierOffset) {
  struct Case {
    CivilDate date;
    std::uint32_t minute;
    std::int64_t instant_ms;
  };
  // The offset in force before the change decides. 00:30 on 26 April is read at UTC+2 and gives
  // 22:30Z, which the new offset of UTC+3 shows as 01:30. 23:30 on 31 October is read at UTC+3 and
  // gives 20:30Z, the first of its two occurrences; UTC+2 would give the second, an hour later.
  const Case cases[] = {
      {{2024, 1, 15}, 12 * 60, 1'705'312'800'000},        // winter, UTC+2
      {{2024, 7, 15}, 13 * 60, 1'721'037'600'000},        // summer, UTC+3
      {{2024, 4, 26}, 30, 1'714'084'200'000},             // 00:30 in the gap: shown as 01:30
      {{2024, 4, 26}, 0, 1'714'082'400'000},              // the gap's start: the transition
      {{2024, 4, 26}, 60, 1'714'082'400'000},             // 01:00, the same instant
      {{2024, 10, 31}, 23 * 60 + 30, 1'730'406'600'000},  // 23:30 twice: the first one
      {{2024, 10, 31}, 1440, 1'730'412'000'000},          // the next day's single midnight
  };
  const TimeZone zone = cairo();
  for (const Case& c : cases) {
    const auto instant = local_minute_to_utc_ms(zone, c.date, c.minute);
    ASSERT_TRUE(instant.has_value()) << date_to_text(c.date) << " " << c.minute;
    EXPECT_EQ(*instant, c.instant_ms) << date_to_text(c.date) << " " << c.minute;
  }
  // A minute inside the gap does not survive the round trip: minute 30 went in above and minute 90
  // comes back.
  const auto in_gap = utc_ms_to_local_date_minute(zone, 1'714'084'200'000);
  EXPECT_EQ(in_gap, (LocalDateMinute{{2024, 4, 26}, 90}));
}

TEST(LocalMinuteToUtc, MinuteOf1440IsTheNextMidnight) {
  const TimeZone zone = cairo();
  // The days are the eve of the gap, whose next midnight does not exist on the clock, the 23-hour
  // day, the 25-hour day and a year's end. Minute 1440 has to go through the next date: on 31
  // October, 24 hours after the day's start is 21:00Z, while the next midnight is 22:00Z.
  const CivilDate days[] = {{2024, 4, 25}, {2024, 4, 26}, {2024, 10, 31}, {2024, 12, 31}};
  for (const CivilDate& day : days) {
    const auto next = date_add_days(day, 1);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(local_minute_to_utc_ms(zone, day, 1440), local_minute_to_utc_ms(zone, *next, 0))
        << date_to_text(day);
  }
}

TEST(LocalMinuteToUtc, Failures) {
  const TimeZone utc = TimeZone::utc();
  EXPECT_EQ(local_minute_to_utc_ms(utc, {2024, 3, 5}, 1441).error(), TimeError::InvalidTime);
  EXPECT_EQ(local_minute_to_utc_ms(utc, {2024, 3, 5}, UINT32_MAX).error(), TimeError::InvalidTime);
  // Minute is checked before the date.
  EXPECT_EQ(local_minute_to_utc_ms(utc, {2023, 2, 29}, 1441).error(), TimeError::InvalidTime);
  EXPECT_EQ(local_minute_to_utc_ms(utc, {2023, 2, 29}, 0).error(), TimeError::InvalidDate);
  // Minute 1440 needs the following date, and 10000-01-01 is not one, so the date is at fault here
  // and not the time.
  EXPECT_EQ(local_minute_to_utc_ms(utc, {9999, 12, 31}, 1440).error(), TimeError::InvalidDate);
  EXPECT_EQ(local_minute_to_utc_ms(utc, {9999, 12, 30}, 22 * 60).value(), kMaxInstantMs);
  // Date and minute are both valid, but the result is one minute past kMaxInstantMs. An instant
  // out of range reports InvalidTime, as it does below for the first midnight of year -9999.
  EXPECT_EQ(local_minute_to_utc_ms(utc, {9999, 12, 30}, 22 * 60 + 1).error(),
            TimeError::InvalidTime);
  EXPECT_EQ(local_minute_to_utc_ms(utc, {-9999, 1, 1}, 0).error(), TimeError::InvalidTime);
}

TEST(UtcToLocalDateMinute, FloorsAndFallsBackToTheEpoch) {
  struct Case {
    std::int64_t instant_ms;
    LocalDateMinute local;
  };
  const TimeZone utc = TimeZone::utc();
  // Minutes are floored, not cut towards zero: -1 ms is still 23:59 of the day before, and -60,001
  // ms is already 23:58. The function returns a plain value with no error, so an instant outside
  // kMinInstantMs to kMaxInstantMs gives the same answer as instant 0.
  const Case cases[] = {
      {59'999, {{1970, 1, 1}, 0}},
      {60'000, {{1970, 1, 1}, 1}},
      {-1, {{1969, 12, 31}, 1439}},
      {-60'001, {{1969, 12, 31}, 1438}},
      {kMaxInstantMs, {{9999, 12, 30}, 22 * 60}},
      {kMaxInstantMs + 1, {{1970, 1, 1}, 0}},
      {kMinInstantMs, {{-9999, 1, 2}, 119}},
      {kMinInstantMs - 1, {{1970, 1, 1}, 0}},
      {INT64_MIN, {{1970, 1, 1}, 0}},
      {INT64_MAX, {{1970, 1, 1}, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utc_ms_to_local_date_minute(utc, c.instant_ms), c.local) << c.instant_ms;
  }
}

TEST(UtcToLocalDateMinute, FollowsTheZonesOffset) {
  const TimeZone zone = cairo();
  EXPECT_EQ(utc_ms_to_local_date_minute(zone, 1'721'037'600'000).minute, 780u);  // summer
  EXPECT_EQ(utc_ms_to_local_date_minute(zone, 1'705'312'800'000).minute, 720u);  // winter
  // The repeated hour at the end of 31 October: both occurrences read 23:30.
  EXPECT_EQ(utc_ms_to_local_date_minute(zone, 1'730'406'600'000),
            (LocalDateMinute{{2024, 10, 31}, 1410}));
  EXPECT_EQ(utc_ms_to_local_date_minute(zone, 1'730'406'600'000 + kHourMs),
            (LocalDateMinute{{2024, 10, 31}, 1410}));
  // The last instant is 22:00 on 30 December in UTC, and Cairo's winter offset of two hours
  // carries it to midnight of the 31st. A local date can thus lie past the last date seen in UTC.
  EXPECT_EQ(utc_ms_to_local_date_minute(zone, kMaxInstantMs), (LocalDateMinute{{9999, 12, 31}, 0}));
  const TimeZone plus_five_thirty = TimeZone::fixed_offset(std::chrono::minutes(330));
  EXPECT_EQ(utc_ms_to_local_date_minute(plus_five_thirty, 0), (LocalDateMinute{{1970, 1, 1}, 330}));
}

TEST(MergeIntervals, NormalisesTheList) {
  struct Case {
    std::vector<MinuteRange> in;
    std::vector<MinuteRange> out;
  };
  // In the first row the empty 900-900 and the backward 1000-990 drop out; sorted by start,
  // 540-600 touches 600-720, which overlaps 700-800, giving 540-800. Ranges that touch are joined,
  // but a gap of one minute (600 to 601) keeps them apart. In the last row 100-200 must not
  // shorten 100-300, or 300-350 would no longer touch it.
  const Case cases[] = {
      {{{600, 720}, {540, 600}, {700, 800}, {900, 900}, {1000, 990}}, {{540, 800}}},
      {{{480, 600}, {600, 660}}, {{480, 660}}},
      {{{480, 600}, {601, 660}}, {{480, 600}, {601, 660}}},
      {{{900, 900}, {1000, 990}}, {}},
      {{}, {}},
      {{{0, 1440}, {100, 200}}, {{0, 1440}}},
      {{{700, 800}, {500, 600}, {100, 200}}, {{100, 200}, {500, 600}, {700, 800}}},
      {{{100, 300}, {100, 200}, {300, 350}}, {{100, 350}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(merge_intervals(c.in), c.out);
  }
}

TEST(MergeIntervals, SortsLongListsToo) {
  // Above twenty intervals the sort switches strategy in some implementations.
  std::vector<MinuteRange> in;
  // The decrement inside the condition counts 29 down to 0 without an unsigned i ever being tested
  // below zero. The ranges go in backwards with 20 free minutes between them, so nothing merges;
  // the backward {5, 3} is dropped, leaving 30 of 31.
  for (std::uint32_t i = 30; i-- > 0;) in.push_back({i * 40, i * 40 + 20});
  in.push_back({5, 3});
  const auto out = merge_intervals(in);
  // Must stop the test on a wrong size, since the loop below indexes 30 elements.
  ASSERT_EQ(out.size(), 30u);
  for (std::uint32_t i = 0; i < 30; ++i) EXPECT_EQ(out[i], (MinuteRange{i * 40, i * 40 + 20}));
}

}  // namespace
}  // namespace vx::core
