/*
 * Builds the reply objects for questionnaire entries and patient answers. Optional texts appear as
 * null instead of being left out, so each object has the same keys every time.
 */
#include "commands/patients/medical_json.hpp"

#include <string>

#include "app/optional_json.hpp"

namespace vx::app {

using nlohmann::ordered_json;
using optional_json::or_null;

// A question without an alert rule sends null; the null is wrapped in ordered_json so that both
// sides of the conditional have one type.
ordered_json medical_question_to_json(const vx::db::MedicalQuestion& q) {
  return ordered_json{{"id", q.id},
                      {"textAr", or_null(q.text_ar)},
                      {"textEn", or_null(q.text_en)},
                      {"answerType", std::string(vx::db::answer_type_text(q.answer_type))},
                      {"options", vx::db::question_options_array(q.options)},
                      {"alert", q.alert ? vx::db::alert_rule_object(*q.alert) : ordered_json(nullptr)},
                      {"alertTextAr", or_null(q.alert_text_ar)},
                      {"alertTextEn", or_null(q.alert_text_en)},
                      {"sort", q.sort},
                      {"active", q.active}};
}

ordered_json answer_to_json(const vx::db::Answer& answer) {
  // A stray byte in a text built in code is replaced rather than thrown.
  const std::string text = answer.value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // Parsing the cleaned text back gives the value as real JSON, so a list stays a list instead of
  // arriving as quoted text.
  return ordered_json{
      {"questionId", answer.question_id}, {"value", ordered_json::parse(text)}, {"details", or_null(answer.details)}};
}

}  // namespace vx::app
