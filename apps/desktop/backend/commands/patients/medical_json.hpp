#pragma once
// The questionnaire and a patient's answers as reply JSON.

#include <nlohmann/json.hpp>

#include "vx/db/patients/medical_answers.hpp"
#include "vx/db/patients/medical_questions.hpp"

namespace vx::app {

// {id, textAr, textEn, answerType, options, alert, alertTextAr, alertTextEn,
// sort, active}; options and alert in their stored forms.
nlohmann::ordered_json medical_question_to_json(const vx::db::MedicalQuestion& question);

// {questionId, value, details}.
nlohmann::ordered_json answer_to_json(const vx::db::Answer& answer);

}  // namespace vx::app
