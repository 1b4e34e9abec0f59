/*
 * Folds an opened backup into the live database of the same organization, row by row, instead of
 * replacing it. The backup's database is extracted to a temporary file and opened, then read table
 * by table inside one write transaction on the live side, so a failed merge leaves none of its
 * rows behind. Each row is inserted, partly taken over or left alone, depending on the clock
 * entries of both sides, and a row the database refuses is undone by itself. The merge's clock
 * entries share one origin sequence, and listeners hear of the change after the commit.
 */
#include "vx/db/backup/merge_restore.hpp"

#include <algorithm>
#include <optional>

#include "vx/core/hex.hpp"
#include "vx/db/store/blobs.hpp"
#include "vx/db/store/registry.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/backup/staged_restore.hpp"
#include "vx/db/store/version_vector.hpp"
#include "vx/db/store/write_tx.hpp"
#include "vx/db/store/sqlite_err.hpp"

namespace fs = std::filesystem;

namespace vx::db {

namespace {

// The ten columns every synced table carries, in their fixed order.
constexpr std::string_view kSyncColumns[] = {"id",         "org_id",          "created_at",        "created_by_user",
                                             "created_by_device", "updated_at", "updated_by_user",
                                             "updated_by_device", "hlc",        "deleted_at"};
// Positions in kSyncColumns, and so also in TablePlan::columns and in the values read per row. The
// span from kUpdatedAtCol to kHlcCol is copied as one block, so the four columns 5 to 8 must stay
// adjacent.
constexpr std::size_t kIdCol = 0;
constexpr std::size_t kUpdatedAtCol = 5;
constexpr std::size_t kHlcCol = 8;

// Quotes a name for use in SQL text, doubling inner quotes: a"b becomes "a""b".
std::string sql_ident(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Tables whose existing rows merge by the larger last_issued instead of by column clocks.
bool is_number_table(std::string_view name) { return name == "number_series" || name == "file_number_state"; }

// Clock comparison, byte by byte; a prefix is the smaller.
bool newer(const std::string& a, const std::string& b) { return a > b; }

using ClockEntries = std::map<std::string, std::string>;  // column -> hlc

// What the merge of one table needs, prepared once.
struct TablePlan {
  // Points at the spec handed to plan_for, which must outlive the plan.
  const TableSpec* spec = nullptr;
  // Sync columns first, then the table's own from index 10 on. The SELECT, the INSERT and the
  // values array all rely on this order.
  std::vector<std::string> columns;
  // Names that get a clock entry; an append-only table has the single entry "*" for the whole row.
  std::vector<std::string> tracked;
  std::optional<std::size_t> last_issued;
  bool number = false;
};

TablePlan plan_for(const TableSpec& spec) {
  TablePlan p;
  p.spec = &spec;
  for (std::string_view c : kSyncColumns) p.columns.emplace_back(c);
  for (const ColumnSpec& c : spec.columns) p.columns.emplace_back(c.name);
  if (spec.append_only) {
    p.tracked.emplace_back("*");
  } else {
    for (std::string_view c : tracked_columns(spec)) p.tracked.emplace_back(c);
  }
  p.number = is_number_table(spec.name);
  for (std::size_t i = 0; i < p.columns.size(); ++i) {
    if (p.columns[i] == "last_issued") p.last_issued = i;
  }
  return p;
}

// Yields the quoted list shared by SELECT and INSERT, so that value i always belongs to column i.
std::string joined_columns(const TablePlan& p) {
  std::string out;
  for (std::size_t i = 0; i < p.columns.size(); ++i) out += (i ? ", " : "") + sql_ident(p.columns[i]);
  return out;
}

// State shared by all tables of one merge. It holds references, so the connections, device id and
// summary must outlive it, and it expects the transaction on `local` to be open already.
struct MergeRun {
  Connection& local;
  Connection& backup;
  const std::string& device_id;
  std::int64_t origin_seq;
  MergeSummary& summary;
  std::optional<std::string> greatest;  // the greatest clock value written

  // Loads a row's clock entries from either side. A row without entries gives an empty map, and
  // entries whose column or clock is not text are left out, so callers treat them as absent.
  DbResult<ClockEntries> entries(Connection& conn, const std::string& table, const std::string& row_id) {
    auto st = conn.cached("SELECT col, hlc FROM sync_clock WHERE tbl = ?1 AND row_id = ?2");
    VX_DB_CHECK(st);
    SqliteResult<void> b = st->bind_text(1, table);
    if (b) b = st->bind_text(2, row_id);
    VX_DB_CHECK(b);
    ClockEntries out;
    for (;;) {
      auto row = st->step();
      VX_DB_CHECK(row);
      if (!*row) break;
      if (st->column_storage(0) == StorageClass::Text && st->column_storage(1) == StorageClass::Text)
        out[st->column_text(0)] = st->column_text(1);
    }
    st->reset();
    return out;
  }

  // One clock entry of this device under the merge's own origin sequence.
  DbResult<void> stamp(const std::string& table, const std::string& row_id, const std::string& col,
                       const std::string& hlc) {
    auto st = local.cached(
        "INSERT OR REPLACE INTO sync_clock (tbl, row_id, col, hlc, origin_device, origin_seq) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    VX_DB_CHECK(st);
    SqliteResult<void> b = st->bind_text(1, table);
    if (b) b = st->bind_text(2, row_id);
    if (b) b = st->bind_text(3, col);
    if (b) b = st->bind_text(4, hlc);
    if (b) b = st->bind_text(5, device_id);
    if (b) b = st->bind_int64(6, origin_seq);
    if (b) b = st->run();
    VX_DB_CHECK(b);
    // Tracks the maximum over all tables, which merge_in_tx passes on once the last table is done.
    if (!greatest || newer(hlc, *greatest)) greatest = hlc;
    return {};
  }

  // Runs `write` under the row's savepoint: true when it went in, false when
  // the database refused it (undone, counted as a conflict).
  // A failure of `stamps` (the clock entries) ends the merge.
  template <class Write, class Stamps>
  DbResult<bool> guarded(Write&& write, Stamps&& stamps) {
    // The savepoint confines a refused row to itself, so the rows merged before it stay in the
    // transaction.
    VX_DB_TRY(local.exec("SAVEPOINT merge_row"));
    DbResult<void> w = write();
    if (!w) {
      // ROLLBACK TO undoes the changes but leaves the savepoint open; without the RELEASE they
      // would pile up, one per refused row.
      VX_DB_TRY(local.exec("ROLLBACK TO merge_row; RELEASE merge_row"));
      summary.conflicts += 1;
      return false;
    }
    // This leaves the savepoint open, which is fine because the caller then rolls back the whole
    // transaction.
    if (auto r = stamps(); !r) return std::unexpected(r.error());
    VX_DB_TRY(local.exec("RELEASE merge_row"));
    return true;
  }

  // Takes pointers to the values, which must stay alive until it returns. The second reset comes
  // before the error check so that a shared statement such as the INSERT is ready for the next row
  // even after a refusal.
  static DbResult<void> run_bound(Statement& st, const std::vector<std::pair<int, const SqlValue*>>& binds) {
    st.reset();
    for (const auto& [index, value] : binds) {
      VX_DB_TRY(bind_sql_value(st, index, *value));
    }
    auto r = st.run();
    st.reset();
    VX_DB_CHECK(r);
    return {};
  }

  // Walks the backup's rows of one table and settles each in turn: unknown id, append-only, number
  // table, then column by column. The first case that applies ends the row with `continue`, so
  // their order matters.
  DbResult<void> merge_table(const TablePlan& p) {
    const std::string table(p.spec->name);
    const std::string cols = joined_columns(p);
    std::string placeholders;
    // Three columns give "?1, ?2, ?3".
    for (std::size_t i = 0; i < p.columns.size(); ++i) placeholders += (i ? ", ?" : "?") + std::to_string(i + 1);
    auto rows = backup.prepare("SELECT " + cols + " FROM " + sql_ident(table));
    VX_DB_CHECK(rows);
    auto lookup = local.prepare(std::string("SELECT hlc") + (p.number ? ", last_issued" : "") + " FROM " +
                                sql_ident(table) + " WHERE id = ?1");
    VX_DB_CHECK(lookup);
    auto insert = local.prepare("INSERT INTO " + sql_ident(table) + " (" + cols + ") VALUES (" + placeholders + ")");
    VX_DB_CHECK(insert);

    std::uint64_t inserted = 0;
    // Reused for every row and never resized, so the pointers put into `binds` stay valid while a
    // row is written.
    std::vector<SqlValue> values(p.columns.size());
    for (;;) {
      auto step = rows->step();
      VX_DB_CHECK(step);
      if (!*step) break;
      for (std::size_t i = 0; i < p.columns.size(); ++i) {
        auto v = read_sql_value(*rows, static_cast<int>(i));
        if (!v) return std::unexpected(v.error());
        values[i] = std::move(*v);
      }
      const auto* id = std::get_if<std::string>(&values[kIdCol]);
      const auto* row_hlc = std::get_if<std::string>(&values[kHlcCol]);
      // Without a text id and a text clock there is nothing to match or compare, so the row is
      // passed over and not counted.
      if (!id || !row_hlc) continue;

      lookup->reset();
      VX_DB_TRY(lookup->bind_text(1, *id));
      auto found = lookup->step();
      VX_DB_CHECK(found);
      std::optional<std::string> local_hlc;
      std::optional<std::int64_t> local_issued;
      // The lookup has no condition on deleted_at, so a local row that has it set still counts as
      // present and is not inserted again.
      if (*found) {
        local_hlc = lookup->column_text(0);
        if (p.number) local_issued = lookup->column_int64(1);
      }
      // Both values are held in locals by now; the reset ends the read before the same table is
      // written.
      lookup->reset();

      auto backup_clock = entries(backup, table, *id);
      if (!backup_clock) return std::unexpected(backup_clock.error());

      // No local row has this id, so the backup's row goes in whole, with its original author and
      // clock columns.
      if (!local_hlc) {
        std::vector<std::pair<int, const SqlValue*>> binds;
        for (std::size_t i = 0; i < values.size(); ++i) binds.emplace_back(static_cast<int>(i + 1), &values[i]);
        auto ok = guarded([&] { return run_bound(*insert, binds); }, [&]() -> DbResult<void> {
          // Each tracked column keeps the clock entry it had in the backup; one without an entry
          // falls back to the row's own clock.
          for (const std::string& col : p.tracked) {
            auto it = backup_clock->find(col);
            if (auto r = stamp(table, *id, col, it != backup_clock->end() ? it->second : *row_hlc); !r) return r;
          }
          return {};
        });
        if (!ok) return std::unexpected(ok.error());
        if (*ok) {
          summary.added += 1;
          inserted += 1;
        }
        continue;
      }

      // The id exists here already, and rows of such tables are not altered, whatever the clocks
      // say.
      if (p.spec->append_only) {
        summary.kept += 1;
        continue;
      }

      // Here the larger number decides, not the clock, so that the counter never moves down. A
      // backup value of 120 replaces a local 95, while 90 or an equal 95 leaves the local row as
      // it is.
      if (p.number) {
        const auto* issued = p.last_issued ? std::get_if<std::int64_t>(&values[*p.last_issued]) : nullptr;
        if (!issued || !local_issued || *issued <= *local_issued) {
          summary.kept += 1;
          continue;
        }
        auto local_clock = entries(local, table, *id);
        if (!local_clock) return std::unexpected(local_clock.error());
        // Only the counter gets an entry, and an entry never goes back.
        auto b_it = backup_clock->find("last_issued");
        std::string entry = b_it != backup_clock->end() ? b_it->second : *row_hlc;
        if (auto l_it = local_clock->find("last_issued"); l_it != local_clock->end() && newer(l_it->second, entry))
          entry = l_it->second;
        auto ok = guarded([&]() -> DbResult<void> {
          auto up = local.prepare("UPDATE " + sql_ident(table) + " SET last_issued = ?1 WHERE id = ?2");
          VX_DB_CHECK(up);
          SqliteResult<void> b = up->bind_int64(1, *issued);
          if (b) b = up->bind_text(2, *id);
          if (b) b = up->run();
          VX_DB_CHECK(b);
          return {};
        }, [&] { return stamp(table, *id, "last_issued", entry); });
        if (!ok) return std::unexpected(ok.error());
        if (*ok) summary.updated += 1;
        continue;
      }

      // Column by column: the backup's value wins only where its own clock
      // entry is newer than this device's.
      auto local_clock = entries(local, table, *id);
      // Decides which columns to take. With backup entries A=5, B=4 and local entries A=3, B=7,
      // only A is taken. Equal entries keep the local value, a column without a backup entry is
      // skipped, and one without a local entry goes to the backup.
      if (!local_clock) return std::unexpected(local_clock.error());
      std::vector<std::pair<std::size_t, std::string>> taken;  // column index, entry
      for (const std::string& col : p.tracked) {
        auto b_it = backup_clock->find(col);
        if (b_it == backup_clock->end()) continue;
        auto l_it = local_clock->find(col);
        if (l_it != local_clock->end() && !newer(b_it->second, l_it->second)) continue;
        auto pos = std::find(p.columns.begin(), p.columns.end(), col);
        if (pos == p.columns.end()) continue;
        taken.emplace_back(static_cast<std::size_t>(pos - p.columns.begin()), b_it->second);
      }
      if (taken.empty()) {
        summary.kept += 1;
        continue;
      }
      std::string sql = "UPDATE " + sql_ident(table) + " SET ";
      std::vector<std::pair<int, const SqlValue*>> binds;
      // Appends one assignment and its bind under the next parameter number. Taking columns 10 and
      // 12 with a newer row clock gives ?1 and ?2, then ?3 to ?6 for columns 5 to 8, and the id
      // becomes ?7.
      auto assign = [&](std::size_t col) {
        const int n = static_cast<int>(binds.size() + 1);
        sql += (binds.empty() ? "" : ", ") + sql_ident(p.columns[col]) + " = ?" + std::to_string(n);
        binds.emplace_back(n, &values[col]);
      };
      for (const auto& t : taken) assign(t.first);
      // The row's clock and author follow the greater row clock.
      if (newer(*row_hlc, *local_hlc)) {
        for (std::size_t col = kUpdatedAtCol; col <= kHlcCol; ++col) assign(col);
      }
      // Named rather than temporary, because `binds` keeps its address until the update has run.
      const SqlValue id_value = *id;
      const int id_index = static_cast<int>(binds.size() + 1);
      sql += " WHERE id = ?" + std::to_string(id_index);
      binds.emplace_back(id_index, &id_value);
      auto ok = guarded([&]() -> DbResult<void> {
        auto up = local.prepare(sql);
        VX_DB_CHECK(up);
        return run_bound(*up, binds);
      }, [&]() -> DbResult<void> {
        // Stamps the backup's own entries, not a fresh clock, so merging the same backup again
        // finds them equal and keeps the row.
        for (const auto& t : taken) {
          if (auto r = stamp(table, *id, p.columns[t.first], t.second); !r) return r;
        }
        return {};
      });
      if (!ok) return std::unexpected(ok.error());
      if (*ok) summary.updated += 1;
    }
    // Tables that gained no rows have no entry in the map.
    if (inserted > 0) summary.added_by_table[table] = inserted;
    return {};
  }
};

// Steps inside the transaction, up to the commit.
DbResult<void> merge_in_tx(Db& db, Connection& conn, Connection& backup, const std::string& org_id,
                           const MergeProgress& progress, MergeSummary& summary) {
  // Gives the clock text and the origin sequence; the latter is reused for each clock entry and
  // for the closing sync record.
  auto stamp = next_write_stamp(db, conn);
  if (!stamp) return std::unexpected(stamp.error());
  auto ctx = conn.cached(
      "INSERT INTO _write_ctx (singleton, org_id, user_id, device_id, hlc, now_ms, origin_seq, applying_remote, "
      "source) VALUES (1, ?1, NULL, ?2, ?3, ?4, ?5, 1, 'import')");
  VX_DB_CHECK(ctx);
  auto parsed = parse_hlc(stamp->first);
  SqliteResult<void> b = ctx->bind_text(1, org_id);
  if (b) b = ctx->bind_text(2, db.device_id());
  if (b) b = ctx->bind_text(3, stamp->first);
  // An unparsable clock leaves now_ms at 0 instead of ending the merge.
  if (b) b = ctx->bind_int64(4, parsed ? static_cast<std::int64_t>(parsed->wall) : 0);
  if (b) b = ctx->bind_int64(5, stamp->second);
  if (b) b = ctx->run();
  VX_DB_CHECK(b);

  // A row may be inserted before the one it refers to, so foreign keys are checked at COMMIT.
  // SQLite drops this setting when the transaction ends, so it has to be set inside it.
  VX_DB_TRY(conn.exec("PRAGMA defer_foreign_keys = ON"));
  MergeRun run{conn, backup, db.device_id(), stamp->second, summary, std::nullopt};
  const auto total = static_cast<std::uint32_t>(TABLES.size());
  for (std::uint32_t i = 0; i < total; ++i) {
    if (progress) progress(i, total);
    if (auto r = run.merge_table(plan_for(TABLES[i])); !r) return r;
  }
  // Values stamped by a computer whose clock ran ahead must not beat the
  // edits made here afterwards.
  if (run.greatest) {
    if (auto r = observe_remote_hlc(db, conn, *run.greatest); !r) return r;
  }
  if (auto r = record_sync_tx(conn, db.device_id(), stamp->second, std::nullopt); !r) return r;
  // The context row must be gone before the commit; on failure the rollback removes it instead.
  return clear_write_ctx_row(conn);
}

}  // namespace

std::vector<std::string> registry_table_names() {
  std::vector<std::string> out;
  for (const TableSpec& t : TABLES) out.emplace_back(t.name);
  return out;
}

// Places the file beside the blob directory: "data/blobs" gives a file in "data". A bare "blobs"
// has no parent, so the file goes inside it.
fs::path merge_temp_path(const fs::path& blob_dir) {
  const fs::path parent = blob_dir.parent_path();
  return (parent.empty() ? blob_dir : parent) / RESTORE_MERGE_TEMP_NAME;
}

DbResult<MergeSummary> merge_restore(Db& db, const OpenedBackup& backup, const fs::path& blob_dir,
                                     const MergeProgress& progress) {
  // Checked before any file is touched. A device without an organization is turned away with the
  // same error as one of another organization.
  std::optional<std::string> org = db_org_id(db);
  if (!org || *org != backup.manifest.org_id) return std::unexpected(DbError::validation("backup_other_org"));

  const fs::path temp = merge_temp_path(blob_dir);
  std::error_code ec;
  // Clears the database file and its journal. Errors are ignored, so an absent file is no problem.
  auto remove_temp = [&] {
    fs::remove(temp, ec);
    fs::remove(fs::path(temp.string() + "-journal"), ec);
  };
  // Anything left by an interrupted run goes first, so extraction starts without it.
  remove_temp();

  MergeSummary summary;
  // Counts blobs absent here before extraction is handed the same directory; a blob whose status
  // cannot be read counts as absent.
  for (const BlobEntry& blob : backup.manifest.blobs) {
    std::error_code stat_ec;
    (void)fs::status(blob_file_path(blob_dir, blob.sha), stat_ec);
    if (stat_ec || !fs::exists(blob_file_path(blob_dir, blob.sha), stat_ec)) summary.blobs_copied += 1;
  }

  // Wrapped in a lambda so that every early return still reaches remove_temp, and the backup
  // connection is destroyed before its file is deleted.
  auto result = [&]() -> DbResult<MergeSummary> {
    if (auto r = extract_backup_database(backup, temp, blob_dir); !r) return std::unexpected(r.error());
    auto raw = vx::core::from_hex(backup.manifest.db_key_hex.view());
    if (!raw || raw->size() != 32) {
      if (raw) std::fill(raw->begin(), raw->end(), std::uint8_t{0});
      return std::unexpected(DbError::validation("backup_corrupt"));
    }
    vx::core::SecretBytes key(*raw);
    std::fill(raw->begin(), raw->end(), std::uint8_t{0});
    auto backup_conn = open_keyed_database_file(temp.string(), key.span());
    if (!backup_conn) return std::unexpected(backup_conn.error());

    std::optional<std::string> org_now = db_org_id(db);
    if (!org_now) return std::unexpected(DbError::forbidden("no organization on this device"));
    {
      // The inner scope releases the writer before listeners are notified.
      ConnGuard conn = db.lock_writer();
      // IMMEDIATE takes SQLite's write lock at the start rather than at the first write.
      VX_DB_TRY(conn->exec("BEGIN IMMEDIATE"));
      auto merged = merge_in_tx(db, *conn, *backup_conn, *org_now, progress, summary);
      if (merged) {
        // Kept, not returned: the rollback below runs for it as for the merge's own failure.
        if (auto r = conn->exec("COMMIT"); !r) merged = std::unexpected(sqlite_err(r.error()));
      }
      if (!merged) {
        // SQLite ends the transaction by itself on some errors, and a ROLLBACK would then fail. A
        // COMMIT refused over foreign keys leaves it open, so it is rolled back here.
        if (conn->in_transaction()) (void)conn->exec("ROLLBACK");
        return std::unexpected(merged.error());
      }
    }
    notify_tables_changed(db, registry_table_names());
    const auto total = static_cast<std::uint32_t>(TABLES.size());
    // Closes the progress run: merge_in_tx reported 0 to total - 1, and the full count comes only
    // after the commit.
    if (progress) progress(total, total);
    return summary;
  }();
  remove_temp();
  return result;
}

}  // namespace vx::db
