/*
 * Decides whether changes found under this store's device id, on a relay or in a file, are its own
 * or those of another store using the same id. The evidence is the store's last own sequence, the
 * heads recorded for its peers, and the changes themselves compared with sync_clock. The verdict
 * holds a copied flag and the sequence up to which history counts as shared, which
 * renew_copied_store passes on to the renewal. For a file, note_header must run before note_chunk,
 * because it sets the held sequence that chunks are measured against.
 */
#include "vx/sync/own_history.hpp"

#include <algorithm>
#include <map>
#include <span>
#include <tuple>

#include "vx/sync/cloud_sync_run.hpp"
#include "vx/sync/file.hpp"
#include "vx/sync/relay_batch.hpp"
#include "vx/sync/sync_values.hpp"

namespace vx::sync {

namespace {

using CellKey = std::tuple<std::string, std::string, std::string>;

SyncError db_failure(const vx::db::SqliteError& e) { return SyncError(vx::db::db_error_from_sqlite(e)); }

std::int64_t entry_of(const VersionVector& vv, const std::string& device) {
  auto it = vv.find(device);
  return it == vv.end() ? 0 : it->second;
}

SyncResult<std::int64_t> own_last_seq(vx::db::Db& db, const std::string& own) {
  auto vv = load_version_vector_locked(db);
  if (!vv) return std::unexpected(SyncError(vv.error()));
  return entry_of(*vv, own);
}

}  // namespace

// Checks the changes of `own` with sequences above `lo` up to `hi`. Each one must be in its local
// cell or have been replaced there by a later one. With `whole` set, the reverse must hold too:
// every local clock in that range must appear in the bodies with the same HLC. Without it, bodies
// holding no such change match.
SyncResult<bool> own_changes_match(vx::db::Db& db, const std::string& own, std::span<const BatchPayload> bodies,
                                   std::int64_t lo, std::int64_t hi, bool whole) {
  std::map<CellKey, std::string> theirs;
  for (const BatchPayload& body : bodies)
    for (const RowChange& row : body.rows)
      for (const ColChange& change : row.cols)
        if (change.dev == own && change.seq > lo && change.seq <= hi)
          theirs[CellKey{row.tbl, row.id, change.col}] = change.hlc;
  vx::db::ConnGuard conn = db.lock_reader();
  {
    auto st = conn->prepare("SELECT hlc FROM sync_clock WHERE tbl = ?1 AND row_id = ?2 AND col = ?3");
    if (!st) return std::unexpected(db_failure(st.error()));
    for (const auto& [key, hlc] : theirs) {
      st->reset();
      auto b = st->bind_text(1, std::get<0>(key));
      if (b) b = st->bind_text(2, std::get<1>(key));
      if (b) b = st->bind_text(3, std::get<2>(key));
      if (!b) return std::unexpected(db_failure(b.error()));
      auto row = st->step();
      if (!row) return std::unexpected(db_failure(row.error()));
      // A change this store made is in its cell, or a later one is: the
      // stamps are texts of one width that order as the clocks do.
      if (!*row || st->column_text(0) < hlc) return false;
    }
  }
  // Bodies that may be only a part cannot prove anything by what they lack, so the reverse check
  // is skipped.
  if (!whole) return true;
  auto st = conn->prepare(
      "SELECT tbl, row_id, col, hlc FROM sync_clock WHERE origin_device = ?1 AND origin_seq > ?2 AND origin_seq <= ?3");
  if (!st) return std::unexpected(db_failure(st.error()));
  auto b = st->bind_text(1, own);
  if (b) b = st->bind_int64(2, lo);
  if (b) b = st->bind_int64(3, hi);
  if (!b) return std::unexpected(db_failure(b.error()));
  for (;;) {
    auto row = st->step();
    if (!row) return std::unexpected(db_failure(row.error()));
    if (!*row) return true;
    auto it = theirs.find(CellKey{st->column_text(0), st->column_text(1), st->column_text(2)});
    if (it == theirs.end() || it->second != st->column_text(3)) return false;
  }
}

// `any` is the highest own sequence that a recorded peer vector shows, the cloud's included, and
// `cloud` is that peer's alone. The file peer is left out, and vectors that do not parse are
// passed over.
SyncResult<RecordedOwnHeads> recorded_own_heads(vx::db::Db& db, const std::string& own) {
  vx::db::ConnGuard conn = db.lock_reader();
  auto st =
      conn->prepare("SELECT peer_id, last_peer_vv FROM sync_peers WHERE last_peer_vv IS NOT NULL AND peer_id <> ?1");
  if (!st) return std::unexpected(db_failure(st.error()));
  if (auto b = st->bind_text(1, kFilePeerId); !b) return std::unexpected(db_failure(b.error()));
  RecordedOwnHeads heads;
  for (;;) {
    auto row = st->step();
    if (!row) return std::unexpected(db_failure(row.error()));
    if (!*row) return heads;
    auto vv = parse_version_vector_text(st->column_text(1));
    if (!vv) continue;
    const std::int64_t head = entry_of(*vv, own);
    if (st->column_text(0) == kCloudPeerId) heads.cloud = head;
    heads.any = std::max(heads.any, head);
  }
}

SyncResult<bool> own_entry_known(vx::db::Db& db, const VersionVector& vv) {
  const std::string own = db.device_id();
  const std::int64_t carried = entry_of(vv, own);
  if (carried == 0) return true;
  auto recorded = recorded_own_heads(db, own);
  if (!recorded) return std::unexpected(recorded.error());
  // With 5 as the highest recorded head, a vector carrying 7 is not known and one carrying 4 is.
  return carried <= recorded->any;
}

// Heads within the shared record need no download. Above it, the relay's batches under this id are
// fetched and compared one by one until they reach the head. A mismatch or a stretch that cannot
// be checked gives the copied verdict.
SyncResult<OwnHistoryVerdict> check_own_history_on_relay(vx::db::Db& db, const Relay& relay, OrgKey key,
                                                         const VersionVector& heads, const std::string& own) {
  auto local = load_version_vector_locked(db);
  if (!local) return std::unexpected(SyncError(local.error()));
  const std::int64_t held = entry_of(*local, own);
  auto recorded = recorded_own_heads(db, own);
  if (!recorded) return std::unexpected(recorded.error());
  // The record counts only as far as the store itself reaches: 12 recorded with 10 held gives 10.
  const std::int64_t shared = std::min(recorded->cloud, held);
  // What any peer was found to hold of this identity is the clinic's too.
  const OwnHistoryVerdict copied{true, std::min(std::max(recorded->any, shared), held)};
  const std::int64_t head = entry_of(heads, own);
  if (head <= shared) return OwnHistoryVerdict{false, shared};
  // More of this identity than the store ever made.
  if (head > held) return copied;

  // Above the record: this store's own pushes whose answer it never
  // recorded, or another store's under its identity.
  VersionVector since = *local;
  // Lowering only the own entry makes the listing start at the shared point for this id.
  since[own] = shared;
  auto listed = relay.relay_list(since);
  if (!listed) return std::unexpected(listed.error());
  std::vector<BatchMeta> own_batches;
  for (BatchMeta& b : listed->batches)
    if (b.origin == own && b.to_seq > shared) own_batches.push_back(std::move(b));
  std::ranges::sort(own_batches, [](const BatchMeta& x, const BatchMeta& y) {
    return std::tie(x.from_seq, x.to_seq) < std::tie(y.from_seq, y.to_seq);
  });
  // Batches must join up, `from_seq` being exclusive. From 5, batches 5 to 8 and 8 to 10 reach 10,
  // whereas one starting at 9 after 8 ends the walk short.
  std::int64_t covered = shared;
  for (const BatchMeta& b : own_batches) {
    if (covered >= head) break;
    if (b.to_seq <= covered) continue;
    if (b.from_seq > covered) break;  // not all of it can be looked at
    auto bytes = relay.relay_batch_url(b.id);
    if (!bytes) return std::unexpected(bytes.error());
    auto decoded = decode_relay_batch(*bytes, key);
    if (!decoded) return std::unexpected(decoded.error());
    // The check starts at `covered`, so an overlap is not compared twice. A missing change counts
    // against the batch only if this id uploaded it.
    auto match = own_changes_match(db, own, decoded->bodies, covered, b.to_seq, b.uploaded_by == own);
    if (!match) return std::unexpected(match.error());
    if (!*match) return copied;
    covered = b.to_seq;
  }
  if (covered < head) return copied;
  return OwnHistoryVerdict{false, covered};
}

SyncResult<void> OwnHistoryInFile::note_header(const BatchHeader& header) {
  auto held = own_last_seq(db_, own_);
  if (!held) return std::unexpected(held.error());
  auto recorded = recorded_own_heads(db_, own_);
  if (!recorded) return std::unexpected(recorded.error());
  // Unlike the relay check, this one takes the highest head of any recorded peer, again capped at
  // what the store holds.
  verdict_.shared_seq = std::min(recorded->any, *held);
  std::int64_t carried = entry_of(header.sender_vv, own_);
  if (auto cover = header.covers.find(own_); cover != header.covers.end()) {
    carried = std::max(carried, cover->second.up_to);
    carries_own_ = cover->second.up_to > cover->second.after;
  }
  // A full file carries whatever its sender holds of this identity.
  carries_own_ = carries_own_ || (header.kind == BatchKind::Full && entry_of(header.sender_vv, own_) > 0);
  // The file claims more of this identity than the store has made, which settles it before any
  // chunk is read.
  if (carried > *held) verdict_.copied = true;
  held_ = *held;
  return {};
}

SyncResult<void> OwnHistoryInFile::note_chunk(const BatchPayload& body) {
  if (!needs_chunks()) return {};
  // A chunk is only one part of the file, so it is checked from sequence 0 but not for missing
  // changes.
  auto match = own_changes_match(db_, own_, std::span(&body, 1), 0, held_, false);
  if (!match) return std::unexpected(match.error());
  // A change of this identity with a sequence the store never reached is
  // one more than it made, whatever the vector said.
  for (const RowChange& row : body.rows)
    for (const ColChange& change : row.cols)
      if (change.dev == own_ && change.seq > held_) verdict_.copied = true;
  // The flag is only ever raised here, so one mismatching chunk decides for the whole file.
  if (!*match) verdict_.copied = true;
  return {};
}

SyncResult<vx::db::CopiedStoreRenewal> renew_copied_store(vx::db::Db& db, const OwnHistoryVerdict& verdict) {
  auto renewed = vx::db::renew_copied_store_identity(db, verdict.shared_seq);
  if (!renewed) return std::unexpected(SyncError(renewed.error()));
  return std::move(*renewed);
}

}  // namespace vx::sync
