#pragma once
// The running program's store opened beside it from the test, with the
// program's own key file and machine key: rows written there as a sync or
// another screen would leave them, for the process tests.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "data_fixture.hpp"
#include "store/remote_change.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/store/keystore.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::app::testing {

// The running program's store, opened beside it.
class Beside {
 public:
  explicit Beside(const fs::path& root) {
    const fs::path data = root / "Quillora";
    ::setenv("QUILLORA_MACHINE_KEY", (root / "machine.key").c_str(), 1);
    auto read = vx::db::read_db_key_file(data / "keys" / "db.key");
    if (!read || !std::holds_alternative<vx::db::KeyLoaded>(*read)) return;
    auto key = std::get<vx::db::KeyLoaded>(std::move(*read)).key;
    // A program that has just started may still hold the store for its
    // start-up work; opening beside it is tried again until it gives way,
    // within a hang guard a loaded machine stays well inside.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (bool first = true; !db_ && (first || std::chrono::steady_clock::now() < until); first = false) {
      if (!first) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      auto db = vx::db::open_database((data / "db" / "dental.db").string(), key.span(), kTestVersion);
      if (db) db_ = std::move(*db);
    }
  }
  bool open() const { return db_ != nullptr; }
  vx::db::Db& db() { return *db_; }

  std::string insert(const std::string& table, const vx::db::ColumnValues& columns) {
    const std::string id = vx::core::new_uuid7_text();
    auto r = vx::db::with_write_tx(*db_, vx::db::Actor{std::nullopt, vx::db::WriteSource::System},
                                   [&](vx::db::WriteTx& tx) { return vx::db::insert_row(tx, table, id, columns); });
    EXPECT_TRUE(r) << vx::db::db_error_display(r.error());
    return id;
  }

  // Runs `sql` as a change that sync applies.
  void as_sync(const std::string& sql) { EXPECT_TRUE(vx::db::testing::apply_as_remote(*db_, sql)) << sql; }

  std::string text(const std::string& sql) {
    if (!db_) return "<store not open>";
    auto c = db_->lock_reader();
    auto st = c->prepare(sql);
    if (!st) return st.error().describe();
    auto row = st->step();
    if (!row || !*row) return "<none>";
    return st->column_is_null(0) ? "NULL" : st->column_text(0);
  }

 private:
  std::unique_ptr<vx::db::Db> db_;
};

}  // namespace vx::app::testing
