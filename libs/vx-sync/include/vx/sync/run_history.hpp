#pragma once
// Reading back the sync run history: the rows newest first, and the last
// successful run of a channel. Only reads, on the reading connection, so they
// never wait for a run or an import holding the writer. Thread-safe.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"
#include "vx/db/store/sqlite.hpp"

namespace vx::sync {

// The most rows one listing gives.
inline constexpr std::uint32_t kMaxListedSyncRuns = 100;

struct SyncRunRow {
  std::string id;
  std::string channel;
  std::optional<std::string> peer_id;
  std::int64_t started_at = 0;
  std::int64_t finished_at = 0;  // 0 while the row has none
  std::string status;
  std::int64_t sent = 0;
  std::int64_t received = 0;
  std::int64_t conflicts = 0;
  std::int64_t duplicates = 0;
  std::int64_t blobs_sent = 0;
  std::int64_t blobs_received = 0;
  std::optional<std::string> error;
  std::optional<nlohmann::json> details;  // none when NULL or not one JSON value
};

// One row of the history query (the columns of `list_sync_runs`, in order).
// A NULL in a required column, a value of another type or text that is not
// UTF-8 is a column-type error; unreadable details are no error.
vx::db::DbResult<SyncRunRow> read_sync_run_row(const vx::db::Statement& st);

// The newest runs by start time, at most `limit` and never more than 100.
vx::db::DbResult<std::vector<SyncRunRow>> list_sync_runs(vx::db::Db& db, std::uint32_t limit);

// id, channel, peerId, startedAt, finishedAt, status, sent, received,
// conflicts, duplicates, blobsSent, blobsReceived, error, details.
nlohmann::ordered_json sync_run_row_json(const SyncRunRow& row);

// The latest finish time of an "ok" or "partial" run whose channel matches
// `channel` (SQL LIKE); none when there is no such run with a finish time.
vx::db::DbResult<std::optional<std::int64_t>> last_sync_success_by_channel(vx::db::Db& db,
                                                                           const std::string& channel);

}  // namespace vx::sync
