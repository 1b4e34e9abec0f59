// The patient alert commands through the dispatcher: the summary of
// automatic and manual alerts, manual alerts written in either input form,
// deleted, and acknowledged with what was current, each write announced only
// when it touched a table.

#include <gtest/gtest.h>

#include "patient_commands_fixture.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using Json = nlohmann::json;
using Topics = std::vector<std::string>;

// Checks each alert command from three sides: its reply, the rows read back with SQL, and the
// change topics it announced. The topics wait in a queue until a test takes them, so a write whose
// event is of no interest must be followed by a call that empties the queue, as the add helper
// does. Code "bridge" marks arguments that could not be decoded, and the other codes come from the
// command itself. Patients such as "p1" are plain ids with no patient created for them.
class AlertCommands : public PatientCommandFixture {
 protected:
  void SetUp() override {
    PatientCommandFixture::SetUp();
    auto listed = call("medical_questions", {{"includeInactive", false}});
    ASSERT_TRUE(listed.value);
    // Relies on the diabetes question being first in the list; the summary test confirms it by the
    // question's English text.
    diabetes_ = listed.value->at(0).at("id");
  }

  Json summary(const std::string& patient) {
    auto a = call("alerts_get", {{"patientId", patient}});
    EXPECT_TRUE(a.value) << a.code;
    // A failed call is reported above and yields a JSON null here, so the caller's own comparison
    // fails too instead of reading an empty optional.
    return a.value.value_or(Json());
  }

  std::string add(const std::string& patient, Json input) {
    auto a = call("alert_save", {{"patientId", patient}, {"input", std::move(input)}});
    EXPECT_TRUE(a.value) << a.code << " " << a.message;
    // Takes the save's own event off the queue. Left there, it would show up in the next check
    // that expects no topics or one exact topic.
    changed_topics(std::chrono::seconds(5));
    return a.value ? a.value->get<std::string>() : "";
  }

  std::string acks(const std::string& patient) {
    return q("SELECT count(*) FROM alert_acknowledgements WHERE patient_id = '" + patient + "'");
  }

  // Read as text, like every result of q, so callers convert it before doing arithmetic.
  std::string origin_seq() { return q("SELECT next_origin_seq FROM local_device"); }

  std::string diabetes_;
};

TEST_F(AlertCommands, SummaryJoinsDerivedAndManualAlertsAndAnUnknownPatientIsEmpty) {
  // An id that matches no patient is not an error: the reply has its full shape with empty lists
  // and nulls.
  EXPECT_EQ(summary("nobody"), (Json{{"auto", Json::array()},
                                     {"manual", Json::array()},
                                     {"lastAcknowledgedAt", nullptr},
                                     {"lastAcknowledgedBy", nullptr}}));
  const std::string patient = create(patient_form("Amal Hassan"));
  ASSERT_TRUE(call("medical_answers_save",
                   {{"patientId", patient}, {"answers", {{{"questionId", diabetes_}, {"value", "yes"}, {"details", "type 2"}}}}})
                  .value);
  // Three plain values in braces become a JSON array, whereas the braces of name and value pairs
  // on the next line become an object.
  const std::string inactive = add(patient, {"info", "Prefers mornings", false});  // the array form
  const std::string active = add(patient, {{"severity", "critical"}, {"text", "  Latex allergy  "}, {"active", true}});

  // Parsed again from the raw reply because the ordinary Json type sorts its members by name,
  // which would hide the order in which the command wrote them.
  const auto raw = nlohmann::ordered_json::parse(call("alerts_get", {{"patientId", patient}}).raw);
  EXPECT_EQ(member_names(raw), (std::vector<std::string>{"auto", "manual", "lastAcknowledgedAt", "lastAcknowledgedBy"}));
  ASSERT_EQ(raw["auto"].size(), 1u);
  EXPECT_EQ(member_names(raw["auto"][0]), (std::vector<std::string>{"questionId", "textAr", "textEn", "answer"}));
  EXPECT_EQ(raw["auto"][0]["textEn"], "Do you have diabetes?");
  // The stored value is "yes", but the details given with it are what the alert shows.
  EXPECT_EQ(raw["auto"][0]["answer"], "type 2");
  // Inactive manual alerts are listed as well, and the text comes back trimmed: "  Latex allergy
  // " was sent.
  EXPECT_EQ(Json(raw["manual"]), (Json{{{"id", inactive}, {"severity", "info"}, {"text", "Prefers mornings"}, {"active", false}},
                                       {{"id", active}, {"severity", "critical"}, {"text", "Latex allergy"}, {"active", true}}}));
}

