// The appointment lists through the dispatcher: the walk-ins without a file,
// a patient's unlinked walk-ins by phone, a patient's appointments, and the
// calendar of a range of clinic days with every live doctor's hours.

#include <gtest/gtest.h>

#include "appointment_fixture.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using namespace std::chrono_literals;
using Json = nlohmann::json;
using Ids = std::vector<std::string>;

// Lists are read through commands and compared as id sequences, so a test checks membership and
// order at once. Rows come from the booking and walk-in commands, while deletions, merges and
// schedule exceptions are written straight to the tables. The test clock matters: a walk-in
// without a start is placed by its arrival, so the clock is set before one is added.
class AppointmentListsTest : public AppointmentFixture {
 protected:
  // EXPECT records a failure without stopping, so the value is tested again before it is
  // dereferenced. A refused call then yields an empty list.
  Ids ids_of(const CommandAnswer& a) {
    EXPECT_TRUE(a.value && a.value->is_array()) << a.raw;
    Ids ids;
    if (a.value)
      for (const auto& row : *a.value) ids.push_back(row["id"]);
    return ids;
  }
  Ids without_file() { return ids_of(call("walkins_without_file")); }
  Ids unlinked(const std::string& patient_id) { return ids_of(call("patient_unlinked_walkins", {{"patientId", patient_id}})); }

  // Both dates belong to the range. A refused call is recorded as a failure and gives a null Json,
  // which lets the test run on.
  Json calendar(const std::string& from, const std::string& to) {
    auto a = call("calendar_get", {{"from", from}, {"to", to}});
    EXPECT_TRUE(a.value) << a.raw;
    return a.value.value_or(Json());
  }

  // An absent doctor leaves the column out, which makes the exception the whole clinic's.
  // Intervals are passed as JSON text, and "[]" differs from none at all.
  std::string exception_row(std::optional<std::string> doctor_id, const std::string& from, const std::string& to,
                            const char* kind, std::optional<std::string> intervals) {
    vx::db::ColumnValues v = {{"date_from", from}, {"date_to", to}, {"kind", std::string(kind)}};
    if (doctor_id) v.emplace_back("doctor_id", *doctor_id);
    if (intervals) v.emplace_back("intervals", *intervals);
    return insert("schedule_exceptions", v);
  }
};

TEST_F(AppointmentListsTest, AppointmentsWithoutAFileAreFoundByListAndByPhone) {
  const std::string dr = doctor();
  full_week(dr);
  const std::string mona = patient("Mona", {"01001234567", "01112223333"});
  // Bookings by name and phone at 09:00 and 15:00; walk-ins arriving at 10:00.
  const std::string first_phone_early = book(booking_input(dr, kMonday, 540, 30, {{"walkinPhone", "01001234567"}}));
  const std::string second_phone_late = book(booking_input(dr, kMonday, 900, 30, {{"walkinPhone", "01112223333"}}));
  clock_.set_wall_ms(cairo_ms(kMonday, 600));
  const std::string waiting = walk_in({{"walkinName", "W"}, {"walkinPhone", "01001234567"}});
  const std::string cancelled = walk_in({{"walkinName", "C"}, {"walkinPhone", "01112223333"}});
  // Cancelling needs a reason, so one is given here; no_show below needs none.
  ASSERT_TRUE(set_status(cancelled, "cancelled", "left").value);
  const std::string no_show = book(booking_input(dr, kMonday, 960, 30, {{"walkinPhone", "01001234567"}}));
  ASSERT_TRUE(set_status(no_show, "no_show").value);
  const std::string done = walk_in({{"walkinName", "D"}, {"walkinPhone", "01112223333"}});
  // Five minutes on, the seating stamps a 10:05 start, which puts this walk-in ahead of the one
  // still waiting since 10:00.
  clock_.set_wall_ms(cairo_ms(kMonday, 605));
  // An arrived walk-in cannot go straight to done, so it passes through the chair.
  for (const char* s : {"in_chair", "done"}) ASSERT_TRUE(set_status(done, s).value);
  const std::string removed = walk_in({{"walkinName", "R"}, {"walkinPhone", "01001234567"}});
  // Its phone matches the patient's, so only the deletion keeps it off both lists.
  soft_delete("appointments", removed);
  const std::string linked = walk_in({{"walkinName", "L"}, {"walkinPhone", "01001234567"}});
  ASSERT_TRUE(call("appointment_link_patient", {{"id", linked}, {"patientId", mona}}).value);

  // Latest first by start, else arrival: the done walk-in was seated at 10:05 and so starts then.
  EXPECT_EQ(without_file(), (Ids{second_phone_late, done, waiting, first_phone_early}));
  // Phone by phone in the patient's order, each latest first; every status.
  EXPECT_EQ(unlinked(mona), (Ids{no_show, waiting, first_phone_early, second_phone_late, done, cancelled}));
  auto rows = call("patient_unlinked_walkins", {{"patientId", mona}});
  EXPECT_EQ(rows.value->at(1)["patient"], nullptr);
  EXPECT_EQ(rows.value->at(1)["walkinName"], "W");

  // A deleted phone row is not used; a deleted or merged patient still answers.
  const std::string second_phone = q("SELECT id FROM patient_phones WHERE patient_id = '" + mona + "' AND e164 = '+201112223333'");
  soft_delete("patient_phones", second_phone);
  // The three appointments that matched only through the second phone drop out, leaving three of
  // six.
  EXPECT_EQ(unlinked(mona), (Ids{no_show, waiting, first_phone_early}));
  update("patients", mona, {{"merged_into_id", std::string("someone")}});
  EXPECT_EQ(unlinked(mona).size(), 3u);
  soft_delete("patients", mona);
  EXPECT_EQ(unlinked(mona).size(), 3u);
  // An unknown patient is an error here, while patient_appointments answers an unknown id with an
  // empty list.
  EXPECT_EQ(call("patient_unlinked_walkins", {{"patientId", "nobody"}}).code, "not_found");
  EXPECT_EQ(unlinked(patient("No phones")), Ids{});
}

