// Backups across releases: a file written by an earlier release (kept in
// tests/backup/data, taken of a small clinic with two extra users and one
// stored file) still reads back to the very database it carried and still
// restores, and a file written now reads back to the database it was taken
// from. Databases are compared by
// their plaintext export, which is the same bytes for the same pages; their
// encrypted files differ by the random salt and page IVs of every copy.

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>

#include "backup_file_builder.hpp"
#include "clinic/clinic_fixture.hpp"
#include "vx/core/hex.hpp"
#include "vx/db/backup/backup_reader.hpp"
#include "vx/db/backup/backup_writer.hpp"
#include "vx/db/backup/restore_inspection.hpp"
#include "vx/db/backup/staged_restore.hpp"
#include "vx/db/store/keystore.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/write_tx.hpp"
#include "vx/db/store/blobs.hpp"

namespace vx::db {
namespace {

using namespace vx::db::testing;

// What the earlier release's reader took out of the kept file.
constexpr std::string_view kEarlierImageSha256 = "e9383f7f78d37009d0846881763bb979e37b0fe56cbc2ce03c269713cff83048";
constexpr std::string_view kEarlierPlainSha256 = "60d9a47ccb042e3c6ca5796ff01029cf90af7e787714b9848326311d76797b3a";

fs::path earlier_backup() {
  const char* root = std::getenv("VX_SOURCE_DIR");
  return fs::path(root ? root : "../..") / "libs" / "vx-db" / "tests" / "backup" / "data" / "backup_written_earlier.qlbak";
}

// libsodium's SHA-256, the one the earlier release hashed with.
std::string earlier_sha256(const std::vector<std::uint8_t>& bytes) {
  std::uint8_t digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, bytes.data(), bytes.size());
  return vx::core::to_hex(digest);
}

// The database at `path` exported in plaintext to `plain`; the export's digest.
std::string plain_export_sha256(const fs::path& path, std::span<const std::uint8_t> key, const fs::path& plain) {
  auto conn = open_keyed_database_file(path.string(), key);
  EXPECT_TRUE(conn) << outcome(conn);
  if (!conn) return {};
  EXPECT_TRUE(conn->exec("ATTACH DATABASE '" + plain.string() + "' AS plain KEY ''"));
  auto st = conn->prepare("SELECT sqlcipher_export('plain')");
  EXPECT_TRUE(st);
  if (st) { EXPECT_TRUE(st->step()); }
  if (st) st->reset();
  EXPECT_TRUE(conn->exec("DETACH DATABASE plain"));
  conn->close();
  return earlier_sha256(read_bytes(plain));
}

class BackupAcrossReleases : public ClinicFixture {
 protected:
  std::span<const std::uint8_t, 32> odk() const { return std::span<const std::uint8_t, 32>(odk_.data(), 32); }
  vx::core::SecretBytes odk_ = test_odk();
};

TEST_F(BackupAcrossReleases, AFileOfTheEarlierWriterReadsBackTheDatabaseItCarried) {
  ASSERT_GE(sodium_init(), 0);
  const fs::path image = root_ / "image.db";
  auto read = read_backup_file(earlier_backup(), odk(), ExtractTargets{image, root_ / "restored-blobs"});
  ASSERT_TRUE(read) << outcome(read);
  const Manifest& m = read->manifest;
  EXPECT_EQ(m.db_sha256, kEarlierImageSha256);
  EXPECT_EQ(earlier_sha256(read_bytes(image)), kEarlierImageSha256);
  EXPECT_EQ(m.counts.at("users"), 3);
  ASSERT_EQ(m.blobs.size(), 1u);

  auto key = vx::core::from_hex(m.db_key_hex.view());
  ASSERT_TRUE(key && key->size() == 32);
  EXPECT_EQ(plain_export_sha256(image, *key, root_ / "plain.db"), kEarlierPlainSha256);
  auto conn = open_keyed_database_file(image.string(), *key);
  ASSERT_TRUE(conn) << outcome(conn);
  EXPECT_EQ(count_registry_rows(*conn).value(), m.counts);
}

TEST_F(BackupAcrossReleases, AFileWrittenNowReadsBackTheDatabaseItWasTakenFrom) {
  ASSERT_GE(sodium_init(), 0);
  add_user("amal", "5678");
  const std::string text = "a scanned referral letter";
  ASSERT_TRUE(put_blob(root_ / "blobs", *db_, span_of(text), "text/plain"));
  const fs::path dest = root_ / "now.qlbak";
  ASSERT_TRUE(write_backup_file(*db_, std::span<const std::uint8_t, 32>(key_.data(), 32), root_ / "blobs", dest,
                                "1.0.0-test", {}));

  const fs::path image = root_ / "image.db";
  auto read = read_backup_file(dest, odk(), ExtractTargets{image, std::nullopt});
  ASSERT_TRUE(read) << outcome(read);
  // The digest the earlier release's reader checks the image against.
  EXPECT_EQ(earlier_sha256(read_bytes(image)), read->manifest.db_sha256);
  EXPECT_EQ(plain_export_sha256(image, key_.span(), root_ / "plain-image.db"),
            plain_export_sha256(db_path(), key_.span(), root_ / "plain-live.db"));
}

TEST_F(BackupAcrossReleases, AFileOfTheEarlierWriterStillRestores) {
  ASSERT_GE(sodium_init(), 0);
  auto opened = inspect_backup_with_key(earlier_backup(), nullptr, std::nullopt, odk());
  ASSERT_TRUE(opened) << outcome(opened);
  const fs::path data = root_ / "data";
  ASSERT_TRUE(stage_replace_restore(data, *opened, [](const fs::path&) -> DbResult<void> { return {}; }));
  auto key = read_db_key_file(restore_pending_dir(data) / "db.key");
  ASSERT_TRUE(key && std::holds_alternative<KeyLoaded>(*key));
  auto conn = open_keyed_database_file((restore_pending_dir(data) / "dental.db").string(),
                                       std::get<KeyLoaded>(*key).key.span());
  ASSERT_TRUE(conn) << outcome(conn);
  EXPECT_EQ(query_text(*conn, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(query_int(*conn, "SELECT count(*) FROM users"), 3);
}

// The image is the live file's own pages whenever the WAL can be emptied;
// with a reader holding an older snapshot it cannot, and the keyed copy
// serves. Either way the image is the store as the backup began, changes
// still in the WAL included, in the journal mode an image is kept in.
TEST_F(BackupAcrossReleases, TheImageIsTheStoreWhetherItsFileIsCopiedOrNot) {
  ASSERT_GE(sodium_init(), 0);
  for (const bool reader_holds_older : {false, true}) {
    SCOPED_TRACE(reader_holds_older ? "a reader holds an older snapshot" : "nothing holds the WAL");
    // Changes left in the WAL, none of them checkpointed yet.
    {
      auto w = db_->lock_writer();
      ASSERT_TRUE(w->exec("PRAGMA wal_autocheckpoint = 0"));
    }
    for (int i = 0; i < 3; ++i) add_user("user" + std::to_string(i) + (reader_holds_older ? "b" : "a"), "5678");
    std::optional<Connection> holder;
    if (reader_holds_older) {
      auto c = open_keyed_database_file(db_path(), key_.span());
      ASSERT_TRUE(c) << outcome(c);
      holder = std::move(*c);
      ASSERT_TRUE(holder->exec("BEGIN"));
      EXPECT_GT(query_int(*holder, "SELECT count(*) FROM users"), 0);
      add_user(std::string("after the holder"), "5678");
    }
    const fs::path dest = root_ / (reader_holds_older ? "held.qlbak" : "free.qlbak");
    ASSERT_TRUE(write_backup_file(*db_, std::span<const std::uint8_t, 32>(key_.data(), 32), root_ / "blobs", dest,
                                  "1.0.0-test", {}));
    if (holder) holder->close();
    const fs::path image = root_ / (reader_holds_older ? "held.db" : "free.db");
    auto read = read_backup_file(dest, odk(), ExtractTargets{image, std::nullopt});
    ASSERT_TRUE(read) << outcome(read);
    EXPECT_EQ(plain_export_sha256(image, key_.span(), root_ / (reader_holds_older ? "held-plain.db" : "free-plain.db")),
              plain_export_sha256(db_path(), key_.span(),
                                  root_ / (reader_holds_older ? "held-live.db" : "free-live.db")));
    auto conn = open_keyed_database_file(image.string(), key_.span());
    ASSERT_TRUE(conn) << outcome(conn);
    EXPECT_EQ(query_text(*conn, "PRAGMA journal_mode"), "delete");
    EXPECT_EQ(count_registry_rows(*conn).value(), read->manifest.counts);
    EXPECT_FALSE(fs::exists(image.string() + "-wal"));
  }
  for (const auto& e : fs::directory_iterator(root_))
    EXPECT_EQ(e.path().string().find("snap.tmp"), std::string::npos) << e.path();
}

}  // namespace
}  // namespace vx::db
