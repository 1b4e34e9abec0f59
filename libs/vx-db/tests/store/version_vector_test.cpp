/*
 * Checks how a device's version vector is built from `local_device` and `sync_vv`, written to
 * `sync_tx` with a transaction, and read back from what peers reported in `sync_peers`. The
 * fixture creates these tables by hand in an in-memory database, so each test sets their rows
 * directly. `sync_clock` links the steps: a transaction is recorded only when a row there carries
 * its device and sequence.
 */
#include "vx/db/store/version_vector.hpp"

#include <gtest/gtest.h>

#include "vx/db/store/migrations.hpp"

namespace vx::db {
namespace {

class VersionVectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = Connection::open_memory();
    ASSERT_TRUE(c);
    conn_ = std::move(*c);
    // Only the local bookkeeping tables matter here.
    ASSERT_TRUE(conn_.exec(
        "CREATE TABLE local_device (singleton INTEGER PRIMARY KEY, device_id TEXT NOT NULL, next_origin_seq INTEGER NOT NULL DEFAULT 1);"
        "CREATE TABLE sync_vv (origin_device TEXT PRIMARY KEY, max_seq INTEGER NOT NULL);"
        "CREATE TABLE sync_clock (tbl TEXT, row_id TEXT, col TEXT, hlc TEXT, origin_device TEXT, origin_seq INTEGER);"
        "CREATE TABLE sync_tx (origin_device TEXT NOT NULL, origin_seq INTEGER NOT NULL, user_id TEXT, vv TEXT NOT NULL,"
        "  PRIMARY KEY (origin_device, origin_seq)) WITHOUT ROWID;"
        "CREATE TABLE sync_peers (peer_id TEXT PRIMARY KEY, last_peer_vv TEXT);"
        "INSERT INTO local_device VALUES (1, 'me', 1);"));
  }
  // A failed load gives "", which no serialised vector equals, so the caller's comparison fails
  // too.
  std::string vv_json() {
    auto vv = load_version_vector(conn_);
    EXPECT_TRUE(vv);
    return vv ? vv_to_json(*vv) : "";
  }
  Connection conn_;
};

TEST_F(VersionVectorTest, LocalVectorFromTables) {
  EXPECT_EQ(vv_json(), "{}");
  // The column holds the next number to hand out, so 43 means 42 was the last one used. At the
  // initial 1 none has been used, and the device is left out of the vector.
  ASSERT_TRUE(conn_.exec("UPDATE local_device SET next_origin_seq = 43"));
  EXPECT_EQ(vv_json(), "{\"me\":42}");
  ASSERT_TRUE(conn_.exec("INSERT INTO sync_vv VALUES ('zz', 3), ('aa', 9), ('me', 50)"));
  // A higher own entry in sync_vv is kept; keys are in byte order.
  EXPECT_EQ(vv_json(), "{\"aa\":9,\"me\":50,\"zz\":3}");
  EXPECT_EQ(vv_to_json({{"a\"b", -1}}), "{\"a\\\"b\":-1}");
}

TEST_F(VersionVectorTest, RecordSyncTxOnlyForTransactionsThatStampedColumns) {
  // The own entry of 50 is set well above sequence 1 so that the recorded vector shows which of
  // the two was taken.
  ASSERT_TRUE(conn_.exec("UPDATE local_device SET next_origin_seq = 2; INSERT INTO sync_vv VALUES ('me', 50), ('peer', 4)"));
  // No `sync_clock` row carries ('me', 1) yet, so the call succeeds without writing anything.
  ASSERT_TRUE(record_sync_tx(conn_, "me", 1, std::nullopt));
  auto count = conn_.prepare("SELECT count(*) FROM sync_tx");
  ASSERT_TRUE(count && count->step());
  EXPECT_EQ(count->column_int64(0), 0);

  ASSERT_TRUE(conn_.exec("INSERT INTO sync_clock VALUES ('patients', 'r', 'name_ar', 'h', 'me', 1)"));
  ASSERT_TRUE(record_sync_tx(conn_, "me", 1, std::string("u1")));
  auto row = conn_.prepare("SELECT user_id, vv FROM sync_tx");
  // The step's value is tested as well as its success, since a query without rows also succeeds;
  // the count query above always yields one row.
  ASSERT_TRUE(row && *row->step());
  EXPECT_EQ(row->column_text(0), "u1");
  // The transaction's own number stands for this device, whatever sync_vv says.
  EXPECT_EQ(row->column_text(1), "{\"me\":1,\"peer\":4}");
}

TEST_F(VersionVectorTest, VectorThatCannotBeWrittenAsJsonIsAJsonError) {
  // A device id received from elsewhere that is not UTF-8 cannot go into JSON text.
  ASSERT_TRUE(conn_.exec("INSERT INTO sync_vv VALUES (CAST(x'ff' AS TEXT), 3);"
                         "INSERT INTO sync_clock VALUES ('patients', 'r', 'name_ar', 'h', 'me', 1)"));
  auto r = record_sync_tx(conn_, "me", 1, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), DbErrorKind::Json);
  auto count = conn_.prepare("SELECT count(*) FROM sync_tx");
  ASSERT_TRUE(count && count->step());
  EXPECT_EQ(count->column_int64(0), 0);
}

TEST_F(VersionVectorTest, PeerAckedSequence) {
  auto acked = [&] {
    auto r = peer_acked_seq(conn_, "me");
    EXPECT_TRUE(r);
    return r ? *r : -1;
  };
  EXPECT_EQ(acked(), 0);
  // None of these five yields a number for "me": the entry is absent, the text is not JSON, it is
  // an array, it is NULL, or the number is a string. Each is passed over without failing the call.
  ASSERT_TRUE(conn_.exec("INSERT INTO sync_peers VALUES ('p1', '{\"other\":5}'), ('p2', 'not json'),"
                         "('p3', '[1,2]'), ('p4', NULL), ('p5', '{\"me\":\"7\"}')"));
  EXPECT_EQ(acked(), 0);
  // The highest acknowledgement wins, 12 over 3, and spaces around the JSON do no harm.
  ASSERT_TRUE(conn_.exec("INSERT INTO sync_peers VALUES ('p6', ' {\"me\":12} '), ('p7', '{\"me\":3}')"));
  EXPECT_EQ(acked(), 12);
}

}  // namespace
}  // namespace vx::db
