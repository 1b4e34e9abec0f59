/*
 * Checks how a doctor's or the whole clinic's schedule exceptions are validated, normalised and
 * stored. The helpers custom() and off() make an input that is valid by default, save() runs it in
 * an owner's transaction, and row() reads the stored result back as one line of text. Most tests
 * compare that line, so a change in any stored column shows. The last test feeds the saved rows to
 * doctor_availability to prove that both sides agree on the format.
 */
#include "vx/db/scheduling/schedule_exceptions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scheduling_fixture.hpp"

namespace vx::db {
namespace {

using testing::outcome;

// Intervals are minutes from midnight, so {540, 780} is 09:00 to 13:00. The default dates make an
// exception of a single day, as both ends are included.
ExceptionInput custom(std::vector<MinuteRange> intervals, const char* from = "2024-03-04",
                      const char* to = "2024-03-04") {
  ExceptionInput in;
  in.doctor_id = "doc-1";
  in.date_from = from;
  in.date_to = to;
  in.kind = ExceptionKind::Custom;
  in.intervals = std::move(intervals);
  return in;
}

ExceptionInput off(const char* from = "2024-03-04", const char* to = "2024-03-04") {
  // Built from custom() with no intervals, which would be refused for a custom exception but is
  // the normal form of a day off.
  auto in = custom({}, from, to);
  in.kind = ExceptionKind::Off;
  return in;
}

class ScheduleExceptionsTest : public testing::SchedulingFixture {
 protected:
  // Without an id a new row is inserted; with one, that row is rewritten. The result is the id of
  // the row in both cases.
  DbResult<std::string> save(const ExceptionInput& in, const std::optional<std::string>& id = std::nullopt) {
    return as_owner([&](WriteTx& tx) { return save_schedule_exception(tx, id, in); });
  }
  // doctor|from|to|kind|intervals|reason|deleted, NULL shown as "NULL".
  std::string row(const std::string& id) {
    // In SQL, joining text with NULL gives NULL, so the nullable columns go through coalesce.
    // Otherwise one empty reason would blank out the whole line.
    return q("SELECT coalesce(doctor_id, 'NULL') || '|' || date_from || '|' || date_to || '|' || kind || '|' || "
             "coalesce(intervals, 'NULL') || '|' || coalesce(reason, 'NULL') || '|' || (deleted_at IS NOT NULL) "
             "FROM schedule_exceptions WHERE id = '" + id + "'");
  }
  std::string saved(const ExceptionInput& in) {
    auto id = save(in);
    EXPECT_TRUE(id) << db_error_display(id.error());
    return id ? row(*id) : std::string();
  }
};

TEST_F(ScheduleExceptionsTest, CustomIntervalsAreStoredMergedAndSorted) {
  struct Case {
    const char* what;
    std::vector<MinuteRange> intervals;
    const char* stored;
  };
  // Intervals that overlap or merely touch become one: 540-780 and 780-1020 give 540-1020. With a
  // gap, as between 780 and 840, they stay apart and are put in order of start.
  const Case cases[] = {
      {"contained", {{600, 660}, {540, 720}}, R"([{"start":540,"end":720}])"},
      {"touching", {{540, 780}, {780, 1020}}, R"([{"start":540,"end":1020}])"},
      {"reversed", {{840, 1020}, {540, 780}}, R"([{"start":540,"end":780},{"start":840,"end":1020}])"},
      {"whole day", {{0, 1440}}, R"([{"start":0,"end":1440}])"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(saved(custom(c.intervals)), std::string("doc-1|2024-03-04|2024-03-04|custom|") + c.stored + "|NULL|0")
        << c.what;
}

TEST_F(ScheduleExceptionsTest, FaultsAreFoundInOrderAndNothingIsWritten) {
  // Wrong in two ways: 30 February does not exist and the interval ends before it starts. Dates
  // are checked first, so the date fault is the one reported.
  auto bad_dates = custom({{900, 100}}, "2024-02-30");
  struct Case {
    const char* what;
    ExceptionInput in;
    const char* want;
  };
  // An interval must have start below end and end at most 1440. One bad interval is enough to
  // refuse the input, even next to a good one.
  const Case cases[] = {
      {"end 1441", custom({{540, 1441}}), "invalid_hours"},
      {"start equal to end", custom({{540, 780}, {600, 600}}), "invalid_hours"},
      {"no interval", custom({}), "invalid_hours"},
      {"to before from", off("2024-03-10", "2024-03-09"), "invalid_date_range"},
      {"not a leap year", off("2023-02-29", "2023-03-01"), "invalid_date"},
      {"month 13", off("2024-03-01", "2024-13-01"), "invalid_date"},
      {"spaces around the date", off(" 2024-03-01", "2024-03-05"), "invalid_date"},
      {"bad date before bad intervals", bad_dates, "invalid_date"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(save(c.in)), c.want) << c.what;
  // Counted after all the refused inputs, so a row written by any of them would show here.
  EXPECT_EQ(qi("SELECT count(*) FROM schedule_exceptions"), 0);
  // The counterpart of 29 February 2023 above: 2024 is a leap year, and a range may start and end
  // on the same day.
  EXPECT_EQ(saved(off("2024-02-29", "2024-02-29")), "doc-1|2024-02-29|2024-02-29|off|NULL|NULL|0");
}

TEST_F(ScheduleExceptionsTest, AnOffExceptionIgnoresItsIntervals) {
  auto in = off("2024-03-01", "2024-03-05");
  // This interval would be refused for a custom exception. For a day off it is neither checked nor
  // stored, and the column stays NULL.
  in.intervals = {{900, 100}};
  EXPECT_EQ(saved(in), "doc-1|2024-03-01|2024-03-05|off|NULL|NULL|0");
}

TEST_F(ScheduleExceptionsTest, TextsAreTrimmedAndBlankOnesStoredAsNull) {
  auto in = off();
  // A doctor id of blanks is stored as NULL, the same as no doctor at all, which the second half
  // of the test gets by reset().
  in.doctor_id = "  ";
  // Trimming goes beyond ASCII: the no-break space at the end is removed too, while the space
  // inside the text stays.
  in.reason = "  Eid holiday \u00A0";
  EXPECT_EQ(saved(in), "NULL|2024-03-04|2024-03-04|off|NULL|Eid holiday|0");
  in.doctor_id.reset();
  in.reason = " ";
  EXPECT_EQ(saved(in), "NULL|2024-03-04|2024-03-04|off|NULL|NULL|0");
}

TEST_F(ScheduleExceptionsTest, AnUpdateRewritesTheLiveRowOnly) {
  // The same input saved twice gives two rows, since nothing compares a new exception with those
  // already stored.
  auto first = save(custom({{540, 780}}));
  auto second = save(custom({{540, 780}}));
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);

  // An update replaces the whole content: the doctor and the intervals of the first save become
  // NULL and are not kept from the old row.
  auto edit = off("2024-03-04", "2024-03-06");
  edit.doctor_id.reset();
  auto r = save(edit, *first);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, *first);
  EXPECT_EQ(row(*first), "NULL|2024-03-04|2024-03-06|off|NULL|NULL|0");
  EXPECT_EQ(qi("SELECT count(*) FROM schedule_exceptions"), 2);

  write([&](WriteTx& tx) { return soft_delete_row(tx, "schedule_exceptions", *second); });
  // Taken after the deletion, to show that the refused update below neither changes the deleted
  // row nor brings it back.
  const std::string deleted = row(*second);
  EXPECT_EQ(outcome(save(off(), *second)), "not found");
  EXPECT_EQ(row(*second), deleted);
  EXPECT_EQ(outcome(save(off(), std::string("no-such-row"))), "not found");
  EXPECT_EQ(qi("SELECT count(*) FROM schedule_exceptions"), 2);
}

TEST_F(ScheduleExceptionsTest, WhatIsSavedIsWhatAvailabilityApplies) {
  // Two overlapping exceptions of one doctor are both kept.
  ASSERT_TRUE(save(off("2024-03-04", "2024-03-05")));
  ASSERT_TRUE(save(custom({{780, 1020}, {540, 780}}, "2024-03-05", "2024-03-06")));
  EXPECT_EQ(qi("SELECT count(*) FROM schedule_exceptions WHERE deleted_at IS NULL"), 2);
  // The reader is taken after both saves have finished, so it sees their rows.
  auto conn = db_->lock_reader();
  const std::vector<std::string> doctors{"doc-1"};
  const std::vector<std::uint8_t> weekend{5};
  auto days = doctor_availability(*conn, doctors, "2024-03-04", "2024-03-06", weekend);
  ASSERT_TRUE(days) << db_error_display(days.error());
  // The two days checked are covered by one exception each: 4 March by the day off, 6 March by the
  // custom hours. Those were given in reverse order and come back as the single range 540-1020.
  EXPECT_EQ((*days)["2024-03-04"]["doc-1"].kind, DayHours::Kind::DoctorOff);
  EXPECT_EQ((*days)["2024-03-06"]["doc-1"], (DayHours{DayHours::Kind::Working, {{540, 1020}}}));
}

}  // namespace
}  // namespace vx::db
