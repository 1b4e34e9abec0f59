// The replace restore's staging folder and the new device identity of the
// staged database: what the folder holds, in which order it reaches the disk,
// and what every failure leaves.

#include "vx/db/backup/staged_restore.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "restore_fixture.hpp"
#include "vx/db/backup/device_renewal.hpp"
#include "vx/db/store/keystore.hpp"
#include "vx/db/store/migrations.hpp"
#include "vx/db/backup/backup_config.hpp"

namespace vx::db {
namespace {

using namespace vx::db::testing;

class StagedRestore : public RestoreFixture {
 protected:
  // Opens with the live store's own key and no code. On failure it records the outcome and hands
  // back an empty OpenedBackup, so the calling test runs on and its later checks fail too.
  OpenedBackup opened(const fs::path& file) {
    auto o = read_backup_with_key_text(file, db_.get(), std::nullopt);
    EXPECT_TRUE(o) << outcome(o);
    return o ? std::move(*o) : OpenedBackup{};
  }

  fs::path data() const { return root_ / "data"; }
  fs::path staged(const std::string& name) const { return restore_pending_dir(data()) / name; }

  // Takes the key from the staged db.key and not from the fixture, so a successful open also
  // proves that the two staged files belong together.
  Connection open_staged() {
    auto read = read_db_key_file(staged("db.key"));
    EXPECT_TRUE(read && std::holds_alternative<KeyLoaded>(*read));
    auto conn = open_keyed_database_file(staged("dental.db").string(), std::get<KeyLoaded>(*read).key.span());
    EXPECT_TRUE(conn) << outcome(conn);
    return std::move(*conn);
  }
};

TEST_F(StagedRestore, TheStagedDatabaseIsThisDevicesOwnAndWhole) {
  add_patient("Mona");
  // These two rows exist so that their absence from the staged copy means something. The live
  // store must still hold the status at the end.
  ASSERT_TRUE(save_backup_config(*db_, BackupConfig{}));
  ASSERT_TRUE(save_backup_status(*db_, [] {
    BackupStatus st;
    st.last_attempt_at = 5;
    return st;
  }()));
  const std::string old_device = db_->device_id();
  // The old identity's values are read before the backup is taken, as the staged copy is compared
  // with them. The sequence must be at least 2: at 1 the old device has written nothing and would
  // get no version vector row.
  const std::string old_hlc = q("SELECT hlc_last FROM local_device");
  const std::int64_t old_seq = qi("SELECT next_origin_seq FROM local_device");
  ASSERT_GE(old_seq, 2);
  OpenedBackup b = opened(backup());

  std::vector<std::string> order;
  // The hook stands in for the sync step: it notes the name of what is being synced, adds \"+key\"
  // if db.key is already there, then does the real sync. A key written too early would show up as
  // \"dental.db+key\".
  auto r = stage_replace_restore(data(), b, [&](const fs::path& p) -> DbResult<void> {
    order.push_back(p.filename().string() + (fs::exists(staged("db.key")) ? "+key" : ""));
    return sync_path_to_disk(p);
  });
  ASSERT_TRUE(r) << outcome(r);
  // The database and its folder reach the disk before the key file exists.
  EXPECT_EQ(order, (std::vector<std::string>{"dental.db", "restore-pending"}));

  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(restore_pending_dir(data()))) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"db.key", "dental.db"}));

  Connection c = open_staged();
  EXPECT_EQ(query_text(c, "PRAGMA integrity_check"), "ok");
  // In delete mode the database needs no write-ahead log beside it, which agrees with the folder
  // listing of exactly two files above.
  EXPECT_EQ(query_text(c, "PRAGMA journal_mode"), "delete");
  EXPECT_EQ(query_int(c, "SELECT count(*) FROM app_kv WHERE key IN ('backup.config', 'backup.status')"), 0);
  EXPECT_EQ(query_int(c, "SELECT count(*) FROM patients"), 1);
  const std::string new_device = query_text(c, "SELECT device_id FROM local_device");
  EXPECT_NE(new_device, old_device);
  // The shape of a version 7 UUID in lower case: the third group starts with 7 and the fourth with
  // 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(new_device, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  const std::string hlc = query_text(c, "SELECT hlc_last FROM local_device");
  // The first 16 characters of the clock stamp survive, so the clock does not fall back; the last
  // 16 come from the new device id. For an id ending in -8000-0000000000cc they are
  // 80000000000000cc: four characters from offset 19 and twelve from offset 24, skipping the
  // hyphen.
  EXPECT_EQ(hlc.substr(0, 16), old_hlc.substr(0, 16));
  EXPECT_EQ(hlc.substr(16), new_device.substr(19, 4) + new_device.substr(24));
  // The new identity counts from 1, while the vector keeps the last number the old one used, which
  // is one below its next number.
  EXPECT_EQ(query_int(c, "SELECT next_origin_seq FROM local_device"), 1);
  EXPECT_EQ(query_int(c, "SELECT max_seq FROM sync_vv WHERE origin_device = '" + old_device + "'"), old_seq - 1);
  // The seed is kept sealed, as every device seed is.
  EXPECT_EQ(query_text(c, "SELECT substr(CAST(device_secret AS TEXT), 1, 4) FROM local_device"), "VXW1");
  // The live store is untouched.
  EXPECT_EQ(q("SELECT device_id FROM local_device"), old_device);
  EXPECT_EQ(q("SELECT count(*) FROM app_kv WHERE key = 'backup.status'"), "1");
}

