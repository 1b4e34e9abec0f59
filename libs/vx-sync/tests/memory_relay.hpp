#pragma once
// Test support: a relay kept in memory for the devices of one clinic, with
// the stand-in's rules for pushes (duplicate, gap, quarantine a day ahead of
// its clock) and lists, and a script of failures by operation and id, so that
// an exact order of answers can be set up. Every device's view shares one box.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vx/platform/clock.hpp"
#include "vx/sync/relay.hpp"

namespace vx::sync::testing {

struct RelayBox {
  struct Stored {
    BatchMeta meta;
    std::vector<std::uint8_t> bytes;
  };
  struct Digest {
    std::int64_t ver = 0;
    std::vector<std::uint8_t> key;
    std::vector<std::uint8_t> payload;
  };
  struct Fault {
    std::string op;  // "list", "batch", "snapshot", "push", "snapshot_upload", "prune", "blob_has", "blob_put", "blob_get", "odk", "digest"
    std::string id;  // empty: any
    SyncError error;
  };

  mutable std::mutex mu;
  std::vector<Stored> batches;  // in upload order
  std::map<std::string, std::int64_t> heads;
  std::optional<SnapshotMeta> snapshot;
  std::vector<std::uint8_t> snapshot_bytes;
  std::map<std::string, std::vector<std::uint8_t>> blobs;
  std::optional<OrgKeyAnswer> odk;
  std::vector<RevokedDevice> revoked;  // what every list names
  std::int64_t clock_offset_ms = 0;
  // Added to the counts a list answers with.
  std::uint64_t extra_pending_batches = 0;
  std::uint64_t extra_pending_bytes = 0;
  // Lists every batch whatever the vector asked with.
  bool list_everything = false;
  std::deque<Fault> faults;
  // Answers the next pushes with these, storing nothing (a relay's own view).
  std::deque<PushOutcome> push_answers;
  // The next pushes are stored, then their answer is lost on the way.
  int pushes_cut_after_store = 0;
  // Every digest sent, answered or not, in order.
  std::vector<Digest> digests;
  // The next digests are refused as stale with these versions, recording them.
  std::deque<std::int64_t> digest_ver_answers;
  std::map<std::string, int> calls;  // by op, and by "op:id"
  // Called (without the lock) before each operation, with its op and id.
  std::function<void(const std::string&, const std::string&)> on_call;

  void fail(std::string op, SyncError error, std::string id = {}) {
    std::lock_guard lock(mu);
    faults.push_back(Fault{std::move(op), std::move(id), std::move(error)});
  }
  int count(const std::string& key) const {
    std::lock_guard lock(mu);
    auto it = calls.find(key);
    return it == calls.end() ? 0 : it->second;
  }
  // Flips the middle byte of a stored batch.
  bool corrupt_batch(const std::string& id) {
    std::lock_guard lock(mu);
    for (Stored& s : batches) {
      if (s.meta.id == id && !s.bytes.empty()) {
        s.bytes[s.bytes.size() / 2] ^= 0xFF;
        return true;
      }
    }
    return false;
  }
  // Stores a batch as it is, past the push rules (a relay that lost some).
  void place(BatchMeta meta, std::vector<std::uint8_t> bytes) {
    std::lock_guard lock(mu);
    meta.size = bytes.size();
    batches.push_back({std::move(meta), std::move(bytes)});
  }
  std::vector<BatchMeta> listed() const {
    std::lock_guard lock(mu);
    std::vector<BatchMeta> out;
    for (const Stored& s : batches) out.push_back(s.meta);
    return out;
  }
};

class MemoryRelay final : public Relay {
 public:
  MemoryRelay(std::shared_ptr<RelayBox> box, std::string device) : box_(std::move(box)), device_(std::move(device)) {}

  RelayBox& box() const { return *box_; }

