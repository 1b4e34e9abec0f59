#pragma once
// The records of sync peers (when each was last synced and the vector
// recorded for it) and of sync runs (the newest 200 kept). This device's own
// bookkeeping, never synced: plain statements on the writing connection,
// outside any write transaction. Thread-safe: they wait on the writing
// connection's mutex.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"
#include "vx/db/store/version_vector.hpp"

namespace vx::sync {

inline constexpr int kKeptSyncRuns = 200;

// Records a sync with `peer_id`: a new peer with its kind and name, a known
// one keeping them; the time and `vv` replaced either way.
vx::db::DbResult<void> upsert_sync_peer(vx::db::Db& db, const std::string& peer_id, const std::string& kind,
                                        const std::string& display_name, const vx::db::VersionVector& vv);

struct SyncRunRecord {
  std::string channel;
  std::string status;
  std::optional<std::string> peer_id;
  std::optional<std::string> error;
  std::optional<nlohmann::json> details;
  std::int64_t started_at = 0;
  std::int64_t finished_at = 0;
  std::int64_t sent_count = 0;
  std::int64_t received_count = 0;
  std::int64_t conflicts_merged = 0;
  std::int64_t duplicates_found = 0;
  std::int64_t blobs_sent = 0;
  std::int64_t blobs_received = 0;
};

// Appends the run and trims the history to the newest 200; the new run's id.
vx::db::DbResult<std::string> record_sync_run(vx::db::Db& db, const SyncRunRecord& run);

}  // namespace vx::sync
