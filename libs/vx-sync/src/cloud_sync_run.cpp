/*
 * Drives a cloud sync: pull, mark revoked devices, check this store's own history, push, record
 * the relay as a peer, send blobs, and upload a snapshot if one is due. Each step adds to one
 * shared SyncReport, and the first failure ends the run with the report as it stands.
 * run_cloud_sync then writes a history row, except for a successful run that moved nothing.
 * cloud_push_pending is the short path: it lists, checks history and pushes, and writes no history
 * row here.
 */
#include "vx/sync/cloud_sync_run.hpp"

#include <chrono>

#include "vx/db/clinic/devices.hpp"
#include "vx/sync/cloud_files.hpp"
#include "vx/sync/cloud_pull.hpp"
#include "vx/sync/cloud_push.hpp"
#include "vx/sync/cloud_snapshot.hpp"
#include "vx/sync/file.hpp"
#include "vx/sync/own_history.hpp"
#include "vx/sync/peers.hpp"

namespace vx::sync {

namespace {

// A system clock set before 1970 gives 0 rather than a negative time.
std::int64_t wall_now_ms() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return ms < 0 ? 0 : ms;
}

// Before anything goes out: a store that came back from a copy takes a new
// identity and pushes nothing, nor records the relay's heads as its own.
SyncResult<void> own_history_kept(vx::db::Db& db, const Relay& relay, OrgKey key, const VersionVector& heads) {
  auto verdict = check_own_history_on_relay(db, relay, key, heads, db.device_id());
  if (!verdict) return std::unexpected(verdict.error());
  if (!verdict->copied) return {};
  auto renewed = renew_copied_store(db, *verdict);
  if (!renewed) return std::unexpected(renewed.error());
  // A successful renewal still ends in an error, so that callers stop before their push. In
  // run_cloud_sync this makes the run "failed" with this code.
  return std::unexpected(SyncError::code(kOlderCopyCode));
}

// Steps 3 to 11; the report keeps what the steps before a failure added.
SyncResult<void> run_steps(vx::db::Db& db, const std::filesystem::path& blob_root, const Relay& relay,
                           const CloudSyncSettings& settings, SyncReport& report) {
  auto list = cloud_pull(db, relay, settings, report, nullptr);
  if (!list) return std::unexpected(list.error());
  // The computers the relay no longer serves are shown as removed: their rows
  // say so from now on, and the change goes out with this run's push to the
  // computers that sync only by file.
  std::vector<std::string> revoked;
  for (const RevokedDevice& d : list->revoked_devices) revoked.push_back(d.id);
  if (auto marked = vx::db::mark_devices_revoked(db, revoked); !marked)
    return std::unexpected(SyncError(marked.error()));
  // One set of heads from the pull serves the history check, the push, the peer row and the
  // snapshot test.
  VersionVector heads(list->heads.begin(), list->heads.end());
  {
    // The key is built from a pointer into keys->odk, so keys has to stay in scope while key is in
    // use. The block drops both before the blobs go out, which need no key; the snapshot step
    // loads them again.
    auto keys = load_org_key(db);
    if (!keys) return std::unexpected(keys.error());
    const OrgKey key(keys->odk.data(), vx::core::SEAL_KEY_BYTES);
    if (auto kept = own_history_kept(db, relay, key, heads); !kept) return kept;
    const std::string own = db.device_id();
    auto pushed = cloud_push(db, relay, key, heads, own, settings, report);
    if (!pushed) return std::unexpected(pushed.error());
    if (auto guard = keep_own_clock_guard(db, *pushed, settings, report); !guard)
      return std::unexpected(SyncError(guard.error()));
  }
  // Reached only after the history check and the push succeeded, so a copied store never gets as
  // far as recording these heads.
  if (auto peer = upsert_sync_peer(db, kCloudPeerId, "cloud", kCloudPeerName, heads); !peer)
    return std::unexpected(SyncError(peer.error()));
  if (auto files = cloud_push_blobs(db, blob_root, relay, settings.blob_fetch_limit, report); !files)
    return std::unexpected(files.error());
  auto keys = load_org_key(db);
  if (!keys) return std::unexpected(keys.error());
  return cloud_snapshot_step(db, relay, *list, heads, OrgKey(keys->odk.data(), vx::core::SEAL_KEY_BYTES),
                             db.device_id(), settings, report);
}

// Looks at changed, not rows: a run that received rows but changed nothing through them counts as
// quiet.
bool moved_anything(const SyncReport& r) {
  return r.sent_count != 0 || r.changed != 0 || r.conflicts != 0 || r.blobs_sent != 0 || r.blobs_received != 0;
}

}  // namespace

