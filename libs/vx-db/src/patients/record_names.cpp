/*
 * Reads the name_ar and name_en of one patient, doctor or procedure by its id, using a statement
 * picked by the table value.
 */
#include "vx/db/patients/record_names.hpp"

#include "vx/db/store/column_read.hpp"

namespace vx::db {

namespace {

// Fixed statements per table: no name from outside reaches the SQL.
const char* statement_of(NamedTable table) {
  switch (table) {
    case NamedTable::Patients: return "SELECT name_ar, name_en FROM patients WHERE id = ?1";
    case NamedTable::Doctors: return "SELECT name_ar, name_en FROM doctors WHERE id = ?1";
    case NamedTable::Procedures: return "SELECT name_ar, name_en FROM procedures_catalog WHERE id = ?1";
  }
  return "";
}

}  // namespace

// An unknown id is an empty result, not an error, while a row without names still gives a
// RecordNames. The statements do not filter on deletion, so the names of a soft-deleted record are
// found too.
DbResult<std::optional<RecordNames>> find_record_names(Connection& conn, NamedTable table, std::string_view id) {
  auto st = conn.prepare(statement_of(table));
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  if (auto b = st->bind_text(1, id); !b) return std::unexpected(db_error_from_sqlite(b.error()));
  auto row = st->step();
  if (!row) return std::unexpected(db_error_from_sqlite(row.error()));
  if (!*row) return std::optional<RecordNames>{};
  return std::optional<RecordNames>{RecordNames{column_read::optional_text_unchecked(*st, 0), column_read::optional_text_unchecked(*st, 1)}};
}

}  // namespace vx::db
