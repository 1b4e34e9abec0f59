#pragma once
// The clinic's doctors: creating or updating one `doctors` row from the doctor
// form, with the calendar colour checked and stored lower-cased, at most one
// live doctor per linked user, and the display order fixed at creation. Runs
// on the caller's write transaction.

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

#include "vx/db/error.hpp"
#include "vx/db/write_tx.hpp"

namespace vx::db {

struct DoctorInput {
  std::optional<std::string> name_ar;
  std::optional<std::string> name_en;
  std::optional<std::string> user_id;
  std::string color;
  std::optional<std::string> specialty;
  std::optional<std::string> phone;
  bool active = true;
};

// The input of a JSON object (nameAr, nameEn, userId, color, specialty, phone,
// active); none when `color` or `active` is missing or a member is of the
// wrong type.
std::optional<DoctorInput> doctor_input_from_json(const nlohmann::json& j);

// Creates the doctor (no id) or updates `doctor_id`; the doctor's id, or
// "name_required", "invalid_color", "user_already_linked" (checked in that
// order), or NotFound for a missing or deleted row.
DbResult<std::string> save_doctor(WriteTx& tx, const std::optional<std::string>& doctor_id, const DoctorInput& input);

}  // namespace vx::db
