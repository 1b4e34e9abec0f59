#pragma once
// The clinic's settings and profile decoded from a command's JSON argument.
// A refusal carries no reason: the command says what the record must hold.

#include <optional>

#include <nlohmann/json.hpp>

#include "vx/db/clinic/org_profile.hpp"
#include "vx/db/store/settings.hpp"

namespace vx::app {

// The settings of a JSON object; every key is required except vatEnabled
// (missing: false) and vatRateBp (missing: 1400). None for a missing key, an
// unknown name, or a number of the wrong type or out of its type's range.
std::optional<vx::db::OrgSettings> org_settings_from_json(const nlohmann::json& j);

// The profile of a JSON object; none when `phones` is missing or not a list of
// strings, a text is not a string, or a count is not an unsigned 32-bit integer.
std::optional<vx::db::OrgProfile> org_profile_from_json(const nlohmann::json& j);

}  // namespace vx::app
