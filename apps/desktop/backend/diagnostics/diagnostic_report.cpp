#include "diagnostics/diagnostic_report.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <filesystem>
#include <string_view>

#include "vx/core/utf8.hpp"
#include "vx/db/backup/backup_config.hpp"
#include "vx/diag/crash.hpp"
#include "vx/diag/log.hpp"
#include "vx/platform/system_facts.hpp"
#include "vx/sync/quarantine.hpp"

namespace vx::app {

namespace {

namespace fs = std::filesystem;

// The counted tables, in the order they are counted.
constexpr std::array<std::string_view, 11> kCountedTables = {
    "patients",     "appointments", "visits",    "performed_procedures", "clinical_images", "attachments",
    "invoices",     "payments",     "audit_log", "sync_clock",           "sync_tx"};
// The longest error code kept of a backup or a sync run.
constexpr std::size_t kBackupErrorChars = 40;

struct StoreShape {
  std::map<std::string, std::uint64_t> counts;
  std::int64_t schema_version = 0;
};

// One integer of a statement's one row; none on any failure.
std::optional<std::int64_t> single_integer(vx::db::Connection& c, const std::string& sql) {
  auto st = c.prepare(sql);
  if (!st) return std::nullopt;
  auto row = st->step();
  if (!row || !*row || st->column_storage(0) != vx::db::StorageClass::Integer) return std::nullopt;
  return st->column_int64(0);
}

// The twelve statements, under the reading connection only: all of them or nothing.
std::optional<StoreShape> read_store_shape(vx::db::Db& db) {
  auto c = db.lock_reader();
  StoreShape shape;
  for (std::string_view table : kCountedTables) {
    auto n = single_integer(*c, "SELECT count(*) FROM \"" + std::string(table) + "\"");
    if (!n || *n < 0) return std::nullopt;
    shape.counts.emplace(table, static_cast<std::uint64_t>(*n));
  }
  auto version = single_integer(*c, "PRAGMA user_version");
  if (!version) return std::nullopt;
  shape.schema_version = *version;
  return shape;
}

std::optional<std::uint64_t> epoch_ms(const std::optional<std::int64_t>& at) {
  if (!at || *at < 0) return std::nullopt;
  return static_cast<std::uint64_t>(*at);
}

// What the scheduler knows of this start's last run, read under its locks
// (status first) and released before the store is read; the batches held
// back come from the store, as the sync screen counts them.
vx::diag::SyncFacts sync_facts(SyncScheduler& scheduler, vx::db::Db& db) {
  vx::diag::SyncFacts sync;
  {
    std::lock_guard status_lock(scheduler.status_mutex);
    std::lock_guard schedule_lock(scheduler.schedule_mutex);
    const SyncStatusRecord& status = scheduler.status;
    sync.online = scheduler.schedule.failures == 0;
    sync.last_run_at_ms = epoch_ms(status.last_run_at);
    // A start that found no relay client to run with leaves the last
    // success behind the last run and no error.
    if (status.last_error) sync.last_status = "failed";
    else if (status.last_run_at) sync.last_status = status.last_success_at == status.last_run_at ? "ok" : "not_run";
    if (status.last_error) sync.last_error_code = vx::core::take_chars(*status.last_error, kBackupErrorChars);
  }
  if (auto held = vx::sync::load_batch_quarantine(db)) {
    sync.quarantined_batches = static_cast<std::uint32_t>(
        std::min<std::size_t>(held->size(), std::numeric_limits<std::uint32_t>::max()));
  }
  return sync;
}

void add_store_facts(AppState& state, vx::diag::DiagnosticFacts& facts) {
  auto db = db_or_unavailable(state);
  if (!db) return;
  if (auto shape = read_store_shape(**db)) {
    facts.db_size_mb = database_size_mb(state.data_dir / "db" / "dental.db");
    facts.org_id = vx::db::db_org_id(**db);
    facts.device_id = (*db)->device_id();
    facts.schema_version = shape->schema_version;
    facts.counts = std::move(shape->counts);
  }
  if (auto status = vx::db::load_backup_status(**db)) {
    vx::diag::BackupFacts backup;
    backup.last_success_at_ms = epoch_ms(status->last_success_at);
    if (status->last_error) backup.last_error_code = vx::core::take_chars(*status->last_error, kBackupErrorChars);
    facts.backup = std::move(backup);
  }
  facts.sync = sync_facts(*state.sync_scheduler, **db);
  std::lock_guard lock(state.updates_mutex);
  if (state.updates.available) facts.pending_update = state.updates.available->version;
}

}  // namespace

std::uint64_t database_size_mb(const fs::path& file) {
  std::error_code ec;
  const std::uintmax_t bytes = fs::file_size(file, ec);
  return ec ? 0 : static_cast<std::uint64_t>(bytes) >> 20;
}

vx::diag::DiagnosticFacts build_diagnostic_report(AppState& state, const std::string& browser) {
  vx::diag::DiagnosticFacts facts;
  facts.app_version = state.app_version;
  vx::platform::SystemFacts system = vx::platform::system_facts(browser);
  facts.os = std::move(system.os);
  facts.webview = std::move(system.webview);
  facts.ram_mb = system.ram_mb;
  add_store_facts(state, facts);
  const fs::path logs = state.data_dir / "logs";
  facts.crash = vx::diag::read_last_crash(logs);
  const std::int64_t now = state.clocks.wall_ms();
  facts.crash_notes = vx::diag::crash_note_excerpts(logs);
  facts.generated_at = vx::diag::format_log_timestamp(now > 0 ? static_cast<std::uint64_t>(now) : 0);
  facts.log_tail = vx::diag::read_log_tail(logs);
  facts.format = 1;
  return facts;
}

std::string diagnostic_report_json(AppState& state) {
  return vx::diag::build_diagnostic_report_json(build_diagnostic_report(state));
}

}  // namespace vx::app
