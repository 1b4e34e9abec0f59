/*
 * Runs drafts through both sides of the booking check. check() returns two lists, blocking
 * conflicts and warnings; gate() returns the slot's start and end in milliseconds or one error,
 * and its accept flag lets warnings through but not blocking conflicts. The larger tests are
 * tables: a case edits the default draft, Monday 10:00 for 30 minutes with doctor "d", and states
 * what both calls must give. The last tests look at the query plans of the overlap search and at a
 * day whose midnight the clocks skip.
 */
#include "vx/db/scheduling/booking.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "booking_fixture.hpp"
#include "vx/db/scheduling/appointments.hpp"

namespace vx::db {

// GoogleTest finds PrintTo by argument-dependent lookup, so both overloads must stand in the
// namespace of their types, outside the unnamed one below. Without them a failed comparison would
// not show the kinds as text.
void PrintTo(ConflictKind k, std::ostream* os) { *os << conflict_kind_text(k); }

void PrintTo(const BookingConflict& c, std::ostream* os) {
  *os << conflict_kind_text(c.kind);
  // `with` may be unset, and then the kind is printed alone. The quotes around the name keep an
  // empty one visible.
  if (c.with) *os << " with " << c.with->appointment_id << " " << c.with->start_at << "-" << c.with->end_at << " '"
                  << c.with->who << "'";
}

namespace {

using testing::kMinute;
using testing::kMonday10;
using testing::outcome;
using K = ConflictKind;

// Keeps the order of the list, so comparing with a vector of kinds also checks which conflict is
// reported first.
std::vector<K> kinds(const std::vector<BookingConflict>& list) {
  std::vector<K> out;
  for (const auto& c : list) out.push_back(c.kind);
  return out;
}

class BookingTest : public testing::BookingFixture {};

// Time is judged before duration and duration before date, as the rows with two bad values show:
// 2024-02-30 at minute 1500 gives invalid_time, and at minute 600 with duration 0
// invalid_duration. The last start accepted is 1439, and durations run from 5 to 480 with both
// ends included. A slot of 1439 plus 5 ends after midnight and still passes.
TEST_F(BookingTest, TheSlotIsValidatedInItsOrder) {
  struct Case {
    const char* date;
    std::uint32_t start;
    std::uint32_t duration;
    std::string want;
  } cases[] = {
      {"2024-03-04", 1439, 5, "ok"},
      {"2024-03-04", 1440, 5, "invalid_time"},
      {"2024-03-04", 600, 4, "invalid_duration"},
      {"2024-03-04", 600, 481, "invalid_duration"},
      {"2024-03-04", 600, 5, "ok"},
      {"2024-03-04", 600, 480, "ok"},
      {"2024-02-30", 600, 30, "invalid_date"},
      {"2024-02-30", 1500, 30, "invalid_time"},
      {"2024-02-30", 600, 0, "invalid_duration"},
      {"2024-3-04", 600, 30, "invalid_date"},
  };
  for (const auto& c : cases) {
    BookingDraft d = draft(c.start, c.duration);
    d.date = c.date;
    // Without a doctor, chair or patient the draft has nothing to overlap and no working hours to
    // compare, so the outcome rests on the slot's own values.
    d.doctor_id.reset();
    EXPECT_EQ(outcome(check(d)), c.want) << c.date << " " << c.start << "+" << c.duration;
    EXPECT_EQ(gate_outcome(d, true), c.want) << c.date << " " << c.start << "+" << c.duration;
  }
}

// A busy doctor or chair blocks, while the patient's own overlap is just a warning. Slots are half
// open: 09:30-10:00 does not touch a draft at 10:00. When one appointment takes both doctor and
// chair, check() lists both kinds and the gate names the first, doctor_busy.
TEST_F(BookingTest, OverlapsWithOtherAppointments) {
  auto patient = add_patient({.name_ar = "مريم", .name_en = "Mariam"});
  auto english = add_patient({.name_ar = std::nullopt, .name_en = "Omar"});
  // arrange() returns the id of the row it made. Cases that expect no conflict append "-", so the
  // id matches no row if a conflict turns up after all. An exclude_id of "*" is a marker that the
  // loop swaps for that id, which is not known until arrange() has run.
  struct Case {
    const char* what;
    std::function<std::string()> arrange;  // the appointment expected in `with`, if any
    std::function<void(BookingDraft&)> edit;
    std::vector<K> blocking;
    std::vector<K> warnings;
    std::string who;
    std::string gate_refused;
    std::string gate_accepted;
  } cases[] = {
      {"back to back", [&] { return book("d", kMonday10 - 30 * kMinute) + "-"; }, [](BookingDraft&) {}, {}, {}, "",
       "ok", "ok"},
      {"10:15 for 30 against 10:00-10:30",
       [&] { return book("d", kMonday10, 30, {{"patient_id", patient}}); },
       [](BookingDraft& d) { d.start_min = 615; }, {K::DoctorBusy}, {}, "مريم", "doctor_busy", "doctor_busy"},
      {"English name when the Arabic one is missing",
       [&] { return book("d", kMonday10, 30, {{"patient_id", english}}); }, [](BookingDraft&) {}, {K::DoctorBusy},
       {}, "Omar", "doctor_busy", "doctor_busy"},
      {"a walk-in's name", [&] { return book("d", kMonday10, 30, {{"walkin_name", std::string("Samir")}}); },
       [](BookingDraft&) {}, {K::DoctorBusy}, {}, "Samir", "doctor_busy", "doctor_busy"},
      {"no name at all", [&] { return book("d", kMonday10); }, [](BookingDraft&) {}, {K::DoctorBusy}, {}, "",
       "doctor_busy", "doctor_busy"},
      {"doctor and chair both busy",
       [&] { return book("d", kMonday10, 30, {{"chair_id", std::string("c1")}}); },
       [](BookingDraft& d) { d.chair_id = "c1"; }, {K::DoctorBusy, K::ChairBusy}, {}, "", "doctor_busy",
       "doctor_busy"},
      {"only the chair busy", [&] { return book("e", kMonday10, 30, {{"chair_id", std::string("c1")}}); },
       [](BookingDraft& d) { d.chair_id = "c1"; }, {K::ChairBusy}, {}, "", "chair_busy", "chair_busy"},
      {"the patient with another doctor", [&] { return book("e", kMonday10 + 20 * kMinute, 30, {{"patient_id", patient}}); },
       [&](BookingDraft& d) { d.patient_id = patient; }, {}, {K::PatientOverlap}, "مريم", "booking_warnings", "ok"},
      {"cancelled never conflicts",
       [&] { return book("d", kMonday10, 30, {{"status", std::string("cancelled")}}) + "-"; }, [](BookingDraft&) {},
       {}, {}, "", "ok", "ok"},
      {"no-show never conflicts",
       [&] { return book("d", kMonday10, 30, {{"status", std::string("no_show")}}) + "-"; }, [](BookingDraft&) {},
       {}, {}, "", "ok", "ok"},
      {"done conflicts", [&] { return book("d", kMonday10, 30, {{"status", std::string("done")}}); },
       [](BookingDraft&) {}, {K::DoctorBusy}, {}, "", "doctor_busy", "doctor_busy"},
      {"the appointment being edited", [&] { return book("d", kMonday10); },
       [](BookingDraft& d) { d.exclude_id = "*"; }, {}, {}, "", "ok", "ok"},
      {"a waiting walk-in has no slot",
       [&] {
         return add_appointment({{"kind", std::string("walk_in")}, {"status", std::string("arrived")},
                                 {"doctor_id", std::string("d")}}) + "-";
       },
       [](BookingDraft&) {}, {}, {}, "", "ok", "ok"},
      {"a deleted appointment",
       [&] {
         // The delete needs the real id, so the "-" is added after it.
         auto id = book("d", kMonday10);
         write([&](WriteTx& tx) { return soft_delete_row(tx, "appointments", id); });
         return id + "-";
       },
       [](BookingDraft&) {}, {}, {}, "", "ok", "ok"},
      {"one that started a day before or more is not looked at",
       [&] { return book("d", kMonday10 - 1440 * kMinute, 1500) + "-"; }, [](BookingDraft&) {}, {}, {}, "", "ok",
       "ok"},
      {"one that started less than a day before is", [&] { return book("d", kMonday10 - 1439 * kMinute, 1500); },
       [](BookingDraft&) {}, {K::DoctorBusy}, {}, "", "doctor_busy", "doctor_busy"},
      {"the earliest of two", [&] {
         // 09:50-10:20 and 10:05-10:35 both overlap the draft's 10:00-10:30, yet one DoctorBusy is
         // expected, carrying the appointment that starts first.
         auto first = book("d", kMonday10 - 10 * kMinute);
         book("d", kMonday10 + 5 * kMinute);
         return first;
       }, [](BookingDraft&) {}, {K::DoctorBusy}, {}, "", "doctor_busy", "doctor_busy"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears away what earlier cases booked; otherwise their rows would overlap this case's draft
    // as well.
    apply_as_remote("UPDATE appointments SET deleted_at = 1 WHERE deleted_at IS NULL");
    std::string expected = c.arrange();
    BookingDraft d = draft();
    c.edit(d);
    if (d.exclude_id == "*") d.exclude_id = expected;
    auto r = check(d);
    ASSERT_TRUE(r) << db_error_display(r.error());
    EXPECT_EQ(kinds(r->blocking), c.blocking);
    EXPECT_EQ(kinds(r->warnings), c.warnings);
    // Blocking conflicts take precedence here, and just the first hit has its details compared.
    const auto& hits = r->blocking.empty() ? r->warnings : r->blocking;
    if (!hits.empty()) {
      ASSERT_TRUE(hits.front().with);
      // The expected times come from the stored row, so they follow whatever start and length the
      // case booked.
      AppointmentRow other = load(expected);
      EXPECT_EQ(*hits.front().with,
                (ConflictingAppointment{expected, *other.start_at, *other.end_at, c.who}));
    }
    // A warning alone turns from booking_warnings to ok once accepted; a blocking kind gives the
    // same refusal both times.
    EXPECT_EQ(gate_outcome(d, false), c.gate_refused);
    EXPECT_EQ(gate_outcome(d, true), c.gate_accepted);
  }
}

// At most one availability warning is given per draft. The hours include their end: 990 plus 30
// stops exactly at 1020 and passes, while 1000 plus 30 reaches 1030 and warns. The closed Friday
// is reported although "d" has weekly hours on that day too.
TEST_F(BookingTest, TheDoctorsDayWarnsOnce) {
  struct Case {
    const char* what;
    std::function<void(BookingDraft&)> edit;
    std::vector<K> warnings;
  } cases[] = {
      {"inside the hours", [](BookingDraft& d) { d.start_min = 990; }, {}},
      {"past the end of the hours", [](BookingDraft& d) { d.start_min = 1000; }, {K::OutsideHours}},
      {"before the hours", [](BookingDraft& d) { d.start_min = 530; }, {K::OutsideHours}},
      {"past midnight", [](BookingDraft& d) {
         // 1400 plus 120 ends at minute 1520. Even a doctor whose Monday runs from 0 to 1440
         // cannot cover that, so hours are not carried over into the next day.
         d.start_min = 1400;
         d.duration_min = 120;
         d.doctor_id = "night";
       }, {K::OutsideHours}},
      {"a doctor without hours", [](BookingDraft& d) { d.doctor_id = "nobody"; }, {K::DoctorOff}},
      {"Friday under the default weekend", [](BookingDraft& d) { d.date = "2024-03-08"; }, {K::ClinicClosed}},
      {"a custom day without intervals", [](BookingDraft& d) { d.date = "2024-03-05"; }, {K::OutsideHours}},
      {"no doctor, no availability check", [](BookingDraft& d) {
         d.doctor_id.reset();
         d.date = "2024-03-08";
       }, {}},
  };
  add_weekly("night", 1, 0, 1440);
  // An empty interval list replaces the weekly hours of that Tuesday. The day then counts as
  // OutsideHours, not as DoctorOff.
  add_exception("d", "2024-03-05", "2024-03-05", "custom", "[]");
  for (auto& c : cases) {
    BookingDraft d = draft();
    c.edit(d);
    auto r = check(d);
    ASSERT_TRUE(r) << c.what;
    EXPECT_TRUE(r->blocking.empty()) << c.what;
    EXPECT_EQ(kinds(r->warnings), c.warnings) << c.what;
    EXPECT_EQ(gate_outcome(d, false), c.warnings.empty() ? "ok" : "booking_warnings") << c.what;
    EXPECT_EQ(gate_outcome(d, true), "ok") << c.what;
  }
  // The patient's overlap comes first, then the availability warning.
  auto patient = add_patient();
  book("e", kMonday10 + 4 * 1440 * kMinute, 30, {{"patient_id", patient}});  // Friday 10:00
  BookingDraft d = draft();
  d.date = "2024-03-08";
  d.patient_id = patient;
  EXPECT_EQ(kinds(check(d)->warnings), (std::vector<K>{K::PatientOverlap, K::ClinicClosed}));
  // A draft with no doctor, chair or patient gives two empty lists.
  BookingDraft empty = draft();
  empty.doctor_id.reset();
  auto none = check(empty);
  EXPECT_TRUE(none->blocking.empty() && none->warnings.empty());
}

// Minute 615 is 10:15, a quarter of an hour after kMonday10, and 45 minutes more end the slot at
// 11:00.
TEST_F(BookingTest, TheGateGivesTheSlotsInstants) {
  auto r = gate(draft(615, 45), false);
  ASSERT_TRUE(r) << db_error_display(r.error());
  EXPECT_EQ(r->first, kMonday10 + 15 * kMinute);
  EXPECT_EQ(r->second, kMonday10 + 60 * kMinute);
}

// Guards the overlap lookups against reading the whole table. overlap_filter() must stay in a form
// that lets SQLite use the index of its column; the plan text names that index, and a full scan
// would show up as SCAN.
TEST_F(BookingTest, OverlapQueriesSearchTheirIndexes) {
  struct Case {
    OverlapColumn column;
    const char* index;
  } cases[] = {{OverlapColumn::Doctor, "appt_doctor"}, {OverlapColumn::Chair, "appt_chair"},
               {OverlapColumn::Patient, "appt_patient"}};
  auto c = db_->lock_reader();
  for (const auto& k : cases) {
    auto st = c->prepare("EXPLAIN QUERY PLAN " + std::string(APPOINTMENT_SELECT) + " WHERE a.deleted_at IS NULL AND " +
                         overlap_filter(k.column));
    ASSERT_TRUE(st);
    std::string plan;
    while (*st->step()) plan += st->column_text(3) + "\n";
    EXPECT_NE(plan.find(std::string("SEARCH a USING INDEX ") + k.index), std::string::npos) << plan;
    EXPECT_EQ(plan.find("SCAN a"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("SCAN appointments"), std::string::npos) << plan;
  }
}

// Cairo's clocks go forward at the start of Friday 2024-04-26: 00:00 is 01:00.
TEST_F(BookingTest, AMidnightThatDoesNotExist) {
  // With the setting gone the slot is resolved in Cairo time, as the expected instants show.
  drop_setting("timezone");
  BookingDraft d = draft(0, 30);
  d.date = "2024-04-26";
  d.doctor_id = "spring";
  // Warnings are accepted because 2024-04-26 is a Friday, which would otherwise be refused as
  // closed.
  auto slot = gate(d, true);
  ASSERT_TRUE(slot) << db_error_display(slot.error());
  EXPECT_EQ(slot->first, 1714082400000);  // 22:00Z on the 25th, shown as 01:00
  // The slot keeps its full 30 minutes of elapsed time across the clock change.
  EXPECT_EQ(slot->second - slot->first, 1'800'000);
  auto first = book("spring", slot->first);
  EXPECT_EQ(load(first).date, "2024-04-26");
  // The row stores an instant, so it reads back as minute 60, not as the minute 0 that was asked
  // for.
  EXPECT_EQ(load(first).start_min, 60u);
  // 01:00 is the same instant as the skipped midnight, so this draft must collide with the booking
  // made for minute 0. "spring" has no weekly hours either, but the closed clinic is the one
  // reason given.
  d.start_min = 60;
  auto r = check(d);
  ASSERT_TRUE(r);
  EXPECT_EQ(kinds(r->blocking), std::vector<K>{K::DoctorBusy});
  EXPECT_EQ(kinds(r->warnings), std::vector<K>{K::ClinicClosed});
}

}  // namespace
}  // namespace vx::db
