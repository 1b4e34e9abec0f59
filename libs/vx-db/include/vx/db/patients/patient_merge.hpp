#pragma once
// Folding one patient file into another: the survivor keeps its id and file
// number and takes, field by field, its own or the merged patient's values;
// everything live that hangs on the merged patient moves to the survivor one
// row at a time through the row writers, answers are copied, open duplicate
// pairs are resolved, the merged patient points at the survivor, and one
// patient_merges row records it. The merge runs inside the caller's write
// transaction (source "merge", which the rule triggers let move issued
// invoices and locked notes); the counts read on any connection.

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "vx/db/store/error.hpp"
#include "vx/db/patients/patient_loading.hpp"
#include "vx/db/store/sqlite.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

enum class MergeChoice { Survivor, Merged };

// Which patient's value each personal field of the survivor keeps.
struct MergeChoices {
  MergeChoice name_ar = MergeChoice::Survivor;
  MergeChoice name_en = MergeChoice::Survivor;
  MergeChoice gender = MergeChoice::Survivor;
  MergeChoice date_of_birth = MergeChoice::Survivor;
  MergeChoice national_id = MergeChoice::Survivor;
  MergeChoice address = MergeChoice::Survivor;
  MergeChoice category_id = MergeChoice::Survivor;
  MergeChoice notes = MergeChoice::Survivor;
};

struct MoveCounts {
  std::uint32_t phones = 0;
  std::uint32_t answers = 0;
  std::uint32_t alerts = 0;
  std::uint32_t attachments = 0;
  std::uint32_t appointments = 0;
  std::uint32_t clinical = 0;

  bool operator==(const MoveCounts&) const = default;
};

// The clinical and billing tables whose rows move together, counted as one.
inline constexpr std::array<std::string_view, 7> CLINICAL_MOVE_TABLES = {
    "visits", "tooth_findings", "treatment_plans", "clinical_notes", "clinical_images", "invoices", "installment_plans",
};

// "survivor" or "merged".
std::string_view merge_choice_text(MergeChoice choice);

// The patient's live rows of one of the moved tables (patient_alerts,
// attachments, appointments or a clinical move table); NotFound for any
// other name, which never reaches the statement.
DbResult<std::int64_t> count_patient_rows(Connection& conn, std::string_view table, std::string_view patient_id);

// What merging the two loaded patients would move; writes nothing.
DbResult<MoveCounts> merge_move_counts(Connection& conn, const PatientRecord& survivor, const PatientRecord& merged);

// The merge; the counts taken before anything moved, equal to what moved.
// merge_same_patient, not_found (unknown or deleted patient, or an
// organisation id that is not a UUID), patient_merged, name_required, or a
// rule trigger's refusal; the caller rolls back on any error.
DbResult<MoveCounts> merge_patient_records(WriteTx& tx, std::string_view survivor_id, std::string_view merged_id,
                                           const MergeChoices& choices);

// {nameAr, nameEn, gender, dateOfBirth, nationalId, address, categoryId, notes}.
nlohmann::ordered_json merge_choices_to_json(const MergeChoices& choices);

// {phones, answers, alerts, attachments, appointments, clinical}.
nlohmann::ordered_json move_counts_to_json(const MoveCounts& counts);

}  // namespace vx::db
