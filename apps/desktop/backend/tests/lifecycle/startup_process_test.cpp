// The start-up of the real program on a temporary data folder: the first
// store, its reopening at the next start, another computer's machine key,
// the two data-folder migrations, and a folder where a file it reads should be.

#include <gtest/gtest.h>

#include "data_fixture.hpp"
#include "state/markers.hpp"
#include "program.hpp"
#include "running_program.hpp"
#include "state/update_status.hpp"
#include "vx/db/store/db.hpp"
#include "vx/db/store/migrations.hpp"
#include "vx/db/store/recovery_file.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;

// Starts the program, waits until it serves, and stops it as a close does.
void run_once(const DataFolder& folder, std::vector<std::string> env = {}) {
  // Both variables are set for the child process only and point below the test's own root, so that
  // a per-user data folder on the machine running the tests is not picked up.
  env.push_back("XDG_DATA_HOME=" + (folder.root() / "xdg").string());
  env.push_back("LOCALAPPDATA=" + (folder.root() / "local").string());
  Program program(folder.root(), {}, env);
  ASSERT_TRUE(program.started());
  auto line = program.next_line();
  // The signal is sent only after a launch line that parses, so a complete start is behind it. A
  // failed ASSERT here leaves this helper but not the calling test, which goes on with the failure
  // recorded.
  ASSERT_TRUE(line && parse_launch_line(*line)) << line.value_or("<nothing>");
  program.signal(SIGTERM);
  EXPECT_EQ(program.wait_exit(), 0);
}

// Gives the log without timestamps, so that whole lines can be compared: the first 25 characters
// of each line are cut. A line of 25 characters or fewer is kept whole.
std::vector<std::string> log_messages(const DataFolder& folder) {
  std::vector<std::string> lines;
  std::istringstream in(read_file(folder.data() / "logs" / "quillora.log"));
  for (std::string line; std::getline(in, line);) lines.push_back(line.size() > 25 ? line.substr(25) : line);
  return lines;
}

// Opens the store in the test process, with the key its key file yields, and reads the id that
// marks this very store. Any failure gives an empty string, and two failures would compare equal,
// so one side of a comparison must be known not to be empty.
std::string device_id(const DataFolder& folder) {
  auto read = vx::db::read_db_key_file(folder.key_file());
  if (!read || !std::holds_alternative<vx::db::KeyLoaded>(*read)) return "";
  auto db = vx::db::open_database(folder.db_file().string(), std::get<vx::db::KeyLoaded>(*read).key.span(),
                                  kTestVersion);
  return db ? (*db)->device_id() : "";
}

TEST(StartupProcess, AFreshFolderGetsItsStoreAndTheNextStartReopensIt) {
  DataFolder folder;
  run_once(folder);
  const std::string key = read_file(folder.key_file());
  EXPECT_TRUE(key.starts_with("VXK2"));
  const std::string header = read_file(folder.db_file()).substr(0, 16);
  // A missing or short file would also differ from SQLite's header, so the length is checked
  // before the contents.
  EXPECT_EQ(header.size(), 16u);
  // A plain SQLite file begins with these 15 characters and a NUL. The explicit length 16 keeps
  // the NUL in the string; a difference means that the store is not a plain database on disk.
  EXPECT_NE(header, std::string("SQLite format 3\0", 16));
  EXPECT_EQ(log_messages(folder), std::vector<std::string>{"INFO  app start version=1.0.0-rc.2 os=linux"});
  const std::string device = device_id(folder);
  ASSERT_FALSE(device.empty());

  run_once(folder);
  EXPECT_EQ(read_file(folder.key_file()), key);
  EXPECT_EQ(device_id(folder), device);

  // On another computer the store stays as it is, key file included.
  const std::string db = read_file(folder.db_file());
  // Only the child gets the other machine key. The start must still serve and end with status 0,
  // and device_id below then opens the store with the test's own key.
  run_once(folder, {"QUILLORA_MACHINE_KEY=" + (folder.root() / "other.key").string()});
  EXPECT_EQ(read_file(folder.key_file()), key);
  EXPECT_EQ(read_file(folder.db_file()), db);
  EXPECT_EQ(device_id(folder), device);
  // The log is appended to, one line for each of the three starts; the start under the other key
  // adds no more than that.
  EXPECT_EQ(log_messages(folder).size(), 3u);
}

TEST(StartupProcess, TheOlderNestedFolderIsMovedUpAndLoggedFirst) {
  DataFolder folder;
  const fs::path old = folder.data() / "Tallowmere";
  const std::string device = make_store(old / "db" / "dental.db", old / "keys" / "db.key", "old", true);
  run_once(folder);
  const auto lines = log_messages(folder);
  ASSERT_EQ(lines.size(), 2u);
  // Only the beginning is compared, since the counts depend on the size of the store that
  // make_store wrote.
  EXPECT_TRUE(lines[0].starts_with("INFO  data_folder_migrated files=")) << lines[0];
  EXPECT_EQ(lines[1], "INFO  app start version=1.0.0-rc.2 os=linux");
  EXPECT_EQ(device_id(folder), device);
  EXPECT_TRUE(fs::exists(folder.data() / "old-data-backup" / "db" / "dental.db"));
  EXPECT_TRUE(fs::exists(folder.data() / "migrated.json"));
  EXPECT_TRUE(fs::exists(folder.data() / "db" / "dental.db.recovery"));
}

