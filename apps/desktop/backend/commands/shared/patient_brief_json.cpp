/*
 * Writes a patient brief as a reply object with the same keys for each patient, so a reader finds
 * null, not a missing key, where a member is absent. Gender has its own helper because the enum
 * must become text first.
 */
#include "commands/shared/patient_brief_json.hpp"

#include <string>

#include "app/optional_json.hpp"
#include "vx/db/patients/patient_record.hpp"

namespace vx::app {

using nlohmann::ordered_json;
using optional_json::or_null;

ordered_json gender_or_null(const std::optional<vx::db::PatientGender>& g) {
  if (!g) return nullptr;
  return std::string(vx::db::patient_gender_text(*g));
}

ordered_json patient_brief_to_json(const vx::db::PatientBrief& b) {
  ordered_json j = ordered_json::object();
  j["id"] = b.id;
  j["fileNumber"] = or_null(b.file_number);
  j["nameAr"] = or_null(b.name_ar);
  j["nameEn"] = or_null(b.name_en);
  j["gender"] = gender_or_null(b.gender);
  j["dateOfBirth"] = or_null(b.date_of_birth);
  j["nationalId"] = or_null(b.national_id);
  j["phone"] = or_null(b.phone);
  j["mergedFromFileNumber"] = or_null(b.merged_from_file_number);
  return j;
}

}  // namespace vx::app
