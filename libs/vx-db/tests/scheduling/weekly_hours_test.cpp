/*
 * Checks saving and listing a doctor's weekly working hours, where a save gives the whole week and
 * replaces the one stored. The save compares the given intervals with the live rows: equal ones
 * keep their row, missing ones are soft-deleted and new ones inserted. Many tests therefore
 * compare row ids, hlc values or the touched tables, not just the hours. A faulty week is refused
 * before any of this happens.
 */
#include "vx/db/scheduling/weekly_hours.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scheduling_fixture.hpp"

namespace vx::db {
namespace {

using testing::outcome;

// No doctor row is created for this id; the hours are stored under it as they are.
constexpr const char* kDoctor = "doc-1";

class WeeklyHoursTest : public testing::SchedulingFixture {
 protected:
  // Saves the week and keeps the transaction's touched tables.
  DbResult<void> save(const std::vector<WorkInterval>& week, const std::string& doctor = kDoctor) {
    // touched_ is overwritten by every save, so it has to be looked at before the next one.
    return as_owner([&](WriteTx& tx) {
      auto r = set_weekly_hours(tx, doctor, week);
      touched_ = touched_tables_to_vec(tx);
      return r;
    });
  }
  // Every row of the doctor, live or not, as "id|weekday|start|end|deleted|updated_at|hlc" in id order.
  std::string rows(const std::string& doctor = kDoctor) {
    // The hlc and updated_at are included so that a row rewritten with equal hours still gives a
    // different text. The coalesce turns the NULL that group_concat gives for no rows into an
    // empty string.
    return q("SELECT coalesce(group_concat(r, ';'), '') FROM (SELECT id || '|' || weekday || '|' || start_min || '|' "
             "|| end_min || '|' || (deleted_at IS NOT NULL) || '|' || updated_at || '|' || hlc AS r "
             "FROM doctor_schedules WHERE doctor_id = '" + doctor + "' ORDER BY id)");
  }
  std::string live_id(int weekday, int start, int end) {
    // Looks at live rows alone, so once an interval has been replaced its old id has to be kept
    // from before the save.
    return q("SELECT id FROM doctor_schedules WHERE deleted_at IS NULL AND doctor_id = '" + std::string(kDoctor) +
             "' AND weekday = " + std::to_string(weekday) + " AND start_min = " + std::to_string(start) +
             " AND end_min = " + std::to_string(end));
  }
  std::vector<WorkInterval> listed(const std::string& doctor = kDoctor) {
    auto r = list_weekly_hours(*db_, doctor);
    EXPECT_TRUE(r) << db_error_display(r.error());
    return r ? *r : std::vector<WorkInterval>{};
  }

