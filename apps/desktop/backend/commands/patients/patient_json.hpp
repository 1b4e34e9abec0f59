#pragma once
// A patient's file as reply JSON.

#include <nlohmann/json.hpp>

#include "vx/db/patients/patient_loading.hpp"

namespace vx::app {

// {id, fileNumber, legacyFileNumber, nameAr, nameEn, gender, dateOfBirth,
// nationalId, address, categoryId, categoryNameAr, categoryNameEn, notes,
// phones, mergedInto, deleted, createdAt, updatedAt}.
nlohmann::ordered_json patient_record_to_json(const vx::db::PatientRecord& record);

}  // namespace vx::app