TEST_F(AppointmentListsTest, APatientsAppointmentsNewestFirst) {
  const std::string dr = doctor();
  full_week(dr);
  const std::string mona = patient("Mona");
  const std::string early = book(booking_input(dr, kMonday, 540, 30, {{"patientId", mona}}));
  const std::string late = book(booking_input(dr, "2027-03-05", 540, 30, {{"patientId", mona}}));
  ASSERT_TRUE(set_status(early, "cancelled", "x").value);
  // Wednesday 10:00 lies between the Monday and Friday bookings, so the walk-in's arrival has to
  // sort between two starts.
  clock_.set_wall_ms(cairo_ms("2027-03-03", 600));
  const std::string waiting = walk_in({{"patientId", mona}});
  const std::string removed = book(booking_input(dr, kMonday, 700, 30, {{"patientId", mona}}));
  soft_delete("appointments", removed);
  // The cancelled booking stays in the patient's list and the deleted one does not.
  EXPECT_EQ(ids_of(call("patient_appointments", {{"patientId", mona}})), (Ids{late, waiting, early}));
  EXPECT_EQ(call("patient_appointments", {{"patientId", "nobody"}}).raw, "[]");
  // The waiting walk-in has no start: never on the calendar.
  EXPECT_EQ(calendar("2027-03-01", "2027-03-07")["appointments"].size(), 2u);
}

