/*
 * Stores values in app_kv and reads them back with plain SQL, so the checks see the stored text
 * itself. Both tests go through the store that SetUp opens, and an update to an existing key
 * replaces its value only if the new one is JSON.
 */
#include "vx/db/store/app_kv.hpp"

#include <gtest/gtest.h>

#include "store/store_fixture.hpp"

namespace vx::db {
namespace {

class AppKvTest : public testing::StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    db_ = open();
    ASSERT_NE(db_, nullptr);
  }
  void TearDown() override {
    db_.reset();
    StoreFixture::TearDown();
  }
  // Returns a marker text when the SQL fails or the key has no row, so a failed comparison shows
  // which of the two happened.
  std::string value(const std::string& key) {
    auto c = db_->lock_reader();
    auto st = c->prepare("SELECT value FROM app_kv WHERE key = ?1");
    if (!st || !st->bind_text(1, key)) return "<sql error>";
    auto row = st->step();
    if (!row || !*row) return "<no row>";
    return st->column_text(0);
  }
  std::unique_ptr<Db> db_;
};

TEST_F(AppKvTest, RecoveryGenerationIsStoredAsItsDecimalText) {
  struct Case {
    std::int64_t generation;
    const char* stored;
  };
  // Each call replaces the value the one before stored.
  const Case cases[] = {{7, "7"}, {-3, "-3"}, {12, "12"}, {INT64_MIN, "-9223372036854775808"}};
  // INT64_MIN has no positive counterpart, so a conversion that negates first would overflow on
  // it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    ASSERT_TRUE(save_recovery_gen(*db_, c.generation));
    EXPECT_EQ(value(kRecoveryGenKey), c.stored);
  }
}

TEST_F(AppKvTest, AValueThatIsNotJsonIsRefusedAndTheOldOneStays) {
  {
    auto c = db_->lock_writer();
    ASSERT_TRUE(app_kv_upsert(*c, "join.state", R"({"at":1,"done":false})"));
    for (const char* bad : {"not json", "{\"at\":", ""}) {
      SCOPED_TRACE(bad);
      auto refused = app_kv_upsert(*c, "join.state", bad);
      ASSERT_FALSE(refused);
    }
  }
  EXPECT_EQ(value("join.state"), R"({"at":1,"done":false})");
}

}  // namespace
}  // namespace vx::db
