// The questionnaire: the editor's input checked and stored in its exact
// forms, listing with lenient readers, creating, moving, and seeding the
// default questions (ids derived from the organisation, numbered after the
// live questions, questions the clinic already has or deleted left alone).

#include "vx/db/modules/medical_questions.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "clinic_fixture.hpp"
#include "vx/db/rows.hpp"

namespace vx::db {
namespace {

using namespace vx::db::testing;

// Seeding and raw inserts both run as the owner in a write transaction, so a test can mix default
// questions with ones placed at a chosen id and sort.
class MedicalQuestionsTest : public ClinicFixture {
 protected:
  // A failed seed returns 999, a count no test expects, so the caller's comparison fails as well.
  std::uint32_t seed() {
    auto r = as_owner([](WriteTx& tx) { return seed_medical_questions(tx); });
    EXPECT_TRUE(r) << (r ? "" : db_error_display(r.error()));
    return r.value_or(999);
  }
  // Writes the row directly, without the editor's checks, because the tests need to choose the id
  // and the sort themselves.
  void add_question(const std::string& id, std::int64_t sort) {
    auto r = as_owner([&](WriteTx& tx) {
      return insert_row(tx, "medical_questions", id,
                        {{"text_en", SqlValue{std::string("Own question")}},
                         {"answer_type", SqlValue{std::string("text")}},
                         {"sort", SqlValue{sort}}});
    });
    ASSERT_TRUE(r) << db_error_display(r.error());
  }
  // Dereferences without a check, which holds because kOrgId is a valid UUID; an organisation id
  // that does not parse yields no id.
  std::string id_of(std::string_view key) { return *default_question_id(kOrgId, key); }
};

TEST_F(MedicalQuestionsTest, AnEmptyQuestionnaireGetsTheNineQuestionsInOrderAndASecondRunAddsNone) {
  EXPECT_EQ(seed(), 9u);
  // The inner query sorts first, so the joined text shows the numbers in order and would reveal a
  // gap or a repeat.
  EXPECT_EQ(q("SELECT group_concat(sort, ',') FROM (SELECT sort FROM medical_questions ORDER BY sort)"),
            "1,2,3,4,5,6,7,8,9");
  const std::string diabetes = id_of("diabetes");
  // json_array keeps NULL, numbers and text apart in one string. The alert rule appears with
  // escaped quotes because the column holds JSON as plain text.
  EXPECT_EQ(q("SELECT json_array(text_ar, text_en, answer_type, options, alert_rule, alert_text_ar, alert_text_en, "
              "active, sort) FROM medical_questions WHERE id = '" + diabetes + "'"),
            R"(["هل تعاني من مرض السكر؟","Do you have diabetes?","yes_no",null,"{\"kind\":\"yes\"}",null,null,1,1])");
  EXPECT_EQ(q("SELECT alert_rule FROM medical_questions WHERE id = '" + id_of("allergies") + "'"),
            R"({"kind":"answered"})");
  EXPECT_EQ(qi("SELECT alert_rule IS NULL AND answer_type = 'text' FROM medical_questions WHERE id = '" +
               id_of("medications") + "'"),
            1);
  // The latest note names the table once, although nine rows were written.
  EXPECT_EQ(notes().back(), std::vector<std::string>{"medical_questions"});
  EXPECT_EQ(seed(), 0u);
  EXPECT_EQ(qi("SELECT count(*) FROM medical_questions"), 9);
}

// The id depends on nothing but the organisation and the key. That lets a second run recognise its
// own questions, and a change to the prefix would make it add the defaults again under new ids.
TEST_F(MedicalQuestionsTest, TheIdIsVersionFiveOfTheKeyInTheOrganisationNamespace) {
  const auto ns = *vx::core::parse_uuid(kOrgId);
  EXPECT_EQ(id_of("heart"), vx::core::uuid_to_text(vx::core::uuid_v5(ns, "mq:default:heart")));
  EXPECT_EQ(id_of("heart")[14], '5');
  EXPECT_FALSE(default_question_id("not-a-uuid", "heart"));
}

// Sets up four live questions and a deleted default, so the numbering and the skipping can be seen
// together.
TEST_F(MedicalQuestionsTest, NumbersAfterTheLiveQuestionsAndSkipsOnesAlreadyThereEvenDeleted) {
  for (int i = 1; i <= 4; ++i) add_question(vx::core::new_uuid7_text(), i);
  // The sort of 99 would push the new questions to 100 and beyond if deleted rows took part in the
  // numbering.
  add_question(id_of("heart"), 99);
  ASSERT_TRUE(as_owner([&](WriteTx& tx) { return soft_delete_row(tx, "medical_questions", id_of("heart")); }));

  EXPECT_EQ(seed(), 8u);
  // Default number n gets 4 + n, as four live questions come first. The skipped heart question is
  // the third, so its place 7 stays empty and the last default lands on 13.
  EXPECT_EQ(q("SELECT group_concat(sort, ',') FROM (SELECT sort FROM medical_questions WHERE sort > 4 AND "
              "deleted_at IS NULL ORDER BY sort)"),
            "5,6,8,9,10,11,12,13");
  EXPECT_EQ(qi("SELECT sort FROM medical_questions WHERE id = '" + id_of("heart") + "'"), 99);
  EXPECT_EQ(qi("SELECT deleted_at IS NOT NULL FROM medical_questions WHERE id = '" + id_of("heart") + "'"), 1);
}

QuestionOption opt(std::string value, std::optional<std::string> ar, std::optional<std::string> en) {
  return {std::move(value), std::move(ar), std::move(en)};
}

// Builds an input that is valid apart from what the test passes in: an English text, and no
// options or alert unless given.
QuestionInput question(AnswerType type, std::vector<QuestionOption> options = {},
                       std::optional<AlertRule> alert = std::nullopt) {
  QuestionInput in;
  in.text_en = "Question";
  in.answer_type = type;
  in.options = std::move(options);
  in.alert = std::move(alert);
  return in;
}

// The values list belongs to the Options kind; these two kinds leave it empty.
const AlertRule kYes{AlertRule::Kind::Yes, {}};
const AlertRule kAnswered{AlertRule::Kind::Answered, {}};
AlertRule options_rule(std::vector<std::string> values) { return {AlertRule::Kind::Options, std::move(values)}; }

// Each case goes through create_medical_question in its own write. Accepted input is compared with
// the stored columns, refused input with its error code.
TEST_F(MedicalQuestionsTest, TheEditorsInputIsCheckedAndStoredInItsExactForms) {
  // One choice has just an Arabic label and the other just an English one; either is enough for a
  // choice to be kept.
  const std::vector<QuestionOption> ab = {opt("a", "أ", {}), opt("b", {}, "B")};
  struct Case {
    const char* what;
    QuestionInput input;
    std::string outcome;
    std::string stored;  // json_array(text_ar, text_en, answer_type, options, alert_rule, active) on success
  };
  QuestionInput english_only = question(AnswerType::Text);
  english_only.text_en = "  Any surgery? ";
  // A text of blanks is stored as NULL, and the English text loses its outer blanks.
  english_only.text_ar = " ";
  QuestionInput blank = question(AnswerType::Text);
  // The second character is a no-break space, so trimming has to know more than the ASCII blanks.
  blank.text_en = " \u00a0";
  // Choices are cleaned before the rest is checked. An unnamed choice takes the number of its
  // place in the input, so dropping the second of three leaves o1 and o3, not o1 and o2. At least
  // two choices must remain, and an options rule may name values of kept choices only, so a rule
  // for the dropped c is refused.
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
    // A refused input has no id to look up, so its stored text is left empty and never compared.
    if (!id) continue;
    EXPECT_EQ(q("SELECT json_array(text_ar, text_en, answer_type, options, alert_rule, active) FROM "
                "medical_questions WHERE id = '" + *id + "'"),
              c.stored);
  }
  auto c = db_->lock_reader();
  auto listed = list_medical_questions(*c, true);
  ASSERT_TRUE(listed);
  ASSERT_FALSE(listed->empty());
  // The NULL options column is listed as an empty array, while a missing alert stays null. The
  // front entry is the first case, which got sort 1 in an empty questionnaire.
  EXPECT_EQ(medical_question_to_json(listed->front()).dump(),
            R"({"id":")" + listed->front().id +
                R"(","textAr":null,"textEn":"Any surgery?","answerType":"text","options":[],"alert":null,)"
                R"("alertTextAr":null,"alertTextEn":null,"sort":1,"active":true})");
}

