#pragma once
// Stores for the sync file tests: a store of the clinic with its key row and
// a blob folder of its own, and a temporary folder for the files.

#include <filesystem>
#include <string>
#include <vector>

#include "sync_stores.hpp"
#include "vx/test_support/temp_dir.hpp"

namespace vx::sync::testing {

// A store with the clinic's key row and a blob folder of its own.
class FileStore {
 public:
  explicit FileStore(const std::string& org = kOrgId) : store_(org) {
    blobs_ = fs::temp_directory_path() / ("vx-blobs-" + vx::core::new_uuid7_text());
    fs::create_directories(blobs_);
    auto c = store_.db().lock_writer();
    auto st = c->prepare("INSERT INTO org_keys (singleton, odk, wrapped_odk, created_at) VALUES (1, ?1, ?2, 0)");
    auto key = data_key();
    const std::vector<std::uint8_t> wrapped = {0xde, 0xad, 0x01};
    EXPECT_TRUE(st && st->bind_blob(1, key) && st->bind_blob(2, wrapped) && st->run());
  }
  ~FileStore() {
    std::error_code ec;
    fs::remove_all(blobs_, ec);
  }
  vx::db::Db& db() { return store_.db(); }
  const std::string& device() const { return store_.device(); }
  const fs::path& blobs() const { return blobs_; }

 private:
  SyncStore store_;
  fs::path blobs_;
};

using TempFolder = vx::test_support::TempDir;

}  // namespace vx::sync::testing
