#pragma once
// The staff commands' input records decoded from their JSON arguments, each
// refusal worded as the doctor and chair forms' callers read it.

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vx/db/scheduling/chairs.hpp"
#include "vx/db/scheduling/doctors.hpp"

namespace vx::app {

// "invalid type: <found>, expected <expected>", the found value named as
// "integer `1`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string staff_invalid_type(const nlohmann::json& value, std::string_view expected);

// A DoctorInput from an object (its members visited in the byte order of
// their names; a missing `color`, then a missing `active`, reported after the
// visit) or from an array of its seven values in the record's order.
std::expected<vx::db::DoctorInput, std::string> doctor_input_from_json(const nlohmann::json& value);

// A ChairInput from an object: `nameAr`, `nameEn`, `branchId` optional
// texts, then `active` a boolean.
std::expected<vx::db::ChairInput, std::string> chair_input_from_json(const nlohmann::json& value);

}  // namespace vx::app
