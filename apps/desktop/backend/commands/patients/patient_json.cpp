/*
 * Turns a loaded patient record into the JSON object sent as a reply. The record function builds
 * the two nested parts first, the phone list through a small helper and the merge target by hand,
 * then places them in one flat object beside the plain fields. The ordered JSON type keeps members
 * in the order they are written here, so moving a line changes the output. Nothing is read from
 * the database; the record must arrive fully loaded.
 */
#include "commands/patients/patient_json.hpp"

#include <optional>
#include <string>

#include "commands/shared/patient_brief_json.hpp"
#include "app/optional_json.hpp"

namespace vx::app {

namespace {

using nlohmann::ordered_json;
using optional_json::or_null;

ordered_json phone_to_json(const vx::db::PatientPhone& ph) {
  return ordered_json{{"id", ph.id},
                      {"e164", ph.e164},
                      {"national", ph.national},
                      {"label", or_null(ph.label)},
                      {"isPrimary", ph.is_primary}};
}

}  // namespace

ordered_json patient_record_to_json(const vx::db::PatientRecord& r) {
  // Starts as an explicit array so that a patient with no phones is sent as [] and not as null,
  // which is what a default JSON value would give.
  ordered_json phones = ordered_json::array();
  for (const auto& ph : r.phones) phones.push_back(phone_to_json(ph));
  // Stays null for a file that was not merged, so the mergedInto member is present either way.
  ordered_json merged_into = nullptr;
  if (r.merged_into) {
    merged_into = ordered_json{{"id", r.merged_into->id}, {"fileNumber", or_null(r.merged_into->file_number)}};
  }
  return ordered_json{{"id", r.id},
                      {"fileNumber", or_null(r.file_number)},
                      {"legacyFileNumber", or_null(r.legacy_file_number)},
                      {"nameAr", or_null(r.name_ar)},
                      {"nameEn", or_null(r.name_en)},
                      {"gender", gender_or_null(r.gender)},
                      {"dateOfBirth", or_null(r.date_of_birth)},
                      {"nationalId", or_null(r.national_id)},
                      {"address", or_null(r.address)},
                      {"categoryId", or_null(r.category_id)},
                      {"categoryNameAr", or_null(r.category_name_ar)},
                      {"categoryNameEn", or_null(r.category_name_en)},
                      {"notes", or_null(r.notes)},
                      {"phones", std::move(phones)},
                      {"mergedInto", std::move(merged_into)},
                      {"deleted", r.deleted},
                      {"createdAt", r.created_at},
                      {"updatedAt", r.updated_at}};
}

}  // namespace vx::app
