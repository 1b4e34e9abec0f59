// The read snapshot of a long read: one state of the store for as long as it
// lives, on a connection of its own set up as the handle's, beside the
// handle's reads and writes.

#include <gtest/gtest.h>

#include "store_fixture.hpp"

namespace vx::db::testing {
namespace {

class SnapshotReaderTest : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    db_ = open();
  }
  void write(const std::string& sql) {
    auto c = db_->lock_writer();
    ASSERT_TRUE(c->exec(sql)) << sql;
  }
  std::int64_t rows_now() {
    auto c = db_->lock_reader();
    return query_int(*c, "SELECT count(*) FROM app_kv WHERE key LIKE 'snap.%'");
  }
  std::unique_ptr<Db> db_;
};

TEST_F(SnapshotReaderTest, ASnapshotKeepsTheStateOfItsOpeningWhileWritesAndReadsGoOn) {
  ASSERT_TRUE(db_);
  write("INSERT INTO app_kv (key, value) VALUES ('snap.1', '1')");
  auto snapshot = db_->open_snapshot_reader();
  ASSERT_TRUE(snapshot) << db_error_display(snapshot.error());
  const std::string count = "SELECT count(*) FROM app_kv WHERE key LIKE 'snap.%'";
  {
    // Neither of the handle's connections is taken: both serve meanwhile.
    auto reader = db_->lock_reader();
    auto writer = db_->lock_writer();
    EXPECT_NE((*snapshot)->raw(), reader->raw());
    EXPECT_NE((*snapshot)->raw(), writer->raw());
    EXPECT_TRUE((*snapshot)->in_transaction());
  }
  write("INSERT INTO app_kv (key, value) VALUES ('snap.2', '2')");
  EXPECT_EQ(rows_now(), 2);
  EXPECT_EQ(query_int(**snapshot, count), 1) << "the snapshot sees the store as at its opening";

  // The store's key, settings and functions, as on the handle's connections.
  EXPECT_EQ(query_int(**snapshot, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(query_text(**snapshot, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(query_text(**snapshot, "SELECT vx_normalize('Ahmed')"),
            query_text(*db_->lock_reader(), "SELECT vx_normalize('Ahmed')"));

  auto later = db_->open_snapshot_reader();
  ASSERT_TRUE(later);
  EXPECT_EQ(query_int(**later, count), 2);
  // Moved, the snapshot keeps its one transaction; the moved-from one ends nothing.
  SnapshotReader moved(std::move(*snapshot));
  EXPECT_EQ(query_int(*moved, count), 1);
}

// Dropped, a snapshot ends its transaction: the WAL it held back can be
// checkpointed to its end again.
TEST_F(SnapshotReaderTest, ADroppedSnapshotNoLongerHoldsTheLogBack) {
  ASSERT_TRUE(db_);
  const auto checkpoint_done = [&] {
    auto c = db_->lock_writer();
    auto st = c->prepare("PRAGMA wal_checkpoint(PASSIVE)");
    if (!st || !st->step()) return false;
    return st->column_int64(0) == 0 && st->column_int64(1) == st->column_int64(2);
  };
  {
    auto snapshot = db_->open_snapshot_reader();
    ASSERT_TRUE(snapshot);
    write("INSERT INTO app_kv (key, value) VALUES ('snap.1', '1')");
    EXPECT_FALSE(checkpoint_done()) << "an open snapshot keeps the frames it may read";
  }
  EXPECT_TRUE(checkpoint_done());
}

}  // namespace
}  // namespace vx::db::testing
