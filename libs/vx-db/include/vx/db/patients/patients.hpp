#pragma once
// Writing patient files: creation with a newly issued file number, its phones
// and the strong duplicates it finds, update with the phone list reconciled
// row by row, soft deletion, and the pieces the workbook import calls one by
// one. Every function runs inside the caller's write transaction (or on the
// connection it holds) and writes only through the generic row writers; none
// commits, rolls back or notifies.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vx/db/store/error.hpp"
#include "vx/db/patients/duplicate_detection.hpp"
#include "vx/db/patients/patient_record.hpp"
#include "vx/db/store/sqlite.hpp"
#include "vx/db/store/write_tx.hpp"
#include "vx/platform/clock.hpp"

namespace vx::db {

struct CreatedPatient {
  std::string id;
  std::int64_t file_number = 0;
};

// Succeeds for a live patient that was not merged into another; NotFound for
// an id naming no live patient, "patient_merged" for a merged one. The writers
// of other modules call it before they change what belongs to a patient.
DbResult<void> require_unmerged_patient(Connection& conn, std::string_view patient_id);

// "patient_in_trash" for an id naming a patient file now in the trash;
// succeeds otherwise (a missing id is the other checks' to refuse).
DbResult<void> refuse_trashed_patient(Connection& conn, std::string_view patient_id);

// Succeeds for a live patient, merged or not; NotFound for an id naming none.
DbResult<void> require_live_patient(Connection& conn, std::string_view patient_id);

// Validates the form (against `clock`'s UTC date), issues the next file
// number, inserts the patient and its phones, and records its strong
// duplicates as open pairs detected by "create".
DbResult<CreatedPatient> create_patient_record(WriteTx& tx, const PatientInput& input,
                                               const vx::platform::Clock& clock);

// Validates the form and rewrites the patient's eight form columns; a phone
// kept keeps its row, a new one gets a row, a dropped one is soft-deleted.
// NotFound or "patient_merged" as require_unmerged_patient.
DbResult<void> update_patient_record(WriteTx& tx, std::string_view patient_id, const PatientInput& input,
                                     const vx::platform::Clock& clock);

// Soft-deletes a live, unmerged patient and nothing else.
DbResult<void> delete_patient(WriteTx& tx, std::string_view patient_id);

// Raises the issuer state's last number by one and gives it; NotFound without
// a state, "not_issuer" on another device, "issuer_handoff_pending".
DbResult<std::int64_t> issue_file_number(WriteTx& tx);

// Inserts one phone of the patient at position `sort` (primary at 0).
DbResult<void> insert_patient_phone(WriteTx& tx, std::string_view patient_id, const std::string& e164,
                                    const std::optional<std::string>& label, std::int64_t sort);

// What the validated patient is compared on for duplicates.
DuplicateProbe make_duplicate_probe(const NormalizedPatient& patient);

}  // namespace vx::db
