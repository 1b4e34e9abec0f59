#pragma once
// A temporary data folder with its own machine key, for tests that open the
// encrypted store. Each fixture is a separate "computer".

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vx/core/ids.hpp"
#include "vx/core/secret_bytes.hpp"
#include "vx/db/store/db.hpp"
#include "vx/db/store/keystore.hpp"
#include "vx/platform/file_read.hpp"

namespace vx::db::testing {

namespace fs = std::filesystem;

inline std::vector<std::uint8_t> read_bytes(const fs::path& p) {
  return vx::platform::read_file_bytes(p, "test file", std::size_t{1} << 30).value_or(std::vector<std::uint8_t>{});
}

inline void write_bytes(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class StoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("vx-store-" + vx::core::new_uuid7_text());
    fs::create_directories(root_ / "db");
    use_machine_key("machine-a.key");
    key_ = vx::core::SecretBytes(32);
    for (std::size_t i = 0; i < 32; ++i) key_[i] = static_cast<std::uint8_t>(i * 7 + 1);
  }
  void TearDown() override {
    ::unsetenv("QUILLORA_MACHINE_KEY");
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Switches to another computer's machine key.
  void use_machine_key(const std::string& name) {
    ::setenv("QUILLORA_MACHINE_KEY", (root_ / name).c_str(), 1);
  }

  std::string db_path() const { return (root_ / "db" / "dental.db").string(); }

  std::unique_ptr<Db> open() {
    auto db = open_database(db_path(), key_.span(), "1.0.0-test");
    EXPECT_TRUE(db) << (db ? "" : db_error_display(db.error()));
    return db ? std::move(*db) : nullptr;
  }

  // Opens the store as a member of an organisation (set directly, then reopened).
  std::unique_ptr<Db> open_with_org(const std::string& org_id = "0194a000-0000-7000-8000-000000000001") {
    {
      auto db = open();
      if (!db) return nullptr;
      auto c = db->lock_writer();
      auto st = c->prepare("UPDATE local_device SET org_id = ?1");
      EXPECT_TRUE(st);
      EXPECT_TRUE(st->bind_text(1, org_id));
      EXPECT_TRUE(st->run());
    }
    return open();
  }

  fs::path root_;
  vx::core::SecretBytes key_;
};

// Runs one query and returns its first column as text ("NULL" for null).
inline std::string query_text(Connection& c, const std::string& sql) {
  auto st = c.prepare(sql);
  if (!st) return "ERROR " + st.error().describe();
  auto row = st->step();
  if (!row || !*row) return "NOROW";
  if (st->column_is_null(0)) return "NULL";
  return st->column_text(0);
}

inline std::int64_t query_int(Connection& c, const std::string& sql) {
  auto st = c.prepare(sql);
  if (!st) return -999;
  auto row = st->step();
  if (!row || !*row) return -998;
  return st->column_int64(0);
}

}  // namespace vx::db::testing
