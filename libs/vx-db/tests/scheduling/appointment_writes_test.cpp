/*
 * Runs the create, update, reschedule and assign writes against a scheduling database and checks
 * both the outcome and the stored row. SetUp gives doctor "d" weekly hours and adds one patient;
 * form() then supplies a booking that passes as it stands, and a test spoils one or more of its
 * fields. The helpers create, update, move and assign wrap the call in a write transaction through
 * as_owner, and outcome() turns the result into a short text such as "ok" or "doctor_busy".
 * Several cases break two rules at once, so the text that comes back shows which check runs first.
 */
#include "vx/db/scheduling/appointment_writes.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "scheduling_fixture.hpp"

namespace vx::db {
namespace {

using testing::kMinute;
using testing::kMonday10;
using testing::outcome;

class AppointmentWritesTest : public testing::SchedulingFixture {
 protected:
  void SetUp() override {
    // This override replaces the base SetUp, so the base has to be called here, ahead of the
    // helpers that add rows.
    SchedulingFixture::SetUp();
    // Weekdays run from 1 for Monday to 7 for Sunday, and 540 to 1020 is 09:00 to 17:00. Friday
    // gets hours too, so the warning for a move onto a Friday in RescheduleInItsOrder does not
    // come from missing weekly hours.
    for (int wd = 1; wd <= 7; ++wd) add_weekly("d", wd, 540, 1020);
    patient_ = add_patient();
  }
  // Monday 2024-03-04, 10:00 for 30 minutes with doctor "d", for a walk-in "Samir".
  AppointmentInput form() {
    AppointmentInput in;
    in.date = "2024-03-04";
    in.start_min = 600;
    in.duration_min = 30;
    in.doctor_id = "d";
    in.walkin_name = "Samir";
    return in;
  }
  // With accept false a warning stops the write with booking_warnings; with true the write goes
  // past it. The flag lifts warnings only: a busy doctor or an invalid field is refused either
  // way.
  DbResult<std::string> create(const AppointmentInput& in, bool accept = false) {
    return as_owner([&](WriteTx& tx) { return create_appointment(tx, in, accept); });
  }
  DbResult<void> update(const std::string& id, const AppointmentInput& in, bool accept = false) {
    return as_owner([&](WriteTx& tx) { return update_appointment(tx, id, in, accept); });
  }
  DbResult<void> move(const std::string& id, const Reschedule& to, bool accept = false) {
    return as_owner([&](WriteTx& tx) { return reschedule_appointment(tx, id, to, accept); });
  }
  // There is no accept flag here: doctor "e", for whom SetUp adds no hours, is assigned without a
  // warning.
  DbResult<void> assign(const std::string& id, std::optional<std::string> doctor, std::optional<std::string> chair) {
    return as_owner([&](WriteTx& tx) { return assign_doctor_chair(tx, id, doctor, chair); });
  }
  // The slot lasts 30 minutes with doctor "d" and names no chair, so a successful move to it
  // clears the chair the row had.
  Reschedule to_slot(std::uint32_t start_min, const char* date = "2024-03-04") {
    return Reschedule{date, start_min, 30, std::string("d"), std::nullopt};
  }
  // Id of the patient SetUp adds. form() leaves it out, so a test that wants a patient sets
  // patient_id itself.
  std::string patient_;
};

TEST_F(AppointmentWritesTest, CreateReportsTheFirstFailureInItsOrder) {
  book("d", kMonday10 + 120 * kMinute);  // 12:00-12:30
  // Booking for a patient that was merged into another is refused with patient_merged; it is not
  // redirected to patient_.
  auto merged = add_patient({.merged_into = patient_});
  // Cases that expect an error pass accept as true, except the one for the warning itself, which
  // shows that accepting does not hide them. Minute 1440 is one past the last minute of a day. A
  // start of 715 runs to 745 and meets the booking at 720 to 750; a start of 1000 runs to 1030,
  // past the end of hours at 1020.
  struct Case {
    const char* what;
    std::function<void(AppointmentInput&)> edit;
    bool accept;
    std::string want;
  } cases[] = {
      {"a doctor of blanks before anything else", [](AppointmentInput& in) {
         // Three faults together: a blank doctor, no name and a date that does not exist. The
         // doctor is reported, and two spaces count as no doctor.
         in.doctor_id = "  ";
         in.walkin_name.reset();
         in.date = "2024-02-30";
       }, true, "doctor_required"},
      {"no doctor", [](AppointmentInput& in) { in.doctor_id.reset(); }, true, "doctor_required"},
      {"a phone alone", [](AppointmentInput& in) {
         // The number itself is valid, but a phone does not stand in for a name or a patient.
         in.walkin_name.reset();
         in.walkin_phone = "01001234567";
       }, true, "patient_or_walkin_required"},
      {"a bad phone before the slot", [](AppointmentInput& in) {
         in.walkin_phone = "12";
         in.start_min = 2000;
       }, true, "invalid_phone"},
      {"a merged patient", [&](AppointmentInput& in) { in.patient_id = merged; }, true, "patient_merged"},
      {"a missing patient", [](AppointmentInput& in) { in.patient_id = "nobody"; }, true, "not found"},
      {"the minute", [](AppointmentInput& in) { in.start_min = 1440; }, true, "invalid_time"},
      {"the duration", [](AppointmentInput& in) { in.duration_min = 481; }, true, "invalid_duration"},
      {"the date", [](AppointmentInput& in) { in.date = "2024-02-30"; }, true, "invalid_date"},
      {"a busy doctor, accepted or not", [](AppointmentInput& in) { in.start_min = 715; }, true, "doctor_busy"},
      {"outside the hours", [](AppointmentInput& in) { in.start_min = 1000; }, false, "booking_warnings"},
      {"outside the hours, accepted", [](AppointmentInput& in) { in.start_min = 1000; }, true, "ok"},
      {"a clean slot", [](AppointmentInput&) {}, false, "ok"},
  };
  for (const auto& c : cases) {
    AppointmentInput in = form();
    c.edit(in);
    // Counted again for each case, because the soft-deleted rows of earlier cases are still in the
    // table.
    const auto before = qi("SELECT count(*) FROM appointments");
    notes_.clear();
    auto r = create(in, c.accept);
    EXPECT_EQ(outcome(r), c.want) << c.what;
    if (!r) {
      EXPECT_EQ(qi("SELECT count(*) FROM appointments"), before) << c.what;
      EXPECT_TRUE(notes().empty()) << c.what;
    } else {
      EXPECT_EQ(notes().back(), std::vector<std::string>{"appointments"}) << c.what;
      // Gives the slot back so that this row cannot make the doctor busy for a later case. It has
      // to follow the check of notes().back(), since it is a write of its own.
      write([&](WriteTx& tx) { return soft_delete_row(tx, "appointments", *r); });
    }
  }
}

TEST_F(AppointmentWritesTest, CreateStoresTheFormTrimmed) {
  insert("chairs", {{"name_en", std::string("Chair 1")}, {"branch_id", std::string("branch-1")}});
  const std::string chair = q("SELECT id FROM chairs");
  AppointmentInput in = form();
  in.doctor_id = " d ";
  in.chair_id = " " + chair + " ";
  in.patient_id = patient_;
  in.walkin_phone = "01001234567";
  in.notes = "  bring x-ray  ";
  in.reason = "   ";
  in.procedure_id = " p1 ";
  in.follow_up_of = " prev ";
  auto id = create(in);
  ASSERT_TRUE(id) << db_error_display(id.error());
  // In SQL, joining a NULL with || makes the whole text NULL, so the columns expected to be NULL
  // go through coalesce. The blanks around ids and notes are gone, a reason of blanks alone is
  // NULL, the national phone has become +201001234567, and branch_id comes from the chair.
  EXPECT_EQ(q("SELECT kind || '|' || status || '|' || doctor_id || '|' || chair_id || '|' || branch_id || '|' || "
              "patient_id || '|' || walkin_name || '|' || walkin_phone || '|' || start_at || '|' || end_at || '|' || "
              "duration_min || '|' || coalesce(reason, 'NULL') || '|' || notes || '|' || procedure_id || '|' || "
              "follow_up_of || '|' || coalesce(queue_rank, 'NULL') FROM appointments WHERE id = '" + *id + "'"),
            "booked|booked|d|" + chair + "|branch-1|" + patient_ + "|Samir|+201001234567|" +
                std::to_string(kMonday10) + "|" + std::to_string(kMonday10 + 30 * kMinute) +
                "|30|NULL|bring x-ray|p1|prev|NULL");

  in.chair_id = "no-such-chair";
  // The first booking still holds 600 to 630 for "d", so this one starts at 700. The unknown chair
  // does not stop the create; the row just gets no branch.
  in.start_min = 700;
  in.notes = "   ";
  auto other = create(in);
  ASSERT_TRUE(other) << db_error_display(other.error());
  EXPECT_EQ(col("appointments", *other, "coalesce(branch_id, 'NULL') || '|' || coalesce(notes, 'NULL')"), "NULL|NULL");
}

TEST_F(AppointmentWritesTest, UpdateInItsOrder) {
  auto booked = *create(form());
  book("d", kMonday10 + 120 * kMinute);
  // A start of 120 lies before the hours open at 540, and 710 runs to 740 into the booking at 720.
  // A start of 610 overlaps only the appointment's own old slot, 600 to 630, which must not count
  // against it.
  struct Case {
    const char* what;
    // A function and not an id, so that a row needed by one case is added only when that case
    // runs.
    std::function<std::string()> target;
    std::function<void(AppointmentInput&)> edit;
    std::string want;
  } cases[] = {
      {"no such appointment", [] { return std::string("nothing"); }, [](AppointmentInput&) {}, "not found"},
      {"done", [&] { return book("d", 0, 30, {{"status", std::string("done")}}); },
       [](AppointmentInput& in) { in.doctor_id.reset(); }, "appointment_closed"},
      {"no-show", [&] { return book("d", 0, 30, {{"status", std::string("no_show")}}); }, [](AppointmentInput&) {},
       "appointment_closed"},
      {"cancelled", [&] { return book("d", 0, 30, {{"status", std::string("cancelled")}}); }, [](AppointmentInput&) {},
       "appointment_closed"},
      {"no doctor", [&] { return booked; }, [](AppointmentInput& in) {
         in.doctor_id = "\t";
         in.walkin_name.reset();
       }, "doctor_required"},
      {"no subject", [&] { return booked; }, [](AppointmentInput& in) { in.walkin_name = " "; },
       "patient_or_walkin_required"},
      {"the gate", [&] { return booked; }, [](AppointmentInput& in) { in.start_min = 120; }, "booking_warnings"},
      {"a busy doctor", [&] { return booked; }, [](AppointmentInput& in) { in.start_min = 710; }, "doctor_busy"},
      {"its own slot is no conflict", [&] { return booked; }, [](AppointmentInput& in) { in.start_min = 610; }, "ok"},
      {"in the chair", [&] { return book("d", kMonday10 + 240 * kMinute, 30, {{"status", std::string("in_chair")}}); },
       [](AppointmentInput& in) { in.start_min = 840; }, "ok"},
  };
  for (const auto& c : cases) {
    const std::string id = c.target();
    AppointmentInput in = form();
    c.edit(in);
    // Read after target(), which may add a row itself. A refused update must leave the joined hlc
    // values of the whole table as they were.
    const auto before = q("SELECT group_concat(hlc) FROM appointments");
    EXPECT_EQ(outcome(update(id, in)), c.want) << c.what;
    if (c.want != "ok") {
      EXPECT_EQ(q("SELECT group_concat(hlc) FROM appointments"), before) << c.what;
    }
  }
  // The start of 610 comes from the one case that succeeded on this row; the refused starts of 120
  // and 710 left no trace.
  EXPECT_EQ(load(booked).start_min, 610u);
  EXPECT_EQ(load(booked).end_at, *load(booked).start_at + 30 * kMinute);
}

TEST_F(AppointmentWritesTest, UpdatingAWaitingWalkInLeavesItUnscheduled) {
  auto walk_in = add_appointment({{"kind", std::string("walk_in")}, {"status", std::string("arrived")},
                                  {"walkin_name", std::string("Samir")}, {"queue_rank", std::string("0000000001")},
                                  {"follow_up_of", std::string("first")}});
  AppointmentInput in = form();
  // The date is unreadable, the minute is past 1439 and the duration is above the 481 that create
  // refuses. A waiting walk-in has no slot, so none of the three stops the update.
  in.date = "not a date";
  in.start_min = 5000;
  in.duration_min = 1000;
  in.patient_id = patient_;
  in.follow_up_of = "other";
  ASSERT_EQ(outcome(update(walk_in, in)), "ok");
  AppointmentRow r = load(walk_in);
  EXPECT_FALSE(r.start_at || r.end_at);
  EXPECT_EQ(r.duration_min, 1000u) << "stored unchecked";
  EXPECT_EQ(r.patient->id, patient_);
  EXPECT_EQ(r.kind, AppointmentKind::WalkIn);
  EXPECT_EQ(r.status, AppointmentStatus::Arrived);
  // The form says "other", but the update keeps the link the row already had.
  EXPECT_EQ(r.follow_up_of, "first");
  EXPECT_EQ(r.queue_rank, "0000000001");
}

TEST_F(AppointmentWritesTest, RescheduleInItsOrder) {
  insert("chairs", {{"name_en", std::string("Chair 1")}, {"branch_id", std::string("branch-1")}});
  AppointmentInput in = form();
  in.patient_id = patient_;
  in.chair_id = q("SELECT id FROM chairs");
  auto id = *create(in);
  book("d", kMonday10 + 120 * kMinute);
  // Holds the patient from 780 to 810 with another doctor. The case at 790 finds "d" free but the
  // patient taken, which is a warning and not doctor_busy.
  book("e", kMonday10 + 180 * kMinute, 30, {{"patient_id", patient_}});
  auto walk_in = add_appointment({{"kind", std::string("walk_in")}, {"status", std::string("arrived")}});
  auto cancelled = book("d", 0, 30, {{"status", std::string("cancelled")}});
  Reschedule no_doctor = to_slot(660);
  // Used with the cancelled row and the waiting walk-in, the blank doctor shows that the state of
  // the row is checked before the doctor.
  no_doctor.doctor_id = " ";
  struct Case {
    const char* what;
    std::string id;
    Reschedule to;
    bool accept;
    std::string want;
  } cases[] = {
      {"no such appointment", "nothing", to_slot(660), true, "not found"},
      {"cancelled", cancelled, no_doctor, true, "appointment_closed"},
      {"a waiting walk-in", walk_in, no_doctor, true, "not_scheduled"},
      {"no doctor", id, no_doctor, true, "doctor_required"},
      {"the minute", id, to_slot(1440), true, "invalid_time"},
      {"a busy doctor, accepted or not", id, to_slot(730), true, "doctor_busy"},
      {"the stored patient elsewhere", id, to_slot(790), false, "booking_warnings"},
      {"onto a Friday", id, to_slot(600, "2024-03-08"), false, "booking_warnings"},
      {"onto a Friday, accepted", id, to_slot(600, "2024-03-08"), true, "ok"},
  };
  // Only the last case expects ok, so the row read below must show that slot and nothing from the
  // refused moves.
  for (const auto& c : cases) EXPECT_EQ(outcome(move(c.id, c.to, c.accept)), c.want) << c.what;
  AppointmentRow r = load(id);
  EXPECT_EQ(r.date, "2024-03-08");
  EXPECT_EQ(r.start_min, 600u);
  EXPECT_FALSE(r.chair_id) << "the move sets the chair it is given";
  EXPECT_EQ(col("appointments", id, "branch_id"), "branch-1") << "the branch stays";
}

TEST_F(AppointmentWritesTest, AssignSetsDoctorAndChairAsGiven) {
  auto cancelled = book("d", kMonday10, 30, {{"status", std::string("cancelled")}, {"chair_id", std::string("c")}});
  EXPECT_EQ(outcome(assign(cancelled, "e", "c2")), "appointment_closed");
  EXPECT_EQ(outcome(assign("nothing", "e", "c2")), "not found");
  auto id = book("d", kMonday10, 30, {{"chair_id", std::string("c")}});
  // The doctor is stored with its blanks, where create would trim them. An absent value clears its
  // column and does not mean "keep", so a caller that changes one of the two must pass the other
  // again.
  ASSERT_EQ(outcome(assign(id, " e ", std::nullopt)), "ok");
  EXPECT_EQ(col("appointments", id, "doctor_id || '|' || coalesce(chair_id, 'NULL')"), " e |NULL");
  ASSERT_EQ(outcome(assign(id, std::nullopt, "c2")), "ok");
  EXPECT_EQ(col("appointments", id, "coalesce(doctor_id, 'NULL') || '|' || chair_id"), "NULL|c2");
}

// Cairo's clocks go forward at the start of Friday 2024-04-26: 00:00 is 01:00.
TEST_F(AppointmentWritesTest, BookingTheMissingMidnight) {
  drop_setting("timezone");
  AppointmentInput in = form();
  in.date = "2024-04-26";
  in.start_min = 0;
  in.doctor_id = "spring";
  // "spring" has no hours yet and the day is a Friday, so the first try stops at the warnings. The
  // next two lines move the weekend to Saturday and open Friday from 0 to 240.
  EXPECT_EQ(outcome(create(in)), "booking_warnings");
  set_setting("weekend_days", "'[6]'");
  add_weekly("spring", 5, 0, 240);
  auto id = create(in);
  ASSERT_TRUE(id) << db_error_display(id.error());
  AppointmentRow r = load(*id);
  // Minute 0 does not exist on this date, so the row gets the first instant of the day, 22:00 UTC
  // on the 25th. Read back, that is 01:00, or minute 60.
  EXPECT_EQ(r.start_at, 1714082400000);
  EXPECT_EQ(r.end_at, 1714082400000 + 1'800'000);
  EXPECT_EQ(r.date, "2024-04-26");
  EXPECT_EQ(r.start_min, 60u);
  // Minute 60 names the same instant as minute 0 did, so this request meets the booking just made,
  // and accepting does not help.
  in.start_min = 60;
  EXPECT_EQ(outcome(create(in, true)), "doctor_busy");
}

}  // namespace
}  // namespace vx::db
