/*
 * Reads questionnaire answers from keyed or positional JSON; the list reader runs the
 * single-answer reader on each element and drops the whole list at the first failure, so callers
 * never get part of a questionnaire.
 */
#include "commands/patients/answer_input.hpp"

namespace vx::app {

std::optional<vx::db::Answer> answer_from_json(const nlohmann::json& j) {
  vx::db::Answer a;
  const nlohmann::json* details = nullptr;
  if (j.is_object()) {
    auto id = j.find("questionId");
    if (id == j.end() || !id->is_string()) return std::nullopt;
    a.question_id = id->get<std::string>();
    auto v = j.find("value");
    if (v == j.end()) return std::nullopt;
    // Kept as JSON of whatever type was sent, null included; only a missing key is refused.
    a.value = *v;
    if (auto d = j.find("details"); d != j.end()) details = &*d;
  } else if (j.is_array() && j.size() == 3) {
    if (!j[0].is_string()) return std::nullopt;
    a.question_id = j[0].get<std::string>();
    a.value = j[1];
    details = &j[2];
  } else {
    return std::nullopt;
  }
  // Absent and null details both leave a.details unset.
  if (details && !details->is_null()) {
    if (!details->is_string()) return std::nullopt;
    a.details = details->get<std::string>();
  }
  return a;
}

std::optional<std::vector<vx::db::Answer>> answers_from_json(const nlohmann::json& j) {
  // An empty array is a valid, empty list.
  if (!j.is_array()) return std::nullopt;
  std::vector<vx::db::Answer> out;
  out.reserve(j.size());
  for (const auto& e : j) {
    auto a = answer_from_json(e);
    if (!a) return std::nullopt;
    out.push_back(std::move(*a));
  }
  return out;
}

}  // namespace vx::app
