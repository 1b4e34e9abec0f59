#pragma once
// The patients' search indexes are local tables derived from `patients` and
// their live `patient_phones`; triggers keep them, whatever order the rows
// arrive in. An earlier program indexed a patient's phones only when a phone
// was written after the patient's row, and sync sends a new patient's phones
// first: a store it filled by sync holds patients with live phones and no
// phone entry at all (any later phone change rebuilt all of a patient's, so
// that is the only shortfall it left). reconcile_search_indexes gives such
// patients their entries. The previous version still opens a store this one
// has reconciled (the schema did not change), and its trigger rebuild drops
// the trigger that indexes phones sent before their patient, so the shortfall
// can come back: app_kv records the generation of the rules the entries were
// made under and SQLite's schema cookie at that time, which every trigger
// rebuild, by any program, changes. An open that finds both as they are skips
// the fill. It runs on a connection no other thread uses (the open's writer).

#include <cstdint>

#include "vx/db/store/error.hpp"
#include "vx/db/store/sqlite.hpp"

namespace vx::db {

// The app_kv key of the last reconciliation's generation (a JSON number).
inline constexpr const char* kSearchIndexGenerationKey = "search_index.generation";
// The app_kv key of the schema cookie (PRAGMA schema_version) the last
// reconciliation ran under (a JSON number).
inline constexpr const char* kSearchIndexSchemaKey = "search_index.schema_cookie";

// Raised whenever the index rules change in a way existing stores must catch
// up with; a store recorded at a lower generation is reconciled again.
inline constexpr std::int64_t SEARCH_INDEX_GENERATION = 1;

// Unless the store records SEARCH_INDEX_GENERATION or later together with the
// schema cookie it holds now (read without a write lock): indexes the live
// phones of every patient that has some and no phone entry, and records the
// generation and the cookie, in one IMMEDIATE transaction. A store that lacks
// nothing is read through its indexes and gets the record alone. Needs the
// store's SQL functions on `conn`; fails with the first SQLite failure, after
// which nothing of it stays.
DbResult<void> reconcile_search_indexes(Connection& conn);

}  // namespace vx::db
