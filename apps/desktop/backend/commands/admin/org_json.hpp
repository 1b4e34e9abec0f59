#pragma once
// The clinic's settings and profile as reply JSON.

#include <nlohmann/json.hpp>

#include "vx/db/clinic/org_profile.hpp"
#include "vx/db/store/settings.hpp"

namespace vx::app {

// All fourteen keys (toothNumbering ... vatRateBp) in order, choices by name.
nlohmann::ordered_json org_settings_to_json(const vx::db::OrgSettings& settings);

// All eleven keys (nameAr ... branchesCount) in order, absent values as null.
nlohmann::ordered_json org_profile_to_json(const vx::db::OrgProfile& profile);

}  // namespace vx::app
