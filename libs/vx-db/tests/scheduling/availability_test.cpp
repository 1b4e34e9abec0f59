/*
 * Checks how a doctor's working hours for a date are worked out from weekly rows, exceptions and
 * weekend days. The order of precedence is the doctor's own exception, then a clinic-wide one,
 * then the weekend, then the weekly hours. The result for a day is Working with merged intervals,
 * DoctorOff or ClinicClosed. day() asks for one doctor on one date through avail(), which takes
 * the weekend as an argument; the weekend setting has its own reader and its own test. The last
 * tests call the underlying readers directly and cover what makes a read fail.
 */
#include "vx/db/scheduling/availability.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "scheduling_fixture.hpp"

namespace vx::db {

// GoogleTest prints a DayHours through this when a comparison fails, for example as "working
// 540-780 840-1020". It must stay in the namespace of DayHours, outside the unnamed one, so that
// the lookup by argument type finds it.
void PrintTo(const DayHours& h, std::ostream* os) {
  *os << (h.kind == DayHours::Kind::Working ? "working" : h.kind == DayHours::Kind::DoctorOff ? "doctorOff" : "clinicClosed");
  for (const auto& r : h.intervals) *os << " " << r.start << "-" << r.end;
}

namespace {

using testing::outcome;
using Kind = DayHours::Kind;

// 2024-03-04 is a Monday; 2024-03-08 a Friday.
constexpr const char* kMon = "2024-03-04";
constexpr const char* kFri = "2024-03-08";
constexpr const char* kSat = "2024-03-09";

// A Working day with no intervals is a value of its own, equal to neither kOff nor kClosed.
DayHours working(std::vector<MinuteRange> r) { return DayHours{Kind::Working, std::move(r)}; }
const DayHours kOff{Kind::DoctorOff, {}};
const DayHours kClosed{Kind::ClinicClosed, {}};

class AvailabilityTest : public testing::SchedulingFixture {
 protected:
  // The weekend defaults to Friday, weekday 5, and does not come from the stored setting.
  DbResult<Availability> avail(std::vector<std::string> doctors, const std::string& from, const std::string& to,
                               std::vector<std::uint8_t> weekend = {5}) {
    auto c = db_->lock_reader();
    return doctor_availability(*c, doctors, from, to, weekend);
  }
  DayHours day(const std::string& doctor, const std::string& date, std::vector<std::uint8_t> weekend = {5}) {
    auto a = avail({doctor}, date, date, std::move(weekend));
    // An ASSERT cannot be used in a function that returns a value, so a failure is recorded here
    // and an empty DayHours goes back in its place.
    EXPECT_TRUE(a) << db_error_display(a.error());
    return a ? a->at(date).at(doctor) : DayHours{};
  }
  std::vector<std::uint8_t> weekend_setting() {
    auto c = db_->lock_reader();
    return read_weekend_days(*c);
  }
};

TEST_F(AvailabilityTest, TheSourcesInTheirOrderOfPrecedence) {
  // The cases set up their own rows and read doctor "d" on a single date. Where two sources
  // disagree, the expected value shows which one wins.
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string date;
    DayHours want;
  } cases[] = {
      {"no weekly rows: off on a weekday", [] {}, kMon, kOff},
      {"no weekly rows: closed on the weekend", [] {}, kFri, kClosed},
      {"weekly hours do not open the weekend", [this] { add_weekly("d", 5, 540, 1020); }, kFri, kClosed},
      {"weekly rows that touch join", [this] {
         // The later part is added first, so the join cannot depend on the order of insertion:
         // 540-780 and 780-1020 give 540-1020.
         add_weekly("d", 1, 780, 1020);
         add_weekly("d", 1, 540, 780);
       }, kMon, working({{540, 1020}})},
      {"a weekly row inside another joins it", [this] {
         // The joined interval must keep the later end, 720; taking the end of the last row by
         // start would cut it to 660.
         add_weekly("d", 1, 600, 660);
         add_weekly("d", 1, 540, 720);
       }, kMon, working({{540, 720}})},
      {"breaks stay", [this] {
         // Nothing covers 780 to 840, so the gap stays. The row for weekday 2 spans the whole day
         // but must not reach into Monday.
         add_weekly("d", 1, 840, 1020);
         add_weekly("d", 1, 540, 780);
         add_weekly("d", 2, 0, 1440);
       }, kMon, working({{540, 780}, {840, 1020}})},
      {"the doctor's custom day opens the weekend",
       [this] { add_exception("d", kFri, kFri, "custom", R"([{"start":600,"end":720,"note":"x"}])"); }, kFri,
       working({{600, 720}})},
      {"a clinic-wide custom day opens the weekend for every doctor",
       [this] { add_exception(std::nullopt, kFri, kSat, "custom", "[[540, 720]]"); }, kFri, working({{540, 720}})},
      {"the doctor's off day beats a clinic-wide custom day", [this] {
         add_exception(std::nullopt, kMon, kMon, "custom", "[[540, 720]]");
         add_exception("d", kMon, kMon, "off");
       }, kMon, kOff},
      {"a clinic-wide off day closes a working doctor", [this] {
         // The exception starts on the 1st and still covers Monday, its last day. Being
         // clinic-wide, it gives ClinicClosed, where the doctor's own off day gives DoctorOff.
         add_weekly("d", 1, 540, 1020);
         add_exception(std::nullopt, "2024-03-01", kMon, "off");
       }, kMon, kClosed},
      {"of two own exceptions the earlier start decides", [this] {
         // Both cover Monday. The custom one starts on the 1st and wins, although it was added
         // second and the other names exactly this day.
         add_exception("d", kMon, kMon, "off");
         add_exception("d", "2024-03-01", "2024-03-10", "custom", "[[60, 120]]");
       }, kMon, working({{60, 120}})},
      {"another doctor's exception does not count", [this] {
         add_weekly("d", 1, 540, 600);
         add_exception("e", kMon, kMon, "off");
       }, kMon, working({{540, 600}})},
      {"an impossible date skips the exception", [this] {
         // The end date has a month 13. The exception is passed over and the weekly hours apply,
         // as if it were not there.
         add_weekly("d", 1, 540, 600);
         add_exception("d", kMon, "2024-13-01", "off");
       }, kMon, working({{540, 600}})},
      {"an empty custom list works with no interval", [this] { add_exception("d", kMon, kMon, "custom", "[]"); },
       kMon, working({})},
      {"custom intervals that are all empty", [this] { add_exception("d", kMon, kMon, "custom", "[[600, 600]]"); },
       kMon, working({})},
      {"NULL intervals", [this] { add_exception("d", kMon, kMon, "custom"); }, kMon, working({})},
      {"an object without end spoils the whole list",
       [this] { add_exception("d", kMon, kMon, "custom", R"([[60, 120], {"start": 600}])"); }, kMon, working({})},
      {"a negative minute spoils the list", [this] { add_exception("d", kMon, kMon, "custom", "[[-1, 120]]"); },
       kMon, working({})},
      {"custom intervals are merged", [this] {
         // Given out of order: 540-700 and 700-800 touch and become one, while 900-950 stays
         // apart.
         add_exception("d", kMon, kMon, "custom", "[[700, 800], [540, 700], [900, 950]]");
       }, kMon, working({{540, 800}, {900, 950}})},
      {"deleted rows do not count", [this] {
         add_weekly("d", 1, 540, 600);
         auto id = add_exception("d", kMon, kMon, "off");
         write([&](WriteTx& tx) { return soft_delete_row(tx, "schedule_exceptions", id); });
       }, kMon, working({{540, 600}})},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one database, so the rows of the case before are marked deleted first;
    // otherwise they would add to this one's hours.
    apply_as_remote("UPDATE doctor_schedules SET deleted_at = 1 WHERE deleted_at IS NULL");
    apply_as_remote("UPDATE schedule_exceptions SET deleted_at = 1 WHERE deleted_at IS NULL");
    c.arrange();
    EXPECT_EQ(day("d", c.date), c.want);
  }
}

TEST_F(AvailabilityTest, EveryDayOfTheRangeForEveryDoctorAsked) {
  add_weekly("a", 1, 540, 600);
  // "a" is asked for twice but appears once per day, so each day holds two entries. The range
  // takes in both ends, the 4th to the 10th.
  auto a = avail({"a", "b", "a"}, kMon, "2024-03-10");
  ASSERT_TRUE(a);
  ASSERT_EQ(a->size(), 7u);
  EXPECT_EQ(a->at(kMon).size(), 2u);
  EXPECT_EQ(a->at(kMon).at("a"), working({{540, 600}}));
  EXPECT_EQ(a->at("2024-03-05").at("a"), kOff);
  EXPECT_EQ(a->at(kFri).at("b"), kClosed);

  // With no doctors the days are still there, each with an empty map, whereas a reversed range
  // gives no days at all.
  auto none = avail({}, kMon, "2024-03-05");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->size(), 2u);
  EXPECT_TRUE(none->at(kMon).empty());
  EXPECT_EQ(avail({"a"}, "2024-03-05", kMon)->size(), 0u);
  EXPECT_EQ(outcome(avail({"a"}, "2024-02-30", kMon)), "invalid_date");
  EXPECT_EQ(outcome(avail({"a"}, kMon, "4 March")), "invalid_date");

