#pragma once
// The plan commands' input records read from their JSON objects. A member of
// the wrong type or outside its range refuses the whole record with the
// reason, before the command runs; members of other names are ignored.

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "vx/db/clinical/plan_edits.hpp"
#include "vx/db/clinical/plan_status.hpp"

namespace vx::app {

// title, doctorId, notes: each a text or null.
std::expected<vx::db::PlanInput, std::string> plan_input_from_json(const nlohmann::json& input);

// procedureId (required), phaseId, tooth 0..255, surfaces, arch, qty 0..4294967295,
// unitPricePt (signed 64-bit), description; the plan id is the caller's.
std::expected<vx::db::ItemInput, std::string> item_input_from_json(const nlohmann::json& input);

// phaseId, surfaces, description; qty and unitPricePt required and not null.
std::expected<vx::db::ItemUpdate, std::string> item_update_from_json(const nlohmann::json& input);

// date, reason: each a text or null.
std::expected<vx::db::DeclineInput, std::string> decline_input_from_json(const nlohmann::json& input);

}  // namespace vx::app
