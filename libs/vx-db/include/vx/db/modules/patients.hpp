#pragma once
// Writing patient files: creation with a newly issued file number, its phones
// and the strong duplicates it finds, update with the phone list reconciled
// row by row, soft deletion, and the pieces the workbook import calls one by
// one. Every function runs inside the caller's write transaction (or on the
// connection it holds) and writes only through the generic row writers; none
// commits, rolls back or notifies.

#include <string_view>

#include "vx/db/error.hpp"
#include "vx/db/sqlite.hpp"

namespace vx::db {

// Succeeds for a live patient that was not merged into another; NotFound for
// an id naming no live patient, "patient_merged" for a merged one. The writers
// of other modules call it before they change what belongs to a patient.
DbResult<void> require_unmerged_patient(Connection& conn, std::string_view patient_id);

}  // namespace vx::db
