#pragma once
// A patient in brief as reply JSON: the duplicate checks and the migration
// review's rows both show it.

#include <optional>

#include <nlohmann/json.hpp>

#include "vx/db/patients/patient_loading.hpp"

namespace vx::app {

// "m" or "f", or null.
nlohmann::ordered_json gender_or_null(const std::optional<vx::db::PatientGender>& gender);

// {id, fileNumber, nameAr, nameEn, gender, dateOfBirth, nationalId, phone,
// mergedFromFileNumber}.
nlohmann::ordered_json patient_brief_to_json(const vx::db::PatientBrief& brief);

}  // namespace vx::app
