/*
 * Gates a finished analysis and then hands its rows to the writer. The summary is recomputed from
 * the session on entry, so choices made since the analysis count. Each refusal returns before a
 * write transaction is opened, and the values that depend on the database, such as time zone and
 * note mark, are read before it too.
 */
#include "vx/dataio/migrate_apply.hpp"

#include "vx/dataio/migrate_review.hpp"
#include "vx/db/store/settings.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::dataio {

namespace {

// The clinic's language decides the mark, as the notes are the clinic's.
std::string import_note_mark(Db& db) {
  // Settings that fail to load do not stop the import: the Arabic mark is used, as for a language
  // other than English.
  const auto settings = load_org_settings(db);
  return settings && settings->default_language == Lang::En ? kImportNoteMarkEn : kImportNoteMarkAr;
}

}  // namespace

DbResult<ImportResult> run_migration_import(const MigrationSession& session, Db& db,
                                            const std::optional<std::string>& user_id,
                                            const MigrationProgress& progress, const vx::platform::Clock& clock) {
  if (!session.analyzed) return std::unexpected(DbError::validation("import_not_analyzed"));
  const MigrationSummary summary = summarize_migration(session);
  if (summary.blocked) {
    if (*summary.blocked == "not_issuer" || *summary.blocked == "import_needs_doctor")
      return std::unexpected(DbError::validation(*summary.blocked));
    // Other block reasons are reported under one general code.
    return std::unexpected(DbError::validation("import_blocked"));
  }
  if (!session.mapping) return std::unexpected(DbError::validation("import_not_analyzed"));
  const Mapping mapping = *session.mapping;
  // The outliers depend on the current row actions, so a changed action can make this confirmation
  // necessary or needless.
  if (mapping.keep_old_numbers && !summary.number_outliers.empty() && !session.numbers_confirmed)
    return std::unexpected(DbError::validation("import_numbers_unconfirmed"));

  const MigrationApplyContext ctx{session,
                                  mapping.keep_old_numbers,
                                  mapping.doctor_id,
                                  mapping.chair_id,
                                  mapping.appt_minutes,
                                  progress,
                                  static_cast<std::uint32_t>(session.rows.size()),
                                  load_clinic_time_zone(db),
                                  vx::platform::UnixClock(clock).now_ms(),
                                  clock,
                                  import_note_mark(db)};
  // The rows are written in a single call inside one write transaction, under the import source.
  return with_write_tx(db, Actor{user_id, WriteSource::Import},
                       [&](WriteTx& tx) { return write_migration_rows(tx, ctx); });
}

}  // namespace vx::dataio