TEST_F(AlertCommands, SaveRefusesBadInputAndUpdatesOnlyALiveAlertOfItsOwnPatient) {
  const std::string alert = add("p1", {{"severity", "warning"}, {"text", "Anxious"}, {"active", true}});
  struct Case {
    const char* what;
    Json args;
    // When set, this raw text is the request body. The repeated key needs it, since a Json object
    // cannot hold "text" twice.
    std::optional<std::string> body;
    const char* code;
  };
  const Json good = {{"severity", "info"}, {"text", "x"}, {"active", true}};
  const std::vector<Case> cases = {
      {"severity outside the three", {{"patientId", "p1"}, {"input", {{"severity", "high"}, {"text", "x"}, {"active", true}}}},
       std::nullopt, "bridge"},
      {"no active", {{"patientId", "p1"}, {"input", {{"severity", "info"}, {"text", "x"}}}}, std::nullopt, "bridge"},
      {"no patient", {{"input", good}}, std::nullopt, "bridge"},
      {"no input", {{"patientId", "p1"}}, std::nullopt, "bridge"},
      {"id a number", {{"patientId", "p1"}, {"id", 3}, {"input", good}}, std::nullopt, "bridge"},
      {"two-element array", {{"patientId", "p1"}, {"input", {"info", "x"}}}, std::nullopt, "bridge"},
      {"repeated key", Json::object(),
       R"({"patientId":"p1","input":{"severity":"info","text":"x","text":"y","active":true}})", "bridge"},
      {"blank text", {{"patientId", "p1"}, {"input", {{"severity", "info"}, {"text", " \t "}, {"active", true}}}},
       std::nullopt, "alert_text_required"},
      {"unknown id", {{"patientId", "p1"}, {"id", "nope"}, {"input", good}}, std::nullopt, "not_found"},
  };
  for (const auto& c : cases) {
    auto a = call("alert_save", c.args, c.body);
    EXPECT_EQ(a.code, c.code) << c.what << ": " << a.raw;
    EXPECT_TRUE(changed_topics().empty()) << c.what;
  }
  // Only the alert added at the start exists, so none of the refused saves inserted a row.
  EXPECT_EQ(q("SELECT count(*) FROM patient_alerts"), "1");

  // An update finds the alert by its id alone. Sent with patient "p2", it changes the text of the
  // alert that belongs to "p1" and does not move it, so "p2" still lists nothing.
  auto updated = call("alert_save", {{"patientId", "p2"}, {"id", alert}, {"input", good}});
  ASSERT_TRUE(updated.value) << updated.code;
  EXPECT_EQ(*updated.value, alert);
  EXPECT_EQ(changed_topics(std::chrono::seconds(5)), Topics{R"(["patient_alerts"])"});
  EXPECT_EQ(summary("p1")["manual"][0]["text"], "x");
  EXPECT_EQ(summary("p2")["manual"], Json::array());

  ASSERT_TRUE(call("alert_delete", {{"id", alert}}).value);
  // Clears the delete's event; the save after it is refused because an alert in the trash can no
  // longer be updated.
  changed_topics(std::chrono::seconds(5));
  EXPECT_EQ(call("alert_save", {{"patientId", "p1"}, {"id", alert}, {"input", good}}).code, "not_found");
}

