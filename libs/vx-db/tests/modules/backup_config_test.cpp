// The device's backup settings as stored in app_kv: strict decoding, and the
// defaults for anything missing or unreadable.

#include "vx/db/modules/backup_config.hpp"

#include <gtest/gtest.h>

#include "clinic_fixture.hpp"
#include "vx/db/modules/app_kv.hpp"

namespace vx::db {
namespace {

using namespace vx::db::testing;

// The folder may be absent or null, and unknown keys and outer spaces are accepted. Refused are a
// repeated or missing key, a wrong type, an unknown mode, a number written as 5.0, and text after
// the object. 4294967296 is 2^32, one more than an unsigned 32-bit number can hold.
TEST(BackupConfigDecode, ReadsTheWrittenFormAndRefusesEverythingElse) {
  struct Case {
    std::string text;
    std::optional<std::string> folder;  // when accepted
    bool accepted;
  };
  const std::string base = R"("enabled":false,"mode":"onClose","timeMin":5,"keepDaily":1,"keepWeekly":0)";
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
    // The accepted cases are all built on base, so they share these values and differ in the
    // folder alone.
    EXPECT_FALSE(config->enabled);
    EXPECT_EQ(config->mode, BackupMode::OnClose);
    EXPECT_EQ(config->time_min, 5u);
  }
}

class BackupConfigStore : public ClinicFixture {
 protected:
  // The text goes in as given, without passing through BackupConfig, so a test can store values of
  // its own choosing. The writer is released on return, before the settings are loaded.
  void store(const std::string& value) {
    auto c = db_->lock_writer();
    ASSERT_TRUE(app_kv_upsert(*c, BACKUP_CONFIG_KEY, value));
  }
};

TEST_F(BackupConfigStore, NoRowOrAnUnreadableValueGivesTheDefaults) {
  const BackupConfig defaults{true, std::nullopt, BackupMode::Time, 1260, 7, 4};
  EXPECT_EQ(load_backup_config(*db_).value(), defaults);
  // The value decodes, so its numbers come back as stored, including 0 and 1500.
  store(R"({"enabled":true,"folder":"/mnt/b","mode":"time","timeMin":1500,"keepDaily":0,"keepWeekly":9})");
  const BackupConfig stored{true, "/mnt/b", BackupMode::Time, 1500, 0, 9};  // limits are not applied on reading
  EXPECT_EQ(load_backup_config(*db_).value(), stored);
  // One missing key makes the whole value unreadable. The folder it does hold is not kept: the
  // defaults come back with no folder.
  store(R"({"folder":"/mnt/b"})");
  EXPECT_EQ(load_backup_config(*db_).value(), defaults);
}

TEST_F(BackupConfigStore, AppKvWritesReplaceTheOneRowOfTheirKey) {
  ASSERT_TRUE(app_kv_set_bool(*db_, "flag.x", true));
  ASSERT_TRUE(app_kv_set_bool(*db_, "flag.x", false));
  // group_concat joins the values of all matching rows, so a second row for the key would show up
  // as "true,false" instead of a single word.
  EXPECT_EQ(q("SELECT group_concat(value) FROM app_kv WHERE key = 'flag.x'"), "false");
  ASSERT_TRUE(app_kv_set_bool(*db_, "flag.x", true));
  ASSERT_TRUE(app_kv_set_bool(*db_, "flag.x", true));
  EXPECT_EQ(q("SELECT group_concat(value) FROM app_kv WHERE key = 'flag.x'"), "true");
  auto c = db_->lock_writer();
  EXPECT_FALSE(app_kv_upsert(*c, "flag.x", "not json"));  // the CHECK refuses it; the old value stays
  EXPECT_EQ(query_text(*c, "SELECT value FROM app_kv WHERE key = 'flag.x'"), "true");
}

}  // namespace
}  // namespace vx::db
