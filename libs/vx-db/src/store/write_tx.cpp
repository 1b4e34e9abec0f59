/*
 * Runs a caller's work as one write transaction on the writer connection. The clock and the local
 * sequence are stamped first, then a context row goes into _write_ctx, the work runs, its version
 * vector is recorded and the context row is removed before COMMIT. A WriteTx carries the identity
 * and time of the write into the work and collects the names of touched tables. An error at any
 * step rolls everything back, and the table notice is sent only after a successful commit.
 */
#include "vx/db/store/write_tx.hpp"

#include "vx/db/store/registry.hpp"
#include "vx/db/store/version_vector.hpp"
#include "vx/db/store/sqlite_err.hpp"

namespace vx::db {

namespace {

// SQLite can end a transaction by itself on some errors, and a ROLLBACK would then fail, hence the
// test. The result is dropped so that the caller gets the first error.
void rollback_quietly(Connection& conn) {
  if (conn.in_transaction()) (void)conn.exec("ROLLBACK");
}

// Runs a fixed statement with no parameters from the connection's cache.
SqliteResult<void> run_cached(Connection& conn, std::string_view sql) {
  auto st = conn.cached(sql);
  if (!st) return std::unexpected(st.error());
  return st->run();
}

// Writes the single context row, with applying_remote 0 to mark a local write. A missing user is
// stored as NULL.
DbResult<void> insert_write_ctx(Connection& conn, const WriteTx& tx, std::int64_t origin_seq, WriteSource source) {
  auto st = conn.cached(
      "INSERT INTO _write_ctx (singleton, org_id, user_id, device_id, hlc, now_ms, origin_seq, "
      "applying_remote, source) VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6, 0, ?7)");
  VX_DB_CHECK(st);
  SqliteResult<void> b = st->bind_text(1, tx.org_id);
  if (b) b = tx.user_id ? st->bind_text(2, *tx.user_id) : st->bind_null(2);
  if (b) b = st->bind_text(3, tx.device_id);
  if (b) b = st->bind_text(4, tx.hlc);
  if (b) b = st->bind_int64(5, tx.now_ms);
  if (b) b = st->bind_int64(6, origin_seq);
  if (b) b = st->bind_text(7, write_source_text(source));
  if (b) b = st->run();
  VX_DB_CHECK(b);
  return {};
}

}  // namespace

std::string_view write_source_text(WriteSource source) {
  switch (source) {
    case WriteSource::Ui: return "ui";
    case WriteSource::Sync: return "sync";
    case WriteSource::Import: return "import";
    case WriteSource::Merge: return "merge";
    case WriteSource::System: return "system";
  }
  // Reached only by a value that is none of the enumerators. Leaving out a default case lets the
  // compiler warn when a new enumerator has no text.
  return "ui";
}

// A name the registry does not know is ignored; otherwise the registry's own spelling is stored.
void touch_table(WriteTx& tx, std::string_view table) {
  if (const TableSpec* spec = find_table(table)) tx.touched.insert(std::string(spec->name));
}

std::vector<std::string> touched_tables_to_vec(const WriteTx& tx) {
  return std::vector<std::string>(tx.touched.begin(), tx.touched.end());
}

DbResult<void> clear_write_ctx_row(Connection& conn) {
  VX_DB_TRY(run_cached(conn, "DELETE FROM _write_ctx"));
  return {};
}

DbResult<void> run_write_tx(Db& db, const Actor& actor, WriteWork& work) {
  std::optional<std::string> org_id = db_org_id(db);
  if (!org_id) return std::unexpected(DbError::forbidden("no organization on this device"));
  return run_write_tx_for_org(db, *org_id, actor, work);
}

DbResult<void> run_write_tx_for_org(Db& db, const std::string& org_id, const Actor& actor, WriteWork& work) {

  // Declared outside the block below, as it is still needed once the writer lock is released.
  std::vector<std::string> touched;
  {
    ConnGuard conn = db.lock_writer();
    // IMMEDIATE takes the write lock at once, so the work cannot fail halfway on turning a read
    // transaction into a write.
    VX_DB_TRY(run_cached(*conn, "BEGIN IMMEDIATE"));

    auto body = [&]() -> DbResult<void> {
      auto stamp = db.tick_clock();
      if (!stamp) return std::unexpected(stamp.error());
      std::string hlc_text = format_hlc(*stamp);
      auto seq = stamp_local_device(*conn, hlc_text, db_now_ms(db));
      if (!seq) return std::unexpected(seq.error());
      WriteTx tx{org_id, db.device_id(), hlc_text, actor.user_id, *conn,
                 static_cast<std::int64_t>(stamp->wall), {}};
      if (auto r = insert_write_ctx(*conn, tx, seq->second, actor.source); !r) return r;
      if (auto r = work.run(tx); !r) return r;
      // Has to follow the work, because it looks for the rows written under this sequence number.
      if (auto r = record_sync_tx(*conn, tx.device_id, seq->second, tx.user_id); !r) return r;
      if (auto r = clear_write_ctx_row(*conn); !r) return r;
      touched = touched_tables_to_vec(tx);
      return {};
    };
    if (auto r = body(); !r) {
      rollback_quietly(*conn);
      return r;
    }
    auto commit = run_cached(*conn, "COMMIT");
    // A failed COMMIT, for instance on a busy database, can leave the transaction open, and the
    // next BEGIN on this connection would then fail.
    if (!commit) {
      rollback_quietly(*conn);  // by hand: rolled back before the error is passed on
      return std::unexpected(sqlite_err(commit.error()));
    }
  }
  // Sent after the commit and outside the lock's scope, so whoever reacts can read the new rows.
  notify_tables_changed(db, touched);
  return {};
}

}  // namespace vx::db