// Damaged JSON in a row costs that value and not the listing: options fall back to an empty array
// and the alert to null.
TEST_F(MedicalQuestionsTest, StoredValuesThatDoNotReadBackFallBack) {
  struct Case {
    const char* what;
    std::string columns;  // answer_type, options, alert_rule as SQL
    std::string listed;   // answerType, options and alert of the listing
  };
  // A repeated key makes the value unreadable instead of letting the first or last one win.
  // Unknown keys, outer blanks and another key order are accepted.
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
    // Hides the rows of earlier cases, so the listing holds exactly the one inserted next.
    apply_as_remote("UPDATE medical_questions SET deleted_at = 1");
    apply_as_remote("INSERT INTO medical_questions (id, org_id, created_at, created_by_device, updated_at, "
                    "updated_by_device, hlc, text_en, answer_type, options, alert_rule) SELECT 'q" +
                    std::to_string(++n) + "', org_id, 1, 'd', 1, 'd', hlc_last, 'T', " + c.columns +
                    " FROM local_device");
    auto conn = db_->lock_reader();
    auto listed = list_medical_questions(*conn, false);
    ASSERT_TRUE(listed) << db_error_display(listed.error());
    ASSERT_EQ(listed->size(), 1u);
    const auto j = medical_question_to_json(listed->front());
    EXPECT_EQ(nlohmann::ordered_json::array({j["answerType"], j["options"], j["alert"]}).dump(), c.listed);
  }
  // The fallback covers the content of text columns, not a wrong storage class: text in sort makes
  // the whole call fail.
  apply_as_remote("UPDATE medical_questions SET sort = 'high'");
  auto conn = db_->lock_reader();
  EXPECT_FALSE(list_medical_questions(*conn, true)) << "a column of another storage class fails the listing";
}

