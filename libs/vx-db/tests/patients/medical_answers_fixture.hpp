#pragma once
// A questionnaire of each answer type, an inactive and a deleted question,
// for the tests of the answers and their reply JSON.

#include <gtest/gtest.h>

#include <string>

#include "medical_fixture.hpp"

namespace vx::db::testing {

class MedicalAnswersTest : public MedicalFixture {
 protected:
  void SetUp() override {
    MedicalFixture::SetUp();
    yes_no_ = add_question(question(AnswerType::YesNo, "Diabetes?"));
    text_ = add_question(question(AnswerType::Text, "Allergies?"));
    single_ = add_question(question(AnswerType::SingleChoice, "Blood group?", abc_options()));
    multi_ = add_question(question(AnswerType::MultiChoice, "Conditions?", abc_options()));
    auto inactive = question(AnswerType::Text, "Old question");
    inactive.active = false;
    inactive_ = add_question(inactive);
    deleted_ = add_question(question(AnswerType::Text, "Removed question"));
    remove("medical_questions", deleted_);
  }
  std::string yes_no_, text_, single_, multi_, inactive_, deleted_;
  const std::string p1_ = patient_id(1);
};

}  // namespace vx::db::testing
