/*
 * Reads the sync_runs log back: lists recent runs, turns a run into JSON, and finds the last
 * successful finish of a channel. Queries use a reader connection, and each listed row goes
 * through one column-by-column reader that reports the first bad column as an error.
 */
#include "vx/sync/run_history.hpp"

#include <algorithm>

#include "vx/db/store/column_read.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/sqlite_err.hpp"

namespace vx::sync {

namespace {

using vx::db::DbError;
using vx::db::DbResult;
using vx::db::column_read::optional_int;
using vx::db::column_read::optional_text;
using vx::db::column_read::required_int;
using vx::db::column_read::required_text;

using vx::db::sqlite_err;

// An empty string stays an empty string; just an absent value becomes null.
nlohmann::ordered_json text_or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

}  // namespace

// Columns are read by position, so a query using this must select them in the order
// list_sync_runs() does; a column added in the middle shifts the rest.
DbResult<SyncRunRow> read_sync_run_row(const vx::db::Statement& st) {
  SyncRunRow row;
  auto id = required_text(st, 0);
  if (!id) return std::unexpected(id.error());
  row.id = std::move(*id);
  auto peer = optional_text(st, 1);
  if (!peer) return std::unexpected(peer.error());
  row.peer_id = std::move(*peer);
  auto channel = required_text(st, 2);
  if (!channel) return std::unexpected(channel.error());
  row.channel = std::move(*channel);
  auto started = required_int(st, 3);
  if (!started) return std::unexpected(started.error());
  row.started_at = *started;
  auto finished = optional_int(st, 4);
  if (!finished) return std::unexpected(finished.error());
  // A NULL finish time becomes 0, and sync_run_row_json() then writes 0, not null.
  row.finished_at = finished->value_or(0);
  auto status = required_text(st, 5);
  if (!status) return std::unexpected(status.error());
  row.status = std::move(*status);
  // The order follows columns 6 to 11: i = 3 reads column 9, duplicates_found, into
  // row.duplicates.
  std::int64_t* counters[] = {&row.sent,       &row.received,   &row.conflicts,
                              &row.duplicates, &row.blobs_sent, &row.blobs_received};
  for (int i = 0; i < 6; ++i) {
    auto v = required_int(st, 6 + i);
    if (!v) return std::unexpected(v.error());
    *counters[i] = *v;
  }
  auto error = optional_text(st, 12);
  if (!error) return std::unexpected(error.error());
  row.error = std::move(*error);
  auto details = optional_text(st, 13);
  if (!details) return std::unexpected(details.error());
  if (*details) {
    // Parsing without exceptions yields a discarded value for bad JSON; the details are then left
    // out and the row is still returned.
    auto parsed = nlohmann::json::parse(**details, nullptr, false);
    if (!parsed.is_discarded()) row.details = std::move(parsed);
  }
  return row;
}

// Newest start first, with the limit capped at kMaxListedSyncRuns; a limit of 0 gives an empty
// list.
DbResult<std::vector<SyncRunRow>> list_sync_runs(vx::db::Db& db, std::uint32_t limit) {
  const std::uint32_t effective = std::min(limit, kMaxListedSyncRuns);
  auto conn = db.lock_reader();
  auto st = conn->prepare(
      "SELECT id, peer_id, channel, started_at, finished_at, status, sent_count, received_count, conflicts_merged, "
      "duplicates_found, blobs_sent, blobs_received, error, details\n"
      "  FROM sync_runs ORDER BY started_at DESC LIMIT ?1");
  VX_DB_CHECK(st);
  VX_DB_TRY(st->bind_int64(1, effective));
  std::vector<SyncRunRow> rows;
  for (;;) {
    auto step = st->step();
    VX_DB_CHECK(step);
    if (!*step) break;
    auto row = read_sync_run_row(*st);
    // One unreadable row fails the whole listing, and the rows already read are dropped.
    if (!row) return std::unexpected(row.error());
    rows.push_back(std::move(*row));
  }
  return rows;
}

// Every key is written for every row, with null for an absent peer, error or details, so readers
// can rely on a fixed set of keys.
nlohmann::ordered_json sync_run_row_json(const SyncRunRow& row) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["id"] = row.id;
  j["channel"] = row.channel;
  j["peerId"] = text_or_null(row.peer_id);
  j["startedAt"] = row.started_at;
  j["finishedAt"] = row.finished_at;
  j["status"] = row.status;
  j["sent"] = row.sent;
  j["received"] = row.received;
  j["conflicts"] = row.conflicts;
  j["duplicates"] = row.duplicates;
  j["blobsSent"] = row.blobs_sent;
  j["blobsReceived"] = row.blobs_received;
  j["error"] = text_or_null(row.error);
  j["details"] = row.details ? nlohmann::ordered_json(*row.details) : nlohmann::ordered_json(nullptr);
  return j;
}

// The channel is a LIKE pattern: % and _ in it match as wildcards, and ASCII letters match in
// either case. A partial run counts as a success too.
DbResult<std::optional<std::int64_t>> last_sync_success_by_channel(vx::db::Db& db, const std::string& channel) {
  auto conn = db.lock_reader();
  auto st = conn->prepare(
      "SELECT max(finished_at) FROM sync_runs WHERE channel LIKE ?1 AND status IN ('ok','partial')");
  VX_DB_CHECK(st);
  VX_DB_TRY(st->bind_text(1, channel));
  auto step = st->step();
  VX_DB_CHECK(step);
  if (!*step) return std::optional<std::int64_t>{};
  // max() yields one row even when no run matches; its value is then NULL, which is read as an
  // empty optional.
  return optional_int(*st, 0);
}

}  // namespace vx::sync
