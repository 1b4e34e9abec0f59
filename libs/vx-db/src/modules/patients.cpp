/*
 * Checks that a patient id names a live, unmerged row: an unknown or deleted id gives not_found,
 * while a row with merged_into_id set gives the validation error patient_merged.
 */
#include "vx/db/modules/patients.hpp"

namespace vx::db {

DbResult<void> require_unmerged_patient(Connection& conn, std::string_view patient_id) {
  auto st = conn.prepare("SELECT merged_into_id FROM patients WHERE id = ?1 AND deleted_at IS NULL");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  if (auto b = st->bind_text(1, patient_id); !b) return std::unexpected(db_error_from_sqlite(b.error()));
  auto row = st->step();
  if (!row) return std::unexpected(db_error_from_sqlite(row.error()));
  if (!*row) return std::unexpected(DbError::not_found());
  if (!st->column_is_null(0)) return std::unexpected(DbError::validation("patient_merged"));
  return {};
}

}  // namespace vx::db