TEST_F(AppointmentListsTest, CalendarOfARange) {
  // No doctors: an empty object on every date.
  EXPECT_EQ(call("calendar_get", {{"from", "2027-03-01"}, {"to", "2027-03-02"}}).raw,
            R"({"appointments":[],"hours":{"2027-03-01":{},"2027-03-02":{}}})");
  // A range that runs backwards is empty, not an error.
  EXPECT_EQ(call("calendar_get", {{"from", "2027-03-02"}, {"to", "2027-03-01"}}).raw, R"({"appointments":[],"hours":{}})");
  EXPECT_EQ(call("calendar_get", {{"from", "2027-02-30"}, {"to", "2027-03-01"}}).code, "invalid_date");
  // The bad end date also sorts before the start, yet the answer is invalid_date, so dates are
  // validated before the range is found empty.
  EXPECT_EQ(call("calendar_get", {{"from", "2027-03-01"}, {"to", "2027-02-30"}}).code, "invalid_date");

  const std::string dr = doctor("Dr Hany");
  // The first number is the weekday, 1 for Monday and 2 for Tuesday. Monday's two intervals touch
  // at 780 on purpose.
  weekly(dr, {{1, 540, 780}, {1, 780, 1020}, {2, 600, 660}});
  const std::string inactive = doctor("Dr Away");
  ASSERT_TRUE(call("doctor_save", {{"id", inactive}, {"input", {{"nameEn", "Dr Away"}, {"color", "#1f5f8b"}, {"active", false}}}})
                  .value);
  const std::string deleted = doctor("Dr Gone");
  ASSERT_TRUE(call("doctor_delete", {{"id", deleted}}).value);

  // 23:30 on the last day is still in the range, while the next booking, at midnight of the day
  // after, is already outside it.
  const std::string late_on_to = book(booking_input(dr, "2027-03-02", 1410));
  const std::string after_to = book(booking_input(dr, "2027-03-03", 0));
  const std::string first = book(booking_input(dr, kMonday, 600));
  Json c = calendar(kMonday, "2027-03-02");
  ASSERT_EQ(c["appointments"].size(), 2u);
  EXPECT_EQ(c["appointments"][0]["id"], first);
  EXPECT_EQ(c["appointments"][1]["id"], late_on_to);
  (void)after_to;
  EXPECT_EQ(c["hours"].size(), 2u);
  // The two are the working doctor and the inactive one; only deletion removes a doctor from the
  // hours.
  EXPECT_EQ(c["hours"][kMonday].size(), 2u);
  EXPECT_FALSE(c["hours"][kMonday].contains(deleted));
  // 540 to 780 and 780 to 1020 meet, so they are joined into one interval, 09:00 to 17:00.
  EXPECT_EQ(c["hours"][kMonday][dr], Json::parse(R"({"kind":"working","intervals":[{"start":540,"end":1020}]})"));
  EXPECT_EQ(c["hours"]["2027-03-02"][dr], Json::parse(R"({"kind":"working","intervals":[{"start":600,"end":660}]})"));
  EXPECT_EQ(c["hours"][kMonday][inactive], Json::parse(R"({"kind":"doctorOff"})"));

  // Exceptions: the doctor's own first, then the clinic's, then the weekend.
  exception_row(dr, "2027-03-03", "2027-03-03", "custom", "[]");
  exception_row(std::nullopt, "2027-03-03", "2027-03-04", "off", std::nullopt);
  exception_row(inactive, "2027-03-05", "2027-03-05", "custom", R"([{"start":600,"end":700}])");
  auto settings = call("settings_get");
  Json s = settings.value->at("settings");
  // 5 is Friday, which 2027-03-05 is. The settings are read whole and sent back with this one
  // member changed.
  s["weekendDays"] = {5};
  ASSERT_TRUE(call("settings_save", {{"settings", s}}).value);
  Json e = calendar("2027-03-03", "2027-03-05");
  // The doctor's own empty custom day wins over the clinic's day off, so he reads as working with
  // no intervals rather than as closed.
  EXPECT_EQ(e["hours"]["2027-03-03"][dr], Json::parse(R"({"kind":"working","intervals":[]})"));
  // With no exception of his own on this date he falls to the clinic's, which also comes before
  // his lack of weekly hours.
  EXPECT_EQ(e["hours"]["2027-03-03"][inactive], Json::parse(R"({"kind":"clinicClosed"})"));
  EXPECT_EQ(e["hours"]["2027-03-04"][dr], Json::parse(R"({"kind":"clinicClosed"})"));
  // He has no Friday hours either, but the weekend is tested first and gives clinicClosed, not
  // doctorOff.
  EXPECT_EQ(e["hours"]["2027-03-05"][dr], Json::parse(R"({"kind":"clinicClosed"})"));
  // A doctor's own exception opens the day even on a weekend and even while he is inactive.
  EXPECT_EQ(e["hours"]["2027-03-05"][inactive], Json::parse(R"({"kind":"working","intervals":[{"start":600,"end":700}]})"));
  // Midnight of the first day belongs to the range: the booking left out of the earlier calendar
  // comes first in this one.
  EXPECT_EQ(e["appointments"][0]["id"], after_to);
}

}  // namespace
}  // namespace vx::app
