// Crash safety of sync files: an import of a file with many rows and stored
// files, and an export over an older file, each in a child process killed
// with SIGKILL at a random moment. After every kill the store passes its
// integrity check, holds the data of before or of after (never a mix), every
// stored file opens and matches its name, and a new import reaches the state
// of after; the export's target is absent, the old file whole or the new one
// complete.
//
// By default a short run (VX_CRASH_KILLS=3, VX_CRASH_ROWS=400, every chosen
// moment once); the full run is VX_CRASH_KILLS=100 VX_CRASH_ROWS=20000.
// A failure prints its seed.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "clinic_rows.hpp"
#include "file_stores.hpp"
#include "vx/db/store/blobs.hpp"
#include "vx/sync/file.hpp"
#include "vx/test_support/killed_child.hpp"

namespace vx::sync {
namespace {

using namespace vx::sync::testing;
using vx::test_support::run_killed;

constexpr int kBlobs = 4;

std::unique_ptr<vx::db::Db> open_at(const fs::path& dir) {
  auto key = data_key();
  auto db = vx::db::open_database((dir / "dental.db").string(), key, "1.0.0-test");
  if (!db) return nullptr;
  (*db)->set_org_id(kOrgId);
  return std::move(*db);
}

class FileCrash : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("QUILLORA_MACHINE_KEY", (root_.path() / "machine.key").c_str(), 1);
    const int rows = env_int("VX_CRASH_ROWS", 400);
    for (int i = 0; i < rows; ++i) add_patient(sender_.db(), pid(i + 1), "Patient " + std::to_string(i));
    for (int i = 0; i < kBlobs; ++i) {
      std::vector<std::uint8_t> plain(20'000, static_cast<std::uint8_t>(i));
      auto hash = vx::db::put_blob(sender_.blobs(), sender_.db(), plain, "image/png");
      ASSERT_TRUE(hash);
      add_row(sender_.db(), "attachments", aid(i + 1),
              {{"sha256", *hash}, {"mime", std::string("image/png")}, {"size_bytes", std::int64_t(plain.size())}});
    }
    file_ = root_.path() / "all.qlsync";
    ASSERT_TRUE(export_sync_file(sender_.db(), sender_.blobs(), file_, ExportFull{}, {}));

    // The receiver as it stands before any import, kept closed as a template.
    template_ = root_.path() / "template";
    fs::create_directories(template_ / "blobs");
    {
      auto db = open_at(template_);
      ASSERT_TRUE(db);
      auto c = db->lock_writer();
      auto org = c->prepare("UPDATE local_device SET org_id = ?1");
      ASSERT_TRUE(org && org->bind_text(1, kOrgId) && org->run());
      auto st = c->prepare("INSERT INTO org_keys (singleton, odk, wrapped_odk, created_at) VALUES (1, ?1, ?2, 0)");
      auto key = data_key();
      const std::vector<std::uint8_t> wrapped = {0xde, 0xad, 0x01};
      ASSERT_TRUE(st && st->bind_blob(1, key) && st->bind_blob(2, wrapped) && st->run());
    }
    {
      auto db = open_at(template_);
      before_ = dump_registry(*db);
    }
    const fs::path done = copy_template("after");
    auto db = open_at(done);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(import_sync_file(*db, done / "blobs", file_, {}));
    import_time_ = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    after_ = dump_registry(*db);
    ASSERT_NE(before_, after_);
  }

  fs::path copy_template(const std::string& name) {
    const fs::path dir = root_.path() / name;
    fs::remove_all(dir);
    fs::copy(template_, dir, fs::copy_options::recursive);
    return dir;
  }

  // The store after a kill: sound, one of the two states, its files whole.
  void check_store(const fs::path& dir, std::uint32_t seed) {
    auto db = open_at(dir);
    ASSERT_TRUE(db) << "seed " << seed;
    {
      auto c = db->lock_reader();
      EXPECT_EQ(dump_query(*c, "PRAGMA integrity_check"), "integrity_check=t'ok' \n") << "seed " << seed;
    }
    const std::string now = dump_registry(*db);
    EXPECT_TRUE(now == before_ || now == after_) << "a mix after the kill, seed " << seed;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir / "blobs", ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (!it->is_regular_file() || name.size() != 64) continue;
      EXPECT_TRUE(vx::db::read_blob(dir / "blobs", *db, name)) << name << " seed " << seed;
    }
    auto again = import_sync_file(*db, dir / "blobs", file_, {});
    ASSERT_TRUE(again) << "seed " << seed;
    EXPECT_EQ(dump_registry(*db), after_) << "seed " << seed;
    auto missing = list_missing_blobs(*db, dir / "blobs");
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->empty()) << "seed " << seed;
  }

  TempFolder root_;
  FileStore sender_;
  fs::path file_;
  fs::path template_;
  std::string before_;
  std::string after_;
  std::chrono::microseconds import_time_{0};
};

