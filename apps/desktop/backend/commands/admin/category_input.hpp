#pragma once
// The category form decoded from the category commands' `input` argument.

#include <optional>

#include <nlohmann/json.hpp>

#include "vx/db/patients/patient_categories.hpp"

namespace vx::app {

// The form of a JSON object (nameAr, nameEn: text or null; active: boolean,
// required; defaultDiscount: a discount or null); none when it does not decode.
std::optional<vx::db::CategoryForm> category_form_from_json(const nlohmann::json& j);

}  // namespace vx::app
