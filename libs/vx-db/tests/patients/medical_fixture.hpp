#pragma once
// A clinic with questions of the medical questionnaire made through its
// editor, and answers saved through the answers form, for the tests of
// answers, alerts and merges.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "patient_fixture.hpp"
#include "vx/db/patients/medical_answers.hpp"
#include "vx/db/patients/medical_questions.hpp"

namespace vx::db::testing {

inline QuestionInput question(AnswerType type, std::optional<std::string> text_en,
                              std::vector<QuestionOption> options = {}, std::optional<AlertRule> alert = std::nullopt) {
  QuestionInput in;
  in.text_en = std::move(text_en);
  in.text_ar = std::string("سؤال");
  in.answer_type = type;
  in.options = std::move(options);
  in.alert = std::move(alert);
  return in;
}

// Options a, b and c, each with an Arabic label only.
inline std::vector<QuestionOption> abc_options() {
  return {{"a", "أ", std::nullopt}, {"b", "ب", std::nullopt}, {"c", "ج", std::nullopt}};
}

inline Answer answer(std::string question_id, nlohmann::json value, std::optional<std::string> details = std::nullopt) {
  return Answer{std::move(question_id), std::move(value), std::move(details)};
}

class MedicalFixture : public PatientFixture {
 protected:
  std::string add_question(const QuestionInput& input) {
    auto r = as_owner([&](WriteTx& tx) { return create_medical_question(tx, input); });
    EXPECT_TRUE(r) << db_error_display(r.error());
    return r.value_or("");
  }
  DbResult<void> save(const std::string& patient, const std::vector<Answer>& answers) {
    return as_owner([&](WriteTx& tx) { return save_medical_answers(tx, patient, answers); });
  }
  std::string row_id(const std::string& patient, const std::string& question) {
    return *answer_row_id(kOrgId, patient, question);
  }
  // value|details of the answer row, "none" when there is no row.
  std::string stored(const std::string& patient, const std::string& question) {
    return q("SELECT coalesce((SELECT coalesce(value, 'NULL') || '|' || coalesce(details, 'NULL') || "
             "CASE WHEN deleted_at IS NULL THEN '' ELSE '|deleted' END FROM patient_medical_answers WHERE id = '" +
             row_id(patient, question) + "'), 'none')");
  }
};

}  // namespace vx::db::testing
