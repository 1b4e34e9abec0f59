// Patient alerts as the alert commands answer them: automatic alerts derived
// from answers under each rule, the summary with its latest acknowledgement,
// and a stored manual alert.

#include "commands/patients/alert_json.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "patients/patient_alerts_fixture.hpp"

namespace vx::app {
namespace {

using namespace vx::db;
using namespace vx::db::testing;
using nlohmann::json;

// Compares alerts with exact JSON text, first by deriving them from questions and answers built in
// memory, then by reading them from a database through the fixture. The in-memory tests combine a
// question, a rule and one answer, and need no stored rows. The database tests save answers, add
// manual alerts with chosen times and acknowledge them, then compare the whole summary string, so
// member order and list order count as part of the result.
MedicalQuestion rule_question(std::string id, AnswerType type, std::optional<AlertRule> rule,
                              std::vector<QuestionOption> options = {}) {
  MedicalQuestion q;
  q.id = std::move(id);
  q.text_ar = "نص";
  q.text_en = "Text";
  q.answer_type = type;
  q.options = std::move(options);
  q.alert = std::move(rule);
  return q;
}

// The three rules: raised by the answer "yes", by any answer that is not blank, or by choosing at
// least one of the named options.
const AlertRule kYes{AlertRule::Kind::Yes, {}};
const AlertRule kAnswered{AlertRule::Kind::Answered, {}};
const AlertRule kAorC{AlertRule::Kind::Options, {"a", "c"}};

// The alerts' JSON for one question answered once.
std::string derived(const MedicalQuestion& q, json value, std::optional<std::string> details = std::nullopt) {
  // The ordered type keeps members as the writer emitted them, so the dump can be compared with a
  // literal string.
  nlohmann::ordered_json a = nlohmann::ordered_json::array();
  for (const auto& alert : derive_medical_alerts({q}, {answer(q.id, std::move(value), std::move(details))}))
    a.push_back(auto_alert_to_json(alert));
  return a.dump();
}

// Takes the answer as ready JSON, so the caller supplies the quotes for a string or passes null
// bare.
std::string one(std::string_view answer_json) {
  return R"([{"questionId":"q","textAr":"نص","textEn":"Text","answer":)" + std::string(answer_json) + "}]";
}

TEST(DeriveMedicalAlerts, EachRuleRaisesItsAlertWithItsAnswerText) {
  const auto yes_no = rule_question("q", AnswerType::YesNo, kYes);
  const auto multi = rule_question("q", AnswerType::MultiChoice, kAorC, abc_options());
  const auto single = rule_question("q", AnswerType::SingleChoice, kAorC, abc_options());
  const auto text = rule_question("q", AnswerType::Text, kAnswered);
  const auto yes_no_answered = rule_question("q", AnswerType::YesNo, kAnswered);
  // Option "x" has no text at all and "y" only one, which shows the fallback: "y" reads as "Why",
  // while "x" reads as its own id.
  const auto bare = rule_question("q", AnswerType::SingleChoice, kAnswered, {{"x", std::nullopt, std::nullopt},
                                                                             {"y", std::nullopt, "Why"}});
  const auto multi_answered = rule_question("q", AnswerType::MultiChoice, kAnswered, abc_options());
  const auto no_rule = rule_question("q", AnswerType::YesNo, std::nullopt);
  struct Case {
    // Points at the question objects above, which outlive the table.
    const MedicalQuestion* question;
    json value;
    std::optional<std::string> details;
    std::string expected;
  };
  // Under the options rule only the named options appear, in the order of the answer: "c", "b",
  // "a" gives the texts of c and a, and b is dropped. Elements that are not strings are skipped,
  // and details follow after a dash. A yes/no question under the "yes" rule shows its details
  // alone, or null without any. Blank text raises nothing, even when it holds a no-break space or
  // comes with details, yet " no " is kept untrimmed.
  const std::vector<Case> cases = {
      {&yes_no, "no", "ignored", "[]"},
      {&yes_no, "yes", "type 2", one(R"("type 2")")},
      {&yes_no, "yes", std::nullopt, one("null")},
      {&yes_no, json::array({"yes"}), std::nullopt, "[]"},
      {&yes_no, nullptr, "details without a value", "[]"},
      {&multi, json::array({"c", "b", "a"}), std::nullopt, one(R"("ج، أ")")},
      {&multi, json::array({"b"}), std::nullopt, "[]"},
      {&multi, json::array({"a", 3}), "since May", one(R"("أ — since May")")},
      {&single, "c", std::nullopt, one(R"("ج")")},
      {&single, "b", std::nullopt, "[]"},
      {&text, "Penicillin", "rash", one(R"("Penicillin — rash")")},
      {&text, " \t\u00a0", "rash", "[]"},
      {&text, nullptr, "details without a value", "[]"},
      {&text, 42, std::nullopt, "[]"},
      {&text, json::object({{"a", 1}}), std::nullopt, "[]"},
      {&yes_no_answered, " no ", std::nullopt, one(R"(" no ")")},
      {&bare, "x", std::nullopt, one(R"("x")")},
      {&bare, "y", std::nullopt, one(R"("Why")")},
      {&bare, "unknown", std::nullopt, one(R"("unknown")")},
      {&multi_answered, json::array({"b", "zz"}), std::nullopt, one(R"("ب، zz")")},
      {&multi_answered, json::array(), std::nullopt, "[]"},
      {&no_rule, "yes", std::nullopt, "[]"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    // The index is printed as well because several cases share the same value.
    EXPECT_EQ(derived(*c.question, c.value, c.details), c.expected) << i << ": " << c.value.dump();
  }
}

TEST(DeriveMedicalAlerts, TextsPreferTheAlertTextAndAlertsFollowQuestionOrder) {
  auto first = rule_question("q1", AnswerType::YesNo, kYes);
  // With no Arabic text and no Arabic alert text the member is null; the English alert text
  // "Diabetic" replaces the question's "Text".
  first.text_ar.reset();
  first.alert_text_en = "Diabetic";
  const auto second = rule_question("q2", AnswerType::YesNo, kYes);
  // The answers come as q2, q1, q9. The alerts follow the questions instead, q1 then q2, and the
  // answer to q9 raises nothing because no such question was passed.
  const auto alerts =
      derive_medical_alerts({first, second}, {answer("q2", "yes"), answer("q1", "yes"), answer("q9", "yes")});
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(auto_alert_to_json(alerts[0]).dump(), R"({"questionId":"q1","textAr":null,"textEn":"Diabetic","answer":null})");
  EXPECT_EQ(alerts[1].question_id, "q2");
  EXPECT_TRUE(derive_medical_alerts({first}, {}).empty());
}

class PatientAlertsTest : public PatientAlertsFixture {
 protected:
  std::string summary(const std::string& patient) {
    auto s = patient_alerts_summary(*db_, patient);
    // Returns the error as text, so a failed read appears in the comparison's message.
    if (!s) return db_error_display(s.error());
    return alert_summary_to_json(*s).dump();
  }
};

TEST_F(PatientAlertsTest, SummaryGathersAutoAndManualAlertsAndTheLatestAcknowledgement) {
  EXPECT_EQ(summary(patient_id(99)), R"({"auto":[],"manual":[],"lastAcknowledgedAt":null,"lastAcknowledgedBy":null})");

  auto diabetes = question(AnswerType::YesNo, "Diabetes?", {}, kYes);
  diabetes.active = false;
  const std::string q1 = add_question(diabetes);
  const std::string q2 = add_question(question(AnswerType::Text, "Allergies?", {}, kAnswered));
  const std::string q3 = add_question(question(AnswerType::YesNo, "Removed?", {}, kYes));
  // All three answers are saved before the third question is removed, so its answer exists and
  // only the deletion keeps the alert away.
  ASSERT_TRUE(save(p1_, {answer(q1, "yes"), answer(q2, "Penicillin", "rash"), answer(q3, "yes")}));
  remove("medical_questions", q3);
  // Added first but with the later time, 2000 against 1000. The expected list puts the other one
  // first, which shows that manual alerts are sorted by time and not by insertion.
  const std::string later = add_ok(AlertSeverity::Warning, "Anxious", true, 2000);
  const std::string earlier = add_ok(AlertSeverity::Critical, "On warfarin", false, 1000);
  const std::string gone = add_ok(AlertSeverity::Info, "Old", true, 500);
  remove("patient_alerts", gone);

  const std::string alerts =
      R"({"auto":[{"questionId":")" + q1 + R"(","textAr":"سؤال","textEn":"Diabetes?","answer":null},)"
      R"({"questionId":")" + q2 + R"(","textAr":"سؤال","textEn":"Allergies?","answer":"Penicillin — rash"}],)"
      R"("manual":[{"id":")" + earlier + R"(","severity":"critical","text":"On warfarin","active":false},)"
      R"({"id":")" + later + R"(","severity":"warning","text":"Anxious","active":true}],)";
  EXPECT_EQ(summary(p1_), alerts + R"("lastAcknowledgedAt":null,"lastAcknowledgedBy":null})")
      << "an inactive question still raises its alert, a deleted one does not";

  ASSERT_TRUE(acknowledge(p1_));
  const std::int64_t at = qi("SELECT created_at FROM alert_acknowledgements");
  EXPECT_EQ(summary(p1_), alerts + R"("lastAcknowledgedAt":)" + std::to_string(at) + R"(,"lastAcknowledgedBy":"owner"})");
  // Members are in alphabetical order here, unlike in the summary, because this is the text as
  // stored.
  EXPECT_EQ(q("SELECT alerts FROM alert_acknowledgements"),
            R"({"auto":[{"answer":null,"questionId":")" + q1 + R"(","textAr":"سؤال","textEn":"Diabetes?"},)"
            R"({"answer":"Penicillin — rash","questionId":")" + q2 + R"(","textAr":"سؤال","textEn":"Allergies?"}],)"
            R"("manual":[{"active":true,"id":")" + later + R"(","severity":"warning","text":"Anxious"}]})")
      << "the snapshot lists only the active manual alerts";

  // Moves the clock a minute ahead so the second acknowledgement gets a strictly later time and is
  // clearly the latest.
  db_->set_clock_offset_ms(60'000);
  ASSERT_TRUE(acknowledge(p1_, std::string("0194a000-0000-7000-8000-0000000000ff")));
  const std::int64_t latest = qi("SELECT max(created_at) FROM alert_acknowledgements");
  EXPECT_GT(latest, at);
  EXPECT_EQ(summary(p1_), alerts + R"("lastAcknowledgedAt":)" + std::to_string(latest) +
                              R"(,"lastAcknowledgedBy":null})")
      << "a user with no row leaves the time and no name";
}

TEST_F(PatientAlertsTest, AcknowledgingNothingWritesNothing) {
  const std::string q1 = add_question(question(AnswerType::YesNo, "Diabetes?", {}, kYes));
  ASSERT_TRUE(save(p1_, {answer(q1, "no")}));
  // An answer of "no" under the "yes" rule and an inactive manual alert: both lists exist in the
  // store, but nothing in them is current.
  add_ok(AlertSeverity::Info, "Switched off", false, 1000);
  const auto notes_before = notes().size();
  EXPECT_EQ(outcome(acknowledge(p1_)), "ok");
  EXPECT_EQ(acks(), 0);
  EXPECT_EQ(notes().size(), notes_before);
  // The search lands after the opening quote of the member name, so the expected text starts
  // without one.
  EXPECT_EQ(summary(p1_).substr(summary(p1_).find("lastAcknowledgedAt")), R"(lastAcknowledgedAt":null,"lastAcknowledgedBy":null})");
}

TEST_F(PatientAlertsTest, StoredSeverityWithoutTextReadsAsWarning) {
  const std::string id = add_ok(AlertSeverity::Critical, "x", true, 1000);
  // Empties both columns. The reader must still give a severity and a string, and it falls back to
  // "warning" and empty text.
  apply_as_remote("UPDATE patient_alerts SET severity = NULL, text = NULL WHERE id = '" + id + "'");
  auto c = db_->lock_reader();
  auto manual = read_manual_alerts(*c, p1_);
  ASSERT_TRUE(manual);
  ASSERT_EQ(manual->size(), 1u);
  EXPECT_EQ(manual_alert_to_json(manual->front()).dump(),
            R"({"id":")" + id + R"(","severity":"warning","text":"","active":true})");
}

}  // namespace
}  // namespace vx::app
