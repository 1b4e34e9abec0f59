#pragma once
// The catalogue commands' input records decoded from their JSON arguments,
// each refusal worded as the catalogue forms' callers read it.

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "vx/db/clinical/procedure_catalog.hpp"

namespace vx::app {

// The input of a JSON object, or why it is none: a missing required key (named
// in the order defaultPricePt, scope, active), a member of the wrong type, or
// a scope or condition word outside its list.
std::expected<vx::db::ProcedureInput, std::string> procedure_input_from_json(const nlohmann::json& j);

// The input of a JSON object: names texts or null (absent is null), `active`
// a boolean and required, other keys ignored.
std::expected<vx::db::ProcedureCategoryInput, std::string> procedure_category_input_from_json(const nlohmann::json& j);

}  // namespace vx::app