TEST(StartupProcess, AnOlderPerUserFolderIsTakenOverWhileTheDataFolderHasNoStore) {
  DataFolder folder;
  // This is the per-user place the program looks in because run_once sets XDG_DATA_HOME to the xdg
  // folder below the root.
  const fs::path user = folder.root() / "xdg" / "com.quillora.app";
  const std::string device = make_store(user / "db" / "dental.db", user / "keys" / "db.key", "user", false);
  run_once(folder);
  EXPECT_EQ(device_id(folder), device);
  EXPECT_EQ(label_with_key(folder.db_file(), folder.key_file()), "user");
  // The store is copied rather than moved: the per-user one is still there after the data folder
  // has its own.
  EXPECT_TRUE(fs::exists(user / "db" / "dental.db"));
}

// Each case puts a folder at one path the start reads. The key file and the recovery file turn the
// start into a failed state with a message, while the update marker and the restore journal leave
// it ready; in every case the program serves and answers bootstrap.
TEST(StartupProcess, AFolderWhereAFileIsReadStillGivesTheLaunchLineAndTheStateItsRulesGive) {
  using Json = nlohmann::json;
  struct Case {
    std::string file;
    std::function<fs::path(const fs::path& data)> path;
    Json startup;
  };
  const Json ready = {{"kind", "ready"}};
  const std::vector<Case> cases = {
      {"keys/db.key", [](const fs::path& d) { return vx::db::db_key_path(d); },
       {{"kind", "failed"}, {"message", "key file could not be read: Is a directory"}}},
      // Unreadable only means that the file is written again, which a folder
      // in its place refuses.
      {"db/dental.db.recovery", [](const fs::path& d) { return vx::db::recovery_file_path(d); },
       {{"kind", "failed"}, {"message", "Is a directory"}}},
      {"pre-update/pre-update.json", [](const fs::path& d) { return update_marker_path(d); }, ready},
      {"restore-pending/.applying", [](const fs::path& d) { return d / kRestorePendingFolder / kRestoreJournal; },
       ready},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    DataFolder folder;
    make_store(folder.db_file(), folder.key_file(), "A", true);
    // Whatever make_store put at the path goes first, because create_directories cannot replace a
    // regular file. Where nothing was there, the removal does nothing.
    fs::remove_all(c.path(folder.data()));
    fs::create_directories(c.path(folder.data()));
    Running app(folder.root(), {});
    ASSERT_TRUE(app.ready());
    EXPECT_EQ(app.post("bootstrap").body.at("startup"), c.startup);
  }
}

// A store that a later version migrated is not opened, nor changed, by this
// one: the start says which versions meet.
TEST(StartupProcess, AStoreOfANewerSchemaGivesAStartErrorNamingBothVersionsAndStaysAsItWas) {
  DataFolder folder;
  make_store(folder.db_file(), folder.key_file(), "A", true);
  {
    auto read = vx::db::read_db_key_file(folder.key_file());
    ASSERT_TRUE(read && std::holds_alternative<vx::db::KeyLoaded>(*read));
    auto conn = vx::db::open_connection(folder.db_file().string(), std::get<vx::db::KeyLoaded>(*read).key.span());
    ASSERT_TRUE(conn);
    // The store's schema version is SQLite's user_version. Seven above the known one stands for a
    // later program's store, and both numbers must appear in the message.
    ASSERT_TRUE(conn->exec("PRAGMA user_version = " + std::to_string(vx::db::SCHEMA_VERSION + 7)));
    // The checkpoint brings the new version from the write-ahead log into the main file and
    // empties the log, so that the bytes read below already hold it. The block's end then closes
    // the connection before the file is read.
    ASSERT_TRUE(conn->exec("PRAGMA wal_checkpoint(TRUNCATE)"));
  }
  const std::string before = read_file(folder.db_file());
  {
    Running app(folder.root(), {});
    ASSERT_TRUE(app.ready());
    EXPECT_EQ(app.post("bootstrap").body.at("startup"),
              nlohmann::json({{"kind", "failed"},
                              {"message", "the store has schema version " + std::to_string(vx::db::SCHEMA_VERSION + 7) +
                                              ", newer than version " + std::to_string(vx::db::SCHEMA_VERSION) +
                                              " that this program knows: start the newer Quillora that made it"}}));
  }
  EXPECT_EQ(read_file(folder.db_file()), before);
}

TEST(StartupProcess, RecoveringWithAFolderInPlaceOfTheRecoveryFileAnswersNoRecoveryFile) {
  DataFolder folder;
  make_store(folder.db_file(), folder.key_file(), "A", true);
  // The recovery file made with the store is removed first, so that a folder can take its name.
  fs::remove(vx::db::recovery_file_path(folder.data()));
  fs::create_directories(vx::db::recovery_file_path(folder.data()));
  // On another computer the key file does not unseal: only recovery is left.
  Running app(folder.root(), {"QUILLORA_MACHINE_KEY=" + (folder.root() / "other.key").string()});
  ASSERT_TRUE(app.ready());
  // The bootstrap reply reports a recovery file although a folder stands there; that it cannot be
  // used comes out only in the answer to vault_recover.
  EXPECT_EQ(app.post("bootstrap").body.at("startup"),
            nlohmann::json({{"kind", "needsRecoveryCode"}, {"reason", "keyUnreadable"}, {"hasRecoveryFile", true}}));
  auto recovered = app.post("vault_recover", {{"code", "AAAAA-AAAAA-AAAAA-AAAAA-AAAAA"}});
  EXPECT_EQ(recovered.status, 422) << recovered.text;
  EXPECT_EQ(recovered.code(), "no_recovery_file");
}

}  // namespace
}  // namespace vx::app
