#pragma once
// The migration row writer: the reviewed rows of an analysed migration become
// clinic records inside the caller's one write transaction: new patients with
// their phones and file numbers (old ones kept where asked and free), blank
// details of matched patients filled in, at most one appointment per row, an
// opening balance as an issued invoice on an opening-balance plan, the pairs
// worth a second look recorded, and one audit entry for the whole import.
// Every write goes through the generic row writers or the data modules; the
// first failure ends the call, and the caller rolls everything back.

#include <cstdint>
#include <optional>
#include <string>

#include "vx/core/clinic_time.hpp"
#include "vx/db/store/error.hpp"
#include "vx/dataio/migrate_analysis.hpp"
#include "vx/dataio/migrate_session.hpp"
#include "vx/db/store/write_tx.hpp"
#include "vx/platform/clock.hpp"
#include "vx/dataio/store_names.hpp"

namespace vx::dataio {

// The marks of an imported note added to a stored one, in Arabic and English.
inline constexpr const char* kImportNoteMarkAr = "[استيراد]";
inline constexpr const char* kImportNoteMarkEn = "[import]";

// What one import did.
struct ImportResult {
  std::uint32_t created = 0;
  std::uint32_t merged = 0;
  std::uint32_t skipped = 0;
  std::uint32_t appointments = 0;
  std::uint32_t balances = 0;
  std::uint32_t renumbered = 0;
  std::uint32_t flagged = 0;  // duplicate pairs recorded for created rows
  friend bool operator==(const ImportResult&, const ImportResult&) = default;
};

// What the apply step hands the writer; read only.
struct MigrationApplyContext {
  const MigrationSession& session;
  bool keep_old_numbers = false;
  std::optional<std::string> doctor_id;
  std::optional<std::string> chair_id;
  std::uint32_t appt_minutes = 30;
  MigrationProgress progress;
  std::uint32_t total = 0;
  vx::core::TimeZone zone;
  std::int64_t now_ms = 0;  // every appointment is past or future against this one instant
  const vx::platform::Clock& clock;  // today, for the patient form's birth-date check
  // Marks a note added under a merged patient's own, in the clinic's language.
  std::string note_mark = kImportNoteMarkAr;
};

// The title of an imported opening balance's plan and the texts of its line.
inline constexpr const char* kOpeningBalanceTitle = "Opening balance (imported)";
inline constexpr const char* kOpeningBalanceLineAr = "رصيد افتتاحي (مستورد)";

// Shortest and longest imported appointment, in minutes.
inline constexpr std::uint32_t kMinImportedApptMinutes = 5;
inline constexpr std::uint32_t kMaxImportedApptMinutes = 480;

// Writes every row by its action; progress every 50 rows and once with
// (total, total). Begins, commits and rolls back nothing.
DbResult<ImportResult> write_migration_rows(WriteTx& tx, const MigrationApplyContext& ctx);

}  // namespace vx::dataio
