// The questionnaire's editor input checked and stored in its exact forms, and
// listed with lenient readers, in the JSON the medical commands answer.

#include "commands/patients/medical_json.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "patients/medical_questions_fixture.hpp"

namespace vx::app {
namespace {

using namespace vx::db;
using namespace vx::db::testing;

// Inputs pass through create_medical_question inside the owner's write transaction, and the row is
// read back as one json_array text. The options and alert_rule columns hold JSON text themselves,
// so in the expected strings they stand as quoted, escaped strings and not as nested arrays or
// objects.
TEST_F(MedicalQuestionsTest, TheEditorsInputIsCheckedAndStoredInItsExactForms) {
  // One choice has only an Arabic label and the other only an English one. Either label is enough
  // for a choice to be kept, so rules and counts in the cases can rely on both.
  const std::vector<QuestionOption> ab = {opt("a", "أ", {}), opt("b", {}, "B")};
  struct Case {
    const char* what;
    QuestionInput input;
    std::string outcome;
    std::string stored;  // json_array(text_ar, text_en, answer_type, options, alert_rule, active) on success
  };
  QuestionInput english_only = question(AnswerType::Text);
  // Spaces around a text are trimmed before storing, and the blank Arabic text beside it becomes
  // NULL and not an empty string.
  english_only.text_en = "  Any surgery? ";
  english_only.text_ar = " ";
  QuestionInput blank = question(AnswerType::Text);
  // A no-break space counts as blank like an ordinary one, so this question has no text in either
  // language.
  blank.text_en = " \u00a0";
  // The order matters for the first case: its row gets sort 1 and is the one the listing after the
  // loop expects in front. Generated keys count the places of the input, not of the kept choices:
  // with the second of three dropped, the others become o1 and o3. Rules are checked against the
  // choices that were kept, so naming a dropped one is refused.
  const std::vector<Case> cases = {
      {"only an English text", english_only, "ok", R"([null,"Any surgery?","text",null,null,1])"},
      {"two blank texts", blank, "question_text_required", ""},
      {"a yes/no question drops its options", question(AnswerType::YesNo, ab, kYes), "ok",
       R"([null,"Question","yes_no",null,"{\"kind\":\"yes\"}",1])"},
      {"unnamed choices are keyed by their place; an unlabelled one is dropped",
       question(AnswerType::SingleChoice, {opt(" ", "A", {}), opt("x", " ", {}), opt("", {}, " C ")}), "ok",
       R"([null,"Question","single_choice","[{\"value\":\"o1\",\"ar\":\"A\",\"en\":null},{\"value\":\"o3\",\"ar\":null,\"en\":\"C\"}]",null,1])"},
      {"values equal after trimming", question(AnswerType::SingleChoice, {opt("a", "A", {}), opt(" a ", "B", {})}),
       "duplicate_option", ""},
      {"values differing in case", question(AnswerType::MultiChoice, {opt("A", "A", {}), opt("a", "a", {})},
                                            options_rule({"A", "a"})),
       "ok",
       R"([null,"Question","multi_choice","[{\"value\":\"A\",\"ar\":\"A\",\"en\":null},{\"value\":\"a\",\"ar\":\"a\",\"en\":null}]","{\"kind\":\"options\",\"values\":[\"A\",\"a\"]}",1])"},
      {"one kept choice", question(AnswerType::MultiChoice, {opt("a", "A", {}), opt("b", {}, {})}), "options_required",
       ""},
      {"a rule naming no kept choice", question(AnswerType::SingleChoice, ab, options_rule({"c"})),
       "invalid_alert_rule", ""},
      {"a rule naming the dropped choice's value",
       question(AnswerType::SingleChoice, {opt("a", "A", {}), opt("b", "B", {}), opt("c", {}, {})},
                options_rule({"c"})),
       "invalid_alert_rule", ""},
      {"an empty options rule", question(AnswerType::SingleChoice, ab, options_rule({})), "invalid_alert_rule", ""},
      {"yes on a text question", question(AnswerType::Text, {}, kYes), "invalid_alert_rule", ""},
      {"options on a yes/no question", question(AnswerType::YesNo, ab, options_rule({"a"})), "invalid_alert_rule",
       ""},
      {"answered on a text question", question(AnswerType::Text, {}, kAnswered), "ok",
       R"([null,"Question","text",null,"{\"kind\":\"answered\"}",1])"},
      {"answered on a choice question", question(AnswerType::SingleChoice, ab, kAnswered), "ok",
       R"([null,"Question","single_choice","[{\"value\":\"a\",\"ar\":\"أ\",\"en\":null},{\"value\":\"b\",\"ar\":null,\"en\":\"B\"}]","{\"kind\":\"answered\"}",1])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto id = as_owner([&](WriteTx& tx) { return create_medical_question(tx, c.input); });
    ASSERT_EQ(outcome(id), c.outcome);
    // A refused input has no id to look up, and its expected stored text is empty.
    if (!id) continue;
    EXPECT_EQ(q("SELECT json_array(text_ar, text_en, answer_type, options, alert_rule, active) FROM "
                "medical_questions WHERE id = '" + *id + "'"),
              c.stored);
  }
  auto c = db_->lock_reader();
  auto listed = list_medical_questions(*c, true);
  ASSERT_TRUE(listed);
  ASSERT_FALSE(listed->empty());
  // The whole text is compared, so the member order counts too. The NULL options column is listed
  // as an empty array, while the NULL rule stays null.
  EXPECT_EQ(medical_question_to_json(listed->front()).dump(),
            R"({"id":")" + listed->front().id +
                R"(","textAr":null,"textEn":"Any surgery?","answerType":"text","options":[],"alert":null,)"
                R"("alertTextAr":null,"alertTextEn":null,"sort":1,"active":true})");
}

// The rows are inserted by plain SQL as another device's change, past the checks of
// create_medical_question. An unreadable column then costs only its own value: the type falls back
// to text, the options to an empty list, the rule to null.
TEST_F(MedicalQuestionsTest, StoredValuesThatDoNotReadBackFallBack) {
  struct Case {
    const char* what;
    std::string columns;  // answer_type, options, alert_rule as SQL
    std::string listed;   // answerType, options and alert of the listing
  };
  // One bad option or a repeated key gives up the whole list, not just that option. Unknown keys
  // are skipped instead, an absent label reads as null, and spaces around the array do no harm.
  const std::vector<Case> cases = {
      {"no answer type", "NULL, NULL, NULL", R"(["text",[],null])"},
      {"options not an array", R"('yes_no', '{"value":"a"}', '{"kind":"maybe"}')", R"(["yes_no",[],null])"},
      {"an option without a value", R"('single_choice', '[{"ar":"x"}]', '{"kind":"options"}')",
       R"(["single_choice",[],null])"},
      {"a repeated key", R"('single_choice', '[{"value":"a","value":"b"}]', '{"kind":"yes","kind":"answered"}')",
       R"(["single_choice",[],null])"},
      {"extra keys skipped", R"('multi_choice', ' [{"value":"a","en":null,"x":1}] ', '{"values":["a"],"kind":"options","y":2}')",
       R"(["multi_choice",[{"value":"a","ar":null,"en":null}],{"kind":"options","values":["a"]}])"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Marking the earlier rows deleted hides them from the listing, so exactly one question is
    // left to look at in each pass.
    apply_as_remote("UPDATE medical_questions SET deleted_at = 1");
    apply_as_remote("INSERT INTO medical_questions (id, org_id, created_at, created_by_device, updated_at, "
                    "updated_by_device, hlc, text_en, answer_type, options, alert_rule) SELECT 'q" +
                    std::to_string(++n) + "', org_id, 1, 'd', 1, 'd', hlc_last, 'T', " + c.columns +
                    " FROM local_device");
    // The reader belongs to this pass of the loop, so it is not held while the next pass writes
    // its row.
    auto conn = db_->lock_reader();
    auto listed = list_medical_questions(*conn, false);
    ASSERT_TRUE(listed) << db_error_display(listed.error());
    ASSERT_EQ(listed->size(), 1u);
    const auto j = medical_question_to_json(listed->front());
    EXPECT_EQ(nlohmann::ordered_json::array({j["answerType"], j["options"], j["alert"]}).dump(), c.listed);
  }
  // Fallbacks cover text that does not parse, not a wrong storage class: 'high' cannot become an
  // integer, so SQLite keeps it as text and the listing answers an error instead of a row.
  apply_as_remote("UPDATE medical_questions SET sort = 'high'");
  auto conn = db_->lock_reader();
  EXPECT_FALSE(list_medical_questions(*conn, true)) << "a column of another storage class fails the listing";
}

}  // namespace
}  // namespace vx::app
