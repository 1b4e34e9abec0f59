/*
 * Counts the active doctors, active chairs, priced procedures and test prints of a clinic, running
 * one query per field and stopping at the first error.
 */
#include "vx/db/clinic/setup_progress.hpp"

#include "vx/db/store/column_read.hpp"

namespace vx::db {

DbResult<SetupProgress> count_setup_progress(Connection& conn) {
  SetupProgress out;
  // Each pointer aims at a field of out, so the loop below fills the result without knowing which
  // count it handles.
  const std::pair<const char*, std::int64_t*> counts[] = {
      {"SELECT count(*) FROM doctors WHERE deleted_at IS NULL AND active = 1", &out.active_doctors},
      {"SELECT count(*) FROM chairs WHERE deleted_at IS NULL AND active = 1", &out.active_chairs},
      {"SELECT count(*) FROM procedures_catalog WHERE deleted_at IS NULL AND active = 1 AND default_price_pt > 0",
       &out.priced_procedures},
      {"SELECT count(*) FROM print_log WHERE doc_kind = 'test' AND deleted_at IS NULL", &out.test_prints},
  };
  for (const auto& [sql, slot] : counts) {
    auto n = column_read::query_int(conn, sql, {});
    if (!n) return std::unexpected(n.error());
    *slot = *n;
  }
  return out;
}

}  // namespace vx::db
