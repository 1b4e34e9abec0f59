// Visits and findings through the real program over its loopback transport:
// arguments refused before the gate with the bridge's plain text, the topics
// each write sends on the event stream, and two simultaneous openings of one
// patient's visit of which exactly one wins.

#include <gtest/gtest.h>

#include <future>

#include "data_fixture.hpp"
#include "running_program.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;

// Drives one running program through posted commands and watches its event stream alongside. A
// table of malformed calls is replayed twice, before a clinic exists and again after setup, so
// their refusal is shown not to depend on the session. The test is one long chain: the patient and
// doctor made early supply the ids for the visit and finding calls that follow. Reading the stream
// takes the events that have arrived, so an event left unread would be counted against a later
// step.
struct TransportRefusal {
  std::string command;
  Json args;
  std::string key;
};

std::vector<TransportRefusal> transport_refusals() {
  // Starts from a finding that is valid apart from the given field, so a refusal can only come
  // from that field.
  auto finding = [](const char* key, Json value) {
    Json f = {{"tooth", 36}, {"condition", "caries"}};
    f[key] = std::move(value);
    return Json{{"patientId", "p"}, {"input", f}};
  };
  // The status word is matched by case: "Closed" is refused here while "closed" succeeds in the
  // test below. For a bad nested value such as tooth 300 the reply has to name the outer argument,
  // "input".
  return {
      {"visit_set_status", {{"id", "v"}, {"status", "Closed"}}, "status"},
      {"visit_set_status", {{"id", "v"}, {"status", "done"}}, "status"},
      {"visit_set_status", {{"id", "v"}, {"status", 1}}, "status"},
      {"visit_create", {{"patientId", "p"}, {"input", nullptr}}, "input"},
      {"visit_create", {{"patientId", "p"}, {"input", {{"chiefComplaint", 7}}}}, "input"},
      {"visit_update", {{"id", "v"}, {"input", nullptr}}, "input"},
      {"visit_update", {{"id", "v"}, {"input", {{"chiefComplaint", 7}}}}, "input"},
      {"finding_add", finding("tooth", 300), "input"},
      {"finding_add", finding("tooth", -1), "input"},
      {"finding_add", finding("tooth", 36.5), "input"},
      {"finding_add", finding("tooth", "36"), "input"},
      {"finding_add", finding("condition", "Caries"), "input"},
      {"chart_get", {{"patientId", "p"}, {"asOf", 5}}, "asOf"},
      {"visit_delete", Json::object(), "id"},
  };
}

// Needs a stream with no unread events, because the closing check would count older ones as caused
// by these calls.
void expect_refused(Running& app, EventReader& events) {
  for (const TransportRefusal& r : transport_refusals()) {
    auto a = app.post(r.command, r.args);
    EXPECT_EQ(a.status, 400) << r.command << " " << r.args.dump() << " " << a.text;
    EXPECT_NE(a.text.find(r.key), std::string::npos) << a.text;
    EXPECT_NE(a.text.find(r.command), std::string::npos) << a.text;
  }
  // One wait covers the whole table, so a change sent by whichever call fails the check.
  EXPECT_TRUE(events.data_changed(std::chrono::milliseconds(200)).empty());
}

const std::vector<std::string> kVisitTables = {R"(["visits"])"};
const std::vector<std::string> kFindingTables = {R"(["tooth_findings"])"};

