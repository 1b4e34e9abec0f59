// Seeding the default questionnaire: ids derived from the organisation, the
// numbering after the live questions, and questions the clinic already has
// (or deleted) left alone.

#include "vx/db/modules/medical_questions.hpp"

#include <gtest/gtest.h>

#include "clinic_fixture.hpp"
#include "vx/db/rows.hpp"

namespace vx::db {
namespace {

using namespace vx::db::testing;

class MedicalQuestionsTest : public ClinicFixture {
 protected:
  std::uint32_t seed() {
    auto r = as_owner([](WriteTx& tx) { return seed_medical_questions(tx); });
    EXPECT_TRUE(r) << (r ? "" : db_error_display(r.error()));
    return r.value_or(999);
  }
  void add_question(const std::string& id, std::int64_t sort) {
    auto r = as_owner([&](WriteTx& tx) {
      return insert_row(tx, "medical_questions", id,
                        {{"text_en", SqlValue{std::string("Own question")}},
                         {"answer_type", SqlValue{std::string("text")}},
                         {"sort", SqlValue{sort}}});
    });
    ASSERT_TRUE(r) << db_error_display(r.error());
  }
  std::string id_of(std::string_view key) { return *default_question_id(kOrgId, key); }
};

TEST_F(MedicalQuestionsTest, AnEmptyQuestionnaireGetsTheNineQuestionsInOrderAndASecondRunAddsNone) {
  EXPECT_EQ(seed(), 9u);
  EXPECT_EQ(q("SELECT group_concat(sort, ',') FROM (SELECT sort FROM medical_questions ORDER BY sort)"),
            "1,2,3,4,5,6,7,8,9");
  const std::string diabetes = id_of("diabetes");
  EXPECT_EQ(q("SELECT json_array(text_ar, text_en, answer_type, options, alert_rule, alert_text_ar, alert_text_en, "
              "active, sort) FROM medical_questions WHERE id = '" + diabetes + "'"),
            R"(["هل تعاني من مرض السكر؟","Do you have diabetes?","yes_no",null,"{\"kind\":\"yes\"}",null,null,1,1])");
  EXPECT_EQ(q("SELECT alert_rule FROM medical_questions WHERE id = '" + id_of("allergies") + "'"),
            R"({"kind":"answered"})");
  EXPECT_EQ(qi("SELECT alert_rule IS NULL AND answer_type = 'text' FROM medical_questions WHERE id = '" +
               id_of("medications") + "'"),
            1);
  EXPECT_EQ(notes().back(), std::vector<std::string>{"medical_questions"});
  EXPECT_EQ(seed(), 0u);
  EXPECT_EQ(qi("SELECT count(*) FROM medical_questions"), 9);
}

TEST_F(MedicalQuestionsTest, TheIdIsVersionFiveOfTheKeyInTheOrganisationNamespace) {
  const auto ns = *vx::core::parse_uuid(kOrgId);
  EXPECT_EQ(id_of("heart"), vx::core::uuid_to_text(vx::core::uuid_v5(ns, "mq:default:heart")));
  EXPECT_EQ(id_of("heart")[14], '5');
  EXPECT_FALSE(default_question_id("not-a-uuid", "heart"));
}

TEST_F(MedicalQuestionsTest, NumbersAfterTheLiveQuestionsAndSkipsOnesAlreadyThereEvenDeleted) {
  for (int i = 1; i <= 4; ++i) add_question(vx::core::new_uuid7_text(), i);
  add_question(id_of("heart"), 99);
  ASSERT_TRUE(as_owner([&](WriteTx& tx) { return soft_delete_row(tx, "medical_questions", id_of("heart")); }));

  EXPECT_EQ(seed(), 8u);
  EXPECT_EQ(q("SELECT group_concat(sort, ',') FROM (SELECT sort FROM medical_questions WHERE sort > 4 AND "
              "deleted_at IS NULL ORDER BY sort)"),
            "5,6,8,9,10,11,12,13");
  EXPECT_EQ(qi("SELECT sort FROM medical_questions WHERE id = '" + id_of("heart") + "'"), 99);
  EXPECT_EQ(qi("SELECT deleted_at IS NOT NULL FROM medical_questions WHERE id = '" + id_of("heart") + "'"), 1);
}

}  // namespace
}  // namespace vx::db
