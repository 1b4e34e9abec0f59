/*
 * Reads JSON for handlers without throwing on malformed text: a missing member gives nothing, and
 * unparsable text a discarded value.
 */
#include "context.hpp"

#include "vx/cloud_wire/push_body.hpp"

namespace vx::cloudsvc {

std::optional<std::int64_t> int_value(const json& value) { return vx::cloud_wire::push_int(value); }

std::optional<std::int64_t> int_of(const json& body, const char* name) {
  if (!body.is_object()) return std::nullopt;
  auto it = body.find(name);
  if (it == body.end()) return std::nullopt;
  return int_value(*it);
}

json parse_body(const std::string& text) {
  // Checked before parsing, so oversized text costs no parse.
  if (text.size() > kMaxJsonBody) return json::value_t::discarded;
  return json::parse(text, nullptr, /*allow_exceptions=*/false);
}

}  // namespace vx::cloudsvc
