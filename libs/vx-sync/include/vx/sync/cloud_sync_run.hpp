#pragma once
// One complete, automatic exchange with the cloud relay: pull, the status of
// the computers the relay revoked, push, the own-clock guard, the relay's
// peer row, stored files, the snapshot with pruning, and the run's row in
// the history under the channel "cloud" (none for a run that moved nothing). Synchronous on the caller's thread; it
// starts no thread. Not re-entrant: the caller keeps two runs apart.

#include <filesystem>
#include <string>

#include "vx/db/store/db.hpp"
#include "vx/sync/cloud_report.hpp"
#include "vx/sync/relay.hpp"
#include "vx/sync/stream.hpp"

namespace vx::sync {

inline constexpr const char* kCloudPeerId = "cloud";
inline constexpr const char* kCloudPeerName = "Cloud relay";

// The report, or the error that ended the run (recorded as "failed").
SyncResult<SyncReport> run_cloud_sync(vx::db::Db& db, const std::filesystem::path& blob_root, const Relay& relay,
                                      const CloudSyncSettings& settings);

// Only the push of a run: what this device holds that the relay lacks goes
// out, nothing is taken in and no history row is written. For a computer
// about to put its data aside, whose last changes are to reach the others.
SyncResult<SyncReport> cloud_push_pending(vx::db::Db& db, const Relay& relay, const CloudSyncSettings& settings);

// The code a failed run is recorded with: a validation error's own code,
// "internal" for any other database error, else the kind's code.
std::string cloud_run_error_code(const SyncError& error);

}  // namespace vx::sync
