#pragma once
// The medical questionnaire's answers as `medical_answers_save` receives them,
// and their decoding. Pure functions; safe from any thread.

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "vx/db/patients/medical_answers.hpp"

namespace vx::app {

// An answer from {questionId, value, details?} or [questionId, value, details];
// none when questionId is not a string, value is missing, details is neither
// string nor null, or the array does not have three elements. Other keys are
// skipped. A repeated key cannot be seen here: callers check the raw text.
std::optional<vx::db::Answer> answer_from_json(const nlohmann::json& j);

// An array of answers; none when it is not an array or an element does not read.
std::optional<std::vector<vx::db::Answer>> answers_from_json(const nlohmann::json& j);

}  // namespace vx::app
