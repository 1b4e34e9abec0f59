// The device's backup settings as stored in app_kv: strict decoding, and the
// defaults for anything missing or unreadable.

#include "vx/db/backup/backup_config.hpp"

#include <gtest/gtest.h>

#include "clinic/clinic_fixture.hpp"
#include "vx/db/store/app_kv.hpp"

namespace vx::db {
namespace {

using namespace vx::db::testing;

// The checks after the decode are the same for every accepted row, so a new accepted row has to
// carry disabled, onClose and minute 5, and only its folder may vary.
TEST(BackupConfigDecode, ReadsTheWrittenFormAndRefusesEverythingElse) {
  struct Case {
    std::string text;
    std::optional<std::string> folder;  // when accepted
    bool accepted;
  };
  // Has no outer braces, so a row can append one more member before closing the object. That is
  // how the repeated timeMin and the wrongly typed folder are made.
  const std::string base = R"("enabled":false,"mode":"onClose","timeMin":5,"keepDaily":1,"keepWeekly":0)";
  // Unknown keys and surrounding blanks pass, and an absent folder reads the same as null. Refused
  // are a missing keepWeekly, 1 in place of a boolean, 5.0 although it is whole, a negative, text
  // after the object, and 4294967296, which is one more than 32 unsigned bits hold.
  const std::vector<Case> cases = {
      {"{" + base + R"(,"folder":"/media/usb"})", "/media/usb", true},
      {"{" + base + R"(,"folder":null})", std::nullopt, true},
      {"{" + base + "}", std::nullopt, true},
      {" {" + base + R"(,"other":[1]} )", std::nullopt, true},
      {"{" + base + R"(,"timeMin":6})", std::nullopt, false},  // repeated key
      {R"({"enabled":true,"mode":"time","timeMin":5,"keepDaily":1})", std::nullopt, false},
      {"{" + std::string(R"("enabled":1,"mode":"time","timeMin":5,"keepDaily":1,"keepWeekly":0)") + "}",
       std::nullopt, false},
      {R"({"enabled":true,"mode":"daily","timeMin":5,"keepDaily":1,"keepWeekly":0})", std::nullopt, false},
      {R"({"enabled":true,"mode":"time","timeMin":5.0,"keepDaily":1,"keepWeekly":0})", std::nullopt, false},
      {R"({"enabled":true,"mode":"time","timeMin":-1,"keepDaily":1,"keepWeekly":0})", std::nullopt, false},
      {R"({"enabled":true,"mode":"time","timeMin":4294967296,"keepDaily":1,"keepWeekly":0})", std::nullopt, false},
      {"{" + base + R"(,"folder":7})", std::nullopt, false},
      {"{" + base + "} []", std::nullopt, false},
      {"[]", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto config = backup_config_from_json_text(c.text);
    ASSERT_EQ(config.has_value(), c.accepted);
    if (!config) continue;
    EXPECT_EQ(config->folder, c.folder);
    EXPECT_FALSE(config->enabled);
    EXPECT_EQ(config->mode, BackupMode::OnClose);
    EXPECT_EQ(config->time_min, 5u);
  }
}

class BackupConfigStore : public ClinicFixture {
 protected:
  // Writes the raw text straight to the row, past the limits save_backup_config applies, so a test
  // can plant values that saving would refuse. The writer lock ends with the helper, before the
  // test loads anything. A failed ASSERT here leaves only the helper; the calling test runs on.
  void store(const std::string& value) {
    auto c = db_->lock_writer();
    ASSERT_TRUE(app_kv_upsert(*c, BACKUP_CONFIG_KEY, value));
  }
  void store_status(const std::string& value) {
    auto c = db_->lock_writer();
    ASSERT_TRUE(app_kv_upsert(*c, BACKUP_STATUS_KEY, value));
  }
};

TEST_F(BackupConfigStore, NoRowOrAnUnreadableValueGivesTheDefaults) {
  // 1260 is the minute of the day for 21:00 (21 * 60), followed by seven daily and four weekly
  // backups.
  const BackupConfig defaults{true, std::nullopt, BackupMode::Time, 1260, 7, 4};
  EXPECT_EQ(load_backup_config(*db_).value(), defaults);
  store(R"({"enabled":true,"folder":"/mnt/b","mode":"time","timeMin":1500,"keepDaily":0,"keepWeekly":9})");
  const BackupConfig stored{true, "/mnt/b", BackupMode::Time, 1500, 0, 9};  // limits are not applied on reading
  EXPECT_EQ(load_backup_config(*db_).value(), stored);
  // An object with keys missing is not filled up from the defaults: its folder is dropped too, and
  // the whole default configuration comes back.
  store(R"({"folder":"/mnt/b"})");
  EXPECT_EQ(load_backup_config(*db_).value(), defaults);
}

// group_concat joins the values of all rows with the key, so a second row would show as
// "false,true" and fail the comparison. One query thus checks both the value and that there is a
// single row.
TEST_F(BackupConfigStore, AppKvWritesReplaceTheOneRowOfTheirKey) {
  ASSERT_TRUE(app_kv_set_bool(*db_, "flag.x", true));
  ASSERT_TRUE(app_kv_set_bool(*db_, "flag.x", false));
  EXPECT_EQ(q("SELECT group_concat(value) FROM app_kv WHERE key = 'flag.x'"), "false");
  ASSERT_TRUE(app_kv_set_bool(*db_, "flag.x", true));
  ASSERT_TRUE(app_kv_set_bool(*db_, "flag.x", true));
  EXPECT_EQ(q("SELECT group_concat(value) FROM app_kv WHERE key = 'flag.x'"), "true");
  auto c = db_->lock_writer();
  EXPECT_FALSE(app_kv_upsert(*c, "flag.x", "not json"));  // the CHECK refuses it; the old value stays
  EXPECT_EQ(query_text(*c, "SELECT value FROM app_kv WHERE key = 'flag.x'"), "true");
}

// Accepted rows sit on the limits and refused ones just past them: the minute goes up to 1439
// (23:59), daily from 1 to 365, weekly from 0 to 520. Zero is allowed for weekly but not for
// daily. Whichever limit is broken, the outcome is the same error.
TEST_F(BackupConfigStore, SavingHoldsToTheLimitsInOrderAndWritesEveryKey) {
  struct Case {
    std::uint32_t time_min, keep_daily, keep_weekly;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {1439, 1, 0, true},   {0, 365, 520, true},  {1440, 7, 4, false},
      {21, 0, 4, false},    {21, 366, 4, false},  {21, 7, 521, false},
      {5000, 0, 9999, false},
  };
  // Differs from the configuration of each case in every field, so a refused save that still wrote
  // something would show in the load that follows.
  const BackupConfig before{false, "/srv/backups", BackupMode::OnClose, 30, 2, 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.time_min << " " << c.keep_daily << " " << c.keep_weekly);
    // Saved anew for each case, because a refused save is expected to leave exactly this value,
    // not the one an earlier accepted case stored.
    ASSERT_TRUE(save_backup_config(*db_, before));
    BackupConfig config{true, std::nullopt, BackupMode::Time, c.time_min, c.keep_daily, c.keep_weekly};
    auto saved = save_backup_config(*db_, config);
    EXPECT_EQ(outcome(saved), c.accepted ? "ok" : "invalid_backup_settings");
    EXPECT_EQ(load_backup_config(*db_).value(), c.accepted ? config : before);
  }
  // A default-constructed BackupConfig is written out in full, with the missing folder as null.
  // The comparison is of the whole text, so a change in key order or spacing fails here too.
  ASSERT_TRUE(save_backup_config(*db_, BackupConfig{}));
  EXPECT_EQ(q("SELECT value FROM app_kv WHERE key = 'backup.config'"),
            R"({"enabled":true,"folder":null,"mode":"time","timeMin":1260,"keepDaily":7,"keepWeekly":4})");
  ASSERT_TRUE(save_backup_config(*db_, before));
  EXPECT_EQ(q("SELECT value FROM app_kv WHERE key = 'backup.config'"),
            R"({"enabled":false,"folder":"/srv/backups","mode":"onClose","timeMin":30,"keepDaily":2,"keepWeekly":1})");
}

TEST(BackupStatusDecode, EveryFieldMayBeAbsentButNoneMayBeWrong) {
  struct Case {
    std::string text;
    std::optional<BackupStatus> status;
  };
  // The size is the largest unsigned 64-bit value and the attempt time is negative: both must pass
  // through reading and writing unchanged.
  const BackupStatus full{1760000000000, -5, "backup_write_failed", "quillora-x.qlbak", 18446744073709551615ull};
  // Absent and null fields give the same empty status. 18446744073709551616 is one past the
  // unsigned 64-bit range and 9223372036854775808 one past the signed one; 1.0 and 1e3 are refused
  // for their form, though their values are whole.
  const std::vector<Case> cases = {
      {"{}", BackupStatus{}},
      {R"({"lastSuccessAt":null,"lastAttemptAt":null,"lastError":null,"lastFile":null,"lastSize":null})", BackupStatus{}},
      {R"({"lastSuccessAt":1760000000000,"lastAttemptAt":-5,"lastError":"backup_write_failed",)"
       R"("lastFile":"quillora-x.qlbak","lastSize":18446744073709551615,"other":{}})",
       full},
      {R"({"lastSize":-1})", std::nullopt},
      {R"({"lastSize":1.0})", std::nullopt},
      {R"({"lastSize":18446744073709551616})", std::nullopt},
      {R"({"lastSuccessAt":9223372036854775808})", std::nullopt},
      {R"({"lastAttemptAt":1e3})", std::nullopt},
      {R"({"lastError":5})", std::nullopt},
      {R"({"lastFile":"a","lastFile":"b"})", std::nullopt},
      {R"({} x)", std::nullopt},
      {R"([])", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Comparing the optionals covers both outcomes: a refused text must give nullopt, not an empty
    // BackupStatus.
    EXPECT_EQ(backup_status_from_json_text(c.text), c.status);
  }
  EXPECT_EQ(backup_status_to_json_text(BackupStatus{}).value(),
            R"({"lastSuccessAt":null,"lastAttemptAt":null,"lastError":null,"lastFile":null,"lastSize":null})");
  EXPECT_EQ(backup_status_to_json_text(full).value(),
            R"({"lastSuccessAt":1760000000000,"lastAttemptAt":-5,"lastError":"backup_write_failed",)"
            R"("lastFile":"quillora-x.qlbak","lastSize":18446744073709551615})");
}

TEST_F(BackupConfigStore, TheStatusKeepsTheLastSuccessThroughAFailedAttempt) {
  EXPECT_EQ(load_backup_status(*db_).value(), BackupStatus{});
  // The valid lastFile beside the bad size is lost as well, since one wrong field voids the whole
  // status.
  store_status(R"({"lastSize":-3,"lastFile":"x.qlbak"})");
  EXPECT_EQ(load_backup_status(*db_).value(), BackupStatus{});  // a negative size reads as an empty status

  // One object goes through all three saves, and each save stores it as given. The success time
  // 160, the file name and 4096 outlast the failed attempt because the caller leaves them set; a
  // caller starting from a fresh BackupStatus would erase them.
  BackupStatus status;
  status.last_attempt_at = 100;
  status.last_success_at = 160;
  status.last_file = "quillora-2026-01-01-2100-auto.qlbak";
  status.last_size = 4096;
  ASSERT_TRUE(save_backup_status(*db_, status));
  status.last_attempt_at = 200;
  status.last_error = "backup_folder_unavailable";
  ASSERT_TRUE(save_backup_status(*db_, status));
  EXPECT_EQ(load_backup_status(*db_).value(), status);
  status.last_attempt_at = 300;
  status.last_success_at = 330;
  status.last_error.reset();
  ASSERT_TRUE(save_backup_status(*db_, status));
  EXPECT_EQ(load_backup_status(*db_).value(), status);
  // json_type gives the text "null" for a key that holds null but SQL NULL for a missing key, so
  // this shows that a cleared error is still written.
  EXPECT_EQ(q("SELECT json_type(value, '$.lastError') FROM app_kv WHERE key = 'backup.status'"), "null");
}

// A configured folder is taken literally: blanks around it are kept, and an empty string gives an
// empty path, not the default folder. folder_is_usable then refuses that empty path.
TEST(BackupFolder, ResolvesTheConfiguredOrTheDefaultFolder) {
  EXPECT_EQ(backup_folder_path(std::nullopt, "/data/Quillora"), fs::path("/data/Quillora/backups/auto"));
  EXPECT_EQ(backup_folder_path(std::string(" /mnt/usb "), "/data/Quillora"), fs::path(" /mnt/usb "));
  EXPECT_EQ(backup_folder_path(std::string(), "/data/Quillora"), fs::path());
}

TEST(BackupFolder, UsableWhenItIsOrCanBecomeADirectory) {
  // The new UUID in the name keeps runs that share the temporary directory apart.
  const fs::path root = fs::temp_directory_path() / ("vx-backup-folder-" + vx::core::new_uuid7_text());
  fs::create_directories(root / "existing");
  write_bytes(root / "a-file", {1});
  fs::create_directory_symlink(root / "existing", root / "link");
  fs::create_symlink(root / "nowhere", root / "dangling");
  struct Case {
    fs::path path;
    bool usable;
    bool exists_after;
  };
  // The check has an effect: asking about "new" creates it. A refused path must be left as it was,
  // so exists_after is true for the plain file and the dangling link, which were there before.
  const std::vector<Case> cases = {
      {root / "existing", true, true},
      {root / "existing/", true, true},
      {root / "link", true, true},                      // a link to a directory resolves to one
      {root / "new", true, true},                       // one missing level is created
      {root / "missing" / "new", false, false},         // missing parents are not
      {root / "a-file", false, true},
      {root / "a-file" / "sub", false, false},
      {root / "dangling", false, true},
      {fs::path(), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(folder_is_usable(c.path), c.usable);
    std::error_code ec;
    if (!c.path.empty()) {
      // symlink_status looks at the link itself. Plain exists on the path would follow the
      // dangling link and report it as absent.
      EXPECT_EQ(fs::exists(fs::symlink_status(c.path, ec)), c.exists_after);
    }
  }
  // The refused "missing/new" must not leave its parent behind half made.
  EXPECT_FALSE(fs::exists(root / "missing"));
  std::error_code ec;
  fs::remove_all(root, ec);
}

}  // namespace
}  // namespace vx::db
