// The appointment commands through the real program over its loopback
// transport: a repeated key refused as sent, a booking, a walk-in and the
// patient seated with the data-change events the stream carries, today's
// queue on the program's own clock, and a file moved to the trash while its
// patient waits.

#include <gtest/gtest.h>

#include "data_fixture.hpp"
#include "running_program.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;

// A running program is driven by posts while its event stream is read alongside, so replies and
// announced changes are checked together. Setup and recovery come first, then a doctor and a
// patient, and only then is the stream opened, so that what it carries starts with the booking.
// The requests that follow build on one another: a booking, a walk-in, an arrival and a seating.
// Preparatory steps use ASSERT, since the later ones need their ids.
TEST(AppointmentsProcess, BookingSeatingAndTheQueueOverTheTransport) {
  TempDir root;
  Running app(root.path(), {});
  ASSERT_TRUE(app.ready());
  ASSERT_EQ(app.post("setup_create_org", {{"input", clinic_setup_input("عيادة الشمس", "Sun Clinic", "97531")}}).status, 200);
  ASSERT_EQ(app.post("recovery_skip").status, 200);
  auto doctor = app.post("doctor_save", {{"input", {{"nameEn", "Dr Hany"}, {"color", "#1f5f8b"}, {"active", true}}}});
  ASSERT_EQ(doctor.status, 200) << doctor.text;
  auto patient = app.post("patients_create", {{"input", {{"nameEn", "Mona"}, {"phones", Json::array()}}}});
  ASSERT_EQ(patient.status, 200) << patient.text;
  const std::string doctor_id = doctor.body.get<std::string>();
  const std::string patient_id = patient.body.at("id");
  auto events = app.events();
  ASSERT_TRUE(events->open());

  // The parsed arguments would keep the second date; the text as sent is refused.
  const std::string twice = R"({"input":{"patientId":")" + patient_id + R"(","doctorId":")" + doctor_id +
                            R"(","date":"2024-02-30","date":"2024-03-04","startMin":600,"durationMin":30},"acceptWarnings":true})";
  // Sent as text because a Json object cannot hold the same key twice. Warnings are accepted in
  // it, so they cannot be what refuses it.
  auto refused = app.post_text("appointment_create", twice);
  EXPECT_EQ(refused.status, 400) << refused.text;
  // The error names the argument in which the repeated key lies.
  EXPECT_NE(refused.text.find("`input`"), std::string::npos) << refused.text;

  const Json input = {{"patientId", patient_id}, {"doctorId", doctor_id}, {"date", "2024-03-04"},
                      {"startMin", 600},         {"durationMin", 30}};
  auto booked = app.post("appointment_create", {{"input", input}, {"acceptWarnings", false}});
  // Warnings that were not accepted refuse the booking. The same input passes below once they are.
  EXPECT_EQ(booked.code(), "booking_warnings");  // no weekly hours: doctorOff
  booked = app.post("appointment_create", {{"input", input}, {"acceptWarnings", true}});
  ASSERT_EQ(booked.status, 200) << booked.text;
  const std::string id = booked.body.get<std::string>();
  // A single event since the stream was opened: neither refused request announced a change.
  EXPECT_EQ(events->data_changed(), std::vector<std::string>{R"(["appointments"])"});

  auto walk_in = app.post("walkin_add", {{"input", {{"walkinName", "Guest"}}}});
  ASSERT_EQ(walk_in.status, 200) << walk_in.text;
  ASSERT_EQ(app.post("appointment_set_status", {{"id", id}, {"status", "arrived"}}).status, 200);
  ASSERT_EQ(app.post("appointment_set_status", {{"id", id}, {"status", "in_chair"}}).status, 200);
  // One event for each of the three commands. Adding a walk-in logs no status change, arriving
  // does, and seating a patient with a file also opens a visit.
  EXPECT_EQ(events->data_changed(),
            (std::vector<std::string>{R"(["appointments"])", R"(["appointment_status_events","appointments"])",
                                      R"(["appointment_status_events","appointments","visits"])"}));
  auto queue = app.post("queue_list");
  ASSERT_EQ(queue.status, 200) << queue.text;
  // The slot is dated 2024-03-04 while the program runs on its own clock, so it is the arrival
  // that puts the booking in the queue, not its date.
  ASSERT_EQ(queue.body.size(), 2u);
  EXPECT_EQ(queue.body[0]["id"], walk_in.body);
  // The walk-in was added before this patient arrived and stands first. A seated appointment stays
  // listed.
  EXPECT_EQ(queue.body[1]["id"], id);
  EXPECT_EQ(queue.body[1]["status"], "in_chair");
}