  // Friday is an ordinary day once the weekend is empty, so a doctor without Friday hours is off
  // and the clinic is not closed.
  EXPECT_EQ(day("a", kFri, {}), kOff) << "no weekend days";
  EXPECT_EQ(day("a", kSat, {5, 6}), kClosed);
  EXPECT_EQ(day("a", kMon, {0, 9, 200}), working({{540, 600}})) << "numbers outside 1..7 never match";
}

TEST_F(AvailabilityTest, TheWeekendSettingFallsBackToFriday) {
  // An empty list is a valid setting and means no weekend. A 9 is kept although no weekday matches
  // it, but 300 does not fit the 8-bit type and brings back the Friday default, as do values that
  // are not a list.
  struct Case {
    std::string value;
    std::vector<std::uint8_t> want;
  } cases[] = {
      {"'[5, 6]'", {5, 6}}, {"'[]'", {}},       {"'[9]'", {9}},       {"'\"fri\"'", {5}},
      {"'[300]'", {5}},     {"'[5.0]'", {5}},   {"'[-1]'", {5}},      {"'{\"a\": 1}'", {5}},
      {"NULL", {5}},
  };
  for (const auto& c : cases) {
    set_setting("weekend_days", c.value);
    EXPECT_EQ(weekend_setting(), c.want) << c.value;
  }
  drop_setting("weekend_days");
  EXPECT_EQ(weekend_setting(), (std::vector<std::uint8_t>{5}));
}