TEST_F(FileCrash, AKilledImportLeavesBeforeOrAfterAndHealsWithANewImport) {
  const int kills = env_int("VX_CRASH_KILLS", 3);
  std::mt19937 rng(static_cast<std::uint32_t>(env_int("VX_CRASH_SEED", 7)));
  int interrupted = 0;
  for (int k = 0; k < kills; ++k) {
    const std::uint32_t seed = rng();
    const fs::path dir = copy_template("kill");
    // From the start to a little past the time a whole import takes.
    const auto delay = std::chrono::microseconds(seed % (import_time_.count() * 12 / 10 + 1));
    if (run_killed(delay, [&] {
          auto db = open_at(dir);
          if (db) (void)import_sync_file(*db, dir / "blobs", file_, {});
        }))
      ++interrupted;
    check_store(dir, seed);
    if (HasFailure()) return;
  }
  std::printf("%d of %d imports killed before their end\n", interrupted, kills);
}

TEST_F(FileCrash, AKillAtEveryChosenMomentOfTheImport) {
  const auto frames = static_cast<std::uint64_t>((env_int("VX_CRASH_ROWS", 400) + kBlobs + 3999) / 4000);
  std::vector<std::pair<ImportPoint, std::uint64_t>> points;
  for (std::uint64_t k = 1; k <= frames; ++k) points.emplace_back(ImportPoint::BodyFrame, k);
  points.emplace_back(ImportPoint::BeforeCommit, frames);
  for (std::uint64_t k = 1; k <= kBlobs; ++k) points.emplace_back(ImportPoint::BlobRecord, k);
  for (const auto& [point, index] : points) {
    const auto seed = static_cast<std::uint32_t>(static_cast<int>(point) * 1000 + index);
    const fs::path dir = copy_template("point");
    const bool killed = run_killed(std::chrono::seconds(30), [&, point = point, index = index] {
      auto db = open_at(dir);
      if (!db) return;
      (void)import_sync_file(*db, dir / "blobs", file_, {}, [&](ImportPoint at, std::uint64_t k) {
        if (at == point && (k == index || at == ImportPoint::BeforeCommit)) ::raise(SIGKILL);
      });
    });
    EXPECT_TRUE(killed) << "the point was never met, " << seed;
    check_store(dir, seed);
    if (HasFailure()) return;
  }
}

TEST_F(FileCrash, AKilledExportLeavesTheOldFileWholeOrTheNewOne) {
  const int kills = env_int("VX_CRASH_KILLS", 3);
  std::mt19937 rng(static_cast<std::uint32_t>(env_int("VX_CRASH_SEED", 7)));
  const fs::path target = root_.path() / "out" / "clinic.qlsync";
  fs::create_directories(target.parent_path());
  const std::vector<std::uint8_t> old_file = {'o', 'l', 'd'};
  for (int k = 0; k < kills; ++k) {
    const std::uint32_t seed = rng();
    const bool had_old = k % 2 == 0;
    fs::remove(target);
    if (had_old) std::ofstream(target, std::ios::binary) << "old";
    const auto delay = std::chrono::microseconds(seed % (import_time_.count() + 1));
    run_killed(delay, [&] { (void)export_sync_file(sender_.db(), sender_.blobs(), target, ExportFull{}, {}); });
    if (!fs::exists(target)) {
      EXPECT_FALSE(had_old) << "the old file went, seed " << seed;
      continue;
    }
    const auto bytes = read_all(target);
    if (bytes == old_file) continue;
    // Otherwise the new file, complete: it imports into a fresh receiver.
    const fs::path dir = copy_template("export-check");
    auto db = open_at(dir);
    ASSERT_TRUE(db);
    EXPECT_TRUE(import_sync_file(*db, dir / "blobs", target, {})) << "a cut file, seed " << seed;
    EXPECT_EQ(dump_registry(*db), after_) << "seed " << seed;
  }
}

}  // namespace
}  // namespace vx::sync