TEST(ClinicalProcess, VisitsAndFindingsOverTheTransport) {
  TempDir root;
  auto app = std::make_unique<Running>(root.path(), std::vector<std::string>{});
  ASSERT_TRUE(app->ready());
  auto events = app->events();
  // The stream is opened before the first write, so that no event can be missed.
  ASSERT_TRUE(events->open());
  expect_refused(*app, *events);  // nobody signed in, no clinic yet
  ASSERT_EQ(app->post("setup_create_org", {{"input", clinic_setup_input("عيادة الشمس", "Sun Clinic", kOwnerPin)}}).status,
            200);
  ASSERT_EQ(app->post("recovery_skip").status, 200);
  // Discards whatever setup announced; otherwise the second round of refusals would find those
  // events and fail.
  events->drain();
  expect_refused(*app, *events);

  auto patient = app->post("patients_create", {{"input", {{"nameEn", "Mariam"}, {"phones", Json::array()}}}});
  ASSERT_EQ(patient.status, 200) << patient.text;
  const std::string patient_id = patient.body["id"];
  auto doctor = app->post("doctor_save", {{"id", nullptr},
                                          {"input", {{"nameAr", nullptr}, {"nameEn", "Dr Hana"}, {"userId", nullptr},
                                                     {"color", "#1f5f8b"}, {"specialty", nullptr}, {"phone", nullptr},
                                                     {"active", true}}}});
  ASSERT_EQ(doctor.status, 200) << doctor.text;
  // This reply is the bare id as a JSON string, unlike the patient's, which is an object with an
  // "id" member.
  const std::string doctor_id = doctor.body;
  events->drain();

  // Two openings at one moment: the write lock lets exactly one through.
  const Json open_args = {{"patientId", patient_id}, {"input", {{"doctorId", doctor_id}}}};
  // The explicit launch policy gives each call its own thread. With the default policy a call
  // could be deferred until get(), and the two would then run one after the other.
  auto first = std::async(std::launch::async, [&] { return app->post("visit_create", open_args); });
  auto second = std::async(std::launch::async, [&] { return app->post("visit_create", open_args); });
  std::vector<Answer> both = {first.get(), second.get()};
  std::string visit;
  int refused = 0;
  for (const auto& a : both) {
    if (a.status == 200) visit = a.body.get<std::string>();
    else if (a.code() == "visit_already_open") ++refused;
  }
  // If both calls had won, visit would be set but refused would stay 0, so the two checks together
  // prove one winner and one loser.
  ASSERT_FALSE(visit.empty());
  EXPECT_EQ(refused, 1);
  // Two requests, one event: the refused opening announces nothing.
  EXPECT_EQ(events->data_changed(), kVisitTables);

  // The doctor is the one the visit already has, so this shows that an update without a real
  // change is still announced.
  const Json same = {{"id", visit}, {"input", {{"doctorId", doctor_id}}}};
  ASSERT_EQ(app->post("visit_update", same).status, 200);
  EXPECT_EQ(events->data_changed(), kVisitTables);
  ASSERT_EQ(app->post("visit_set_status", {{"id", visit}, {"status", "closed"}}).status, 200);
  EXPECT_EQ(events->data_changed(), kVisitTables);
  // Closing a closed visit succeeds with a null body but sends no event, unlike the unchanged
  // update above.
  auto again = app->post("visit_set_status", {{"id", visit}, {"status", "closed"}});
  ASSERT_EQ(again.status, 200);
  EXPECT_TRUE(again.body.is_null());
  EXPECT_TRUE(events->data_changed(std::chrono::milliseconds(200)).empty());

  // The same arguments work again now that the first visit is closed.
  auto third = app->post("visit_create", open_args);
  ASSERT_EQ(third.status, 200) << third.text;
  EXPECT_EQ(events->data_changed(), kVisitTables);
  ASSERT_EQ(app->post("visit_delete", {{"id", third.body}}).status, 200);
  EXPECT_EQ(events->data_changed(), kVisitTables);
  EXPECT_EQ(app->post("visit_delete", {{"id", third.body}}).code(), "not_found");
  EXPECT_TRUE(events->data_changed(std::chrono::milliseconds(200)).empty());

  auto added = app->post("finding_add", {{"patientId", patient_id},
                                         {"input", {{"tooth", 36}, {"condition", "caries"}, {"surfaces", "o"}}}});
  ASSERT_EQ(added.status, 200) << added.text;
  EXPECT_EQ(events->data_changed(), kFindingTables);
  ASSERT_EQ(app->post("finding_update", {{"id", added.body}, {"input", {{"tooth", 36}, {"condition", "filling"}}}}).status,
            200);
  EXPECT_EQ(events->data_changed(), kFindingTables);
  ASSERT_EQ(app->post("finding_remove", {{"id", added.body}}).status, 200);
  EXPECT_EQ(events->data_changed(), kFindingTables);
  // Three writes leave two history entries. The removal comes first, and its finding carries the
  // condition set by the update, filling and not caries.
  auto history = app->post("chart_history", {{"patientId", patient_id}});
  ASSERT_EQ(history.status, 200);
  ASSERT_EQ(history.body.size(), 2u);
  EXPECT_EQ(history.body[0]["kind"], "removed");
  EXPECT_EQ(history.body[0]["finding"]["condition"], "filling");
  EXPECT_EQ(app->post("chart_get", {{"patientId", patient_id}}).body, Json::array());
}

}  // namespace
}  // namespace vx::app
