#pragma once
// The analysis of a mapped migration sheet: every data row parsed into a
// staged patient and checked as the writer will write it, its problems kept
// as issues, and its likely duplicates looked for among the earlier rows of
// the sheet (through indexes by national id, phone and name) and among the
// stored patients. Writes nothing to the store. The caller holds the
// session's lock for the whole call; the reading connection is locked around
// each query only, so other work goes on between rows.

#include <cstdint>
#include <functional>
#include <set>

#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"
#include "vx/dataio/migrate_review.hpp"
#include "vx/dataio/migrate_session.hpp"
#include "vx/platform/clock.hpp"
#include "vx/dataio/store_names.hpp"

namespace vx::dataio {

// Told how many of how many rows a long migration step has done.
using MigrationProgress = std::function<void(std::uint32_t done, std::uint32_t total)>;

// Every file number of a patient, deleted patients included, read on `conn`.
DbResult<std::set<std::int64_t>> file_numbers_in_use(Connection& conn);

// Analyses the session's selected sheet with `mapping` and keeps the result
// in the session, replacing the previous analysis; answers the new summary.
// "import_needs_name_column" when no column carries a name. Progress every
// 100th row and once with done = total. The session changes only when every
// query succeeded: a failed analysis leaves the previous one in place. The
// clock gives today for the birth-date checks.
DbResult<MigrationSummary> analyze_migration_sheet(MigrationSession& session, Db& db, const Mapping& mapping,
                                                   const MigrationProgress& progress,
                                                   const vx::platform::Clock& clock);

// Reads the numbering into an analysed session as it stands now: a takeover
// or a hand-over since the analysis decides whether new patients may be
// created, for the next summary and for the import. Unchanged on a failed read.
DbResult<void> refresh_migration_numbering(MigrationSession& session, Db& db);

}  // namespace vx::dataio