TEST_F(StagedRestore, AFailedStagingLeavesNoFolderButKeepsItsBlobs) {
  const std::string blob = put_blob(blobs_, *db_, span_of("x-ray"), "image/png").value();
  OpenedBackup b = opened(backup());
  // With the live blobs gone after the backup, the blob found below can only have been written
  // from the backup file.
  fs::remove_all(blobs_);
  // An earlier staging is replaced whatever happens next.
  fs::create_directories(restore_pending_dir(data()));
  auto failing_sync = [](const fs::path&) -> DbResult<void> { return std::unexpected(DbError::io(EIO)); };
  EXPECT_FALSE(stage_replace_restore(data(), b, failing_sync));
  EXPECT_FALSE(fs::exists(restore_pending_dir(data())));
  EXPECT_TRUE(fs::exists(blob_file_path(data() / "blobs", blob)));

  OpenedBackup bad = opened(backup("bad.qlbak"));
  // 62 hex digits make 31 bytes, one short of a 32-byte key. The value is changed in the opened
  // backup, after the file was verified, so the refusal has to come from staging itself.
  bad.manifest.db_key_hex = vx::core::SecretBytes(span_of(std::string(62, 'a')));
  EXPECT_EQ(outcome(stage_replace_restore(data(), bad)), "backup_corrupt");
  EXPECT_FALSE(fs::exists(restore_pending_dir(data())));

  OpenedBackup gone = opened(backup("gone.qlbak"));
  // Staging reads the file again after it was opened, so a backup that vanishes in between is
  // reported as unreadable.
  fs::remove(gone.path);
  EXPECT_EQ(outcome(stage_replace_restore(data(), gone)), "backup_unreadable");
  EXPECT_FALSE(fs::exists(restore_pending_dir(data())));
}

TEST_F(StagedRestore, AnOlderSchemaIsUpgradedInTheStagingFolder) {
  const fs::path file = backup();
  reseal_manifest(file, [](Manifest& m) { m.schema_version = 19; });
  OpenedBackup b = opened(file);
  ASSERT_TRUE(stage_replace_restore(data(), b));
  Connection c = open_staged();
  // The expectation follows SCHEMA_VERSION instead of a literal, so it holds when the schema moves
  // on, while the manifest above stays at 19.
  EXPECT_EQ(query_int(c, "PRAGMA user_version"), static_cast<std::int64_t>(SCHEMA_VERSION));
}

