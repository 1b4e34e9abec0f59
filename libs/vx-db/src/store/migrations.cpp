#include "vx/db/store/migrations.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "vx/db/store/atomic_file.hpp"
#include "vx/db/store/search_index_upkeep.hpp"
#include "vx/db/store/triggers.hpp"

namespace vx::db {

namespace {

namespace fs = std::filesystem;

// The ten standard synced columns: names padded to 18, types to 8 where a
// constraint follows, joined so that the token reads as a column list.
constexpr std::string_view kSyncCols =
    "id                TEXT    PRIMARY KEY NOT NULL,\n"
    "  org_id            TEXT    NOT NULL,\n"
    "  created_at        INTEGER NOT NULL,\n"
    "  created_by_user   TEXT,\n"
    "  created_by_device TEXT    NOT NULL,\n"
    "  updated_at        INTEGER NOT NULL,\n"
    "  updated_by_user   TEXT,\n"
    "  updated_by_device TEXT    NOT NULL,\n"
    "  hlc               TEXT    NOT NULL,\n"
    "  deleted_at        INTEGER";

// Every trigger whose name holds this belongs to the generator.
constexpr std::string_view kGeneratedMarker = "__vx_";

// Indexes a store of the current version may lack, made at each open where
// missing. An index changes no row, stamp or version: peers, sync files and
// backups (which carry rows, row counts and the version) read the store as
// before, and a backup restored from before an index gets it at its open.
constexpr std::string_view kUpkeepIndexes[] = {
    // Stores that reached this version before the audit log's operation index was part of it.
    "CREATE INDEX IF NOT EXISTS audit_op_time ON audit_log (op, created_at)",
    // Lookups of one record by a reference that most rows leave empty: the
    // reissue of an invoice (every invoice read), the active instalment
    // plans of a bucket or an invoice, the findings a recorded procedure
    // added, the items of a plan phase.
    "CREATE INDEX IF NOT EXISTS invoices_reissue ON invoices (reissue_of) WHERE reissue_of IS NOT NULL",
    "CREATE INDEX IF NOT EXISTS installment_plans_visit ON installment_plans (visit_id) WHERE visit_id IS NOT NULL",
    "CREATE INDEX IF NOT EXISTS installment_plans_plan ON installment_plans (plan_id) WHERE plan_id IS NOT NULL",
    "CREATE INDEX IF NOT EXISTS installment_plans_invoice ON installment_plans (invoice_id) "
    "WHERE invoice_id IS NOT NULL",
    "CREATE INDEX IF NOT EXISTS tooth_findings_performed ON tooth_findings (performed_procedure_id) "
    "WHERE performed_procedure_id IS NOT NULL",
    "CREATE INDEX IF NOT EXISTS plan_items_phase ON treatment_plan_items (phase_id) WHERE phase_id IS NOT NULL",
};

// How many safety copies survive a successful upgrade.
constexpr std::size_t kKeptCopies = 2;

DbError from_sqlite(SqliteError e) { return db_error_from_sqlite(std::move(e)); }

void rollback_if_open(Connection& conn) {
  if (conn.in_transaction()) (void)conn.exec("ROLLBACK");
}

std::string quote_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// Drops the generated triggers so that none fires while a migration rebuilds
// or fills a table; all names are read before the first drop.
DbResult<void> drop_generated_triggers(Connection& conn) {
  std::vector<std::string> names;
  {
    auto st = conn.prepare("SELECT name FROM sqlite_master WHERE type = 'trigger'");
    if (!st) return std::unexpected(from_sqlite(st.error()));
    for (;;) {
      auto row = st->step();
      if (!row) return std::unexpected(from_sqlite(row.error()));
      if (!*row) break;
      names.push_back(st->column_text(0));
    }
  }
  for (const std::string& name : names) {
    if (name.find(kGeneratedMarker) == std::string::npos) continue;
    if (auto r = conn.exec("DROP TRIGGER IF EXISTS " + quote_identifier(name)); !r)
      return std::unexpected(from_sqlite(r.error()));
  }
  return {};
}

// One migration in one transaction: the trigger drop, its statements and the
// version bump commit together or not at all.
DbResult<void> apply_migration(Connection& conn, const Migration& m) {
  if (auto r = conn.exec("BEGIN DEFERRED"); !r) return std::unexpected(from_sqlite(r.error()));
  auto body = [&]() -> DbResult<void> {
    if (auto r = drop_generated_triggers(conn); !r) return r;
    if (auto r = conn.exec(expand_sync_cols(m.sql)); !r) return std::unexpected(from_sqlite(r.error()));
    if (auto r = conn.exec("PRAGMA user_version = " + std::to_string(m.version)); !r)
      return std::unexpected(from_sqlite(r.error()));
    if (auto r = conn.exec("COMMIT"); !r) return std::unexpected(from_sqlite(r.error()));
    return {};
  };
  auto result = body();
  // A failed step, or a COMMIT that left the transaction open, is undone here.
  rollback_if_open(conn);
  // No cached statement of the schema before this step is handed out again.
  conn.clear_statement_cache();
  return result;
}

// A copy's version from the rest of its file name: an optional sign and
// digits only, within the signed 64-bit range.
std::optional<std::int64_t> parse_copy_version(std::string_view rest) {
  std::string_view digits = rest;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  // from_chars takes a minus sign but not a plus sign.
  if (rest.front() == '+') rest.remove_prefix(1);
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (ec != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string_view sync_cols_sql() { return kSyncCols; }

std::string expand_sync_cols(std::string_view sql) {
  std::string out;
  out.reserve(sql.size() + 4 * kSyncCols.size());
  std::size_t pos = 0;
  for (;;) {
    std::size_t hit = sql.find(SYNC_COLS_TOKEN, pos);
    if (hit == std::string_view::npos) break;
    out.append(sql.substr(pos, hit - pos));
    out.append(kSyncCols);
    pos = hit + SYNC_COLS_TOKEN.size();
  }
  out.append(sql.substr(pos));
  return out;
}

DbResult<std::int64_t> schema_version(Connection& conn) {
  auto st = conn.prepare("PRAGMA user_version");
  if (!st) return std::unexpected(from_sqlite(st.error()));
  auto row = st->step();
  if (!row) return std::unexpected(from_sqlite(row.error()));
  if (!*row) return std::unexpected(from_sqlite(SqliteError{SqliteError::Kind::NoRow, 0, 0, {}}));
  return st->column_int64(0);
}

DbResult<void> run_migrations_through(Connection& conn, std::uint64_t last_version) {
  auto current = schema_version(conn);
  if (!current) return std::unexpected(current.error());
  const std::int64_t v = *current;
  for (const Migration& m : MIGRATIONS) {
    if (m.version > last_version) break;
    // A negative user_version is below every migration.
    if (v >= 0 && m.version <= static_cast<std::uint64_t>(v)) continue;
    if (auto r = apply_migration(conn, m); !r) return r;
  }
  return {};
}

DbResult<void> run_migrations(Connection& conn) {
  if (auto r = run_migrations_through(conn, SCHEMA_VERSION); !r) return r;
  for (std::string_view index : kUpkeepIndexes)
    if (auto r = conn.exec(index); !r) return std::unexpected(from_sqlite(r.error()));
  // Always, so that the triggers and the trash view match this program's
  // registry, also for a current or newer database.
  if (auto r = regenerate_triggers(conn); !r) return r;
  // Like the indexes above, without a new version: what the search indexes
  // lack is made up once, after the triggers that keep them from now on.
  return reconcile_search_indexes(conn);
}

std::expected<void, std::string> check_after_migration(Connection& conn) {
  auto display = [](SqliteError e) { return db_error_display(from_sqlite(std::move(e))); };
  {
    auto st = conn.prepare("PRAGMA quick_check");
    if (!st) return std::unexpected(display(st.error()));
    auto row = st->step();
    if (!row) return std::unexpected(display(row.error()));
    if (!*row) return std::unexpected(display(SqliteError{SqliteError::Kind::NoRow, 0, 0, {}}));
    std::string first = st->column_text(0);
    // Only the first problem is reported.
    if (first != "ok") return std::unexpected("integrity check failed: " + first);
  }
  auto st = conn.prepare("SELECT count(*) FROM pragma_foreign_key_check");
  if (!st) return std::unexpected(display(st.error()));
  auto row = st->step();
  if (!row) return std::unexpected(display(row.error()));
  if (!*row) return std::unexpected(display(SqliteError{SqliteError::Kind::NoRow, 0, 0, {}}));
  std::int64_t broken = st->column_int64(0);
  if (broken > 0) return std::unexpected(std::to_string(broken) + " broken references after the migration");
  return {};
}

fs::path pre_migrate_copy_path(const fs::path& db_path, std::int64_t from_version) {
  return db_path.parent_path() / (std::string(PRE_MIGRATE_COPY_PREFIX) + std::to_string(from_version));
}

bool restore_pre_migrate_copy(const fs::path& db_path, const fs::path& copy_path) {
  std::error_code ec;
  // SQLite names these by appending to the database's file name; a stale log
  // left beside the restored file would be replayed onto it.
  fs::remove(fs::path(db_path.native() + "-wal"), ec);
  fs::remove(fs::path(db_path.native() + "-shm"), ec);
  // A rename puts the copy back in one step: a crash midway never leaves a
  // half-copied database in place.
  return replace_file_with_copy(db_path, copy_path).has_value();
}

void prune_pre_migrate_copies(const fs::path& db_path) {
  const fs::path folder = db_path.parent_path();
  if (folder.empty()) return;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;

  std::vector<std::pair<std::int64_t, fs::path>> copies;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (!name.starts_with(PRE_MIGRATE_COPY_PREFIX)) continue;
    auto version = parse_copy_version(std::string_view(name).substr(PRE_MIGRATE_COPY_PREFIX.size()));
    if (version) copies.emplace_back(*version, it->path());
  }
  std::stable_sort(copies.begin(), copies.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t i = kKeptCopies; i < copies.size(); ++i) {
    std::error_code ignored;
    fs::remove(copies[i].second, ignored);
  }
}

}  // namespace vx::db
