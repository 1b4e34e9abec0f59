#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "store_fixture.hpp"
#include "vx/core/signing.hpp"
#include "vx/db/store/device_seed.hpp"
#include "vx/db/store/migrations.hpp"

namespace vx::db {
namespace {

using testing::query_int;
using testing::query_text;
using testing::read_bytes;
using testing::StoreFixture;
namespace fs = std::filesystem;

using DbOpen = StoreFixture;

TEST_F(DbOpen, NewFileGetsSchemaDeviceRowAndSealedSeed) {
  auto db = open();
  ASSERT_TRUE(db);
  auto c = db->lock_writer();
  EXPECT_EQ(query_int(*c, "PRAGMA user_version"), static_cast<std::int64_t>(SCHEMA_VERSION));
  std::string id = query_text(*c, "SELECT device_id FROM local_device");
  EXPECT_EQ(id, db->device_id());
  std::string tail = id.substr(19, 4) + id.substr(24);
  EXPECT_EQ(query_text(*c, "SELECT hlc_last FROM local_device"), std::string(16, '0') + tail);
  EXPECT_EQ(query_text(*c, "SELECT app_version FROM local_device"), "1.0.0-test");
  EXPECT_EQ(query_text(*c, "SELECT substr(device_secret, 1, 4) FROM local_device"), "VXW1");
  EXPECT_EQ(query_int(*c, "SELECT length(device_pubkey) FROM local_device"), 32);
  EXPECT_FALSE(db_org_id(*db));
  EXPECT_EQ(query_text(*c, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(query_int(*c, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(query_int(*c, "PRAGMA cache_size"), -65536);
}

TEST_F(DbOpen, SecondOpeningKeepsTheDeviceAndUpdatesTheVersion) {
  std::string first_id;
  {
    auto db = open();
    ASSERT_TRUE(db);
    first_id = db->device_id();
  }
  auto db = open_database(db_path(), key_.span(), "2.0.0");
  ASSERT_TRUE(db);
  EXPECT_EQ((*db)->device_id(), first_id);
  auto c = (*db)->lock_writer();
  EXPECT_EQ(query_int(*c, "SELECT count(*) FROM local_device"), 1);
  EXPECT_EQ(query_text(*c, "SELECT app_version FROM local_device"), "2.0.0");
}

// A long read (an export) lets the write-ahead log grow while writes go on;
// once it ends, the next checkpoint empties the log and the write after it
// cuts the file back to the bound instead of leaving it at its largest.
TEST_F(DbOpen, TheLogIsCutBackOnceALongReadLetsGo) {
  auto db = open();
  ASSERT_TRUE(db);
  const fs::path wal = db_path() + "-wal";
  ASSERT_TRUE(db->lock_writer()->exec("CREATE TABLE bulk (x BLOB)"));
  {
    auto reader = db->lock_reader();
    ASSERT_TRUE(reader->exec("BEGIN"));
    EXPECT_EQ(query_int(*reader, "SELECT count(*) FROM local_device"), 1);
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(db->lock_writer()->exec("INSERT INTO bulk VALUES (randomblob(1048576))"));
    ASSERT_TRUE(reader->exec("ROLLBACK"));
  }
  ASSERT_GT(static_cast<std::int64_t>(fs::file_size(wal)), WAL_SIZE_LIMIT_BYTES);
  // The first commit's checkpoint now empties the log; the next write starts it again.
  ASSERT_TRUE(db->lock_writer()->exec("DELETE FROM bulk"));
  ASSERT_TRUE(db->lock_writer()->exec("INSERT INTO bulk VALUES (1)"));
  EXPECT_LE(static_cast<std::int64_t>(fs::file_size(wal)), WAL_SIZE_LIMIT_BYTES);
}

// The reading connection of an existing store opens after the writer: it
// has its settings and sees the schema as the opening left it, here after
// the regeneration put back a trigger removed by hand.
TEST_F(DbOpen, TheReaderOfAReopenedStoreSeesTheRegeneratedSchema) {
  {
    auto db = open();
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->lock_writer()->exec("DROP TRIGGER \"users__vx_bd\""));
  }
  auto db = open_database(db_path(), key_.span(), "1.0.0-test");
  ASSERT_TRUE(db);
  const std::string schema = "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master ORDER BY name)";
  const std::string written = query_text(*(*db)->lock_writer(), schema);
  auto reader = (*db)->lock_reader();
  EXPECT_EQ(query_text(*reader, schema), written);
  EXPECT_NE(written.find("users__vx_bd"), std::string::npos);
  EXPECT_EQ(query_text(*reader, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(query_int(*reader, "PRAGMA cache_size"), -65536);
}

// Opened for the program's start, the store reads through the writing
// connection until the start's reads are over; the next read opens the
// reading connection, a connection of its own with its settings that sees
// what was written before it opened.
TEST_F(DbOpen, AStoreOpenedForTheStartOpensItsReaderAfterTheStartsReads) {
  {
    auto db = open();
    ASSERT_TRUE(db);
  }
  auto db = open_database_for_start(db_path(), key_.span(), "1.0.0-test");
  ASSERT_TRUE(db);
  sqlite3* const writer = (*db)->lock_writer()->raw();
  EXPECT_EQ((*db)->lock_reader()->raw(), writer);
  ASSERT_TRUE((*db)->lock_writer()->exec("UPDATE local_device SET app_version = 'before the reader'"));
  (*db)->end_start_reads();
  (*db)->warm_reader();
  auto reader = (*db)->lock_reader();
  EXPECT_NE(reader->raw(), writer);
  EXPECT_EQ(query_text(*reader, "SELECT app_version FROM local_device"), "before the reader");
  EXPECT_EQ(query_text(*reader, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(query_int(*reader, "PRAGMA cache_size"), -65536);
}

// Opening the reading connection parses the whole schema: a read that comes
// while another thread opens it goes to the writing connection instead of
// waiting for it.
TEST_F(DbOpen, AReadWhileTheReaderOpensGoesToTheWriter) {
  {
    auto db = open();
    ASSERT_TRUE(db);
  }
  auto writer = open_connection(db_path(), key_.span());
  ASSERT_TRUE(writer);
  std::promise<void> opening;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  const std::string path = db_path();
  Db db("device", std::move(*writer),
        [&, released]() -> DbResult<Connection> {
          opening.set_value();
          released.wait();
          return open_connection(path, key_.span());
        },
        ClockState{}, std::nullopt);
  db.end_start_reads();
  sqlite3* const writer_raw = db.lock_writer()->raw();
  std::thread warm([&] { db.warm_reader(); });
  opening.get_future().wait();
  EXPECT_EQ(db.lock_reader()->raw(), writer_raw) << "served while the reader opens";
  release.set_value();
  warm.join();
  EXPECT_NE(db.lock_reader()->raw(), writer_raw);
}

TEST_F(DbOpen, WrongKeyIsRefusedAndTheFileIsUntouched) {
  { ASSERT_TRUE(open()); }
  auto before = read_bytes(db_path());
  vx::core::SecretBytes other(32);
  auto db = open_database(db_path(), other.span(), "1.0.0-test");
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().kind(), DbErrorKind::WrongKey);
  EXPECT_EQ(db_error_display(db.error()), "wrong database key or corrupted database");
  EXPECT_EQ(read_bytes(db_path()), before);
}

// A store a later program migrated: refused with both versions named, and
// neither its bytes nor its version changed (no trigger regenerated, no
// device row written).
TEST_F(DbOpen, AStoreOfANewerSchemaIsRefusedAndLeftAsItIs) {
  {
    auto db = open();
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->lock_writer()->exec("PRAGMA user_version = " + std::to_string(SCHEMA_VERSION + 1)));
    ASSERT_TRUE(db->lock_writer()->exec("PRAGMA wal_checkpoint(TRUNCATE)"));
  }
  const auto before = read_bytes(db_path());
  for (const bool for_start : {false, true}) {
    auto db = for_start ? open_database_for_start(db_path(), key_.span(), "1.0.0-test")
                        : open_database(db_path(), key_.span(), "1.0.0-test");
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error().kind(), DbErrorKind::Rule);
    EXPECT_EQ(db_error_display(db.error()),
              "the store has schema version " + std::to_string(SCHEMA_VERSION + 1) + ", newer than version " +
                  std::to_string(SCHEMA_VERSION) + " that this program knows: start the newer Quillora that made it");
    EXPECT_EQ(read_bytes(db_path()), before);
  }
}

TEST_F(DbOpen, StoredClockThatDoesNotParseFailsWithHlc) {
  {
    auto db = open();
    ASSERT_TRUE(db);
    auto c = db->lock_writer();
    ASSERT_TRUE(c->exec("UPDATE local_device SET hlc_last = 'not a clock'"));
  }
  auto db = open_database(db_path(), key_.span(), "1.0.0-test");
  ASSERT_FALSE(db);
  ASSERT_EQ(db.error().kind(), DbErrorKind::Hlc);
  EXPECT_EQ(*db.error().hlc(), HlcError::Invalid);
}

TEST_F(DbOpen, DeviceIdThatIsNoUuidIsNotFound) {
  {
    auto db = open();
    ASSERT_TRUE(db);
    auto c = db->lock_writer();
    ASSERT_TRUE(c->exec("UPDATE local_device SET device_id = 'pc-1'"));
  }
  auto db = open_database(db_path(), key_.span(), "1.0.0-test");
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().kind(), DbErrorKind::NotFound);
}

// Makes a keyed file at schema version `version`, as an older program left it.
void make_old_version_file(const std::string& path, std::span<const std::uint8_t> key, std::uint64_t version) {
  auto conn = open_connection(path, key);
  ASSERT_TRUE(conn);
  ASSERT_TRUE(run_migrations_through(*conn, version));
}

TEST_F(DbOpen, UpgradeLeavesTheSafetyCopyBeside) {
  make_old_version_file(db_path(), key_.span(), 12);
  auto db = open();
  ASSERT_TRUE(db);
  EXPECT_TRUE(fs::exists(root_ / "db" / "dental.db.pre-migrate-v12"));
  auto c = db->lock_writer();
  EXPECT_EQ(query_int(*c, "PRAGMA user_version"), static_cast<std::int64_t>(SCHEMA_VERSION));
}

TEST_F(DbOpen, FailedUpgradeRestoresTheCopy) {
  make_old_version_file(db_path(), key_.span(), 12);
  auto failing = [](Connection& conn) -> DbResult<void> {
    if (auto r = run_migrations_through(conn, 14); !r) return r;
    return std::unexpected(DbError::rule("injected failure"));
  };
  auto db = open_database(db_path(), key_.span(), "1.0.0-test", failing);
  ASSERT_FALSE(db);
  ASSERT_EQ(db.error().kind(), DbErrorKind::MigrationFailed);
  EXPECT_EQ(db_error_display(db.error()), "migration_failed from_version=12 restored=true: injected failure");
  fs::path copy = root_ / "db" / "dental.db.pre-migrate-v12";
  EXPECT_EQ(read_bytes(db_path()), read_bytes(copy));
  // The restored file opens again at its old version.
  auto conn = open_connection(db_path(), key_.span());
  ASSERT_TRUE(conn);
  EXPECT_EQ(query_int(*conn, "PRAGMA user_version"), 12);
}

TEST_F(DbOpen, DeviceSeedForms) {
  { ASSERT_TRUE(open()); }
  auto check_pubkey_matches = [&](Db& db) {
    auto seed = load_device_seed(db);
    ASSERT_TRUE(seed) << db_error_display(seed.error());
    auto c = db.lock_reader();
    auto st = c->prepare("SELECT device_pubkey FROM local_device");
    ASSERT_TRUE(st && st->step());
    auto expected = vx::core::ed25519_keypair_from_seed(std::span<const std::uint8_t, 32>(seed->data(), 32));
    EXPECT_EQ(st->column_blob(0), std::vector<std::uint8_t>(expected.begin(), expected.end()));
  };
  {
    auto db = open();
    check_pubkey_matches(*db);
  }
  // A bare 32-byte seed of an older version is sealed and keeps its public key.
  std::vector<std::uint8_t> bare(32, 0x42);
  std::vector<std::uint8_t> pub_before;
  {
    auto db = open();
    auto c = db->lock_writer();
    auto pub = vx::core::ed25519_keypair_from_seed(std::span<const std::uint8_t, 32>(bare.data(), 32));
    auto st = c->prepare("UPDATE local_device SET device_secret = ?1, device_pubkey = ?2");
    ASSERT_TRUE(st && st->bind_blob(1, bare) && st->bind_blob(2, pub) && st->run());
    pub_before.assign(pub.begin(), pub.end());
  }
  {
    auto db = open();
    auto c = db->lock_writer();
    EXPECT_EQ(query_text(*c, "SELECT substr(device_secret, 1, 4) FROM local_device"), "VXW1");
    auto st = c->prepare("SELECT device_pubkey FROM local_device");
    ASSERT_TRUE(st && st->step());
    EXPECT_EQ(st->column_blob(0), pub_before);
  }
  {
    auto db = open();
    auto seed = load_device_seed(*db);
    ASSERT_TRUE(seed);
    EXPECT_TRUE(seed->equals(bare));
    // A sealed seed without its public key gets a whole new pair.
    auto c = db->lock_writer();
    ASSERT_TRUE(c->exec("UPDATE local_device SET device_pubkey = NULL"));
  }
  {
    auto db = open();
    auto seed = load_device_seed(*db);
    ASSERT_TRUE(seed);
    EXPECT_FALSE(seed->equals(bare));
    check_pubkey_matches(*db);
  }
}

TEST_F(DbOpen, SeedOfThreeBytesHasAnUnexpectedLength) {
  auto db = open();
  {
    auto c = db->lock_writer();
    ASSERT_TRUE(c->exec("UPDATE local_device SET device_secret = x'010203'"));
  }
  auto seed = load_device_seed(*db);
  ASSERT_FALSE(seed);
  EXPECT_EQ(db_error_display(seed.error()), "key store error: device key has an unexpected length");
  {
    auto c = db->lock_writer();
    ASSERT_TRUE(c->exec("UPDATE local_device SET device_secret = NULL"));
  }
  seed = load_device_seed(*db);
  ASSERT_FALSE(seed);
  EXPECT_EQ(db_error_display(seed.error()), "key store error: no device key");
}

TEST_F(DbOpen, SeedSealedOnAnotherComputerDoesNotUnseal) {
  auto db = open();
  use_machine_key("machine-b.key");
  auto seed = load_device_seed(*db);
  ASSERT_FALSE(seed);
  EXPECT_EQ(db_error_display(seed.error()), "key store error: this computer could not unlock the database key");
}

TEST_F(DbOpen, ClockBasics) {
  auto db = open();
  db->set_clock_offset_ms(-4'000'000'000'000);
  EXPECT_EQ(db_now_ms(*db), 0);
  db->set_clock_offset_ms(0);
  {
    auto c = db->lock_writer();
    auto bad = observe_remote_hlc(*db, *c, "0194");
    ASSERT_FALSE(bad);
    EXPECT_EQ(*bad.error().hlc(), HlcError::Invalid);
  }
  auto report = own_clock_ahead_report(*db, db_now_ms(*db), 60'000);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->unacked_rows, 0);
  EXPECT_EQ(report->acked_rows, 0);
}

}  // namespace
}  // namespace vx::db