// Follows one questionnaire through creating, deleting, moving and updating, and reads the order
// back after the steps that could change it.
TEST_F(MedicalQuestionsTest, CreatingAndMovingNumberTheQuestionnaire) {
  auto make = [&](const char* text, bool active = true) {
    QuestionInput in = question(AnswerType::Text);
    in.text_en = text;
    in.active = active;
    auto id = as_owner([&](WriteTx& tx) { return create_medical_question(tx, in); });
    EXPECT_TRUE(id);
    return id.value_or("");
  };
  // Joins text and sort, so A1 is question A in place 1. After the update below, A22 is the text
  // A2 in place 2.
  auto order = [&] {
    return q("SELECT group_concat(text_en || sort, ' ') FROM (SELECT text_en, sort FROM medical_questions WHERE "
             "deleted_at IS NULL ORDER BY sort, created_at)");
  };
  auto move = [&](const std::string& id, std::int32_t delta) {
    return outcome(as_owner([&](WriteTx& tx) { return move_medical_question(tx, id, delta); }));
  };
  const std::string a = make("A");
  make("B", false);
  const std::string c = make("C");
  EXPECT_EQ(order(), "A1 B2 C3");
  ASSERT_TRUE(as_owner([&](WriteTx& tx) { return soft_delete_row(tx, "medical_questions", c); }));
  // The new number is one above the highest live sort, here 2, so D takes the 3 that the deleted C
  // still holds in its own row.
  const std::string d = make("D");
  EXPECT_EQ(order(), "A1 B2 D3") << "the deleted question's place is reused";
  // The notes serve as a count of writes: moving the first question up or the last one down
  // answers ok but must add none.
  const std::size_t writes = notes().size();
  EXPECT_EQ(move(a, -1), "ok");
  EXPECT_EQ(move(d, 3), "ok");
  EXPECT_EQ(notes().size(), writes) << "at either end nothing is written";
  // A delta of 5 moves A down by a single place, so it changes places with B.
  EXPECT_EQ(move(a, 5), "ok");
  EXPECT_EQ(order(), "B1 A2 D3") << "one place whatever the size; the inactive question is a place of its own";
  // Makes the sorts 10, 20 and 30, to show that a move writes consecutive numbers again and does
  // not just swap two values.
  apply_as_remote("UPDATE medical_questions SET sort = sort * 10");
  EXPECT_EQ(move(d, 0), "ok");
  EXPECT_EQ(order(), "B1 A2 D3") << "delta 0 renumbers";
  // A deleted question is not found by a move, nor by the update at the end.
  EXPECT_EQ(move(c, 1), "not found");
  QuestionInput changed = question(AnswerType::YesNo);
  changed.text_en = "A2";
  EXPECT_EQ(outcome(as_owner([&](WriteTx& tx) { return update_medical_question(tx, a, changed); })), "ok");
  EXPECT_EQ(order(), "B1 A22 D3") << "an update keeps the place";
  EXPECT_EQ(outcome(as_owner([&](WriteTx& tx) { return update_medical_question(tx, c, changed); })), "not found");
}

// Builds the input for one default by hand and compares its columns with the seeded row, so the
// seeding and the editor cannot drift apart in how they store a question.
TEST_F(MedicalQuestionsTest, ASeededQuestionIsStoredAsItsInputWouldBe) {
  ASSERT_EQ(seed(), 9u);
  QuestionInput in;
  // Index 7 has to be the allergies entry, because the row is fetched by that key below;
  // reordering the defaults means changing this index.
  in.text_ar = std::string(DEFAULT_MEDICAL_QUESTIONS[7].text_ar);
  in.text_en = std::string(DEFAULT_MEDICAL_QUESTIONS[7].text_en);
  in.answer_type = AnswerType::Text;
  in.alert = kAnswered;
  auto columns = question_columns(in, {});
  ASSERT_TRUE(columns);
  auto conn = db_->lock_reader();
  // The columns are listed in the order that question_columns returns them, as the loop below
  // pairs them by position.
  auto st = conn->prepare("SELECT text_ar, text_en, answer_type, options, alert_rule, alert_text_ar, alert_text_en, "
                          "active FROM medical_questions WHERE id = ?1");
  ASSERT_TRUE(st);
  ASSERT_TRUE(st->bind_text(1, id_of("allergies")));
  ASSERT_TRUE(*st->step());
  for (std::size_t i = 0; i < columns->size(); ++i) {
    SCOPED_TRACE((*columns)[i].first);
    // Compares typed values, so NULL and an empty text count as different.
    EXPECT_TRUE(sql_values_equal(*read_sql_value(*st, static_cast<int>(i)), (*columns)[i].second));
  }
}

}  // namespace
}  // namespace vx::db