// The waiting room keeps him, marked; neither the chair nor a visit takes him
// until the file is back from the trash.
TEST(AppointmentsProcess, AFileInTheTrashWaitsButIsNotSeated) {
  TempDir root;
  Running app(root.path(), {});
  ASSERT_TRUE(app.ready());
  ASSERT_EQ(app.post("setup_create_org", {{"input", clinic_setup_input("عيادة الشمس", "Sun Clinic", "97531")}}).status, 200);
  ASSERT_EQ(app.post("recovery_skip").status, 200);
  auto patient = app.post("patients_create", {{"input", {{"nameEn", "Mona"}, {"phones", Json::array()}}}});
  ASSERT_EQ(patient.status, 200) << patient.text;
  const std::string patient_id = patient.body.at("id");
  auto walk_in = app.post("walkin_add", {{"input", {{"patientId", patient_id}}}});
  ASSERT_EQ(walk_in.status, 200) << walk_in.text;
  const std::string id = walk_in.body.get<std::string>();
  // The appointment is not touched by this, and the file can come back, as the restore below
  // shows.
  ASSERT_EQ(app.post("patients_delete", {{"id", patient_id}}).status, 200);

  auto queue = app.post("queue_list");
  ASSERT_EQ(queue.status, 200) << queue.text;
  ASSERT_EQ(queue.body.size(), 1u);
  EXPECT_EQ(queue.body[0]["id"], id);
  // He arrived before the file was deleted, so the queue keeps him and marks the row instead of
  // dropping it.
  EXPECT_EQ(queue.body[0]["patientTrashed"], true);

  // Both ways to a visit are tried, seating the appointment and creating one directly, so that
  // neither gets round the check on the file.
  struct Refusal {
    const char* command;
    Json args;
  } refusals[] = {
      {"appointment_set_status", {{"id", id}, {"status", "in_chair"}}},
      {"visit_create", {{"patientId", patient_id}, {"input", Json::object()}}},
  };
  for (const auto& r : refusals) {
    auto refused = app.post(r.command, r.args);
    EXPECT_EQ(refused.code(), "patient_in_trash") << r.command << " " << refused.text;
  }
  auto still = app.post("appointment_get", {{"id", id}});
  // The refused seating left the status as it was, and the empty list below shows that no visit
  // was opened on the way.
  EXPECT_EQ(still.body["appointment"]["status"], "arrived") << still.text;
  EXPECT_EQ(app.post("visits_list", {{"patientId", patient_id}}).body, Json::array());

  ASSERT_EQ(app.post("trash_restore", {{"tbl", "patients"}, {"id", patient_id}}).status, 200);
  // The mark follows the file: it clears with the restore, without any command on the appointment.
  EXPECT_EQ(app.post("queue_list").body[0]["patientTrashed"], false);
  // The very request refused above now goes through, so the trashed file was the only obstacle.
  auto seated = app.post("appointment_set_status", {{"id", id}, {"status", "in_chair"}});
  EXPECT_EQ(seated.status, 200) << seated.text;
  // The visit is reached through the appointment, and it too reports the file as out of the trash.
  auto visit = app.post("visit_for_appointment", {{"appointmentId", id}});
  ASSERT_EQ(visit.status, 200) << visit.text;
  EXPECT_EQ(visit.body["patientTrashed"], false);
}

}  // namespace
}  // namespace vx::app
