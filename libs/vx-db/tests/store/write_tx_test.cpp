/*
 * Exercises `with_write_tx` from start to end: it refuses a store without an organisation, runs
 * the work, stamps and numbers the changes, commits or rolls back, and then tells the change
 * listener which tables were touched. The tests read the bookkeeping tables through `lock_reader`
 * to see what a transaction left behind. The fixture's listener collects announcements in
 * `calls_`, one entry per call, so a test can also tell that nothing was announced.
 */
#include "vx/db/store/write_tx.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "store_fixture.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::db {
namespace {

using testing::query_int;
using testing::query_text;
using testing::StoreFixture;
namespace fs = std::filesystem;

class WriteTxTest : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    // The organisation has to exist first, because `with_write_tx` refuses to run the work without
    // one.
    db_ = open_with_org();
    ASSERT_TRUE(db_);
    set_change_listener(*db_, [this](const std::vector<std::string>& tables) {
      // The concurrent test writes from eight threads, so announcements may overlap and `calls_`
      // needs the lock.
      std::lock_guard lock(calls_mu_);
      calls_.push_back(tables);
    });
  }
  DbResult<void> insert_branch(const std::string& name) {
    return with_write_tx(*db_, Actor{std::nullopt, WriteSource::Ui}, [&](WriteTx& tx) {
      return insert_row(tx, "branches", vx::core::new_uuid7_text(), {{"name_en", name}, {"is_default", std::int64_t{0}}});
    });
  }
  std::unique_ptr<Db> db_;
  std::mutex calls_mu_;
  std::vector<std::vector<std::string>> calls_;
};

TEST_F(WriteTxTest, WithoutOrganisationNothingHappens) {
  // `db_` already has an organisation, so this case needs a second store in a folder of its own.
  auto fresh_root = root_ / "other";
  fs::create_directories(fresh_root);
  auto db = open_database((fresh_root / "d.db").string(), key_.span(), "t");
  ASSERT_TRUE(db);
  bool ran = false;
  auto r = with_write_tx(**db, Actor{}, [&](WriteTx&) -> DbResult<void> {
    ran = true;
    return {};
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(db_error_display(r.error()), "forbidden: no organization on this device");
  EXPECT_FALSE(ran);
}

TEST_F(WriteTxTest, FirstWriteTakesSequenceOneAndRecordsItsVector) {
  ASSERT_TRUE(insert_branch("Main"));
  auto c = db_->lock_reader();
  EXPECT_EQ(query_int(*c, "SELECT next_origin_seq FROM local_device"), 2);
  EXPECT_EQ(query_int(*c, "SELECT origin_seq FROM sync_tx"), 1);
  EXPECT_EQ(query_text(*c, "SELECT vv FROM sync_tx"), "{\"" + db_->device_id() + "\":1}");
  EXPECT_EQ(query_int(*c, "SELECT count(*) FROM _write_ctx"), 0);
  // Row times are the stamp's wall, the same for created_at and updated_at.
  std::string hlc = query_text(*c, "SELECT hlc FROM branches");
  EXPECT_EQ(query_text(*c, "SELECT hlc_last FROM local_device"), hlc);
  // The first 12 characters of the stamp are its wall time in milliseconds, written in
  // hexadecimal.
  auto wall = std::stoll(hlc.substr(0, 12), nullptr, 16);
  EXPECT_EQ(query_int(*c, "SELECT created_at FROM branches"), wall);
  EXPECT_EQ(query_int(*c, "SELECT updated_at FROM branches"), wall);
  std::lock_guard lock(calls_mu_);
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0], std::vector<std::string>{"branches"});
}

TEST_F(WriteTxTest, FailedWorkLeavesNoTraceAndTellsNoOne) {
  ASSERT_TRUE(insert_branch("Main"));
  std::string before;
  {
    auto c = db_->lock_reader();
    before = query_text(*c, "SELECT hlc_last || '|' || wall_last || '|' || next_origin_seq FROM local_device");
  }
  // Drops the announcement of the first insert, so that any entry found later comes from the
  // failed transaction.
  calls_.clear();
  auto r = with_write_tx(*db_, Actor{}, [&](WriteTx& tx) -> DbResult<void> {
    if (auto i = insert_row(tx, "branches", vx::core::new_uuid7_text(), {{"name_en", std::string("Second")}}); !i)
      return i;
    // The insert before this succeeded, so the returned error alone must undo the row and also the
    // clock and sequence taken for it.
    return std::unexpected(DbError::validation("made_up_failure"));
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "made_up_failure");
  auto c = db_->lock_reader();
  EXPECT_EQ(query_text(*c, "SELECT hlc_last || '|' || wall_last || '|' || next_origin_seq FROM local_device"),
            before);
  EXPECT_EQ(query_int(*c, "SELECT count(*) FROM branches"), 1);
  EXPECT_EQ(query_int(*c, "SELECT count(*) FROM _write_ctx"), 0);
  EXPECT_TRUE(calls_.empty());
}

TEST_F(WriteTxTest, WorkTouchingNoRegistryTableAnnouncesNothing) {
  auto r = with_write_tx(*db_, Actor{}, [&](WriteTx& tx) -> DbResult<int> {
    touch_table(tx, "sync_clock");  // local tables are never announced
    touch_table(tx, "Branches");    // nor names that only resemble a registry table
    // The work's own result comes back through `with_write_tx` on success.
    return 7;
  });
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 7);
  EXPECT_TRUE(calls_.empty());
  auto c = db_->lock_reader();
  EXPECT_EQ(query_int(*c, "SELECT count(*) FROM sync_tx"), 0);
}

