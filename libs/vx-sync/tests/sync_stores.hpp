#pragma once
// Stores of one clinic for sync tests: each in its own temporary folder with
// its own device id, all of one organisation and data key; batches moved
// between them through the real extraction, encoder, zstd and seal in memory,
// and the canonical dump that converged stores must share.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vx/core/ids.hpp"
#include "vx/core/secret_bytes.hpp"
#include "vx/db/store/db.hpp"
#include "vx/db/store/registry.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/version_vector.hpp"
#include "vx/db/store/write_tx.hpp"
#include "vx/platform/clock.hpp"
#include "vx/sync/apply.hpp"
#include "vx/sync/extract.hpp"
#include "vx/sync/stream.hpp"
#include "vx/sync/sync_values.hpp"
#include "store_dump.hpp"

namespace vx::sync::testing {

// A day in milliseconds.
inline constexpr std::int64_t kDayMs = 86'400'000;

// A whole number from the environment (how many seeds a simulation runs),
// else `fallback`.
inline int env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

namespace fs = std::filesystem;

inline constexpr const char* kOrgId = "0194a000-0000-7000-8000-000000000001";

inline std::array<std::uint8_t, 32> data_key() {
  std::array<std::uint8_t, 32> k{};
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(i * 5 + 3);
  return k;
}

// The computers' time for every store of a test run: the real time when first
// read, then one millisecond later at each reading, so that of two writes on
// two stores the later one always carries the later time, as on two
// computers a moment apart.
inline std::int64_t stepping_wall_ms() {
  static std::atomic<std::int64_t> now{vx::platform::system_clock().now_ms()};
  return now.fetch_add(1) + 1;
}

// One device's store, removed with its folder.
class SyncStore {
 public:
  explicit SyncStore(const std::string& org_id = kOrgId)
      : dir_(fs::temp_directory_path() / ("vx-sync-" + vx::core::new_uuid7_text())) {
    fs::create_directories(dir_);
    if (!open_here()) return;
    {
      auto c = db_->lock_writer();
      auto st = c->prepare("UPDATE local_device SET org_id = ?1");
      EXPECT_TRUE(st && st->bind_text(1, org_id) && st->run());
    }
    db_->set_org_id(org_id);
    db_->set_wall_clock(stepping_wall_ms);
  }
  // A copy of `source` as its folder would be copied outside the program:
  // the same database, identity and machine key, in a folder of its own.
  struct CopyOf {
    const SyncStore& source;
  };
  explicit SyncStore(CopyOf copy) : dir_(fs::temp_directory_path() / ("vx-sync-" + vx::core::new_uuid7_text())) {
    fs::create_directories(dir_);
    {
      auto c = copy.source.db_->lock_writer();
      EXPECT_TRUE(c->exec("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    fs::copy_file(copy.source.dir_ / "dental.db", dir_ / "dental.db");
    std::error_code no_key;
    fs::copy_file(copy.source.dir_ / "machine.key", dir_ / "machine.key", no_key);
    if (open_here()) db_->set_wall_clock(stepping_wall_ms);
  }
  ~SyncStore() {
    db_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  SyncStore(const SyncStore&) = delete;
  SyncStore& operator=(const SyncStore&) = delete;

  vx::db::Db& db() { return *db_; }
  std::string device() const { return db_->device_id(); }

 private:
  // Opens the store in the folder, with the folder's machine key.
  bool open_here() {
    ::setenv("QUILLORA_MACHINE_KEY", (dir_ / "machine.key").c_str(), 1);
    auto key = data_key();
    auto db = vx::db::open_database((dir_ / "dental.db").string(), key, "1.0.0-test");
    EXPECT_TRUE(db) << (db ? "" : vx::db::db_error_display(db.error()));
    if (!db) return false;
    db_ = std::move(*db);
    return true;
  }

  fs::path dir_;
  std::unique_ptr<vx::db::Db> db_;
};

// One local write transaction; fails the test on error.
template <class F>
void write(vx::db::Db& db, F&& work) {
  auto r = vx::db::with_write_tx(db, vx::db::Actor{}, [&](vx::db::WriteTx& tx) -> vx::db::DbResult<void> {
    return work(tx);
  });
  ASSERT_TRUE(r) << vx::db::db_error_display(r.error());
}

// A batch as extracted, kept in memory.
struct Batch {
  BatchHeader header;
  std::vector<BatchPayload> bodies;
};

// Extracts a batch; `peer_vv` as the extraction takes it.
inline SyncResult<Batch> extract(vx::db::Db& db, BatchKind kind, const std::optional<VersionVector>& peer_vv = {},
                                 ExtractOptions options = {}) {
  Batch batch;
  options.kind = kind;
  auto h = extract_delta(
      db, peer_vv, options,
      [&](const BatchHeader& header) -> SyncResult<void> {
        batch.header = header;
        return {};
      },
      [&](BatchPayload&& body) -> SyncResult<void> {
        batch.bodies.push_back(std::move(body));
        return {};
      });
  if (!h) return std::unexpected(h.error());
  return batch;
}

// The batch as a receiver gets it: every frame sealed, compressed, encoded
// and back again.
struct SealedBatch {
  std::vector<std::uint8_t> header_frame;
  std::vector<std::vector<std::uint8_t>> body_frames;
};

inline SyncResult<SealedBatch> seal(const Batch& batch) {
  auto key = data_key();
  SealedBatch out;
  auto h = write_batch_header_frame(key, batch.header);
  if (!h) return std::unexpected(h.error());
  out.header_frame = std::move(*h);
  std::uint32_t index = 1;
  for (const BatchPayload& body : batch.bodies) {
    auto f = write_batch_body_frame(key, index++, body);
    if (!f) return std::unexpected(f.error());
    out.body_frames.push_back(std::move(*f));
  }
  return out;
}

struct ApplyOutcome {
  vx::db::DbResult<ApplyReport> result;
  std::optional<SyncError> detail;
};

// Applies a batch from its chunks, as the transports' batch check hands it on.
inline ApplyOutcome apply_chunks(vx::db::Db& db, const BatchHeader& header, std::vector<BatchPayload> chunks,
                                 std::optional<std::int64_t> now_ms = std::nullopt) {
  const std::int64_t now = now_ms.value_or(vx::platform::now_unix_ms());
  std::size_t next = 0;
  std::optional<SyncError> detail;
  ApplyRequest request{header,
                       now,
                       header.created_at - now,
                       vx::core::parse_uuid(header.org_id).value_or(vx::core::Uuid{}),
                       [&]() -> SyncResult<std::optional<BatchPayload>> {
                         if (next == chunks.size()) return std::optional<BatchPayload>{};
                         return std::optional<BatchPayload>{std::move(chunks[next++])};
                       },
                       &detail};
  auto r = apply_batch_tx(db, request);
  return ApplyOutcome{std::move(r), std::move(detail)};
}

inline ApplyOutcome apply_batch(vx::db::Db& db, const Batch& batch) { return apply_chunks(db, batch.header, batch.bodies); }

// Opens and applies sealed frames.
inline ApplyOutcome apply_sealed(vx::db::Db& db, const SealedBatch& sealed) {
  auto key = data_key();
  auto header = decode_batch_header(key, sealed.header_frame);
  if (!header) return ApplyOutcome{std::unexpected(vx::db::DbError::forbidden("bad header")), header.error()};
  std::vector<BatchPayload> chunks;
  std::uint32_t index = 1;
  for (const auto& frame : sealed.body_frames) {
    auto body = decode_batch_frame(key, index++, frame);
    if (!body) return ApplyOutcome{std::unexpected(vx::db::DbError::forbidden("bad frame")), body.error()};
    chunks.push_back(std::move(*body));
  }
  return apply_chunks(db, *header, std::move(chunks));
}

inline std::string describe(const ApplyOutcome& o) {
  if (o.result) return "ok";
  std::string s = vx::db::db_error_display(o.result.error());
  if (o.detail) {
    s += " / " + std::string(o.detail->code_text()) + " " + o.detail->text();
    if (const auto* e = o.detail->db_error()) s += vx::db::db_error_display(*e);
  }
  return s;
}

// A clock text of `wall` milliseconds.
inline std::string hlc_at(std::int64_t wall, std::uint16_t counter = 0, std::uint64_t node = 0xabcdef) {
  return vx::db::format_hlc(vx::db::Hlc{static_cast<std::uint64_t>(wall), counter, node});
}

// The bookkeeping too: clocks, transactions and the vector.
inline std::string dump_sync_tables(vx::db::Db& db) {
  auto c = db.lock_reader();
  return dump_query(*c, "SELECT * FROM sync_clock ORDER BY tbl, row_id, col") +
         dump_query(*c, "SELECT * FROM sync_tx ORDER BY origin_device, origin_seq") +
         dump_query(*c, "SELECT * FROM sync_vv ORDER BY origin_device") +
         dump_query(*c, "SELECT hlc_last, next_origin_seq FROM local_device");
}

// Runs `sql` as a remote write would (no stamps, no audit), for shapes that
// no local write makes.
inline void raw_write(vx::db::Db& db, const std::string& sql) {
  auto c = db.lock_writer();
  auto r = c->exec("BEGIN IMMEDIATE; INSERT INTO _write_ctx (singleton, org_id, user_id, device_id, hlc, now_ms, "
                   "origin_seq, applying_remote, source) VALUES (1, '" + std::string(kOrgId) + "', NULL, 'x', "
                   "'00000000000000000000000000000000', 0, 0, 1, 'sync'); " + sql +
                   "; DELETE FROM _write_ctx; COMMIT");
  if (!r) (void)c->exec("ROLLBACK");
  ASSERT_TRUE(r) << r.error().describe();
}

// Every table of the file (bookkeeping included), every row in a fixed order.
inline std::string dump_everything(vx::db::Db& db) {
  std::vector<std::string> tables;
  {
    auto c = db.lock_reader();
    auto st = c->prepare("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    while (st && st->step().value_or(false)) tables.push_back(st->column_text(0));
  }
  std::string out;
  auto c = db.lock_reader();
  for (const std::string& t : tables) {
    std::string rows = dump_query(*c, "SELECT * FROM \"" + t + "\"");
    std::vector<std::string> lines;
    for (std::size_t at = 0, nl; (nl = rows.find('\n', at)) != std::string::npos; at = nl + 1)
      lines.push_back(rows.substr(at, nl - at));
    std::sort(lines.begin(), lines.end());
    out += "[" + t + "]\n";
    for (const std::string& l : lines) out += l + "\n";
  }
  return out;
}

inline VersionVector local_vv(vx::db::Db& db) {
  auto c = db.lock_reader();
  return vx::db::load_version_vector(*c).value_or(VersionVector{{"<error>", -1}});
}

inline std::string query_text(vx::db::Db& db, const std::string& sql) {
  auto c = db.lock_reader();
  auto st = c->prepare(sql);
  if (!st) return "ERROR " + st.error().describe();
  auto row = st->step();
  if (!row || !*row) return "NOROW";
  return value_text(*st, 0);
}

inline std::int64_t query_int(vx::db::Db& db, const std::string& sql) {
  auto c = db.lock_reader();
  auto st = c->prepare(sql);
  if (!st) return -999;
  auto row = st->step();
  if (!row || !*row) return -998;
  return st->column_int64(0);
}

}  // namespace vx::sync::testing
