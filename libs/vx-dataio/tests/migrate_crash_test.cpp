// Crash safety of the import: a child process applies a migration of 5,000
// rows and is killed with SIGKILL at a random moment. After every kill the
// store opens, passes its integrity check and holds either none or all of the
// import's patients. A failure prints its seed.

#include <gtest/gtest.h>

#include <random>

#include "migration_fixture.hpp"
#include "vx/test_support/killed_child.hpp"

namespace vx::dataio::testing {
namespace {

constexpr int kRows = 5000;
constexpr int kTrials = 20;

class XlMigrateCrash : public MigrationFixture {
 protected:
  // The store's folder copied whole, closed.
  fs::path copy_store(const std::string& name) {
    const fs::path dir = root_ / name;
    fs::remove_all(dir);
    fs::copy(root_ / "db", dir, fs::copy_options::recursive);
    return dir;
  }
  std::unique_ptr<Db> open_at(const fs::path& dir) {
    auto db = open_database((dir / "dental.db").string(), key_.span(), "1.0.0-test");
    EXPECT_TRUE(db) << (db ? "" : db_error_display(db.error()));
    return db ? std::move(*db) : nullptr;
  }
  bool import_into(const fs::path& dir) {
    auto db = open_at(dir);
    return db && run_migration_import(session_, *db, std::string(kOwnerId), {}, clock_);
  }
};

TEST_F(XlMigrateCrash, AKilledImportLeavesNoneOrAll) {
  std::vector<vx::xlsx::Row> rows;
  for (int i = 0; i < kRows; ++i)
    rows.push_back(data_row({{kName, "Patient " + std::to_string(i)}, {kPhone, "010" + std::to_string(10'000'000 + i)}}));
  load_sheet(rows);
  ASSERT_TRUE(analyze());
  db_.reset();  // closed, so its folder copies whole

  // One import to its end gives the span in which a kill can land.
  const fs::path whole = copy_store("whole");
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(import_into(whole));
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);

  const std::uint32_t seed = std::random_device{}();
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::int64_t> moment(0, span.count() * 11 / 10);
  for (int trial = 0; trial < kTrials; ++trial) {
    const fs::path dir = copy_store("trial");
    vx::test_support::run_killed(std::chrono::microseconds(moment(random)), [&] { (void)import_into(dir); });
    auto db = open_at(dir);
    ASSERT_TRUE(db) << "seed " << seed;
    auto c = db->lock_reader();
    EXPECT_EQ(query_text(*c, "PRAGMA integrity_check"), "ok") << "seed " << seed;
    const auto patients = query_int(*c, "SELECT count(*) FROM patients");
    EXPECT_TRUE(patients == 0 || patients == kRows) << patients << " patients, seed " << seed;
  }
}

}  // namespace
}  // namespace vx::dataio::testing