// A backup an earlier program wrote (an older schema, phones that sync sent
// before their patient, no record of the search-index upkeep) is staged with
// the entries it lacked.
TEST_F(StagedRestore, AnEarlierProgramsBackupIsStagedWithTheSearchEntriesItLacked) {
  const std::string id = add_patient("Mona");
  auto phone = as_owner([&](WriteTx& tx) {
    return insert_row(tx, "patient_phones", vx::core::new_uuid7_text(),
                      {{"patient_id", id}, {"e164", std::string("+201001112233")}});
  });
  ASSERT_TRUE(phone) << outcome(phone);
  {
    auto w = db_->lock_writer();
    // Removes both the phone entries and the marker before the backup is taken, so the backup
    // carries the phone row without its search entries.
    ASSERT_TRUE(w->exec("DELETE FROM patient_digit_index WHERE kind = 1; "
                        "DELETE FROM app_kv WHERE key = 'search_index.generation'"));
  }
  const fs::path file = backup();
  reseal_manifest(file, [](Manifest& m) { m.schema_version = 19; });
  ASSERT_TRUE(stage_replace_restore(data(), opened(file)));
  Connection c = open_staged();
  // No row of kind 1 went into the backup, so the eight counted here were written during staging.
  EXPECT_EQ(query_int(c, "SELECT count(*) FROM patient_digit_index WHERE kind = 1"), 8);
  EXPECT_EQ(query_text(c, "SELECT value FROM app_kv WHERE key = 'search_index.generation'"), "1");
}

// Runs the renewal on a small database holding just three tables, so a test can set the old
// identity, sequence and constraints directly, without a whole store or a backup.
class DeviceRenewal : public RestoreFixture {
 protected:
  Connection& writer_conn() { return conn_; }
  void SetUp() override {
    // The base set-up comes first because the database file is placed under root_.
    RestoreFixture::SetUp();
    auto c = Connection::open((root_ / "plain.db").string());
    ASSERT_TRUE(c);
    conn_ = std::move(*c);
    ASSERT_TRUE(conn_.exec(
        "CREATE TABLE local_device (singleton INTEGER PRIMARY KEY, device_id TEXT NOT NULL, hlc_last TEXT NOT NULL, "
        "next_origin_seq INTEGER NOT NULL, device_pubkey BLOB, device_secret BLOB, installed_at INTEGER NOT NULL "
        "CHECK (installed_at >= 0));"
        "CREATE TABLE sync_vv (origin_device TEXT PRIMARY KEY, max_seq INTEGER NOT NULL);"
        "CREATE TABLE app_kv (key TEXT PRIMARY KEY, value TEXT NOT NULL CHECK (json_valid(value)));"));
  }
  // Replaces the single identity row. The default installed_at of 7 is far below any present time,
  // so a test can tell whether the renewal wrote a new one.
  void seed(const std::string& hlc, std::int64_t seq, std::int64_t installed = 7) {
    ASSERT_TRUE(conn_.exec("DELETE FROM local_device; INSERT INTO local_device VALUES (1, 'old-device', '" + hlc +
                           "', " + std::to_string(seq) + ", NULL, NULL, " + std::to_string(installed) + ")"));
  }
  Connection conn_;
};

// A well-formed stamp: 32 lower-case hex digits.
constexpr std::string_view kHlc = "0194a0000000000a00000000000000d1";

TEST_F(DeviceRenewal, TheVersionVectorRecordsTheOldDeviceAndNeverGoesDown) {
  struct Case {
    std::int64_t seq;
    std::optional<std::int64_t> existing;
    std::optional<std::int64_t> expected;
  };
  // Next number 1 means nothing was written, so no row appears. Next number 58 means 57 was the
  // last: it is recorded when there is no row and replaces 3, but leaves a higher 90 alone.
  for (const Case& c : std::vector<Case>{{1, std::nullopt, std::nullopt}, {58, std::nullopt, 57}, {58, 90, 90}, {58, 3, 57}}) {
    SCOPED_TRACE(c.seq);
    ASSERT_TRUE(conn_.exec("DELETE FROM sync_vv"));
    if (c.existing) {
      ASSERT_TRUE(conn_.exec("INSERT INTO sync_vv VALUES ('old-device', " + std::to_string(*c.existing) + ")"));
    }
    seed(std::string(kHlc), c.seq);
    ASSERT_TRUE(renew_device_identity(conn_));
    // An aggregate over no rows gives NULL, which coalesce turns into the dash that stands for no
    // row.
    EXPECT_EQ(query_text(conn_, "SELECT coalesce(max(max_seq), '-') FROM sync_vv WHERE origin_device = 'old-device'"),
              c.expected ? std::to_string(*c.expected) : "-");
    EXPECT_EQ(query_int(conn_, "SELECT next_origin_seq FROM local_device"), 1);
    // Milliseconds since 1970: the bound lies in November 2023, so neither the seeded 7 nor a time
    // in seconds would pass.
    EXPECT_GT(query_int(conn_, "SELECT installed_at FROM local_device"), 1'700'000'000'000);
  }
}

