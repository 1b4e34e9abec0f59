#pragma once
// The patient categories as reply JSON.

#include <nlohmann/json.hpp>

#include "vx/db/patients/patient_categories.hpp"

namespace vx::app {

// {id, nameAr, nameEn, active, defaultDiscount, updatedAt}.
nlohmann::ordered_json patient_category_to_json(const vx::db::PatientCategory& category);

}  // namespace vx::app