TEST_F(WriteTxTest, TouchedTablesAreAnnouncedOnceInByteOrder) {
  auto r = with_write_tx(*db_, Actor{}, [&](WriteTx& tx) -> DbResult<void> {
    // Touching is enough to be announced, with no row written. "patient_phones" sorts first
    // because the names differ at the eighth character, where '_' (0x5F) is below 's' (0x73).
    touch_table(tx, "patients");
    touch_table(tx, "patient_phones");
    touch_table(tx, "patients");
    return {};
  });
  ASSERT_TRUE(r);
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0], (std::vector<std::string>{"patient_phones", "patients"}));
}

TEST_F(WriteTxTest, ConcurrentWritesGetConsecutiveSequencesAndIncreasingClocks) {
  constexpr int kThreads = 8, kWrites = 100;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kWrites; ++i)
        if (!insert_branch("b" + std::to_string(t) + "-" + std::to_string(i))) ++failures;
    });
  for (auto& th : threads) th.join();
  ASSERT_EQ(failures.load(), 0);
  auto c = db_->lock_reader();
  // One row per transaction: its sequence and the lowest stamp it gave to a `branches` column.
  auto st = c->prepare("SELECT origin_seq, min(hlc) FROM sync_clock WHERE tbl = 'branches' GROUP BY origin_seq ORDER BY origin_seq");
  ASSERT_TRUE(st);
  std::int64_t expected_seq = 1;
  std::string last_hlc;
  while (*st->step()) {
    EXPECT_EQ(st->column_int64(0), expected_seq++);
    std::string hlc = st->column_text(1);
    // Stamps are compared as text, in sequence order, so a later sequence must also sort later.
    // The empty start value lets the first one pass.
    EXPECT_GT(hlc, last_hlc);
    last_hlc = hlc;
  }
  // The loop finds gaps but not missing rows at the end; 8 threads with 100 writes each must leave
  // the counter at 801.
  EXPECT_EQ(expected_seq, kThreads * kWrites + 1);
}

TEST_F(WriteTxTest, ListenerMayWriteAgain) {
  std::atomic<int> nested{0};
  set_change_listener(*db_, [&](const std::vector<std::string>&) {
    // Only the first call writes, otherwise each nested write would call the listener again
    // without end. The nested insert is announced too, which makes two calls before the outer
    // insert returns.
    if (nested++ == 0) { EXPECT_TRUE(insert_branch("from listener")); }
  });
  ASSERT_TRUE(insert_branch("first"));
  EXPECT_EQ(nested.load(), 2);
}

TEST_F(WriteTxTest, TransactionsRunAtTheInjectedWallClockPlusTheOffset) {
  // Far beyond the stamps the store was created with, so the tick takes it exactly.
  std::atomic<std::int64_t> wall{4'102'444'800'000};
  // The clock reads a local variable by reference, so it has to be replaced before the test ends;
  // `db_` outlives the variable.
  db_->set_wall_clock([&] { return wall.load(); });
  auto now_of_tx = [&] {
    auto r = with_write_tx(*db_, Actor{std::nullopt, WriteSource::Ui},
                           [](WriteTx& tx) -> DbResult<std::int64_t> { return tx.now_ms; });
    EXPECT_TRUE(r);
    return r ? *r : 0;
  };
  EXPECT_EQ(now_of_tx(), 4'102'444'800'000);
  wall += 86'399'999;
  EXPECT_EQ(now_of_tx(), 4'102'531'199'999);
  // The offset is added to the injected clock: 4'102'531'199'999 + 1'000 gives 4'102'531'200'999.
  db_->set_clock_offset_ms(1'000);
  EXPECT_EQ(db_now_ms(*db_), 4'102'531'200'999);
  EXPECT_EQ(now_of_tx(), 4'102'531'200'999);
  // A clock set back never moves a stamp back: the tick keeps the last wall.
  db_->set_clock_offset_ms(0);
  // The clock now reads 4'102'531'139'999 with no offset, which is 61 seconds behind the last
  // stamp.
  wall -= 60'000;
  EXPECT_EQ(now_of_tx(), 4'102'531'200'999);
  db_->set_wall_clock({});
  // The injected clock would still give a value above this limit, so a smaller one shows that it
  // is no longer used.
  EXPECT_LT(db_->wall_ms(), 4'102'444'800'000);
}

}  // namespace
}  // namespace vx::db
