/*
 * Reads JSON request bodies without throwing: whatever does not fit becomes a discarded value or
 * an empty optional. A discarded value is not an object, so the result of parse_json_body can go
 * straight to the member readers. Integers all pass through push_int, so these bodies and batch
 * pushes accept the same range.
 */
#include "vx/cloud_wire/json_body.hpp"

#include "vx/cloud_wire/push_body.hpp"

namespace vx::cloud_wire {

nlohmann::json parse_json_body(std::string_view text) {
  if (text.size() > kMaxJsonBody) return nlohmann::json::value_t::discarded;
  return nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
}

std::optional<std::string> text_member(const nlohmann::json& body, const char* name) {
  if (!body.is_object()) return std::nullopt;
  auto it = body.find(name);
  if (it == body.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::int64_t> int_value(const nlohmann::json& value) { return push_int(value); }

std::optional<std::int64_t> int_member(const nlohmann::json& body, const char* name) {
  if (!body.is_object()) return std::nullopt;
  auto it = body.find(name);
  if (it == body.end()) return std::nullopt;
  return int_value(*it);
}

std::optional<nlohmann::json> version_vector(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  nlohmann::json vv = nlohmann::json::object();
  for (const auto& [device, seq] : value.items()) {
    auto n = int_value(seq);
    // One bad seq refuses the whole vector: {"a":1,"b":1.5} gives none, while {} gives an empty
    // object.
    if (!n) return std::nullopt;
    vv[device] = *n;
  }
  return vv;
}

}  // namespace vx::cloud_wire
