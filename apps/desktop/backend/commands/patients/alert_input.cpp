/*
 * Decodes a manual alert from an object or a three-element array, by first pointing at the three
 * values in either form and then running one set of checks on them.
 */
#include "commands/patients/alert_input.hpp"

namespace vx::app {

std::optional<vx::db::ManualAlertInput> manual_alert_input_from_json(const nlohmann::json& j) {
  const nlohmann::json *severity = nullptr, *text = nullptr, *active = nullptr;
  if (j.is_object()) {
    auto s = j.find("severity"), t = j.find("text"), a = j.find("active");
    if (s == j.end() || t == j.end() || a == j.end()) return std::nullopt;
    severity = &*s, text = &*t, active = &*a;
  } else if (j.is_array() && j.size() == 3) {
    severity = &j[0], text = &j[1], active = &j[2];
  } else {
    return std::nullopt;
  }
  // Types come first, since get_ref throws on a value that is not a string.
  if (!severity->is_string() || !text->is_string() || !active->is_boolean()) return std::nullopt;
  auto parsed = vx::db::parse_severity(severity->get_ref<const std::string&>());
  if (!parsed) return std::nullopt;
  return vx::db::ManualAlertInput{*parsed, text->get<std::string>(), active->get<bool>()};
}

}  // namespace vx::app
