#pragma once
// The clinic's settings as reply JSON.

#include <nlohmann/json.hpp>

#include "vx/db/settings.hpp"

namespace vx::app {

// All fourteen keys (toothNumbering ... vatRateBp) in order, choices by name.
nlohmann::ordered_json org_settings_to_json(const vx::db::OrgSettings& settings);

}  // namespace vx::app
