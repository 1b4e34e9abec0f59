#pragma once
// The last step of a migration: the analysed, reviewed session is written in
// one write transaction whose source is 'import' (one clock tick, one origin
// sequence, one sync record), all or nothing, after the checks that keep a
// stale, blocked or unconfirmed import from starting. The caller holds the
// session's lock for the whole call and discards the session on success.

#include <optional>
#include <string>

#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"
#include "vx/dataio/migrate_analysis.hpp"
#include "vx/dataio/migrate_writer.hpp"
#include "vx/platform/clock.hpp"
#include "vx/dataio/store_names.hpp"

namespace vx::dataio {

// "import_not_analyzed" (no analysis or mapping), "not_issuer",
// "import_needs_doctor", "import_blocked", "import_numbers_unconfirmed", then
// the writer's or the store's error with nothing written. The touched tables
// are announced once after the commit. The session is never changed.
DbResult<ImportResult> run_migration_import(const MigrationSession& session, Db& db,
                                            const std::optional<std::string>& user_id,
                                            const MigrationProgress& progress, const vx::platform::Clock& clock);

}  // namespace vx::dataio
