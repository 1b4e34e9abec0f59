#pragma once
// A scratch encrypted store for a benchmark: its own folder and machine key,
// the database joined to an organisation, removed when the run ends.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "vx/core/ids.hpp"
#include "vx/core/secret_bytes.hpp"
#include "vx/db/store/db.hpp"

namespace vx::bench {

inline constexpr const char* kBenchOrg = "0194a000-0000-7000-8000-000000000001";

// Gives the clinic's data key to a store, as joining the clinic does.
inline bool add_org_key(vx::db::Db& db, std::span<const std::uint8_t> key) {
  auto c = db.lock_writer();
  auto st = c->prepare("INSERT INTO org_keys (singleton, odk, wrapped_odk, created_at) VALUES (1, ?1, x'00', 0)");
  return st && st->bind_blob(1, key) && st->run();
}

class BenchStore {
 public:
  BenchStore() : dir_(std::filesystem::temp_directory_path() / ("vx-bench-" + vx::core::new_uuid7_text())), key_(32) {
    std::filesystem::create_directories(dir_);
    ::setenv("QUILLORA_MACHINE_KEY", (dir_ / "machine.key").c_str(), 1);
    for (std::size_t i = 0; i < key_.size(); ++i) key_[i] = static_cast<std::uint8_t>(i);
  }
  // A store in `dir` that outlives the run, for data too slow to make each
  // time; the same machine key and database key open it again.
  struct Kept {};
  BenchStore(std::filesystem::path dir, Kept) : dir_(std::move(dir)), key_(32), kept_(true) {
    std::filesystem::create_directories(dir_);
    ::setenv("QUILLORA_MACHINE_KEY", (dir_ / "machine.key").c_str(), 1);
    for (std::size_t i = 0; i < key_.size(); ++i) key_[i] = static_cast<std::uint8_t>(i);
  }
  ~BenchStore() {
    std::error_code ec;
    if (!kept_) std::filesystem::remove_all(dir_, ec);
  }
  BenchStore(const BenchStore&) = delete;
  BenchStore& operator=(const BenchStore&) = delete;

  // Opens the database as a new installation leaves it: no organisation.
  std::unique_ptr<vx::db::Db> open_fresh() {
    auto db = vx::db::open_database(path(), key_.span(), "bench");
    if (!db) return failed(db.error());
    return std::move(*db);
  }

  // Where the store may keep its stored files.
  std::filesystem::path blobs() const { return dir_ / "blobs"; }

  // Opens the database, running `setup` on the writing connection the first
  // time (after joining the organisation), then reopens it so the handle
  // knows its organisation; null after printing the failure.
  template <class F>
  std::unique_ptr<vx::db::Db> open(F&& setup, const std::string& org_id = kBenchOrg) {
    {
      auto db = vx::db::open_database(path(), key_.span(), "bench");
      if (!db) return failed(db.error());
      auto c = (*db)->lock_writer();
      auto st = c->prepare("UPDATE local_device SET org_id = ?1");
      if (st && st->bind_text(1, org_id)) (void)st->run();
      setup(*c);
    }
    auto db = vx::db::open_database(path(), key_.span(), "bench");
    if (!db) return failed(db.error());
    return std::move(*db);
  }

 public:
  const std::filesystem::path& dir() const { return dir_; }
  std::string path() const { return (dir_ / "bench.db").string(); }
  std::span<const std::uint8_t, 32> key() const { return std::span<const std::uint8_t, 32>(key_.data(), 32); }

 private:
  static std::unique_ptr<vx::db::Db> failed(const vx::db::DbError& e) {
    std::fprintf(stderr, "open: %s\n", vx::db::db_error_display(e).c_str());
    return nullptr;
  }
  std::filesystem::path dir_;
  vx::core::SecretBytes key_;
  bool kept_ = false;
};

}  // namespace vx::bench
