// The complete cloud run through a relay kept in memory: what it records
// and when, a computer the relay revoked, and three devices that change data
// apart and converge in rounds, also across a damaged object, a lost answer
// and a clock a day ahead.

#include <gtest/gtest.h>

#include "relay_stores.hpp"
#include "sync_error_text.hpp"
#include "vx/db/store/blobs.hpp"
#include "vx/sync/cloud_sync_run.hpp"
#include "vx/sync/quarantine.hpp"
#include "vx/sync/run_history.hpp"

namespace vx::sync::testing {
namespace {

SyncResult<SyncReport> run(CloudStore& s, const Relay& relay) { return cloud_run(s, relay); }

std::int64_t runs_of(CloudStore& s) { return query_int(s.db(), "SELECT count(*) FROM sync_runs"); }
std::string last_run(CloudStore& s, const char* column) {
  return query_text(s.db(), std::string("SELECT ") + column + " FROM sync_runs ORDER BY started_at DESC, rowid DESC");
}

TEST(CloudSyncRun, WhatARunRecords) {
  // Nothing to move: no history row, but the relay's peer row.
  {
    RelayWorld w;
    auto r = run(w.a, w.ra);
    ASSERT_TRUE(r) << describe(r.error());
    EXPECT_EQ(runs_of(w.a), 0);
    EXPECT_EQ(query_text(w.a.db(), "SELECT display_name FROM sync_peers WHERE peer_id = 'cloud'"), "t'Cloud relay'");
    EXPECT_GT(query_int(w.a.db(), "SELECT last_sync_at FROM sync_peers WHERE peer_id = 'cloud'"), 0);
  }
  // A push the relay holds back, nothing else moved: the warning, no row.
  {
    RelayWorld w;
    w.box->clock_offset_ms = -2 * 86'400'000LL;
    write_patients(w.a, 1, 1);
    auto r = run(w.a, w.ra);
    ASSERT_TRUE(r) << describe(r.error());
    EXPECT_TRUE(r->own_clock_ahead);
    ASSERT_EQ(r->warnings.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<OwnClockAheadWarning>(r->warnings[0]));
    EXPECT_EQ(runs_of(w.a), 0);
    EXPECT_NE(query_text(w.a.db(), "SELECT value FROM app_kv WHERE key = 'sync.own_quarantine'"), "NOROW");
  }
  // Something received past a gap: "partial" with the gap in the details.
  {
    RelayWorld w;
    write_patients(w.c, 10, 1);
    upload_range(w.c.db(), w.rc, w.c.device(), 0, own_seq(w.c.db()));
    write_patients(w.a, 1, 2);
    w.place(w.a, 1, own_seq(w.a.db()));
    auto r = run(w.b, w.rb);
    ASSERT_TRUE(r) << describe(r.error());
    EXPECT_EQ(last_run(w.b, "status"), "t'partial'");
    EXPECT_EQ(last_run(w.b, "details"), "t'{\"gaps\":[\"" + w.a.device() + "\"],\"warnings\":[]}'");
    auto last = last_sync_success_by_channel(w.b.db(), "cloud");
    ASSERT_TRUE(last && *last);
  }
  // A failed pull: "failed" with its code only, counters at 0.
  {
    RelayWorld w;
    w.box->fail("list", SyncError::offline("could not reach the server: refused"));
    auto r = run(w.a, w.ra);
    ASSERT_FALSE(r);
    EXPECT_EQ(last_run(w.a, "status"), "t'failed'");
    EXPECT_EQ(last_run(w.a, "error"), "t'sync_offline'");
    EXPECT_EQ(last_run(w.a, "sent_count"), "i0");
    auto last = last_sync_success_by_channel(w.a.db(), "cloud");
    ASSERT_TRUE(last);
    EXPECT_FALSE(*last);
  }
  // A failed snapshot upload after a good pull and push fails the run.
  {
    RelayWorld w;
    write_patients(w.a, 1, 2);
    w.box->fail("snapshot_upload", SyncError::refused("bad_request:size"));
    auto r = run(w.a, w.ra);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "bad_request:size");
    EXPECT_EQ(last_run(w.a, "status"), "t'failed'");
    EXPECT_EQ(last_run(w.a, "error"), "t'sync_refused'");
    EXPECT_EQ(last_run(w.a, "sent_count"), "i4");
    EXPECT_EQ(w.box->listed().size(), 1u);
  }
  // A push that found the relay missing earlier changes: the text stays in the error, the row has the code.
  {
    RelayWorld w;
    write_patients(w.a, 1, 2);
    w.box->push_answers = {{PushKind::Gap, 5}};
    auto r = run(w.a, w.ra);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "the relay is missing earlier changes");
    EXPECT_EQ(last_run(w.a, "error"), "t'sync_refused'");
  }
}