// A validation error is reported by its own text and other database errors only as "internal", so
// their details stay out of the run's history row. Errors of other kinds give their code.
std::string cloud_run_error_code(const SyncError& error) {
  if (const vx::db::DbError* db_error = error.db_error()) {
    if (db_error->is(vx::db::DbErrorKind::Validation)) return db_error->text();
    return "internal";
  }
  return std::string(error.code_text());
}

SyncResult<SyncReport> cloud_push_pending(vx::db::Db& db, const Relay& relay, const CloudSyncSettings& settings) {
  // The relay is asked to list relative to what this store already has; nothing listed is applied
  // here, only the heads are used.
  auto since = load_version_vector_locked(db);
  if (!since) return std::unexpected(SyncError(since.error()));
  auto listed = relay.relay_list(*since);
  if (!listed) return std::unexpected(listed.error());
  VersionVector heads(listed->heads.begin(), listed->heads.end());
  auto keys = load_org_key(db);
  if (!keys) return std::unexpected(keys.error());
  const OrgKey key(keys->odk.data(), vx::core::SEAL_KEY_BYTES);
  if (auto kept = own_history_kept(db, relay, key, heads); !kept) return std::unexpected(kept.error());
  SyncReport report;
  auto pushed = cloud_push(db, relay, key, heads, db.device_id(), settings, report);
  if (!pushed) return std::unexpected(pushed.error());
  return report;
}

SyncResult<SyncReport> run_cloud_sync(vx::db::Db& db, const std::filesystem::path& blob_root, const Relay& relay,
                                      const CloudSyncSettings& settings) {
  const std::int64_t started_at = wall_now_ms();
  SyncReport report;
  // On failure the report still holds the counts of the steps that finished, and these go into the
  // history row below.
  auto ran = run_steps(db, blob_root, relay, settings, report);
  if (ran && !moved_anything(report)) return report;

  SyncRunRecord run;
  run.peer_id = kCloudPeerId;
  run.channel = "cloud";
  run.started_at = started_at;
  run.finished_at = wall_now_ms();
  run.sent_count = static_cast<std::int64_t>(report.sent_count);
  // Counts changes, not rows: a report with 10 rows and 3 changed is recorded as 3.
  run.received_count = static_cast<std::int64_t>(report.changed);
  run.conflicts_merged = static_cast<std::int64_t>(report.conflicts);
  run.duplicates_found = report.hooks.duplicates;
  run.blobs_sent = static_cast<std::int64_t>(report.blobs_sent);
  run.blobs_received = static_cast<std::int64_t>(report.blobs_received);
  nlohmann::json details = nlohmann::json::object();
  details["gaps"] = report.gaps;
  details["warnings"] = sync_result_flags_json(report.warnings);
  run.details = std::move(details);
  if (ran) {
    // Gaps don't fail a run, they only lower it from "ok" to "partial".
    run.status = report.gaps.empty() ? "ok" : "partial";
  } else {
    run.status = "failed";
    run.error = cloud_run_error_code(ran.error());
  }
  (void)record_sync_run(db, run);  // a lost history row changes nothing of the run
  if (!ran) return std::unexpected(ran.error());
  return report;
}

}  // namespace vx::sync