TEST_F(AvailabilityTest, TheReadersListWhatTheyFind) {
  // Added out of order on purpose of the check below: the reader returns weekday order, then start
  // order, and leaves out the other doctor.
  add_weekly("d", 3, 600, 660);
  add_weekly("d", 1, 780, 840);
  add_weekly("d", 1, 540, 600);
  add_weekly("other", 1, 0, 60);
  auto c = db_->lock_reader();
  auto hours = read_weekly_hours(*c, "d");
  ASSERT_TRUE(hours);
  EXPECT_EQ(*hours, (std::vector<WorkInterval>{{1, 540, 600}, {1, 780, 840}, {3, 600, 660}}));
}

TEST_F(AvailabilityTest, ExceptionsMeetingTheRangeAreListedEvenWithBadDates) {
  // Listed here in spite of its end date, although doctor_availability passes over the same kind
  // of row. A screen built on the list can still show it.
  auto bad = add_exception("d", kMon, "2024-13-01", "off");
  auto later = add_exception(std::nullopt, "2024-03-06", "2024-03-06", "custom", R"({"start": 1, "end": 2})");
  // Ends on 29 February, before the range begins, so it is not in the list.
  add_exception("d", "2024-02-01", "2024-02-29", "off");
  auto c = db_->lock_reader();
  auto list = list_schedule_exceptions(*c, kMon, kFri);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].id, bad);
  EXPECT_EQ((*list)[0].kind, ExceptionKind::Off);
  EXPECT_EQ((*list)[1].id, later);
  EXPECT_FALSE((*list)[1].doctor_id);
  EXPECT_EQ((*list)[1].kind, ExceptionKind::Custom);
  EXPECT_TRUE((*list)[1].intervals.empty()) << "an object is not a list";
}

TEST_F(AvailabilityTest, AMissingRequiredValueFailsTheRead) {
  add_weekly("d", 1, 540, 600);
  // A missing start fails the whole read; the row is not skipped and the doctor does not come back
  // as off.
  apply_as_remote("UPDATE doctor_schedules SET start_min = NULL");
  EXPECT_EQ(avail({"d"}, kMon, kMon).error().kind(), DbErrorKind::Sqlite);
  // Takes the broken weekly row out of play, so the second error can come only from the exception
  // without a kind. Missing intervals, by contrast, just read as an empty list.
  apply_as_remote("UPDATE doctor_schedules SET deleted_at = 1");
  add_exception("d", kMon, kMon, "off");
  apply_as_remote("UPDATE schedule_exceptions SET kind = NULL");
  EXPECT_EQ(avail({"d"}, kMon, kMon).error().kind(), DbErrorKind::Sqlite);
}

}  // namespace
}  // namespace vx::db
