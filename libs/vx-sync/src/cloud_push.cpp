#include "vx/sync/cloud_push.hpp"

#include <algorithm>
#include <optional>

#include "vx/core/ids.hpp"
#include "vx/platform/clock.hpp"
#include "vx/sync/extract.hpp"
#include "vx/sync/file.hpp"
#include "vx/sync/quarantine_store.hpp"
#include "vx/sync/relay_batch.hpp"

namespace vx::sync {

namespace {

constexpr int kMaxPasses = 3;

SyncError missing_earlier() { return SyncError::refused("the relay is missing earlier changes"); }

// The sequence of the (n+1)-th clock entry of `origin` above `from`, if any.
SyncResult<std::optional<std::int64_t>> cut_at(vx::db::Db& db, const std::string& origin, std::int64_t from,
                                               std::int64_t local, std::uint64_t n) {
  vx::db::ConnGuard conn = db.lock_reader();
  auto st = conn->prepare(
      "SELECT origin_seq FROM sync_clock WHERE origin_device = ?1 AND origin_seq > ?2 AND origin_seq <= ?3 "
      "ORDER BY origin_seq LIMIT 1 OFFSET ?4");
  if (!st) return std::unexpected(SyncError(vx::db::db_error_from_sqlite(st.error())));
  auto b = st->bind_text(1, origin);
  if (b) b = st->bind_int64(2, from);
  if (b) b = st->bind_int64(3, local);
  if (b) b = st->bind_int64(4, static_cast<std::int64_t>(n));
  if (!b) return std::unexpected(SyncError(vx::db::db_error_from_sqlite(b.error())));
  auto row = st->step();
  if (!row) return std::unexpected(SyncError(vx::db::db_error_from_sqlite(row.error())));
  if (!*row) return std::optional<std::int64_t>{};
  return std::optional<std::int64_t>{st->column_int64(0)};
}

struct BuiltBatch {
  BatchHeader header;
  std::vector<BatchPayload> bodies;
  std::vector<std::uint8_t> bytes;
};

SyncResult<BuiltBatch> build_range(vx::db::Db& db, const std::string& origin, std::int64_t from, std::int64_t end,
                                   OrgKey key) {
  BuiltBatch built;
  ExtractOptions options;
  options.kind = BatchKind::Delta;
  options.upto = end;
  options.only_device = origin;
  auto header = extract_delta(
      db, VersionVector{{origin, from}}, options, [](const BatchHeader&) -> SyncResult<void> { return {}; },
      [&](BatchPayload&& body) -> SyncResult<void> {
        built.bodies.push_back(std::move(body));
        return {};
      });
  if (!header) return std::unexpected(header.error());
  built.header = std::move(*header);
  auto bytes = encode_batch_stream(built.header, built.bodies, key);
  if (!bytes) return std::unexpected(bytes.error());
  built.bytes = std::move(*bytes);
  return built;
}

std::optional<std::int64_t> hlc_wall_ms(const std::string& hlc) {
  if (hlc.size() != 32) return std::nullopt;
  std::int64_t wall = 0;
  for (std::size_t i = 0; i < hlc.size(); ++i) {
    const char c = hlc[i];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else return std::nullopt;
    if (i < 12) wall = wall * 16 + digit;
  }
  return wall;
}

}  // namespace

std::int64_t batch_max_hlc_ms(const std::vector<BatchPayload>& bodies) {
  std::int64_t newest = 0;
  for (const BatchPayload& body : bodies)
    for (const RowChange& row : body.rows)
      for (const ColChange& change : row.cols)
        if (auto wall = hlc_wall_ms(change.hlc)) newest = std::max(newest, *wall);
  return newest;
}

SyncResult<PushOutcomeOfRun> cloud_push(vx::db::Db& db, const Relay& relay, OrgKey key, VersionVector& heads,
                                        const std::string& own_device, const CloudSyncSettings& settings,
                                        SyncReport& report, std::uint64_t max_batch_bytes) {
  PushOutcomeOfRun outcome;
  for (int pass = 1; pass <= kMaxPasses; ++pass) {
    auto vv = load_version_vector_locked(db);
    if (!vv) return std::unexpected(SyncError(vv.error()));
    bool gap_seen = false;
    // The vector is a map of texts: its order is the ids' byte order.
    for (const auto& [origin, local] : *vv) {
      auto head = heads.find(origin);
      std::int64_t from = head == heads.end() ? 0 : head->second;
      while (from < local) {
        std::uint64_t n = settings.batch_clock_rows;
        BuiltBatch batch;
        std::int64_t end = local;
        for (;;) {
          auto cut = cut_at(db, origin, from, local, n);
          if (!cut) return std::unexpected(cut.error());
          end = cut->value_or(local);
          auto built = build_range(db, origin, from, end, key);
          if (!built) return std::unexpected(built.error());
          if (n >= kPushHalvingFloor && built->bytes.size() > max_batch_bytes) {
            n /= 2;  // the larger form is dropped unsent
            continue;
          }
          batch = std::move(*built);
          break;
        }
        const std::int64_t max_hlc = batch_max_hlc_ms(batch.bodies);
        const BatchMeta meta{vx::core::new_uuid7_text(), origin, from, end, batch.bytes.size(), own_device,
                             settings.run_at_ms, max_hlc, false};
        auto answer = relay.relay_push_batch(meta, batch.bytes);
        if (!answer) return std::unexpected(answer.error());
        heads[origin] = answer->head;
        if (answer->kind == PushKind::Accepted) {
          report.batches_pushed += 1;
          report.sent_count += batch.header.row_count;
          from = end;
          continue;
        }
        if (answer->kind == PushKind::Gap) {
          if (answer->head < from) return std::unexpected(missing_earlier());
          gap_seen = true;
          if (answer->head >= local) return std::unexpected(missing_earlier());
          // A relay that answers a gap at the very head it asks for would
          // have this range sent forever: leave the origin to the next pass.
          if (answer->head == from) break;
          from = answer->head;
          continue;
        }
        outcome.quarantined = true;
        outcome.ahead_ms = std::max(max_hlc, settings.run_at_ms) - vx::platform::now_unix_ms();
        break;
      }
    }
    if (!gap_seen || outcome.quarantined) break;
  }
  return outcome;
}

vx::db::DbResult<void> keep_own_clock_guard(vx::db::Db& db, const PushOutcomeOfRun& push,
                                            const CloudSyncSettings& settings, SyncReport& report) {
  if (push.quarantined) {
    report.own_clock_ahead = true;
    report.warnings.push_back(SyncWarning{OwnClockAheadWarning{push.ahead_ms}});
    return store_own_quarantine(db, OwnQuarantine{settings.run_at_ms, push.ahead_ms});
  }
  auto stored = load_own_clock_quarantine(db);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (!*stored) return {};
  return store_own_quarantine(db, std::nullopt);
}

}  // namespace vx::sync
