#pragma once
// The cloud pull: the batches the clinic's other devices put on the relay,
// listed for this device's version vector and applied strictly in the
// relay's order, each in a write transaction of its own; batches made more
// than a day ahead of this computer held back with every later batch of
// their origin; one catch-up from the relay's snapshot at the first gap; a
// batch the relay can no longer give back whole recorded as a gap rather
// than stopping every later sync. Runs on the caller's thread; only under a
// control does one download worker fetch ahead, and it is joined before any
// return. No connection is held across a relay call.

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "vx/db/store/db.hpp"
#include "vx/sync/cloud_report.hpp"
#include "vx/sync/pull_pipeline.hpp"
#include "vx/sync/quarantine.hpp"
#include "vx/sync/relay.hpp"
#include "vx/sync/relay_batch.hpp"

namespace vx::sync {

// One of the relay's operations that hand back downloaded bytes.
using RelayDownload = RelayResult<std::vector<std::uint8_t>> (Relay::*)(const std::string&) const;

// The relay's list without its batches (heads, latest snapshot, counts);
// the report is filled in place, whatever the outcome.
SyncResult<PullList> cloud_pull(vx::db::Db& db, const Relay& relay, const CloudSyncSettings& settings,
                                SyncReport& report, const PullControl* control);

// A pull without a control, its report alone.
SyncResult<SyncReport> cloud_pull_once(vx::db::Db& db, const Relay& relay, const CloudSyncSettings& settings);

// The catch-up: downloads `id` with `download`, decodes and applies it whole,
// sets `snapshot_applied` and merges the outcome. Every failure is returned.
SyncResult<void> apply_pulled_batch(vx::db::Db& db, const Relay& relay, RelayDownload download, const std::string& id,
                                    OrgKey key, SyncReport& report);

// In list order, the ids of other devices' batches that `vv` does not cover.
std::vector<std::string> needed_batch_ids(const std::vector<BatchMeta>& batches, const std::string& own_device,
                                          const VersionVector& vv);

// Everything one ordered walk over a list works with.
struct BatchWalk {
  std::vector<std::string> needed;  // what the worker fetches; empty: no worker
  std::vector<BatchMeta> batches;
  std::string own_device;
  OrgKey key;
  std::vector<QuarantinedBatch> stored_quarantine;  // first-seen times of earlier pulls
  std::vector<QuarantinedBatch> new_quarantine;     // filled by the walk
  std::optional<SnapshotMeta> latest_snapshot;
  bool snapshot_tried = false;
  const CloudSyncSettings* settings = nullptr;
  const PullControl* control = nullptr;
};

// The walk; on success the new quarantine list, the report and the progress
// hold its results. The stop flag is set and the worker joined before it returns.
SyncResult<void> apply_batch_list(vx::db::Db& db, const Relay& relay, BatchWalk& walk, PullState& state,
                                  std::atomic<bool>& stop, SyncReport& report);

}  // namespace vx::sync