// The computer's own backup keeps a note of the identity it renews, which
// tells that computer's screens its former self from the clinic's others;
// another computer's backup (or a fresh installation) keeps none, not even
// one the backup brought along.
TEST_F(DeviceRenewal, OnlyThisComputersOwnBackupRemembersItsFormerIdentity) {
  struct Case {
    const char* name;
    std::optional<std::string_view> live;
    bool noted;
  };
  for (const Case& c : {Case{"its own backup", "old-device", true}, Case{"another computer's", "other-device", false},
                        Case{"a fresh installation", std::nullopt, false}}) {
    SCOPED_TRACE(c.name);
    // A note from an earlier restore is planted for every case, so the test sees it replaced when
    // the live id matches the backup's device and removed when the id differs or is absent.
    ASSERT_TRUE(conn_.exec("DELETE FROM app_kv; INSERT INTO app_kv VALUES ('device.restored_from', "
                           "'{\"deviceId\":\"older-device\",\"at\":5}')"));
    seed(std::string(kHlc), 3);
    ASSERT_TRUE(renew_device_identity(conn_, c.live));
    const std::string note =
        query_text(conn_, "SELECT coalesce((SELECT value FROM app_kv WHERE key = 'device.restored_from'), '-')");
    if (!c.noted) {
      EXPECT_EQ(note, "-");
      continue;
    }
    // The table held nothing but the note, so no key is needed to pick the row. The id must be the
    // device just renewed, not the planted older-device.
    EXPECT_EQ(query_text(conn_, "SELECT json_extract(value, '$.deviceId') FROM app_kv"), "old-device");
    EXPECT_EQ(query_int(conn_, "SELECT json_extract(value, '$.at') FROM app_kv"),
              query_int(conn_, "SELECT installed_at FROM local_device"));
  }
}

TEST_F(DeviceRenewal, FailuresChangeNothing) {
  // Two malformed stamps: one with upper-case digits, one a character short at 31.
  for (std::string bad : {std::string("0194A0000000000A00000000000000D1"), std::string(kHlc.substr(1))}) {
    seed(bad, 58);
    EXPECT_TRUE(renew_device_identity(conn_).error().is(DbErrorKind::Hlc));
    EXPECT_EQ(query_text(conn_, "SELECT device_id FROM local_device"), "old-device");
  }
  // The update is refused (installed_at is checked): the vector row is undone.
  ASSERT_TRUE(conn_.exec("DROP TABLE local_device; CREATE TABLE local_device (singleton INTEGER PRIMARY KEY, "
                         "device_id TEXT NOT NULL, hlc_last TEXT NOT NULL, next_origin_seq INTEGER NOT NULL, "
                         "device_pubkey BLOB, device_secret BLOB, installed_at INTEGER NOT NULL CHECK (installed_at < 0))"));
  ASSERT_TRUE(conn_.exec("DELETE FROM sync_vv"));
  seed(std::string(kHlc), 58, -1);
  // The live id matches, so this renewal would also leave a note; the empty app_kv below shows
  // that none outlives the failure.
  EXPECT_FALSE(renew_device_identity(conn_, "old-device"));
  EXPECT_EQ(query_int(conn_, "SELECT count(*) FROM sync_vv"), 0);
  EXPECT_EQ(query_int(conn_, "SELECT count(*) FROM app_kv"), 0);
  EXPECT_EQ(query_text(conn_, "SELECT device_id FROM local_device"), "old-device");
  // With no identity row there is nothing to renew, which is reported as a database error and not
  // as a bad stamp.
  ASSERT_TRUE(conn_.exec("DELETE FROM local_device"));
  EXPECT_TRUE(renew_device_identity(conn_).error().is(DbErrorKind::Sqlite));
}