  std::vector<std::string> touched_;
};

TEST_F(WeeklyHoursTest, SavingTheSameWeekAgainWritesNothing) {
  // Two intervals that touch at 780 remain two rows; weekly hours are not merged the way the
  // intervals of an exception are. The week is written here in list order, so it can be compared
  // with listed() directly.
  const std::vector<WorkInterval> week{{1, 540, 780}, {1, 780, 1020}, {3, 540, 780}};
  ASSERT_TRUE(save(week));
  EXPECT_EQ(touched_, std::vector<std::string>{"doctor_schedules"});
  const std::string before = rows();
  const auto notes_before = notes().size();
  // The same intervals in another order: the comparison goes by content, not by position.
  ASSERT_TRUE(save({{3, 540, 780}, {1, 780, 1020}, {1, 540, 780}}));
  EXPECT_TRUE(touched_.empty());
  EXPECT_EQ(rows(), before);
  EXPECT_EQ(notes().size(), notes_before);
  EXPECT_EQ(listed(), week);
}

TEST_F(WeeklyHoursTest, AChangedIntervalIsReplacedAndTheOthersKeepTheirRows) {
  ASSERT_TRUE(save({{2, 480, 600}, {2, 660, 780}, {2, 840, 960}}));
  // All three ids are read before the second save, since afterwards the middle one is no longer
  // found by live_id.
  const std::string first = live_id(2, 480, 600), third = live_id(2, 840, 960), old = live_id(2, 660, 780);
  ASSERT_TRUE(save({{2, 480, 600}, {2, 690, 780}, {2, 840, 960}}));
  EXPECT_EQ(live_id(2, 480, 600), first);
  EXPECT_EQ(live_id(2, 840, 960), third);
  // Moving the start from 660 to 690 does not edit the row. The old one is soft-deleted and a new
  // one with its own id is inserted, which makes four rows: three live and one deleted.
  EXPECT_EQ(col("doctor_schedules", old, "deleted_at IS NOT NULL"), "1");
  const std::string added = live_id(2, 690, 780);
  EXPECT_FALSE(added.empty());
  EXPECT_NE(added, old);
  EXPECT_EQ(col("doctor_schedules", added, "coalesce(branch_id, 'NULL')"), "NULL");
  EXPECT_EQ(qi("SELECT count(*) FROM doctor_schedules"), 4);
}

TEST_F(WeeklyHoursTest, AFaultyWeekIsRefusedBeforeAnythingIsWritten) {
  // A valid week is stored first, so that a refusal which had already deleted the old rows would
  // be noticed.
  ASSERT_TRUE(save({{1, 540, 780}}));
  const std::string before = rows();
  struct Case {
    const char* what;
    std::vector<WorkInterval> week;
    const char* want;
  };
  // Weekdays run from 1 to 7 and minutes from 0 to 1440, with start below end. Range faults are
  // looked for in the whole week before overlaps: in the last case the bad interval comes after
  // the overlapping pair and still decides the error.
  const Case cases[] = {
      {"one minute shared", {{1, 540, 781}, {1, 780, 1020}}, "overlapping_hours"},
      {"equal intervals", {{4, 540, 780}, {4, 540, 780}}, "overlapping_hours"},
      {"end 1441", {{1, 540, 1441}}, "invalid_hours"},
      {"start equal to end", {{1, 600, 600}}, "invalid_hours"},
      {"weekday 0", {{0, 540, 780}}, "invalid_hours"},
      {"weekday 8", {{8, 540, 780}}, "invalid_hours"},
      {"overlap and a range fault", {{1, 540, 780}, {1, 600, 700}, {5, 10, 5}}, "invalid_hours"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(save(c.week)), c.want) << c.what;
    EXPECT_EQ(rows(), before) << c.what;
  }
  // The accepted limits: intervals that touch at 780, equal hours on different weekdays, and a
  // full day on weekday 7.
  EXPECT_EQ(outcome(save({{1, 540, 780}, {1, 780, 1020}, {2, 540, 780}, {7, 0, 1440}})), "ok");
}

TEST_F(WeeklyHoursTest, AnEmptyWeekDeletesEveryLiveRowOfTheDoctorOnly) {
  ASSERT_TRUE(save({{1, 540, 780}, {6, 600, 660}}));
  ASSERT_TRUE(save({{1, 540, 780}}, "doc-2"));
  ASSERT_TRUE(save({}));
  EXPECT_EQ(qi("SELECT count(*) FROM doctor_schedules WHERE doctor_id = 'doc-1' AND deleted_at IS NULL"), 0);
  // Both rows are still in the table, because clearing the week marks them as deleted and does not
  // remove them.
  EXPECT_EQ(qi("SELECT count(*) FROM doctor_schedules WHERE doctor_id = 'doc-1'"), 2);
  EXPECT_EQ(listed("doc-2"), (std::vector<WorkInterval>{{1, 540, 780}}));
}

TEST_F(WeeklyHoursTest, TheListIsOrderedByWeekdayThenStart) {
  // Written directly as rows and out of order, so the order of the list has to come from the query
  // and not from the insertion.
  add_weekly(kDoctor, 5, 900, 960);
  add_weekly(kDoctor, 1, 780, 840);
  add_weekly(kDoctor, 1, 540, 600);
  EXPECT_EQ(listed(), (std::vector<WorkInterval>{{1, 540, 600}, {1, 780, 840}, {5, 900, 960}}));
  EXPECT_TRUE(listed("no-such-doctor").empty());
}

TEST_F(WeeklyHoursTest, OfTwoEqualLiveRowsTheSmallerIdStays) {
  // As two devices leave it after each added the same interval.
  add_weekly(kDoctor, 1, 540, 780);
  add_weekly(kDoctor, 1, 540, 780);
  // The table holds just the two equal rows at this point, so min and max name one each. Choosing
  // by id lets every device keep the same row without asking the others.
  const std::string smaller = q("SELECT min(id) FROM doctor_schedules");
  const std::string larger = q("SELECT max(id) FROM doctor_schedules");
  const std::string kept_before = q("SELECT updated_at || '|' || hlc FROM doctor_schedules WHERE id = '" + smaller + "'");
  // Tuesday is new, so this save does write something, and yet the row that stays must not be
  // touched by it.
  ASSERT_TRUE(save({{1, 540, 780}, {2, 540, 780}}));
  EXPECT_EQ(live_id(1, 540, 780), smaller);
  EXPECT_EQ(col("doctor_schedules", larger, "deleted_at IS NOT NULL"), "1");
  EXPECT_EQ(q("SELECT updated_at || '|' || hlc FROM doctor_schedules WHERE id = '" + smaller + "'"), kept_before);
  const std::string before = rows();
  // With the duplicate gone, the stored rows match the week one to one and a repeated save has
  // nothing left to do.
  ASSERT_TRUE(save({{1, 540, 780}, {2, 540, 780}}));
  EXPECT_TRUE(touched_.empty());
  EXPECT_EQ(rows(), before);
}

TEST_F(WeeklyHoursTest, AStoredRowWithoutAWeekdayFailsTheSave) {
  ASSERT_TRUE(save({{1, 540, 780}}));
  // Set as sync would bring it. The save has to read the stored rows to compare them, and one
  // without a weekday cannot be read as an interval.
  apply_as_remote("UPDATE doctor_schedules SET weekday = NULL");
  const std::string before = rows();
  auto r = save({{2, 540, 780}});
  ASSERT_FALSE(r);
  // The given week is valid, so the error must not be one that blames the user's input.
  EXPECT_FALSE(r.error().is(DbErrorKind::Validation));
  EXPECT_EQ(rows(), before);
}

}  // namespace
}  // namespace vx::db
