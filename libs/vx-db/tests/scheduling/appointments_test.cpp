/*
 * Checks how stored appointments are read back: one by id, a range of clinic days, and a single
 * result row mapped directly. Instants are stored as UTC milliseconds, and the reads turn them
 * into a date and a minute of the day in the zone held in the "timezone" setting, with Cairo as
 * the fallback. Tests add rows through the fixture, change a setting or a column, and read again
 * through load() or between(). Odd texts are tolerated and read as something usable, while a
 * number of the wrong kind makes the whole read fail.
 */
#include "vx/db/scheduling/appointments.hpp"

#include <gtest/gtest.h>

#include "scheduling_fixture.hpp"

namespace vx::db {
namespace {

using testing::kMinute;
using testing::kMonday10;
using testing::outcome;

class AppointmentsTest : public testing::SchedulingFixture {
 protected:
  // Holds the reader only for this one call, so a test can write between two reads. Both dates
  // belong to the range.
  DbResult<std::vector<AppointmentRow>> between(const std::string& from, const std::string& to) {
    auto c = db_->lock_reader();
    return list_appointments_between(*c, from, to);
  }
  // Keeps the order of the rows, so comparing with a list of ids checks the sorting as well as the
  // selection.
  std::vector<std::string> ids(const std::vector<AppointmentRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.id);
    return out;
  }
};

TEST_F(AppointmentsTest, ClinicDateAndMinuteFollowTheClinicZone) {
  const std::int64_t late = 1740864600000;  // 2025-03-01 23:30 in Cairo, 21:30Z
  // The extra 45 seconds must not show: 23:30:45 still reads as minute 1410, which is 23 * 60 +
  // 30.
  auto a = book("doc-1", late + 45'000);  // seconds are dropped
  AppointmentRow r = load(a);
  EXPECT_EQ(r.date, "2025-03-01");
  EXPECT_EQ(r.start_min, 1410u);

  set_setting("timezone", "'\"UTC\"'");
  // The same row now reads 21:30, or minute 1290, because the zone is applied on reading and is
  // not stored with the appointment.
  EXPECT_EQ(load(a).start_min, 1290u);
  struct Case {
    const char* what;
    // Written into SQL as it stands: the single quotes belong to SQL, and what they enclose is the
    // JSON of the setting.
    std::string value;
  } fallbacks[] = {{"unknown zone", "'\"Mars/Olympus\"'"}, {"not a string", "'42'"}, {"NULL", "NULL"}};
  for (const auto& c : fallbacks) {
    set_setting("timezone", c.value);
    EXPECT_EQ(load(a).start_min, 1410u) << c.what;
  }
  // Puts a working zone back first, so that the 1410 after the drop comes from the row being gone
  // and not from the NULL the loop left.
  set_setting("timezone", "'\"UTC\"'");
  drop_setting("timezone");
  EXPECT_EQ(load(a).start_min, 1410u) << "no live row";
}

TEST_F(AppointmentsTest, StoredTextsReadAsTheRowSays) {
  // An empty name reads as no name, but one made of blanks is kept as it is.
  auto patient = add_patient({.name_ar = "", .name_en = "  "});
  add_phone(patient, "+201001111111", 2);
  add_phone(patient, "+201002222222", 1);
  // Has the lowest sort of the three but is deleted, so the phone with sort 1 is the one shown.
  add_phone(patient, "+201000000000", 0, /*deleted=*/true);
  auto bare = add_patient();
  struct Case {
    const char* what;
    ColumnValues columns;
    std::function<void(const AppointmentRow&)> check;
  } cases[] = {
      {"empty walk-in name is none, blanks stay", {{"walkin_name", std::string("")}, {"notes", std::string("  ")}},
       [](const AppointmentRow& r) {
         EXPECT_FALSE(r.walkin_name);
         EXPECT_EQ(r.notes, "  ");
       }},
      {"Egyptian phone in national form", {{"walkin_phone", std::string("+201001234567")}},
       [](const AppointmentRow& r) { EXPECT_EQ(r.walkin_phone, "01001234567"); }},
      {"international phone unchanged", {{"walkin_phone", std::string("+447700900123")}},
       [](const AppointmentRow& r) { EXPECT_EQ(r.walkin_phone, "+447700900123"); }},
      {"no number unchanged", {{"walkin_phone", std::string("abc")}},
       [](const AppointmentRow& r) { EXPECT_EQ(r.walkin_phone, "abc"); }},
      {"the live phone of lowest sort; empty name none, blank name kept", {{"patient_id", patient}},
       [](const AppointmentRow& r) {
         // Guards the reads through r.patient below. A failed ASSERT leaves only this lambda, so
         // the remaining cases still run.
         ASSERT_TRUE(r.patient);
         EXPECT_EQ(r.patient->phone, "01002222222");
         EXPECT_FALSE(r.patient->name_ar);
         EXPECT_EQ(r.patient->name_en, "  ");
       }},
      {"a patient without phones", {{"patient_id", bare}},
       [](const AppointmentRow& r) {
         ASSERT_TRUE(r.patient);
         EXPECT_FALSE(r.patient->phone);
         EXPECT_EQ(r.patient->name_ar, "مريم");
       }},
      {"a patient row that is missing", {{"patient_id", std::string("no-such-patient")}},
       [](const AppointmentRow& r) {
         // The id survives even though no patient row matches it, so a dangling link stays visible
         // to the caller.
         EXPECT_EQ(r.patient, (AppointmentPatient{"no-such-patient", {}, {}, {}, {}}));
       }},
      {"an empty patient id is still a patient", {{"patient_id", std::string("")}},
       [](const AppointmentRow& r) { EXPECT_EQ(r.patient, (AppointmentPatient{"", {}, {}, {}, {}})); }},
  };
  for (auto& c : cases) {
    // The checks sit inside lambdas and do not name their case, so the trace adds it to a failure
    // message.
    SCOPED_TRACE(c.what);
    c.check(load(add_appointment(c.columns)));
  }
}

TEST_F(AppointmentsTest, UnknownWordsReadAsBooked) {
  // The CHECKs keep such words out of the table; a future version's rows could
  // still carry them, so the mapping is fed literal values.
  auto c = db_->lock_reader();
  const auto zone = *vx::core::find_time_zone("Africa/Cairo");
  // Kind and status fall back separately: 'walk_in' with 'Done' keeps the walk-in and loses only
  // the status.
  struct Case {
    const char* kind;
    const char* status;
    AppointmentKind want_kind;
    AppointmentStatus want_status;
  } cases[] = {
      {"'WALK_IN'", "'postponed'", AppointmentKind::Booked, AppointmentStatus::Booked},
      {"NULL", "NULL", AppointmentKind::Booked, AppointmentStatus::Booked},
      {"'walk_in'", "'Done'", AppointmentKind::WalkIn, AppointmentStatus::Booked},
      {"'booked'", "'no_show'", AppointmentKind::Booked, AppointmentStatus::NoShow},
  };
  for (const auto& k : cases) {
    std::string sql = std::string("SELECT 'id-1', ") + k.kind + ", " + k.status;
    // The mapper reads columns by position. Three are given above, and these 25 NULLs bring the
    // row to 28; a column added to the mapping needs this bound raised too.
    for (int i = 3; i < 28; ++i) sql += ", NULL";
    auto st = c->prepare(sql);
    ASSERT_TRUE(st);
    ASSERT_TRUE(*st->step());
    auto r = map_appointment_row(*st, zone);
    ASSERT_TRUE(r) << db_error_display(r.error());
    EXPECT_EQ(r->kind, k.want_kind) << k.kind;
    EXPECT_EQ(r->status, k.want_status) << k.status;
  }
  // The parser gives no value for a word it does not know, where the row mapper falls back to
  // Booked. The match is exact, so a leading blank or capitals fail.
  EXPECT_EQ(parse_appointment_status("in_chair"), AppointmentStatus::InChair);
  EXPECT_FALSE(parse_appointment_status(" in_chair"));
  EXPECT_FALSE(parse_appointment_status("IN_CHAIR"));
}

TEST_F(AppointmentsTest, AValueOfTheWrongKindFailsTheWholeQuery) {
  book("doc-1", kMonday10);
  EXPECT_EQ(outcome(between("2024-03-04", "2024-03-04")), "ok");
  // One value below zero and one equal to 2^32, just past what 32 unsigned bits can hold. Either
  // must end in an error and not wrap round to a plausible duration.
  for (std::int64_t bad : {std::int64_t{-1}, std::int64_t{4294967296}}) {
    auto id = book("doc-1", kMonday10 + 60 * kMinute, 30, {{"duration_min", bad}});
    auto r = between("2024-03-04", "2024-03-04");
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().kind(), DbErrorKind::Sqlite);
    // Removes the bad row, so the next round tests its own value alone and the read after the loop
    // succeeds again.
    write([&](WriteTx& tx) { return soft_delete_row(tx, "appointments", id); });
  }
  EXPECT_EQ(outcome(between("2024-03-04", "2024-03-04")), "ok");
  // Only the first booking is still live here. Its start becomes text that is no number, and the
  // query fails instead of leaving the row out.
  apply_as_remote("UPDATE appointments SET start_at = 'ten' WHERE deleted_at IS NULL");
  EXPECT_EQ(between("2024-03-04", "2024-03-04").error().kind(), DbErrorKind::Sqlite);
}

TEST_F(AppointmentsTest, LoadingFindsOnlyLiveAppointments) {
  auto id = book("doc-1", kMonday10);
  EXPECT_EQ(load(id).id, id);
  write([&](WriteTx& tx) { return soft_delete_row(tx, "appointments", id); });
  // Taken after the soft delete, so this reader sees the row as deleted.
  auto c = db_->lock_reader();
  EXPECT_EQ(outcome(load_appointment(*c, id)), "not found");
  EXPECT_EQ(outcome(load_appointment(*c, "nothing")), "not found");
}

TEST_F(AppointmentsTest, BetweenTwoDatesTakesTheWholeClinicDays) {
  const std::int64_t day_start = 1740780000000;  // 2025-03-01 00:00 Cairo
  auto first = book("doc-1", day_start);
  // 23:59, the last minute of the day. The booking one minute later already belongs to the next
  // day, and the one before 00:00 to the day before.
  auto last = book("doc-1", day_start + 1439 * kMinute);
  book("doc-1", day_start + 1440 * kMinute);  // 00:00 of the next day
  book("doc-1", day_start - kMinute);
  auto cancelled = book("doc-2", day_start + 600 * kMinute, 30, {{"status", std::string("cancelled")}});
  // Has no start time, so it belongs to no day and is missing from the list. A cancelled
  // appointment does have one and is listed.
  add_appointment({{"kind", std::string("walk_in")}, {"status", std::string("arrived")}});
  auto rows = between("2025-03-01", "2025-03-01");
  ASSERT_TRUE(rows);
  // The cancelled one was added last but starts at 10:00, so it stands between the other two: rows
  // come by start time.
  EXPECT_EQ(ids(*rows), (std::vector<std::string>{first, cancelled, last}));
  for (const char* bad : {"2025-02-30", "2025-3-01", " 2025-03-01", ""}) {
    EXPECT_EQ(outcome(between(bad, "2025-03-01")), "invalid_date") << bad;
    EXPECT_EQ(outcome(between("2025-03-01", bad)), "invalid_date") << bad;
  }
  // A range that ends before it starts is no error; it is simply empty.
  EXPECT_EQ(between("2025-03-02", "2025-03-01")->size(), 0u);
}

// Cairo's clocks: forward at the start of 2024-04-26 (00:00 becomes 01:00),
// back at the end of 2024-10-31 (24:00 becomes 23:00).
TEST_F(AppointmentsTest, ClockChangesInCairo) {
  drop_setting("timezone");
  const std::int64_t april_26_start = 1714082400000;  // 22:00Z on the 25th
  auto moved = book("doc-1", april_26_start);
  EXPECT_EQ(load(moved).date, "2024-04-26");
  EXPECT_EQ(load(moved).start_min, 60u);
  auto in = book("doc-1", 1714165140000);   // 20:59Z, 23:59 local
  // This day lasts 23 hours, from 22:00Z to 21:00Z. A day counted as 24 hours would wrongly take
  // this booking in.
  book("doc-1", 1714165200000);             // 21:00Z, the 27th
  EXPECT_EQ(ids(*between("2024-04-26", "2024-04-26")), (std::vector<std::string>{moved, in}));

  // This day lasts 25 hours, so a fixed 24 would lose this booking. Its minute, 1410, is also that
  // of the first 23:30, an hour earlier: date and minute alone cannot tell the two apart, only
  // start_at can.
  auto second_pass = book("doc-2", 1730410200000);  // 21:30Z: 23:30 for the second time
  AppointmentRow r = load(second_pass);
  EXPECT_EQ(r.date, "2024-10-31");
  EXPECT_EQ(r.start_min, 1410u);
  auto before = book("doc-2", 1730322000000 - kMinute);  // 20:59Z on the 30th, still the 30th
  auto day_first = book("doc-2", 1730322000000);       // 21:00Z on the 30th: 00:00 of the 31st
  book("doc-2", 1730412000000);                        // 22:00Z: 00:00 of 1 November
  EXPECT_EQ(ids(*between("2024-10-31", "2024-10-31")), (std::vector<std::string>{day_first, second_pass}));
  EXPECT_EQ(load(before).date, "2024-10-30");
}

}  // namespace
}  // namespace vx::db
