#pragma once
// The clinic's doctors: creating or updating one `doctors` row from the doctor
// form, with the calendar colour checked and stored lower-cased, at most one
// live doctor per linked user, and the display order fixed at creation. Runs
// on the caller's write transaction. And the readers: the doctors list and the
// doctor linked to a user, each one statement under the reading connection's lock.


#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vx/db/store/db.hpp"

#include "vx/db/store/error.hpp"
#include "vx/db/store/write_tx.hpp"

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

// Creates the doctor (no id) or updates `doctor_id`; the doctor's id, or
// "name_required", "invalid_color", "user_already_linked" (checked in that
// order), or NotFound for a missing or deleted row.
DbResult<std::string> save_doctor(WriteTx& tx, const std::optional<std::string>& doctor_id, const DoctorInput& input);

// The calendar colour of a doctor stored without one.
inline constexpr std::string_view kDefaultDoctorColor = "#1f5f8b";

// One doctor as listed: NULL and empty optional texts read as absent; a NULL
// colour reads as kDefaultDoctorColor, an empty one stays empty.
struct Doctor {
  std::string id;
  std::optional<std::string> name_ar;
  std::optional<std::string> name_en;
  std::optional<std::string> user_id;
  std::string color;
  std::optional<std::string> specialty;
  std::optional<std::string> phone;
  bool active = true;
};

// The live doctors (only those whose active is 1 unless `include_inactive`)
// by sort, then creation; a row of the wrong storage class fails the whole list.
DbResult<std::vector<Doctor>> list_doctors(Db& db, bool include_inactive);

// The id of a live doctor linked to `user_id`, or none.
DbResult<std::optional<std::string>> doctor_for_user(Db& db, std::string_view user_id);

}  // namespace vx::db
