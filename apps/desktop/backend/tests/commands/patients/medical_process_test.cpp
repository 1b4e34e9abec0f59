// The medical history and alert commands through the real program over its
// loopback transport: the default questionnaire of a new clinic, refused
// arguments as the bridge's 400 that write nothing, the array input forms,
// and what each write announces on the event stream.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "data_fixture.hpp"
#include "running_program.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using Topics = std::vector<std::string>;

// Drives the medical commands against a running program and checks HTTP status, reply and
// announced tables together. It sets up a clinic, opens the event stream, then goes through
// questions, answers and alerts in turn, with later steps using ids from earlier replies. Each
// write is followed by taking its announcement from the stream, because one left behind would be
// counted by the next check. Silence is checked by waiting 200 milliseconds for nothing to arrive.
TEST(MedicalProcess, QuestionsAnswersAndAlertsOverTheTransport) {
  // Declared before the program and the stream, so the directory is removed only after both of
  // them are gone.
  TempDir root;
  Running app(root.path(), {});
  ASSERT_TRUE(app.ready());
  ASSERT_EQ(app.post("setup_create_org", {{"input", clinic_setup_input("عيادة النور", "Al Noor", "97531")}}).status, 200);
  ASSERT_EQ(app.post("recovery_skip").status, 200);
  auto events = app.events();
  ASSERT_TRUE(events->open());
  // Takes whatever is already on the stream, so that the first check counts only what follows.
  events->drain();

  const auto listed = app.post("medical_questions", {{"includeInactive", false}});
  ASSERT_EQ(listed.status, 200) << listed.text;
  ASSERT_EQ(listed.body.size(), 9u);
  for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(listed.body[i].at("sort"), static_cast<int>(i) + 1);
  const std::string diabetes = listed.body[0].at("id");
  // The eighth default takes free text: it is answered with "Penicillin" below.
  const std::string allergies = listed.body[7].at("id");

  // Refused arguments: the bridge's 400, nothing written, nothing announced.
  const Json question = {{"textEn", "Q"}, {"answerType", "yes_no"}, {"options", Json::array()}, {"active", true}};
  struct Refused {
    const char* what;
    const char* command;
    Json args;
  };
  const std::vector<Refused> refused = {
      {"no includeInactive", "medical_questions", Json::object()},
      {"no answerType", "medical_question_save", {{"input", {{"options", Json::array()}, {"active", true}}}}},
      {"no options", "medical_question_save", {{"input", {{"answerType", "text"}, {"active", true}}}}},
      {"no active", "medical_question_save", {{"input", {{"answerType", "text"}, {"options", Json::array()}}}}},
      {"rule kind outside the three", "medical_question_save",
       {{"input", {{"textEn", "Q"}, {"answerType", "text"}, {"options", Json::array()}, {"alert", {{"kind", "x"}}}, {"active", true}}}}},
      {"fractional delta", "medical_question_move", {{"id", diabetes}, {"delta", 2.5}}},
      {"severity outside the three", "alert_save",
       {{"patientId", "p1"}, {"input", {{"severity", "urgent"}, {"text", "x"}, {"active", true}}}}},
  };
  for (const auto& r : refused) {
    auto reply = app.post(r.command, r.args);
    EXPECT_EQ(reply.status, 400) << r.what << ": " << reply.text;
  }
  EXPECT_TRUE(events->data_changed(std::chrono::milliseconds(200)).empty());
  // Asking for inactive questions too shows that no refused save left one behind in either state.
  EXPECT_EQ(app.post("medical_questions", {{"includeInactive", true}}).body.size(), 9u);

  // The array forms; an unchanged save and a renumbering move still announce.
  auto created = app.post("medical_question_save",
                          {{"input", {nullptr, "Colour?", "single_choice", {{"r", nullptr, "Red"}, {"b", "أزرق", nullptr}},
                                      nullptr, nullptr, nullptr, true}}});
  ASSERT_EQ(created.status, 200) << created.text;
  EXPECT_EQ(events->data_changed(), Topics{R"(["medical_questions"])"});
  // Turns the choice question into a yes/no one, which is a real change. Only the same input sent
  // again below is an unchanged save.
  ASSERT_EQ(app.post("medical_question_save", {{"id", created.body}, {"input", question}}).status, 200);
  events->drain();
  ASSERT_EQ(app.post("medical_question_save", {{"id", created.body}, {"input", question}}).status, 200);
  EXPECT_EQ(events->data_changed(), Topics{R"(["medical_questions"])"});
  // The new question is the tenth and last, so -1 moves it above the ninth. A move of +1 would
  // have had no place to go.
  ASSERT_EQ(app.post("medical_question_move", {{"id", created.body}, {"delta", -1}}).status, 200);
  EXPECT_EQ(events->data_changed(), Topics{R"(["medical_questions"])"});

  // Answers: an empty list announces nothing, the same answers twice announce each time.
  ASSERT_EQ(app.post("medical_answers_save", {{"patientId", "p1"}, {"answers", Json::array()}}).status, 200);
  EXPECT_TRUE(events->data_changed(std::chrono::milliseconds(200)).empty());
  // Mixes both forms in one list: question, value and details by position, then an object with
  // details left out.
  const Json answers = {{diabetes, "yes", nullptr}, {{"questionId", allergies}, {"value", "Penicillin"}}};
  for (int round = 0; round < 2; ++round) {
    auto saved = app.post("medical_answers_save", {{"patientId", "p1"}, {"answers", answers}});
    ASSERT_EQ(saved.status, 200) << saved.text;
    EXPECT_EQ(events->data_changed(), Topics{R"(["patient_medical_answers"])"}) << round;
  }
  auto wrong = app.post("medical_answers_save", {{"patientId", "p1"}, {"answers", {{diabetes, "Yes", nullptr}}}});
  // The argument is well formed, so decoding accepts it and the answer check refuses it for the
  // capital letter. That gives 422 with a code, where malformed arguments give 400.
  EXPECT_EQ(wrong.status, 422) << wrong.text;
  EXPECT_EQ(wrong.body.at("code"), "invalid_answer");
  EXPECT_TRUE(events->data_changed(std::chrono::milliseconds(200)).empty());

  // Alerts: the array input form, delete and acknowledgement announce their own table.
  auto alert = app.post("alert_save", {{"patientId", "p1"}, {"input", {"critical", "Latex", true}}});
  ASSERT_EQ(alert.status, 200) << alert.text;
  EXPECT_EQ(events->data_changed(), Topics{R"(["patient_alerts"])"});
  auto summary = app.post("alerts_get", {{"patientId", "p1"}});
  // The two come from the stored answers, yes for diabetes and the allergy text. The hand-written
  // Latex alert is not counted under auto.
  EXPECT_EQ(summary.body.at("auto").size(), 2u);
  ASSERT_EQ(app.post("alert_delete", {{"id", alert.body}}).status, 200);
  EXPECT_EQ(events->data_changed(), Topics{R"(["patient_alerts"])"});
  // The hand-written alert is gone by now, but the two automatic ones remain for p1 to
  // acknowledge.
  ASSERT_EQ(app.post("alerts_acknowledge", {{"patientId", "p1"}}).status, 200);
  EXPECT_EQ(events->data_changed(), Topics{R"(["alert_acknowledgements"])"});
  // An unknown patient is no error here: the call succeeds and announces nothing.
  ASSERT_EQ(app.post("alerts_acknowledge", {{"patientId", "nobody"}}).status, 200);
  EXPECT_TRUE(events->data_changed(std::chrono::milliseconds(200)).empty());
  EXPECT_TRUE(app.post("alerts_get", {{"patientId", "p1"}}).body.at("lastAcknowledgedAt").is_number_integer());
}

}  // namespace
}  // namespace vx::app