// A store found to be an older copy renews itself in place: its changes above
// the point the clinic shares move to the new identity in their order, each
// with its stamp, and the former identity stays in the version vector at that
// point only; a later write goes on from the carried ones.
TEST_F(StagedRestore, ACopiedStoreCarriesItsOwnChangesAboveTheSharedPointToItsNewIdentity) {
  for (const char* name : {"Mona", "Hoda", "Nour", "Rana"}) add_patient(name);
  const std::string old_device = db_->device_id();
  const std::int64_t last = qi("SELECT next_origin_seq FROM local_device") - 1;
  ASSERT_GE(last, 4);
  // Leaves exactly two changes above the shared point, to be carried as numbers 1 and 2 of the new
  // identity.
  const std::int64_t shared = last - 2;
  // An unfinished query: each use adds the device, the ordering and the closing bracket. Ordering
  // by table, row and column, which the renewal leaves alone, makes the stamps before and after
  // comparable as plain strings.
  const std::string stamps_above =
      "SELECT group_concat(hlc, ',') FROM (SELECT hlc FROM sync_clock WHERE origin_device = ";
  const std::string carried_stamps = q(stamps_above + "'" + old_device + "' AND origin_seq > " +
                                       std::to_string(shared) + " ORDER BY tbl, row_id, col)");
  // A vector row of its own that a file raised goes down to the shared point.
  ASSERT_TRUE(db_->lock_writer()->exec("INSERT OR REPLACE INTO sync_vv VALUES ('" + old_device + "', " +
                                       std::to_string(last) + ")"));

  auto renewed = renew_copied_store_identity(*db_, shared);
  ASSERT_TRUE(renewed) << outcome(renewed);
  EXPECT_EQ(renewed->former_id, old_device);
  EXPECT_EQ(renewed->shared_seq, shared);
  EXPECT_EQ(renewed->carried, 2);
  EXPECT_EQ(db_->device_id(), renewed->device_id);
  EXPECT_EQ(q("SELECT device_id FROM local_device"), renewed->device_id);
  // Numbers 1 and 2 went to the carried changes, so the next free one is 3.
  EXPECT_EQ(qi("SELECT next_origin_seq FROM local_device"), 3);
  EXPECT_EQ(qi("SELECT max_seq FROM sync_vv WHERE origin_device = '" + old_device + "'"), shared);
  EXPECT_EQ(qi("SELECT count(*) FROM sync_clock WHERE origin_device = '" + old_device + "' AND origin_seq > " +
               std::to_string(shared)),
            0);
  EXPECT_EQ(q(stamps_above + "'" + renewed->device_id + "' ORDER BY tbl, row_id, col)"), carried_stamps);
  EXPECT_EQ(q("SELECT group_concat(origin_seq) FROM (SELECT origin_seq FROM sync_tx WHERE origin_device = '" +
              renewed->device_id + "' ORDER BY origin_seq)"),
            "1,2");
  // The id is quoted in the JSON path because it contains hyphens. The vector stored with the
  // second carried transaction must count that transaction under the new identity.
  EXPECT_EQ(qi("SELECT json_extract(vv, '$.\"" + renewed->device_id + "\"') FROM sync_tx WHERE origin_device = '" +
               renewed->device_id + "' AND origin_seq = 2"),
            2);
  EXPECT_EQ(q("SELECT json_extract(value, '$.copied') FROM app_kv WHERE key = 'device.restored_from'"), "1");
  // The next write is the new identity's third change.
  add_patient("Salma");
  EXPECT_EQ(qi("SELECT max(origin_seq) FROM sync_clock WHERE origin_device = '" + renewed->device_id + "'"), 3);

  // A shared point past what the store holds is its last change: nothing carried, no row lost.
  auto again = renew_copied_store_identity(*db_, 99);
  ASSERT_TRUE(again) << outcome(again);
  EXPECT_EQ(again->shared_seq, 3);
  EXPECT_EQ(again->carried, 0);
  EXPECT_EQ(qi("SELECT max_seq FROM sync_vv WHERE origin_device = '" + renewed->device_id + "'"), 3);
  EXPECT_EQ(qi("SELECT count(*) FROM patients"), 5);
}

}  // namespace
}  // namespace vx::db
