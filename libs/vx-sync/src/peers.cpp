/*
 * Records sync bookkeeping in SQLite: one sync_peers row per peer with its latest sync time and
 * version vector, and a sync_runs log cut back after each insert. Both writers hold the writer
 * connection for their remaining work and chain their binds, so the first failure skips the later
 * binds and the run itself, and one check at the end reports it.
 */
#include "vx/sync/peers.hpp"

#include "vx/core/ids.hpp"
#include "vx/platform/clock.hpp"
#include "vx/db/store/sqlite_err.hpp"

namespace vx::sync {

namespace {

using vx::db::DbError;
using vx::db::SqliteResult;

using vx::db::sqlite_err;

// An absent value is stored as NULL, which stays distinct from an empty string.
SqliteResult<void> bind_optional(vx::db::Statement& st, int index, const std::optional<std::string>& text) {
  return text ? st.bind_text(index, *text) : st.bind_null(index);
}

}  // namespace

vx::db::DbResult<void> upsert_sync_peer(vx::db::Db& db, const std::string& peer_id, const std::string& kind,
                                        const std::string& display_name, const vx::db::VersionVector& vv) {
  vx::db::ConnGuard conn = db.lock_writer();
  const std::int64_t now = vx::platform::now_unix_ms();
  const std::string vv_text = vx::db::vv_to_json(vv);
  // For a known peer_id just the sync time and version vector change. The kind and display_name of
  // the first insert stay, even when this call passes other values.
  auto st = conn->prepare(
      "INSERT INTO sync_peers (peer_id, kind, display_name, last_sync_at, last_peer_vv) VALUES (?1, ?2, ?3, ?4, ?5) "
      "ON CONFLICT(peer_id) DO UPDATE SET last_sync_at = excluded.last_sync_at, "
      "last_peer_vv = excluded.last_peer_vv");
  VX_DB_CHECK(st);
  SqliteResult<void> b = st->bind_text(1, peer_id);
  if (b) b = st->bind_text(2, kind);
  if (b) b = st->bind_text(3, display_name);
  if (b) b = st->bind_int64(4, now);
  if (b) b = st->bind_text(5, vv_text);
  if (b) b = st->run();
  VX_DB_CHECK(b);
  return {};
}

vx::db::DbResult<std::string> record_sync_run(vx::db::Db& db, const SyncRunRecord& run) {
  std::string id = vx::core::new_uuid7_text();
  vx::db::ConnGuard conn = db.lock_writer();
  std::optional<std::string> details;
  // With the replace handler, invalid UTF-8 in the details becomes a replacement character; the
  // default handler would throw here and lose the run's record.
  if (run.details) details = run.details->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  auto st = conn->prepare(
      "INSERT INTO sync_runs (id, peer_id, channel, started_at, finished_at, status, sent_count, received_count, "
      "conflicts_merged, duplicates_found, blobs_sent, blobs_received, error, details) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)");
  VX_DB_CHECK(st);
  SqliteResult<void> b = st->bind_text(1, id);
  if (b) b = bind_optional(*st, 2, run.peer_id);
  if (b) b = st->bind_text(3, run.channel);
  if (b) b = st->bind_int64(4, run.started_at);
  if (b) b = st->bind_int64(5, run.finished_at);
  if (b) b = st->bind_text(6, run.status);
  if (b) b = st->bind_int64(7, run.sent_count);
  if (b) b = st->bind_int64(8, run.received_count);
  if (b) b = st->bind_int64(9, run.conflicts_merged);
  if (b) b = st->bind_int64(10, run.duplicates_found);
  if (b) b = st->bind_int64(11, run.blobs_sent);
  if (b) b = st->bind_int64(12, run.blobs_received);
  if (b) b = bind_optional(*st, 13, run.error);
  if (b) b = bind_optional(*st, 14, details);
  if (b) b = st->run();
  VX_DB_CHECK(b);
  // Keeps the 200 runs with the latest started_at, so a 201st row pushes out the one that started
  // first, whatever the insertion order.
  auto trim = conn->prepare("DELETE FROM sync_runs WHERE id NOT IN (SELECT id FROM sync_runs ORDER BY started_at DESC LIMIT 200)");
  VX_DB_CHECK(trim);
  VX_DB_TRY(trim->run());
  return id;
}

}  // namespace vx::sync
