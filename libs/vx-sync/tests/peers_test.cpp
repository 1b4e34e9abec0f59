/*
 * Checks how peers and run records land in the database, by calling the two writers and reading
 * the tables back with plain SQL. Gtest builds the fixture anew for each test, so no rows carry
 * over. The run tests lean on a cap of 200 rows, applied as part of recording a run.
 */
#include "vx/sync/peers.hpp"

#include <gtest/gtest.h>

#include "sync_stores.hpp"

namespace vx::sync {
namespace {

using namespace vx::sync::testing;

class PeersTest : public ::testing::Test {
 protected:
  SyncStore a;
};

TEST_F(PeersTest, AKnownPeerKeepsItsKindAndName) {
  ASSERT_TRUE(upsert_sync_peer(a.db(), "file", "file", "Flash drive / file", {}));
  EXPECT_EQ(dump_query(*a.db().lock_reader(), "SELECT peer_id, kind, display_name, last_peer_vv, enabled FROM sync_peers"),
            "peer_id=t'file' kind=t'file' display_name=t'Flash drive / file' last_peer_vv=t'{}' enabled=i1 \n");
  // Same peer id again: the stored kind and name win over the new ones, while the version vector
  // is replaced and written with its keys sorted.
  ASSERT_TRUE(upsert_sync_peer(a.db(), "file", "cloud", "Renamed", {{"b", 2}, {"a", 1}}));
  EXPECT_EQ(dump_query(*a.db().lock_reader(), "SELECT peer_id, kind, display_name, last_peer_vv FROM sync_peers"),
            "peer_id=t'file' kind=t'file' display_name=t'Flash drive / file' last_peer_vv=t'{\"a\":1,\"b\":2}' \n");
  // The bound is a moment in Unix milliseconds, so a time kept in seconds would fail.
  EXPECT_GT(query_int(a.db(), "SELECT last_sync_at FROM sync_peers"), 1'700'000'000'000);
}

TEST_F(PeersTest, RunsAreStoredAsGivenAndTrimmedToTheNewest200) {
  SyncRunRecord run{"file_export", "ok", std::string("file"), std::nullopt,
                    nlohmann::json{{"file", "x.vxsync"}, {"full", true}}, 1000, 1005, 3, 0, 0, 0, 1, 0};
  auto id = record_sync_run(a.db(), run);
  ASSERT_TRUE(id);
  EXPECT_EQ(id->size(), 36u);
  EXPECT_EQ(dump_query(*a.db().lock_reader(),
                       "SELECT peer_id, channel, status, sent_count, blobs_sent, error, details, clock_skew_ms FROM "
                       "sync_runs"),
            "peer_id=t'file' channel=t'file_export' status=t'ok' sent_count=i3 blobs_sent=i1 error=NULL "
            "details=t'{\"file\":\"x.vxsync\",\"full\":true}' clock_skew_ms=NULL \n");

  SyncRunRecord bare{"file_import", "failed", std::nullopt, std::nullopt, std::nullopt, 0, 0, 0, 0, 0, 0, 0, 0};
  // With the run started at 1000 these make exactly 200, so nothing is trimmed yet.
  for (int i = 0; i < 199; ++i) {
    bare.started_at = 2000 + i;
    ASSERT_TRUE(record_sync_run(a.db(), bare));
  }
  EXPECT_EQ(query_int(a.db(), "SELECT count(*) FROM sync_runs"), 200);
  EXPECT_EQ(query_int(a.db(), "SELECT count(*) FROM sync_runs WHERE peer_id IS NULL AND details IS NULL"), 199);
  // One more removes the oldest; one older than all removes itself.
  bare.started_at = 5000;
  ASSERT_TRUE(record_sync_run(a.db(), bare));
  EXPECT_EQ(query_int(a.db(), "SELECT count(*) FROM sync_runs WHERE started_at = 1000"), 0);
  // Now the oldest of 201, this run is trimmed at once, yet the call succeeds and returns an id
  // that no row has.
  bare.started_at = 10;
  auto old = record_sync_run(a.db(), bare);
  ASSERT_TRUE(old);
  EXPECT_EQ(query_int(a.db(), "SELECT count(*) FROM sync_runs"), 200);
  EXPECT_EQ(query_int(a.db(), "SELECT count(*) FROM sync_runs WHERE id = '" + *old + "'"), 0);
}

TEST_F(PeersTest, AFailedInsertWritesNothing) {
  // Only the channel is out of the ordinary; the refusal must reach the caller and leave no row.
  SyncRunRecord bad{"carrier-pigeon", "ok", std::nullopt, std::nullopt, std::nullopt, 1, 2, 0, 0, 0, 0, 0, 0};
  EXPECT_FALSE(record_sync_run(a.db(), bad));
  EXPECT_EQ(query_int(a.db(), "SELECT count(*) FROM sync_runs"), 0);
}

}  // namespace
}  // namespace vx::sync
