/*
 * Decides whether the relay is due a fresh snapshot of the whole store, then extracts, encodes and
 * uploads one and prunes old batches. The step also succeeds without uploading when no snapshot is
 * due, when this store is behind the relay's heads, or when a size limit is passed; only the size
 * limits set snapshot_skipped. Pruning waits for a successful upload, so old batches go only once
 * a newer snapshot stands in for them.
 */
#include "vx/sync/cloud_snapshot.hpp"

#include "vx/core/ids.hpp"
#include "vx/sync/extract.hpp"
#include "vx/sync/file.hpp"
#include "vx/sync/relay_batch.hpp"

namespace vx::sync {

namespace {

SyncResult<std::int64_t> clock_entries(vx::db::Db& db) {
  vx::db::ConnGuard conn = db.lock_reader();
  auto st = conn->prepare("SELECT count(*) FROM sync_clock");
  if (!st) return std::unexpected(SyncError(vx::db::db_error_from_sqlite(st.error())));
  auto row = st->step();
  if (!row) return std::unexpected(SyncError(vx::db::db_error_from_sqlite(row.error())));
  return *row ? st->column_int64(0) : 0;
}

}  // namespace

// With no snapshot yet, a single batch is enough. Otherwise both limits are strict: with a limit
// of 50 batches, 30 listed and 20 just pushed are not due, while 21 pushed are.
bool snapshot_due(const PullList& list, std::uint64_t batches_pushed, const CloudSyncSettings& settings) {
  if (!list.latest_snapshot) return batches_pushed > 0 || list.batch_count > 0;
  return settings.run_at_ms - list.latest_snapshot->created_at > settings.snapshot_max_age_ms ||
         batches_pushed + list.batch_count > settings.snapshot_batch_limit;
}

SyncResult<void> cloud_snapshot_step(vx::db::Db& db, const Relay& relay, const PullList& list,
                                     const VersionVector& heads, OrgKey key, const std::string& own_device,
                                     const CloudSyncSettings& settings, SyncReport& report,
                                     const SnapshotEncoder& encoder) {
  if (!snapshot_due(list, report.batches_pushed, settings)) return {};
  auto vv = load_version_vector_locked(db);
  if (!vv) return std::unexpected(SyncError(vv.error()));
  // An origin unknown here counts as 0, so a head of 5 for it ends the step: a snapshot taken now
  // would lack changes the relay already holds.
  for (const auto& [origin, head] : heads) {
    auto it = vv->find(origin);
    if ((it == vv->end() ? 0 : it->second) < head) return {};
  }
  // Counted before extracting, because the bodies are all gathered in memory below.
  auto entries = clock_entries(db);
  if (!entries) return std::unexpected(entries.error());
  if (*entries > settings.snapshot_max_clock_rows) {
    report.snapshot_skipped = true;
    return {};
  }
  std::vector<BatchPayload> bodies;
  ExtractOptions options;
  options.kind = BatchKind::Snapshot;
  auto header = extract_delta(
      db, std::nullopt, options, [](const BatchHeader&) -> SyncResult<void> { return {}; },
      [&](BatchPayload&& body) -> SyncResult<void> {
        bodies.push_back(std::move(body));
        return {};
      });
  if (!header) return std::unexpected(header.error());
  auto bytes = encoder ? encoder(*header, bodies, key) : encode_batch_stream(*header, bodies, key);
  // Frees the extracted rows before the upload; only the encoded bytes are needed from here on.
  bodies.clear();
  if (!bytes) return std::unexpected(bytes.error());
  if (bytes->size() > kSnapshotMaxBytes) {
    report.snapshot_skipped = true;
    return {};
  }
  const SnapshotMeta meta{vx::core::new_uuid7_text(), header->sender_vv, bytes->size(), own_device,
                          settings.run_at_ms};
  if (auto uploaded = relay.relay_upload_snapshot(meta, *bytes); !uploaded) return std::unexpected(uploaded.error());
  report.snapshot_uploaded = true;
  auto pruned = relay.relay_prune(settings.run_at_ms - settings.prune_age_ms);
  if (!pruned) return std::unexpected(pruned.error());
  report.pruned_batches += *pruned;
  return {};
}

}  // namespace vx::sync