  RelayResult<PullList> relay_list(const VersionVector& since) const override {
    if (auto f = enter("list", "")) return std::unexpected(*f);
    std::lock_guard lock(box_->mu);
    PullList list;
    for (const auto& s : box_->batches) {
      if (s.meta.quarantined) continue;
      ++list.batch_count;
      auto it = since.find(s.meta.origin);
      if (!box_->list_everything && s.meta.to_seq <= (it == since.end() ? 0 : it->second)) continue;
      list.batches.push_back(s.meta);
      ++list.pending_batches;
      list.pending_bytes += s.meta.size;
    }
    list.pending_batches += box_->extra_pending_batches;
    list.pending_bytes += box_->extra_pending_bytes;
    list.heads = box_->heads;
    list.latest_snapshot = box_->snapshot;
    list.revoked_devices = box_->revoked;
    return list;
  }
  RelayResult<std::vector<std::uint8_t>> relay_batch_url(const std::string& id) const override {
    if (auto f = enter("batch", id)) return std::unexpected(*f);
    std::lock_guard lock(box_->mu);
    for (const auto& s : box_->batches)
      if (s.meta.id == id && !s.meta.quarantined) return s.bytes;
    return std::unexpected(SyncError::refused("not_found"));
  }
  RelayResult<PushOutcome> relay_push_batch(const BatchMeta& meta, std::span<const std::uint8_t> bytes) const override {
    if (auto f = enter("push", meta.id)) return std::unexpected(*f);
    std::lock_guard lock(box_->mu);
    if (!box_->push_answers.empty()) {
      PushOutcome scripted = box_->push_answers.front();
      box_->push_answers.pop_front();
      return scripted;
    }
    auto answer = push_locked(meta, bytes);
    if (box_->pushes_cut_after_store > 0) {
      box_->pushes_cut_after_store -= 1;
      return std::unexpected(SyncError::offline("answer cut"));
    }
    return answer;
  }
  PushOutcome push_locked(const BatchMeta& meta, std::span<const std::uint8_t> bytes) const {
    const std::int64_t head = box_->heads.contains(meta.origin) ? box_->heads[meta.origin] : 0;
    for (const auto& s : box_->batches)
      if (s.meta.id == meta.id) return PushOutcome{PushKind::Accepted, head};
    if (meta.to_seq <= head) return PushOutcome{PushKind::Accepted, head};
    if (meta.from_seq > head) return PushOutcome{PushKind::Gap, head};
    BatchMeta stored = meta;
    stored.uploaded_by = device_;
    stored.size = bytes.size();
    const std::int64_t now = vx::platform::now_unix_ms() + box_->clock_offset_ms;
    stored.quarantined = meta.max_hlc_ms > now + 86'400'000 || meta.created_at > now + 86'400'000;
    box_->batches.push_back({stored, {bytes.begin(), bytes.end()}});
    if (stored.quarantined) return PushOutcome{PushKind::Quarantined, head};
    box_->heads[meta.origin] = meta.to_seq;
    return PushOutcome{PushKind::Accepted, meta.to_seq};
  }
  RelayResult<void> relay_upload_snapshot(const SnapshotMeta& meta, std::span<const std::uint8_t> bytes) const override {
    if (auto f = enter("snapshot_upload", meta.id)) return std::unexpected(*f);
    std::lock_guard lock(box_->mu);
    box_->snapshot = meta;
    box_->snapshot->created_by = device_;
    box_->snapshot_bytes.assign(bytes.begin(), bytes.end());
    return {};
  }
  RelayResult<std::vector<std::uint8_t>> relay_snapshot_url(const std::string& id) const override {
    if (auto f = enter("snapshot", id)) return std::unexpected(*f);
    std::lock_guard lock(box_->mu);
    if (!box_->snapshot || box_->snapshot->id != id) return std::unexpected(SyncError::refused("not_found"));
    return box_->snapshot_bytes;
  }
  RelayResult<std::uint64_t> relay_prune(std::int64_t cutoff_ms) const override {
    if (auto f = enter("prune", "")) return std::unexpected(*f);
    std::lock_guard lock(box_->mu);
    if (!box_->snapshot) return 0;
    const auto& vv = box_->snapshot->vv;
    return static_cast<std::uint64_t>(std::erase_if(box_->batches, [&](const RelayBox::Stored& s) {
      auto it = vv.find(s.meta.origin);
      return s.meta.created_at < cutoff_ms && it != vv.end() && s.meta.to_seq <= it->second;
    }));
  }
  RelayResult<bool> relay_blob_exists(const std::string& key) const override {
    if (auto f = enter("blob_has", key)) return std::unexpected(*f);
    std::lock_guard lock(box_->mu);
    return box_->blobs.contains(key);
  }
  RelayResult<void> relay_upload_blob(const std::string& key, std::span<const std::uint8_t> bytes) const override {
    if (auto f = enter("blob_put", key)) return std::unexpected(*f);
    std::lock_guard lock(box_->mu);
    box_->blobs.try_emplace(key, bytes.begin(), bytes.end());
    return {};
  }
  RelayResult<std::optional<std::vector<std::uint8_t>>> relay_blob_url(const std::string& key) const override {
    if (auto f = enter("blob_get", key)) return std::unexpected(*f);
    std::lock_guard lock(box_->mu);
    auto it = box_->blobs.find(key);
    if (it == box_->blobs.end()) return std::optional<std::vector<std::uint8_t>>{};
    return std::optional<std::vector<std::uint8_t>>{it->second};
  }
  RelayResult<std::optional<OrgKeyAnswer>> relay_fetch_odk() const override {
    if (auto f = enter("odk", "")) return std::unexpected(*f);
    std::lock_guard lock(box_->mu);
    return box_->odk;
  }
  RelayResult<void> relay_no_value() const override { return {}; }
  RelayResult<DigestPublishOutcome> relay_publish_digest(std::int64_t ver, std::span<const std::uint8_t, 32> key,
                                                         std::span<const std::uint8_t> payload) const override {
    if (auto f = enter("digest", "")) return std::unexpected(*f);
    std::lock_guard lock(box_->mu);
    box_->digests.push_back(RelayBox::Digest{ver, {key.begin(), key.end()}, {payload.begin(), payload.end()}});
    if (!box_->digest_ver_answers.empty()) {
      const std::int64_t expected = box_->digest_ver_answers.front();
      box_->digest_ver_answers.pop_front();
      return DigestPublishOutcome{false, expected};
    }
    return DigestPublishOutcome{};
  }
  RelayResult<IssuerClaim> relay_issuer_claim(std::int64_t epoch, bool) const override {
    return IssuerClaim{true, device_, epoch};
  }

 private:
  // Counts the call and takes the first scripted failure that matches it.
  std::optional<SyncError> enter(const std::string& op, const std::string& id) const {
    std::function<void(const std::string&, const std::string&)> hook;
    {
      std::lock_guard lock(box_->mu);
      hook = box_->on_call;
    }
    if (hook) hook(op, id);
    std::lock_guard lock(box_->mu);
    box_->calls[op] += 1;
    if (!id.empty()) box_->calls[op + ":" + id] += 1;
    for (auto it = box_->faults.begin(); it != box_->faults.end(); ++it) {
      if (it->op != op || (!it->id.empty() && it->id != id)) continue;
      SyncError e = it->error;
      box_->faults.erase(it);
      return e;
    }
    return std::nullopt;
  }

  std::shared_ptr<RelayBox> box_;
  std::string device_;
};

}  // namespace vx::sync::testing
