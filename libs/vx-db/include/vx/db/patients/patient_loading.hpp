#pragma once
// Loading patients for display: one whole patient with its live phones, its
// category's names and its merge state, and the short patient row that search,
// duplicate lists and the merge screen show, each with its fixed JSON form.
// Only reads, on the connection the caller holds (get_patient_locked takes the
// reading connection itself).


#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"
#include "vx/db/patients/patient_record.hpp"
#include "vx/db/store/sqlite.hpp"

namespace vx::db {

// The brief's columns; search and duplicate detection select them too.
inline constexpr std::string_view BRIEF_COLUMNS =
    "p.id, p.file_number, p.name_ar, p.name_en, p.gender, p.date_of_birth, p.national_id,\n"
    "       (SELECT e164 FROM patient_phones ph WHERE ph.patient_id = p.id AND ph.deleted_at IS NULL ORDER BY "
    "ph.sort LIMIT 1)";

struct PatientPhone {
  std::string id;
  std::string e164;
  std::string national;  // display form; the stored text when it does not normalise
  std::optional<std::string> label;
  bool is_primary = false;
};

// The survivor a merged patient points at.
struct MergeTarget {
  std::string id;
  std::optional<std::int64_t> file_number;  // none when the survivor has none or is missing
};

struct PatientRecord {
  std::string id;
  std::optional<std::int64_t> file_number;
  std::optional<std::string> legacy_file_number;
  std::optional<std::string> name_ar;
  std::optional<std::string> name_en;
  std::optional<PatientGender> gender;
  std::optional<std::string> date_of_birth;
  std::optional<std::string> national_id;
  std::optional<std::string> address;
  std::optional<std::string> category_id;
  std::optional<std::string> category_name_ar;
  std::optional<std::string> category_name_en;
  std::optional<std::string> notes;
  std::vector<PatientPhone> phones;  // live phones by sort
  std::optional<MergeTarget> merged_into;
  bool deleted = false;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
};

struct PatientBrief {
  std::string id;
  std::optional<std::int64_t> file_number;
  std::optional<std::string> name_ar;
  std::optional<std::string> name_en;
  std::optional<PatientGender> gender;
  std::optional<std::string> date_of_birth;
  std::optional<std::string> national_id;
  std::optional<std::string> phone;  // display form of the first live phone
  std::optional<std::int64_t> merged_from_file_number;  // set by search on a survivor only
};

// The national display form of a stored phone text, or the text itself when
// the phone rules refuse it.
std::string national_phone_text(std::string_view stored);

// The patient, deleted or not; NotFound for an id naming no patient.
DbResult<PatientRecord> get_patient(Connection& conn, std::string_view patient_id);

// get_patient on the reading connection, held for both of its statements.
DbResult<PatientRecord> get_patient_locked(Db& db, std::string_view patient_id);

// The brief of the patient, deleted or not; NotFound for an id naming no patient.
DbResult<PatientBrief> load_patient_brief(Connection& conn, std::string_view patient_id);

// The brief of a row whose columns 0 to 7 are BRIEF_COLUMNS.
PatientBrief read_patient_brief_row(const Statement& st);

// "m" and "f" as a gender; any other text is none.
std::optional<PatientGender> patient_gender_from_text(const std::optional<std::string>& text);

}  // namespace vx::db
