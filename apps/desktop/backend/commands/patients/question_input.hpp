#pragma once
// The questionnaire editor's question as `medical_question_save` receives it
// under `input`, and its decoding. Decoding checks shapes and types only; the
// question rules (texts, options, alert fit) are the data layer's. Pure
// functions; safe from any thread.

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "vx/db/patients/medical_questions.hpp"

namespace vx::app {

// An option from {value, ar?, en?} or [value, ar, en]; labels are text or null.
std::expected<vx::db::QuestionOption, std::string> question_option_from_json(const nlohmann::json& j);

// A rule from {kind, values?}: kind one of "yes", "answered", "options", the
// last with a required list of texts; null gives no rule.
std::expected<std::optional<vx::db::AlertRule>, std::string> alert_rule_from_json(const nlohmann::json& j);

// The input from an object (answerType, options and active required, the
// texts and the rule optional, other keys ignored) or from an array of
// exactly its eight values in order. Otherwise the reason for the bridge.
std::expected<vx::db::QuestionInput, std::string> question_input_from_json(const nlohmann::json& j);

}  // namespace vx::app