std::string status_of(CloudStore& s, const std::string& device) {
  return query_text(s.db(), "SELECT status FROM devices WHERE id = '" + device + "'");
}

TEST(CloudSyncRun, AComputerTheRelayRevokedIsMarkedOnceAndTheMarkTravels) {
  RelayWorld w;
  for (auto [store, relay] : {std::pair{&w.b, &w.rb}, {&w.c, &w.rc}, {&w.a, &w.ra}}) {
    auto r = run(*store, *relay);
    ASSERT_TRUE(r) << describe(r.error());
  }
  ASSERT_EQ(status_of(w.a, w.c.device()), "t'active'");

  // A revoked id no store has a row for is passed over.
  w.box->revoked = {{w.c.device(), 1'000}, {"0194a000-0000-7000-8000-0000000000ff", 900}};
  auto marked = run(w.a, w.ra);
  ASSERT_TRUE(marked) << describe(marked.error());
  EXPECT_EQ(status_of(w.a, w.c.device()), "t'revoked'");
  EXPECT_EQ(status_of(w.a, w.b.device()), "t'active'");
  EXPECT_GT(marked->sent_count, 0u) << "the mark goes out with the same run";

  // The next run finds nothing to change and writes nothing.
  const std::int64_t seq = own_seq(w.a.db());
  ASSERT_TRUE(run(w.a, w.ra));
  EXPECT_EQ(own_seq(w.a.db()), seq);

  // Another computer has it from the first one's change, the relay's list aside.
  w.box->revoked.clear();
  ASSERT_TRUE(run(w.b, w.rb));
  EXPECT_EQ(status_of(w.b, w.c.device()), "t'revoked'");
}

// Every synced table, device-local columns aside: what converged stores share.
std::string shared_rows(vx::db::Db& db) {
  std::string out;
  for (const char* table : {"patients", "appointments", "attachments"}) {
    auto c = db.lock_reader();
    out += std::string("[") + table + "]\n" + dump_query(*c, std::string("SELECT * FROM ") + table + " ORDER BY id");
  }
  return out;
}

// Runs every device until a round moves nothing; the rounds taken.
int converge(std::vector<std::pair<CloudStore*, const Relay*>> devices, int most = 6) {
  for (int round = 1; round <= most; ++round) {
    bool moved = false;
    for (auto& [store, relay] : devices) {
      auto r = run(*store, *relay);
      EXPECT_TRUE(r) << describe(r.error());
      if (r && (r->sent_count || r->changed || r->blobs_sent || r->blobs_received || !r->gaps.empty())) moved = true;
    }
    if (!moved) return round;
  }
  return most + 1;
}

TEST(CloudSyncRun, ThreeDevicesConvergeAlsoAcrossADamagedObjectAndALostAnswer) {
  RelayWorld w;
  write_patients(w.a, 1, 3);
  write_patients(w.b, 10, 2);
  write_patients(w.c, 20, 1);
  std::vector<std::uint8_t> image = {'x', 'r', 'a', 'y', 1, 2, 3};
  auto hash = vx::db::put_blob(w.a.blobs(), w.a.db(), image, "image/png");
  ASSERT_TRUE(hash);
  add_row(w.a.db(), "attachments", rid(1),
          {{"sha256", *hash}, {"mime", std::string("image/png")}, {"size_bytes", std::int64_t(7)}});
  const auto devices = std::vector<std::pair<CloudStore*, const Relay*>>{{&w.a, &w.ra}, {&w.b, &w.rb}, {&w.c, &w.rc}};
  EXPECT_LE(converge(devices), 6);
  EXPECT_EQ(shared_rows(w.b.db()), shared_rows(w.a.db()));
  EXPECT_EQ(shared_rows(w.c.db()), shared_rows(w.a.db()));
  EXPECT_TRUE(vx::db::blob_exists(w.c.blobs(), *hash));

  // One field edited on two devices, a deletion, and a batch damaged at the relay.
  set_cols(w.a.db(), "patients", pid(1), {{"name_en", std::string("Edited on A")}});
  set_cols(w.b.db(), "patients", pid(1), {{"name_en", std::string("Edited on B")}});
  set_cols(w.c.db(), "patients", pid(20), {{"notes", std::string("moved away")}});
  ASSERT_TRUE(run(w.a, w.ra));
  const std::string damaged = w.box->listed().back().id;
  ASSERT_TRUE(w.box->corrupt_batch(damaged));
  auto partial = run(w.c, w.rc);
  ASSERT_TRUE(partial) << describe(partial.error());
  EXPECT_EQ(partial->gaps, std::vector<std::string>{w.a.device()});
  EXPECT_EQ(last_run(w.c, "status"), "t'partial'");
  ASSERT_TRUE(w.box->corrupt_batch(damaged));

  // A push whose answer is lost: that run fails, the next ones converge.
  w.box->pushes_cut_after_store = 1;
  auto lost = run(w.b, w.rb);
  ASSERT_FALSE(lost);
  EXPECT_TRUE(lost.error().is(SyncErrorKind::Offline));
  EXPECT_LE(converge(devices), 6);
  EXPECT_EQ(shared_rows(w.b.db()), shared_rows(w.a.db()));
  EXPECT_EQ(shared_rows(w.c.db()), shared_rows(w.a.db()));
  // The lost answer's range is on the relay once.
  std::map<std::pair<std::int64_t, std::int64_t>, int> of_b;
  for (const BatchMeta& m : w.box->listed())
    if (m.origin == w.b.device()) of_b[{m.from_seq, m.to_seq}] += 1;
  for (const auto& [range, n] : of_b) EXPECT_EQ(n, 1) << range.first << ".." << range.second;

  // A device a day and more ahead is held in the others' lists until their time moves on.
  w.c.db().set_clock_offset_ms(25 * 3'600'000LL);
  set_cols(w.c.db(), "patients", pid(20), {{"notes", std::string("from the future")}});
  // A relay whose own clock agrees with C's takes the batch rather than holding it itself.
  w.box->clock_offset_ms = 25 * 3'600'000LL;
  ASSERT_TRUE(run(w.c, w.rc));
  w.box->clock_offset_ms = 0;
  auto held = run(w.a, w.ra);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->quarantined_batches.size(), 1u);
  EXPECT_NE(query_text(w.a.db(), "SELECT notes FROM patients WHERE id = '" + pid(20) + "'"), "t'from the future'");
  w.a.db().set_clock_offset_ms(2 * 86'400'000LL);
  auto applied = run(w.a, w.ra);
  ASSERT_TRUE(applied);
  EXPECT_TRUE(applied->quarantined_batches.empty());
  EXPECT_EQ(query_text(w.a.db(), "SELECT notes FROM patients WHERE id = '" + pid(20) + "'"), "t'from the future'");
}

}  // namespace
}  // namespace vx::sync::testing
