// The appointment commands' records read from the store as reply JSON: an
// appointment row, an appointment's detail with its history, and the check
// of a booking draft.

#include "commands/appointments/appointment_json.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "scheduling/appointment_history_fixture.hpp"
#include "scheduling/booking_fixture.hpp"
#include "scheduling/scheduling_fixture.hpp"

namespace vx::db {
namespace {

using testing::kMinute;
using testing::kMonday10;
using testing::outcome;
using vx::app::appointment_detail_to_json;
using vx::app::appointment_row_to_json;
using vx::app::booking_check_to_json;
using vx::app::status_event_to_json;
using S = AppointmentStatus;

// Fixture rows are loaded back as records, turned into JSON and compared, often by dumped text, so
// member order and explicit nulls count as much as the values. The row tests feed load into
// appointment_row_to_json. The history test compares the undo that a detail offers with what undo
// then does. The booking test runs a draft through check and reads the resulting lists of blocking
// and warning entries.
class AppointmentsTest : public testing::SchedulingFixture {};
class AppointmentHistoryTest : public testing::AppointmentHistoryFixture {};
class BookingTest : public testing::BookingFixture {};

TEST_F(AppointmentsTest, AWaitingWalkInHasNoSlotAndANullDurationReadsAsZero) {
  // The null SqlValue is stored as SQL NULL, and the record reads it as 0 rather than as an empty
  // optional, unlike the slot fields.
  auto id = add_appointment({{"kind", std::string("walk_in")}, {"status", std::string("arrived")},
                             {"walkin_name", std::string("Samir")}, {"duration_min", SqlValue{}},
                             {"queue_rank", std::string("0000000012")}});
  AppointmentRow r = load(id);
  EXPECT_EQ(r.kind, AppointmentKind::WalkIn);
  EXPECT_EQ(r.status, AppointmentStatus::Arrived);
  EXPECT_FALSE(r.start_at || r.end_at || r.date || r.start_min);
  EXPECT_EQ(r.duration_min, 0u);
  EXPECT_EQ(r.queue_rank, "0000000012");
  EXPECT_FALSE(r.patient);
  auto j = appointment_row_to_json(r);
  EXPECT_EQ(j["queueRank"], "0000000012");
  EXPECT_TRUE(j["startMin"].is_null());
}

// The expected order is not alphabetical, so the function has to return a JSON type that keeps
// insertion order. A plain nlohmann::json would sort its keys and fail here.
TEST_F(AppointmentsTest, TheRowAsJsonHasEveryKeyInItsOrder) {
  auto patient = add_patient({.name_ar = std::nullopt, .name_en = "Omar", .file_number = 7});
  add_phone(patient, "+201001234567", 0);
  auto id = book("doc-1", kMonday10, 30, {{"patient_id", patient}, {"reason", std::string("Pain")}});
  auto j = appointment_row_to_json(load(id));
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "id", "kind", "status", "patient", "walkinName", "walkinPhone", "doctorId", "chairId",
                      "startAt", "endAt", "durationMin", "date", "startMin", "procedureId", "reason", "notes",
                      "arrivedAt", "inChairAt", "doneAt", "noShowAt", "cancelledAt", "cancelReason", "queueRank",
                      "reminderSentAt", "followUpOf", "patientTrashed"}));
  // The phone is stored as +201001234567 and shown in local form, with 0 in place of +20. The
  // missing Arabic name stays in the text as null.
  EXPECT_EQ(j["patient"].dump(),
            R"({"id":")" + patient + R"(","fileNumber":7,"nameAr":null,"nameEn":"Omar","phone":"01001234567"})");
  EXPECT_EQ(j["date"], "2024-03-04");
  // 10:00 is 10 * 60 = 600 minutes after the clinic's midnight. The booking helper was given only
  // an instant, so date and startMin are derived from it.
  EXPECT_EQ(j["startMin"], 600);
  EXPECT_EQ(j["durationMin"], 30);
}

TEST_F(AppointmentHistoryTest, TheDetailOffersUndoOnlyWhenItWouldSucceed) {
  auto fresh = book("d", kMonday10);
  auto d = get_appointment_detail(*db_, fresh);
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->history.empty());
  EXPECT_FALSE(d->undo);
  auto j = appointment_detail_to_json(*d);
  EXPECT_EQ(j["history"].dump(), "[]");
  EXPECT_TRUE(j["undo"].is_null());

  auto id = book("d", kMonday10);
  change(id, S::Arrived, " early ");
  d = get_appointment_detail(*db_, id);
  ASSERT_TRUE(d && d->undo);
  // What is offered is the newest event itself, so its id must equal that of the last history
  // entry.
  EXPECT_EQ(d->undo->id, d->history.back().id);
  // The reason went in as " early " and comes out trimmed. The time is a bare number, and an event
  // that undoes nothing carries null.
  EXPECT_EQ(status_event_to_json(*d->undo).dump(),
            R"({"id":")" + d->undo->id + R"(","from":"booked","to":"arrived","at":)" + std::to_string(d->undo->at) +
                R"(,"reason":"early","undoes":null,"byUser":")" + std::string(testing::kOwnerId) + R"("})");

  // Another device's change reached the row without its history.
  apply_as_remote("UPDATE appointments SET status = 'no_show' WHERE id = '" + id + "'");
  d = get_appointment_detail(*db_, id);
  ASSERT_TRUE(d);
  // The row now says no_show while its last event ended in arrived. An undo is offered only while
  // the two agree, so it is withheld, though the event stays in the history.
  EXPECT_FALSE(d->undo);
  EXPECT_EQ(d->history.size(), 1u);
  // The command refuses exactly where the detail offered nothing; a change to one condition needs
  // the same change in the other.
  EXPECT_EQ(outcome(undo(id)), "nothing_to_undo");
  EXPECT_EQ(outcome(get_appointment_detail(*db_, "nothing")), "not found");
}

TEST_F(BookingTest, TheCheckAsJson) {
  auto other = book("d", kMonday10, 30, {{"walkin_name", std::string("Samir")}});
  BookingDraft d = draft();
  d.date = "2024-03-08";
  d.start_min = 600;
  // With no WHERE clause this moves the single booking from Monday to Friday. Both ends shift by 4
  // days, so it still lasts 30 minutes.
  apply_as_remote("UPDATE appointments SET start_at = start_at + 4 * 86400000, end_at = end_at + 4 * 86400000");
  auto r = check(d);
  ASSERT_TRUE(r);
  const std::int64_t friday10 = kMonday10 + 4 * 1440 * kMinute;
  // The closed day does not cut the check short: the busy doctor blocks and the closed clinic only
  // warns, both from one call. With no patient on the other booking, "who" is its walk-in name.
  EXPECT_EQ(booking_check_to_json(*r).dump(),
            R"({"blocking":[{"kind":"doctorBusy","with":{"appointmentId":")" + other + R"(","startAt":)" +
                std::to_string(friday10) + R"(,"endAt":)" + std::to_string(friday10 + 30 * kMinute) +
                R"(,"who":"Samir"}}],"warnings":[{"kind":"clinicClosed"}]})");
}

}  // namespace
}  // namespace vx::db
