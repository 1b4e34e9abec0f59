#pragma once
// The records the visit and finding commands receive, and their decoding.
// Decoding checks shapes and types only; the clinical rules (real teeth,
// surfaces, duplicates) belong to the data layer. Pure functions.

#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "dispatch/dispatcher.hpp"
#include "vx/db/modules/tooth_findings.hpp"
#include "vx/db/modules/visits.hpp"

namespace vx::app {

// {doctorId, chiefComplaint}: each a text, null or absent; other members are
// ignored; anything but an object (null included) is refused.
std::expected<vx::db::VisitInput, std::string> visit_input_from_json(const nlohmann::json& j);

// Exactly "open" or "closed".
std::expected<vx::db::VisitStatus, std::string> visit_status_from_json(const nlohmann::json& j);

// {tooth, condition, surfaces, material, notes, visitId}: `tooth` an integer
// 0 to 255 written without a point or exponent, `condition` one of the nine
// texts; the rest a text, null or absent; other members are ignored.
std::expected<vx::db::FindingInput, std::string> finding_input_from_json(const nlohmann::json& j);

// Reads the required argument `key` with `decode`; a missing key or a value
// that does not decode answers the call with the bridge's text.
template <class T>
std::optional<T> read_decoded_arg(Invocation& call, const char* key,
                                  std::expected<T, std::string> (*decode)(const nlohmann::json&)) {
  auto it = call.args.find(key);
  if (it == call.args.end()) {
    call.reply.reject_bridge(missing_key_text(call.command, key));
    return std::nullopt;
  }
  auto value = decode(*it);
  if (!value) {
    call.reply.reject_bridge(invalid_args_text(call.command, key, value.error()));
    return std::nullopt;
  }
  return std::move(*value);
}

}  // namespace vx::app
