#pragma once
// The program's own SQL functions, registered on every connection it opens:
// vx_uuid7() for the audit rows of the generated triggers, vx_normalize(text)
// for search queries, and vx_name_terms(text) / vx_digit_suffixes(text) that
// feed the patient search indexes. A registration belongs to one connection;
// the functions keep no state of their own (vx_uuid7 shares the process-wide
// id generator, which is thread-safe).

#include "vx/db/error.hpp"
#include "vx/db/sqlite.hpp"

namespace vx::db {

// Registers vx_uuid7, vx_normalize, vx_name_terms and vx_digit_suffixes, in
// that order; fails with the first registration SQLite refuses.
DbResult<void> register_sql_functions(Connection& conn);

}  // namespace vx::db
