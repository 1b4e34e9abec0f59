#pragma once
// The records the visit and finding commands receive, and their decoding.
// Decoding checks shapes and types only; the clinical rules (real teeth,
// surfaces, duplicates) belong to the data layer. Pure functions.

#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/shared/record_args.hpp"
#include "dispatch/dispatcher.hpp"
#include "vx/db/clinical/tooth_findings.hpp"
#include "vx/db/clinical/visits.hpp"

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

}  // namespace vx::app