TEST_F(AlertCommands, DeleteTrashesOneManualAlertAndRefusesEverythingElse) {
  const std::string inactive = add("p1", {{"severity", "info"}, {"text", "Old"}, {"active", false}});
  auto gone = call("alert_delete", {{"id", inactive}});
  ASSERT_TRUE(gone.value) << gone.code;
  EXPECT_EQ(*gone.value, nullptr);
  EXPECT_EQ(changed_topics(std::chrono::seconds(5)), Topics{R"(["patient_alerts"])"});
  EXPECT_EQ(summary("p1")["manual"], Json::array());
  // The row keeps its text and only gains a deletion time, which is what lets it be restored
  // below.
  EXPECT_EQ(q("SELECT text FROM patient_alerts WHERE deleted_at IS NOT NULL"), "Old");

  // An alert already in the trash, a question's id and a patient's id all get the same answer as
  // an unknown id.
  for (const std::string& id : {inactive, std::string(), diabetes_, std::string("p1")}) {
    EXPECT_EQ(call("alert_delete", {{"id", id}}).code, "not_found") << id;
  }
  EXPECT_EQ(call("alert_delete", Json::object()).code, "bridge");
  EXPECT_TRUE(changed_topics().empty());

  // Restoring the row through the store makes the summary list it again, even though it is
  // inactive.
  ASSERT_TRUE(write([&](vx::db::WriteTx& tx) { return vx::db::restore_row(tx, "patient_alerts", inactive); }));
  EXPECT_EQ(summary("p1")["manual"].size(), 1u);
}

TEST_F(AlertCommands, AcknowledgingWritesASnapshotOnlyWhenSomethingIsCurrent) {
  // Only an inactive manual alert: nothing current, no row, no event, one sequence number used.
  add("p1", {{"severity", "info"}, {"text", "Old"}, {"active", false}});
  // Read after the alert is added, so the difference measured below belongs to the acknowledgement
  // alone.
  const std::string before = origin_seq();
  auto nothing = call("alerts_acknowledge", {{"patientId", "p1"}});
  ASSERT_TRUE(nothing.value) << nothing.code;
  EXPECT_EQ(*nothing.value, nullptr);
  EXPECT_EQ(acks("p1"), "0");
  EXPECT_TRUE(changed_topics(std::chrono::milliseconds(50)).empty());
  EXPECT_EQ(std::stoll(origin_seq()), std::stoll(before) + 1);
  EXPECT_TRUE(call("alerts_acknowledge", {{"patientId", "nobody"}}).value);
  EXPECT_EQ(call("alerts_acknowledge", Json::object()).code, "bridge");

  const std::string active = add("p1", {{"severity", "critical"}, {"text", "Latex"}, {"active", true}});
  ASSERT_TRUE(call("alerts_acknowledge", {{"patientId", "p1"}}).value);
  EXPECT_EQ(changed_topics(std::chrono::seconds(5)), Topics{R"(["alert_acknowledgements"])"});
  // The snapshot is stored as JSON text with its members in alphabetical order. The inactive "Old"
  // alert is left out, although the summary would list it.
  EXPECT_EQ(q("SELECT alerts FROM alert_acknowledgements WHERE patient_id = 'p1'"),
            R"({"auto":[],"manual":[{"active":true,"id":")" + active + R"(","severity":"critical","text":"Latex"}]})");

  const Json seen = summary("p1");
  EXPECT_TRUE(seen["lastAcknowledgedAt"].is_number_integer());
  EXPECT_EQ(seen["lastAcknowledgedBy"], "sara");

  // A locked session writes nothing.
  ASSERT_TRUE(call("auth_lock").value);
  EXPECT_EQ(call("alerts_acknowledge", {{"patientId", "p1"}}).code, "locked");
  // Still the one row from before the lock.
  EXPECT_EQ(acks("p1"), "1");
}

}  // namespace
}  // namespace vx::app
