#pragma once
// Test support for sync through the relay: stores of one clinic that hold the
// clinic's key row and a blob folder of their own (the first made member
// directly, the others joined with the key as a new device joins), and the
// upload of one origin's range as a sealed batch, as a pushing device makes it.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "clinic_rows.hpp"
#include "memory_relay.hpp"
#include "sync_stores.hpp"
#include "vx/core/ids.hpp"
#include "vx/sync/cloud_join.hpp"
#include "vx/sync/cloud_sync_run.hpp"
#include "vx/sync/extract.hpp"
#include "vx/sync/relay.hpp"
#include "vx/sync/relay_batch.hpp"

namespace vx::sync::testing {

inline const std::vector<std::uint8_t>& test_wrapped_key() {
  static const std::vector<std::uint8_t> wrapped = {0xde, 0xad, 0x01};
  return wrapped;
}

// The device the clinic was made on, a new device joined with the clinic's
// key, or a new installation that belongs to no clinic yet.
enum class StoreRole { Creator, Joined, Outsider };

class CloudStore {
 public:
  explicit CloudStore(StoreRole role = StoreRole::Creator, const std::string& org = kOrgId,
                      const std::vector<std::uint8_t>& wrapped = test_wrapped_key())
      : store_(org) {
    blobs_ = fs::temp_directory_path() / ("vx-blobs-" + vx::core::new_uuid7_text());
    fs::create_directories(blobs_);
    auto key = data_key();
    if (role != StoreRole::Creator) {
      {
        auto c = store_.db().lock_writer();
        EXPECT_TRUE(c->exec("UPDATE local_device SET org_id = NULL"));
      }
      store_.db().set_org_id(std::nullopt);
      if (role == StoreRole::Outsider) return;
      auto r = join_org_with_key(store_.db(), org, key, wrapped, "Joined device", "1.0.0-test");
      EXPECT_TRUE(r) << (r ? "" : std::string(r.error().code_text()));
      return;
    }
    auto c = store_.db().lock_writer();
    auto st = c->prepare("INSERT INTO org_keys (singleton, odk, wrapped_odk, created_at) VALUES (1, ?1, ?2, 0)");
    EXPECT_TRUE(st && st->bind_blob(1, key) && st->bind_blob(2, wrapped) && st->run());
  }
  // A copy of `source`'s store (its files put back from outside the program), with a blob folder of its own.
  struct CopyOf {
    const CloudStore& source;
  };
  explicit CloudStore(CopyOf copy) : store_(SyncStore::CopyOf{copy.source.store_}) {
    blobs_ = fs::temp_directory_path() / ("vx-blobs-" + vx::core::new_uuid7_text());
    fs::create_directories(blobs_);
  }
  ~CloudStore() {
    std::error_code ec;
    fs::remove_all(blobs_, ec);
  }
  CloudStore(const CloudStore&) = delete;
  CloudStore& operator=(const CloudStore&) = delete;

  vx::db::Db& db() { return store_.db(); }
  std::string device() const { return store_.device(); }
  const fs::path& blobs() const { return blobs_; }

 private:
  SyncStore store_;
  fs::path blobs_;
};

// The sealed stream of `origin`'s changes in (from, to] as `db` holds them.
inline SyncResult<std::vector<std::uint8_t>> sealed_range(vx::db::Db& db, const std::string& origin, std::int64_t from,
                                                          std::int64_t to, BatchKind kind = BatchKind::Delta) {
  ExtractOptions options;
  options.kind = kind;
  if (kind == BatchKind::Delta) {
    options.upto = to;
    options.only_device = origin;
  }
  auto batch = extract(db, kind, VersionVector{{origin, from}}, options);
  if (!batch) return std::unexpected(batch.error());
  auto key = data_key();
  return encode_batch_stream(batch->header, batch->bodies, key);
}

// Pushes `origin`'s range (from, to] from `db`; the meta as pushed.
inline BatchMeta upload_range(vx::db::Db& db, const Relay& relay, const std::string& origin, std::int64_t from,
                              std::int64_t to, std::int64_t created_at = 0) {
  auto bytes = sealed_range(db, origin, from, to);
  EXPECT_TRUE(bytes) << (bytes ? "" : std::string(bytes.error().code_text()));
  if (!bytes) return {};
  const std::int64_t at = created_at ? created_at : vx::db::db_now_ms(db);
  BatchMeta meta{vx::core::new_uuid7_text(), origin, from, to, bytes->size(), db.device_id(), at, 0, false};
  auto pushed = relay.relay_push_batch(meta, *bytes);
  EXPECT_TRUE(pushed) << (pushed ? "" : std::string(pushed.error().code_text()) + " " + pushed.error().text());
  return meta;
}

// This device's own latest origin sequence.
inline std::int64_t own_seq(vx::db::Db& db) {
  auto vv = local_vv(db);
  auto it = vv.find(db.device_id());
  return it == vv.end() ? 0 : it->second;
}

// Patients n = first .. first + count - 1, one write each.
inline void write_patients(CloudStore& s, int first, int count) {
  for (int n = first; n < first + count; ++n) add_patient(s.db(), pid(n), "Patient " + std::to_string(n));
}

// One complete cloud run of `s`'s store, at its time now.
inline SyncResult<SyncReport> cloud_run(CloudStore& s, const Relay& relay) {
  CloudSyncSettings settings;
  settings.run_at_ms = vx::db::db_now_ms(s.db());
  return run_cloud_sync(s.db(), s.blobs(), relay, settings);
}

// A relay whose boxes every device shares, and three stores of one clinic.
struct RelayWorld {
  std::shared_ptr<RelayBox> box = std::make_shared<RelayBox>();
  CloudStore a;
  CloudStore b{StoreRole::Joined};
  CloudStore c{StoreRole::Joined};
  MemoryRelay ra{box, a.device()};
  MemoryRelay rb{box, b.device()};
  MemoryRelay rc{box, c.device()};

  // Stores `origin`'s range from `from` as `db` holds it, past the push rules.
  void place(CloudStore& s, std::int64_t from, std::int64_t to) {
    auto bytes = sealed_range(s.db(), s.device(), from, to);
    ASSERT_TRUE(bytes);
    box->place(BatchMeta{vx::core::new_uuid7_text(), s.device(), from, to, 0, s.device(),
                         vx::platform::now_unix_ms(), 0, false},
               std::move(*bytes));
  }
  // The relay's snapshot: everything `s` holds now.
  void snapshot_of(CloudStore& s) {
    auto batch = extract(s.db(), BatchKind::Snapshot);
    ASSERT_TRUE(batch);
    auto key = data_key();
    auto bytes = encode_batch_stream(batch->header, batch->bodies, key);
    ASSERT_TRUE(bytes);
    std::lock_guard lock(box->mu);
    box->snapshot = SnapshotMeta{vx::core::new_uuid7_text(), batch->header.sender_vv, bytes->size(), s.device(), 1};
    box->snapshot_bytes = std::move(*bytes);
  }
};

}  // namespace vx::sync::testing
