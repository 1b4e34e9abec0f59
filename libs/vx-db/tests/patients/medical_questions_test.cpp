// The questionnaire: creating, moving, and seeding the default questions (ids
// derived from the organisation, numbered after the live questions, questions
// the clinic already has or deleted left alone).

#include "vx/db/patients/medical_questions.hpp"

#include <gtest/gtest.h>

#include "medical_questions_fixture.hpp"

namespace vx::db {
namespace {

using namespace vx::db::testing;

TEST_F(MedicalQuestionsTest, AnEmptyQuestionnaireGetsTheNineQuestionsInOrderAndASecondRunAddsNone) {
  EXPECT_EQ(seed(), 9u);
  // The inner query sorts the rows first, as group_concat has no ordering of its own here.
  EXPECT_EQ(q("SELECT group_concat(sort, ',') FROM (SELECT sort FROM medical_questions ORDER BY sort)"),
            "1,2,3,4,5,6,7,8,9");
  const std::string diabetes = id_of("diabetes");
  // json_array packs the row into one string to compare. The alert rule appears as an escaped
  // string because the column holds JSON as plain text, and NULL columns show as null.
  EXPECT_EQ(q("SELECT json_array(text_ar, text_en, answer_type, options, alert_rule, alert_text_ar, alert_text_en, "
              "active, sort) FROM medical_questions WHERE id = '" + diabetes + "'"),
            R"(["هل تعاني من مرض السكر؟","Do you have diabetes?","yes_no",null,"{\"kind\":\"yes\"}",null,null,1,1])");
  EXPECT_EQ(q("SELECT alert_rule FROM medical_questions WHERE id = '" + id_of("allergies") + "'"),
            R"({"kind":"answered"})");
  EXPECT_EQ(qi("SELECT alert_rule IS NULL AND answer_type = 'text' FROM medical_questions WHERE id = '" +
               id_of("medications") + "'"),
            1);
  // The last note names the table once, however many rows the seeding wrote.
  EXPECT_EQ(notes().back(), std::vector<std::string>{"medical_questions"});
  // The derived ids are the same on each run, so the second one finds all nine questions present.
  EXPECT_EQ(seed(), 0u);
  EXPECT_EQ(qi("SELECT count(*) FROM medical_questions"), 9);
}

TEST_F(MedicalQuestionsTest, TheIdIsVersionFiveOfTheKeyInTheOrganisationNamespace) {
  const auto ns = *vx::core::parse_uuid(kOrgId);
  // The key is prefixed with "mq:default:" before hashing. Changing the prefix would give each
  // default question a new id, and seeding would no longer recognise the ones already stored.
  EXPECT_EQ(id_of("heart"), vx::core::uuid_to_text(vx::core::uuid_v5(ns, "mq:default:heart")));
  EXPECT_EQ(id_of("heart")[14], '5');
  EXPECT_FALSE(default_question_id("not-a-uuid", "heart"));
}

// Four live questions hold 1 to 4, so the defaults start at 5. The deleted question's 99 doesn't
// count, or they would start at 100. The skipped question still uses up its number: it is third in
// the list, so 7 stays free and the other eight take 5, 6 and 8 to 13.
TEST_F(MedicalQuestionsTest, NumbersAfterTheLiveQuestionsAndSkipsOnesAlreadyThereEvenDeleted) {
  for (int i = 1; i <= 4; ++i) add_question(vx::core::new_uuid7_text(), i);
  // Giving the row the derived id is what makes it the default heart question; its text and type
  // are those of any other.
  add_question(id_of("heart"), 99);
  ASSERT_TRUE(as_owner([&](WriteTx& tx) { return soft_delete_row(tx, "medical_questions", id_of("heart")); }));

  EXPECT_EQ(seed(), 8u);
  EXPECT_EQ(q("SELECT group_concat(sort, ',') FROM (SELECT sort FROM medical_questions WHERE sort > 4 AND "
              "deleted_at IS NULL ORDER BY sort)"),
            "5,6,8,9,10,11,12,13");
  // Seeding must not bring back or renumber a question that the clinic deleted.
  EXPECT_EQ(qi("SELECT sort FROM medical_questions WHERE id = '" + id_of("heart") + "'"), 99);
  EXPECT_EQ(qi("SELECT deleted_at IS NOT NULL FROM medical_questions WHERE id = '" + id_of("heart") + "'"), 1);
}

TEST_F(MedicalQuestionsTest, CreatingAndMovingNumberTheQuestionnaire) {
  auto make = [&](const char* text, bool active = true) {
    QuestionInput in = question(AnswerType::Text);
    in.text_en = text;
    in.active = active;
    auto id = as_owner([&](WriteTx& tx) { return create_medical_question(tx, in); });
    EXPECT_TRUE(id);
    return id.value_or("");
  };
  // Text and sort number are joined with no space, so "A1" is question A in place 1.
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
  // The highest live place is 2 once C is deleted, so D gets 3.
  const std::string d = make("D");
  EXPECT_EQ(order(), "A1 B2 D3") << "the deleted question's place is reused";
  const std::size_t writes = notes().size();
  EXPECT_EQ(move(a, -1), "ok");
  EXPECT_EQ(move(d, 3), "ok");
  EXPECT_EQ(notes().size(), writes) << "at either end nothing is written";
  // A trades places with B alone; a move of five places would have put it after D.
  EXPECT_EQ(move(a, 5), "ok");
  EXPECT_EQ(order(), "B1 A2 D3") << "one place whatever the size; the inactive question is a place of its own";
  // Leaves gaps as a change from another device might: B 10, A 20 and D 30. A move by 0 then
  // closes them to 1, 2 and 3 without changing the order.
  apply_as_remote("UPDATE medical_questions SET sort = sort * 10");
  EXPECT_EQ(move(d, 0), "ok");
  EXPECT_EQ(order(), "B1 A2 D3") << "delta 0 renumbers";
  EXPECT_EQ(move(c, 1), "not found");
  QuestionInput changed = question(AnswerType::YesNo);
  // The new text is "A2", so "A22" below reads as text A2 in place 2.
  changed.text_en = "A2";
  EXPECT_EQ(outcome(as_owner([&](WriteTx& tx) { return update_medical_question(tx, a, changed); })), "ok");
  EXPECT_EQ(order(), "B1 A22 D3") << "an update keeps the place";
  EXPECT_EQ(outcome(as_owner([&](WriteTx& tx) { return update_medical_question(tx, c, changed); })), "not found");
}

// Builds the editor's input from a default question's texts and compares its columns with the
// seeded row, so that seeding and the editor can't drift apart in what they store.
TEST_F(MedicalQuestionsTest, ASeededQuestionIsStoredAsItsInputWouldBe) {
  ASSERT_EQ(seed(), 9u);
  QuestionInput in;
  // Entry 7 has to be the allergies question, since the row is fetched by that key below.
  in.text_ar = std::string(DEFAULT_MEDICAL_QUESTIONS[7].text_ar);
  in.text_en = std::string(DEFAULT_MEDICAL_QUESTIONS[7].text_en);
  in.answer_type = AnswerType::Text;
  in.alert = kAnswered;
  auto columns = question_columns(in, {});
  ASSERT_TRUE(columns);
  auto conn = db_->lock_reader();
  // The columns are compared by position, so this list must keep the order in which
  // question_columns returns them.
  auto st = conn->prepare("SELECT text_ar, text_en, answer_type, options, alert_rule, alert_text_ar, alert_text_en, "
                          "active FROM medical_questions WHERE id = ?1");
  ASSERT_TRUE(st);
  ASSERT_TRUE(st->bind_text(1, id_of("allergies")));
  ASSERT_TRUE(*st->step());
  for (std::size_t i = 0; i < columns->size(); ++i) {
    // Names the column in a failure message, which would otherwise show only that two values
    // differ.
    SCOPED_TRACE((*columns)[i].first);
    EXPECT_TRUE(sql_values_equal(*read_sql_value(*st, static_cast<int>(i)), (*columns)[i].second));
  }
}

}  // namespace
}  // namespace vx::db
