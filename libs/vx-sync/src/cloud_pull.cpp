#include "vx/sync/cloud_pull.hpp"

#include <algorithm>
#include <map>
#include <system_error>
#include <thread>

#include "vx/sync/file.hpp"
#include "vx/sync/quarantine_store.hpp"
#include "vx/platform/signal_stack.hpp"

namespace vx::sync {

namespace {

std::int64_t entry_of(const VersionVector& vv, const std::string& origin) {
  auto it = vv.find(origin);
  return it == vv.end() ? 0 : it->second;
}

// An object the relay can no longer give back whole: gone from its storage,
// or bytes that no longer open. Such a batch or snapshot is passed over, so
// that one damaged object does not stop every later sync of the clinic.
bool damaged_object(const SyncError& e) {
  return (e.is(SyncErrorKind::Refused) && e.text() == "not_found") || e.is(SyncErrorKind::Corrupt) ||
         e.is(SyncErrorKind::NotFile);
}

BodySource bodies_of(DecodedBatch& batch) {
  return [&batch, next = std::size_t{0}]() mutable -> SyncResult<std::optional<BatchPayload>> {
    if (next == batch.bodies.size()) return std::optional<BatchPayload>{};
    return std::optional<BatchPayload>{std::move(batch.bodies[next++])};
  };
}

std::int64_t first_seen_of(const BatchWalk& walk, const std::string& batch_id) {
  for (const QuarantinedBatch& q : walk.stored_quarantine)
    if (q.batch_id == batch_id) return q.first_seen;
  return walk.settings ? walk.settings->run_at_ms : 0;
}

void hold_back(BatchWalk& walk, const BatchMeta& b, std::int64_t ahead_ms) {
  walk.new_quarantine.push_back(
      QuarantinedBatch{b.id, b.origin, b.from_seq, b.to_seq, ahead_ms, first_seen_of(walk, b.id)});
}

// The walk's own state beside the caller's record.
struct Walker {
  vx::db::Db& db;
  const Relay& relay;
  BatchWalk& walk;
  PullState& state;
  SyncReport& report;
  BatchChannel* channel = nullptr;  // with a running worker
  bool channel_done = false;

  // The catch-up at the first gap of the pull, when a snapshot is listed; a
  // damaged snapshot counts as none. Returns whether the vector may have moved.
  SyncResult<bool> try_catch_up() {
    if (walk.snapshot_tried) return false;
    walk.snapshot_tried = true;
    if (!walk.latest_snapshot) return false;
    const bool published = walk.control != nullptr;
    if (published) state.update([](PullProgress& p) { p.phase = "snapshot"; });
    auto applied = apply_pulled_batch(db, relay, &Relay::relay_snapshot_url, walk.latest_snapshot->id, walk.key, report);
    if (published) state.update([](PullProgress& p) { p.phase = "batches"; });
    if (!applied) {
      if (damaged_object(applied.error())) return false;
      return std::unexpected(applied.error());
    }
    return true;
  }

  SyncResult<std::vector<std::uint8_t>> fetch(const BatchMeta& b) {
    while (channel != nullptr && !channel_done) {
      auto message = channel->receive();
      if (!message) {
        channel_done = true;
        break;
      }
      if (message->batch_id == b.id) return std::move(message->result);
    }
    return relay.relay_batch_url(b.id);
  }

  // A batch that cannot be had whole: handled as a gap, after the one catch-up.
  SyncResult<void> pass_over(const BatchMeta& b) {
    auto caught = try_catch_up();
    if (!caught) return std::unexpected(caught.error());
    if (*caught) {
      auto vv = load_version_vector_locked(db);
      if (!vv) return std::unexpected(SyncError(vv.error()));
      if (b.to_seq <= entry_of(*vv, b.origin)) return {};
    }
    add_report_gap(report, b.origin);
    return {};
  }

  SyncResult<void> one(const BatchMeta& b) {
    if (walk.control && walk.control->cancelled()) return std::unexpected(SyncError::cancelled());
    if (b.origin == walk.own_device) return {};
    auto vv = load_version_vector_locked(db);
    if (!vv) return std::unexpected(SyncError(vv.error()));
    std::int64_t have = entry_of(*vv, b.origin);
    if (b.to_seq <= have) return {};
    for (const QuarantinedBatch& q : walk.new_quarantine) {
      if (q.origin == b.origin) {
        hold_back(walk, b, q.ahead_ms);
        return {};
      }
    }
    if (b.from_seq > have) {
      auto caught = try_catch_up();
      if (!caught) return std::unexpected(caught.error());
      if (*caught) {
        auto again = load_version_vector_locked(db);
        if (!again) return std::unexpected(SyncError(again.error()));
        have = entry_of(*again, b.origin);
      }
      if (b.from_seq > have) {
        add_report_gap(report, b.origin);
        return {};
      }
      if (b.to_seq <= have) return {};
    }

    auto bytes = fetch(b);
    if (!bytes) {
      if (damaged_object(bytes.error())) return pass_over(b);
      return std::unexpected(bytes.error());
    }
    auto decoded = decode_relay_batch(*bytes, walk.key);
    bytes->clear();
    bytes->shrink_to_fit();
    if (!decoded) {
      if (damaged_object(decoded.error())) return pass_over(b);
      return std::unexpected(decoded.error());
    }
    auto outcome = apply_received_batch(db, decoded->header, bodies_of(*decoded));
    if (!outcome) {
      if (auto lead = outcome.error().lead_ms()) {
        hold_back(walk, b, *lead);
        return {};
      }
      if (outcome.error().is(SyncErrorKind::ClockAhead)) {
        hold_back(walk, b, 0);
        return {};
      }
      if (damaged_object(outcome.error())) return pass_over(b);
      return std::unexpected(outcome.error());
    }
    report.batches_applied += 1;
    merge_batch_outcome(report, *outcome);
    if (walk.control) {
      const std::uint64_t changed = outcome->changed;
      state.update([&](PullProgress& p) {
        p.batches_done += 1;
        p.bytes_done += b.size;
        p.rows_applied += changed;
      });
    }
    return {};
  }
};

}  // namespace

std::vector<std::string> needed_batch_ids(const std::vector<BatchMeta>& batches, const std::string& own_device,
                                          const VersionVector& vv) {
  std::vector<std::string> ids;
  for (const BatchMeta& b : batches)
    if (b.origin != own_device && b.to_seq > entry_of(vv, b.origin)) ids.push_back(b.id);
  return ids;
}

SyncResult<void> apply_pulled_batch(vx::db::Db& db, const Relay& relay, RelayDownload download, const std::string& id,
                                    OrgKey key, SyncReport& report) {
  auto bytes = (relay.*download)(id);
  if (!bytes) return std::unexpected(bytes.error());
  auto decoded = decode_relay_batch(*bytes, key);
  bytes->clear();
  bytes->shrink_to_fit();
  if (!decoded) return std::unexpected(decoded.error());
  auto outcome = apply_received_batch(db, decoded->header, bodies_of(*decoded));
  if (!outcome) return std::unexpected(outcome.error());
  report.snapshot_applied = true;
  merge_batch_outcome(report, *outcome);
  return {};
}

SyncResult<void> apply_batch_list(vx::db::Db& db, const Relay& relay, BatchWalk& walk, PullState& state,
                                  std::atomic<bool>& stop, SyncReport& report) {
  Walker walker{db, relay, walk, state, report};
  BatchChannel channel;
  std::thread worker;
  if (!walk.needed.empty()) {
    try {
      worker = std::thread(
          [&](std::vector<std::string> needed) {
            vx::platform::ensure_signal_stack();
            batch_download_worker(std::move(needed), state, stop, relay, channel);
          },
          std::move(walk.needed));
      walker.channel = &channel;
    } catch (const std::system_error&) {
      // No thread to be had: this thread downloads every batch itself.
      walker.channel = nullptr;
    }
    walk.needed.clear();
  }
  SyncResult<void> result;
  for (const BatchMeta& b : walk.batches) {
    result = walker.one(b);
    if (!result) break;
  }
  stop.store(true);
  channel.close_receiver();
  if (worker.joinable()) worker.join();
  return result;
}

SyncResult<PullList> cloud_pull(vx::db::Db& db, const Relay& relay, const CloudSyncSettings& settings,
                                SyncReport& report, const PullControl* control) {
  auto keys = load_org_key(db);
  if (!keys) return std::unexpected(keys.error());
  keys->wrapped_odk.clear();
  auto stored = load_batch_quarantine(db);
  if (!stored) return std::unexpected(SyncError(stored.error()));
  PullList list;
  {
    auto since = load_version_vector_locked(db);
    if (!since) return std::unexpected(SyncError(since.error()));
    auto listed = relay.relay_list(*since);
    if (!listed) return std::unexpected(listed.error());
    list = std::move(*listed);
  }
  const std::string own = db.device_id();

  PullState state(control);
  PullProgress start;
  std::uint64_t listed_bytes = 0;
  for (const BatchMeta& b : list.batches) listed_bytes += b.size;
  start.batches_total = std::max<std::uint64_t>(list.pending_batches, list.batches.size());
  start.bytes_total = std::max(list.pending_bytes, listed_bytes);
  state.reset(start);

  auto vv = load_version_vector_locked(db);
  if (!vv) return std::unexpected(SyncError(vv.error()));
  BatchWalk walk{{}, std::move(list.batches), own, OrgKey(keys->odk.data(), vx::core::SEAL_KEY_BYTES),
                 std::move(*stored), {}, list.latest_snapshot, false, &settings, control};
  list.batches.clear();
  if (control) walk.needed = needed_batch_ids(walk.batches, own, *vv);

  std::atomic<bool> stop{false};
  auto walked = apply_batch_list(db, relay, walk, state, stop, report);
  if (!walked) return std::unexpected(walked.error());

  if (auto saved = save_batch_quarantine(db, walk.new_quarantine); !saved)
    return std::unexpected(SyncError(saved.error()));
  std::map<std::string, QuarantinedWarning> per_origin;
  for (const QuarantinedBatch& q : walk.new_quarantine) {
    auto [it, fresh] = per_origin.try_emplace(q.origin, QuarantinedWarning{q.origin, 0, q.ahead_ms});
    it->second.batches += 1;
    if (!fresh) it->second.ahead_ms = std::max(it->second.ahead_ms, q.ahead_ms);
  }
  for (auto& [origin, warning] : per_origin) report.warnings.push_back(SyncWarning{std::move(warning)});
  report.quarantined_batches = std::move(walk.new_quarantine);
  return list;
}

SyncResult<SyncReport> cloud_pull_once(vx::db::Db& db, const Relay& relay, const CloudSyncSettings& settings) {
  SyncReport report;
  auto pulled = cloud_pull(db, relay, settings, report, nullptr);
  if (!pulled) return std::unexpected(pulled.error());
  return report;
}

}  // namespace vx::sync
