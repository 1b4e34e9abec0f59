// Backups of the real program over its transport: back up now with its event,
// save-as through the scripted dialogs, the backup at close on SIGTERM, and
// the store and backup folder after the program is killed during a backup.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "backup/killed_backup_names.hpp"
#include "data_fixture.hpp"
#include "kill_on_file.hpp"
#include "planted_nodes.hpp"
#include "running_program.hpp"
#include "temp_dir.hpp"
#include "vx/core/clinic_time.hpp"
#include "vx/core/hex.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/backup/backup_reader.hpp"
#include "vx/db/backup/backup_writer.hpp"
#include "vx/db/store/keystore.hpp"
#include "vx/db/store/recovery_file.hpp"
#include "vx/platform/file_read.hpp"

namespace vx::app::testing {
namespace {

namespace fs = std::filesystem;

// Gives each test a fresh root folder in which the real program keeps its data, and lets the test
// look at the same files from outside. The machine key's path is put in the environment of the
// test process, so it must be cleared again before the next test, when this root is gone. Running
// objects start and stop the program, and the root outlives them because it belongs to the
// fixture.
class BackupProcess : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("QUILLORA_MACHINE_KEY", (root_.path() / "machine.key").c_str(), 1); }
  void TearDown() override { ::unsetenv("QUILLORA_MACHINE_KEY"); }

  fs::path data() const { return root_.path() / "Quillora"; }
  fs::path folder() const { return data() / "backups" / "auto"; }
  // The first file holds the scripted dialog answers, the second collects what was asked. Runs
  // that open no dialog are started without them.
  std::vector<std::string> dialog_env() const {
    return {"QUILLORA_DIALOGS=" + (root_.path() / "dialogs.json").string(),
            "QUILLORA_DIALOGS_LOG=" + (root_.path() / "dialogs.log").string()};
  }

  // A finished clinic with its owner signed in.
  void make_clinic(Running& app) {
    // An ASSERT in a helper ends the helper, not the test that called it; the test goes on with a
    // recorded failure.
    ASSERT_TRUE(app.ready());
    ASSERT_EQ(app.post("setup_create_org", {{"input", clinic_setup_input("عيادة", "Clinic", "2580")}}).status, 200);
    ASSERT_EQ(app.post("recovery_sheet").status, 200);
    ASSERT_EQ(app.post("recovery_skip").status, 200);
  }
  void sign_in(Running& app) {
    auto a = app.post("auth_login", {{"username", "owner"}, {"secret", "2580"}});
    ASSERT_EQ(a.status, 200) << a.text;
  }

  // Stored attachments of `mib` MiB in all, as the blob store lays them out.
  void add_blobs(int mib) {
    // The seed is fixed, so each call draws the same names and bytes. A second call in one test
    // would write over the first files and not add to them.
    std::mt19937_64 random(7);
    // The files are 4 MiB each, so 16 gives four of them and 40 gives ten; a size below 4 gives
    // none. Their random content cannot be compressed, which keeps a backup long enough to be met
    // by a second request or a kill.
    for (int i = 0; i < mib / 4; ++i) {
      std::string name(64, '0');
      for (char& c : name) c = "0123456789abcdef"[random() % 16];
      // The first two pairs of characters name the folders: a name that begins abcd lies in
      // blobs/ab/cd under its full name.
      const fs::path dir = data() / "blobs" / name.substr(0, 2) / name.substr(2, 2);
      fs::create_directories(dir);
      std::string bytes(4 << 20, '\0');
      for (char& c : bytes) c = static_cast<char>(random());
      std::ofstream(dir / name, std::ios::binary) << "VXB1" << bytes;
    }
  }

  std::set<std::string> names_in(const fs::path& dir) const {
    std::set<std::string> out;
    // With the error code a missing folder reads as an empty set instead of throwing, so the
    // folder can be polled before the program has made it.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) out.insert(e.path().filename().string());
    return out;
  }

  // Opens the store directly with the key from its file, for use once the program has exited. It
  // gives null when the key or the store cannot be opened, so callers assert on it first.
  std::unique_ptr<vx::db::Db> open_store() {
    auto read = vx::db::read_db_key_file(data() / "keys" / "db.key");
    if (!read || !std::holds_alternative<vx::db::KeyLoaded>(*read)) return nullptr;
    auto db = vx::db::open_database((data() / "db" / "dental.db").string(),
                                    std::get<vx::db::KeyLoaded>(*read).key.span(), kTestVersion);
    return db ? std::move(*db) : nullptr;
  }

  // Failures come back as marked words instead of text from the store, so a failed comparison
  // shows whether the statement, the row or the value was missing.
  static std::string first(vx::db::Db& db, const std::string& sql) {
    auto c = db.lock_reader();
    auto st = c->prepare(sql);
    if (!st) return "<sql error>";
    auto row = st->step();
    if (!row || !*row) return "<no row>";
    return st->column_is_null(0) ? "<null>" : st->column_text(0);
  }

  TempDir root_;
};

std::string cairo_name_at(std::int64_t ms, const std::string& kind) {
  const auto zone = vx::core::find_time_zone("Africa/Cairo").value();
  const auto local = vx::core::utc_ms_to_local_date_minute(zone, ms);
  char buf[64];
  // The minute is counted from midnight, so 1265 is split into 21 hours and 5 minutes and gives
  // 2105 in the name.
  std::snprintf(buf, sizeof buf, "quillora-%04d%02u%02u-%02u%02u-%s.qlbak", int(local.date.year),
                unsigned(local.date.month), unsigned(local.date.day), local.minute / 60, local.minute % 60, kind.c_str());
  return buf;
}

int backup_events(EventReader& events, std::chrono::milliseconds settle) {
  int n = 0;
  // The wait starts anew with each event, so the count ends once the stream has been quiet for the
  // whole settle time. Events with other names are passed over, but they too prolong the wait.
  while (auto e = events.next(settle)) {
    if (e->name != "backup-status") continue;
    EXPECT_EQ(e->data, "null");
    ++n;
  }
  return n;
}

TEST_F(BackupProcess, BackUpNowAndSaveAsOverTheTransport) {
  Running app(root_.path(), dialog_env());
  make_clinic(app);
  // The stream is opened before the backup is asked for, since an event sent earlier could be
  // missed.
  auto events = app.events();
  ASSERT_TRUE(events->open());

  const std::int64_t before = vx::platform::now_unix_ms();
  auto a = app.post("backup_run_now");
  const std::int64_t after = vx::platform::now_unix_ms();
  ASSERT_EQ(a.status, 200) << a.text;
  std::string name = cairo_name_at(before, "manual");
  // The minute may turn while the backup runs. The file bears the minute of one moment in between,
  // so the name for the time before is tried first and then the one for the time after.
  if (!fs::exists(folder() / name)) name = cairo_name_at(after, "manual");
  ASSERT_TRUE(fs::exists(folder() / name)) << name;
  EXPECT_EQ(a.body.at("sizeBytes").get<std::uint64_t>(), fs::file_size(folder() / name));
  EXPECT_EQ(backup_events(*events, std::chrono::milliseconds(500)), 1);
  auto overview = app.post("backup_overview");
  EXPECT_EQ(overview.body.at("status").at("lastFile"), name);
  EXPECT_TRUE(overview.body.at("status").at("lastError").is_null());

  // Two sent together: one writes, the other is refused at once.
  app.stop();
  // The attachments are added between the two runs of the program to make the next backup longer.
  // With an almost empty store the first request could be finished before the second arrived, and
  // both would succeed.
  add_blobs(16);
  Running again(root_.path(), dialog_env());
  sign_in(again);
  auto stream = again.events();
  // Each post waits for its answer, so the two need threads of their own to be under way together.
  auto first = std::async(std::launch::async, [&] { return again.post("backup_run_now"); });
  auto second = std::async(std::launch::async, [&] { return again.post("backup_run_now"); });
  const Answer x = first.get();
  const Answer y = second.get();
  EXPECT_EQ((x.status == 200) + (y.status == 200), 1) << x.text << " " << y.text;
  EXPECT_EQ(x.code() == "backup_busy" || y.code() == "backup_busy", true);
  EXPECT_EQ(backup_events(*stream, std::chrono::milliseconds(500)), 1);

  // A saved copy: the default name and filter asked for, no event; a cancel answers null.
  const fs::path copy = root_.path() / "usb" / "copy";
  // The script is written while the program is already running, and is replaced again further down
  // for the restore dialog, so the answers cannot have been fixed at the start.
  std::ofstream(root_.path() / "dialogs.json") << nlohmann::json::array({copy.string(), nullptr}).dump();
  auto saved = again.post("backup_save_as", {{"title", "Save backup"}});
  ASSERT_EQ(saved.status, 200) << saved.text;
  EXPECT_EQ(saved.body.at("sizeBytes").get<std::uint64_t>(), fs::file_size(root_.path() / "usb" / "copy.qlbak"));
  auto cancelled = again.post("backup_save_as", {{"title", "Save backup"}});
  ASSERT_EQ(cancelled.status, 200);
  EXPECT_TRUE(cancelled.body.is_null());
  std::istringstream log(
      vx::platform::read_file_text(root_.path() / "dialogs.log", "dialog log", 1 << 20).value_or(""));
  std::string line;
  // Just the first logged request is examined, that of the copy that was saved; the cancelled one
  // follows it.
  ASSERT_TRUE(std::getline(log, line));
  const auto request = nlohmann::json::parse(line);
  EXPECT_TRUE(std::regex_match(request.at("defaultName").get<std::string>(), std::regex(R"(quillora-\d{8}-\d{4}\.qlbak)")));
  // The filter is named in the interface's language, the clinic's Arabic.
  EXPECT_EQ(request.at("filters").dump(), R"([{"extensions":["qlbak"],"name":"نسخة احتياطية من Quillora"}])");
  EXPECT_EQ(backup_events(*stream, std::chrono::milliseconds(300)), 0);

  // The backup says schema 20, and a store of this version needs no migration of it.
  std::ofstream(root_.path() / "dialogs.json") << nlohmann::json::array({(folder() / name).string()}).dump();
  // The file picked is the manual backup made by the first program, before the attachments were
  // added and the program was started again.
  auto picked = again.post("restore_pick", {{"title", "Choose a backup file"}});
  ASSERT_EQ(picked.status, 200) << picked.text;
  EXPECT_EQ(picked.body.at("info").at("schemaVersion"), 20);
  EXPECT_EQ(picked.body.at("info").at("needsMigration"), false);
}

TEST_F(BackupProcess, SigtermWithTheModeOnCloseTakesOneAutomaticBackupAndItsPrune) {
  {
    Running app(root_.path(), {});
    make_clinic(app);
    nlohmann::json config = {{"enabled", true}, {"mode", "onClose"}, {"timeMin", 1260}, {"keepDaily", 7}, {"keepWeekly", 4}};
    // The mode must be stored before the program stops, because the timed mode takes no backup at
    // close.
    ASSERT_EQ(app.post("backup_config_save", {{"config", config}}).status, 200);
    // Ten automatic backups of January 2020: the defaults keep six of them.
    for (int d = 1; d <= 10; ++d) std::ofstream(folder() / ("quillora-202001" + std::string(d < 10 ? "0" : "") + std::to_string(d) + "-2100-auto.qlbak")) << "x";
    EXPECT_EQ(app.stop(), 0);
  }
  const auto names = names_in(folder());
  // Ten planted files and the new one make eleven. Keeping seven days leaves the new backup and
  // those of 5 to 10 January, the weekly rule adds no older one, and so 1 to 4 January go: 11 - 4
  // = 7.
  ASSERT_EQ(names.size(), 7u);
  EXPECT_FALSE(names.contains("quillora-20200104-2100-auto.qlbak"));
  EXPECT_TRUE(names.contains("quillora-20200105-2100-auto.qlbak"));
  auto db = open_store();
  ASSERT_TRUE(db);
  // In SQL, joining text with a null gives null, so coalesce puts a dash for the missing user. The
  // dash shows that the exit backup is booked to the system and not to the owner who was signed
  // in.
  EXPECT_EQ(first(*db, "SELECT field || ' ' || source || ' ' || coalesce(created_by_user, '-') FROM audit_log WHERE tbl = 'backup'"),
            "auto system -");
  const auto value = nlohmann::json::parse(first(*db, "SELECT new_value FROM audit_log WHERE tbl = 'backup'"));
  EXPECT_EQ(value.at("pruned"), 4);
  EXPECT_TRUE(value.at("file").get<std::string>().ends_with("-auto.qlbak"));
}

TEST_F(BackupProcess, TheTimedModeEndsAtOnceAndASecondSigtermEndsALongExitBackup) {
  {
    Running app(root_.path(), {});
    make_clinic(app);
    EXPECT_EQ(app.stop(), 0);
  }
  // The clinic has just been made and its settings not touched, so this is also the default
  // behaviour.
  EXPECT_TRUE(names_in(folder()).empty()) << "the timed mode takes no backup at close";
  {
    Running app(root_.path(), {});
    sign_in(app);
    nlohmann::json config = {{"enabled", true}, {"mode", "onClose"}, {"timeMin", 1260}, {"keepDaily", 7}, {"keepWeekly", 4}};
    ASSERT_EQ(app.post("backup_config_save", {{"config", config}}).status, 200);
    // This stop already takes one exit backup, with the store still small. The attachments come
    // after it, so that the next exit backup is the long one.
    app.stop();
  }
  add_blobs(40);
  // Finished backups are compared with this count, as the folder already holds the one from the
  // stop above.
  const std::size_t before = names_in(folder()).size();
  Running app(root_.path(), {});
  // Nobody signs in on this run: the backup at close does not need a session.
  ASSERT_TRUE(app.ready());
  app.signal(SIGTERM);
  // The second request once the exit backup is under way.
  const auto started = [&] {
    return std::ranges::any_of(names_in(folder()), [](const std::string& n) { return vx::db::is_backup_working_file_name(n); });
  };
  // The limit keeps the test from hanging if no working file ever appears; the check on working
  // files at the end then fails with its own message.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!started() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  app.signal(SIGTERM);
  // The program ends with code 0 although its backup was cut short, so a second request counts as
  // an orderly end.
  EXPECT_EQ(app.wait_exit(), 0);
  std::size_t finished = 0;
  std::size_t working = 0;
  for (const std::string& n : names_in(folder())) {
    // Working files contain .qlbak in their names but do not end with it, so testing the end of
    // the name keeps the two counts apart.
    finished += n.ends_with(".qlbak") ? 1 : 0;
    working += vx::db::is_backup_working_file_name(n) ? 1 : 0;
  }
  EXPECT_GT(working, 0u) << "the first request started the exit backup";
  EXPECT_EQ(finished, before) << "the second request ended the program before the backup was done";
}

TEST_F(BackupProcess, KilledDuringABackupTheStoreAndEveryFinishedBackupStayWhole) {
  // Every table's rows but the audit's, which sign-ins and finished backups add to.
  auto rows = [](vx::db::Db& db) {
    auto c = db.lock_reader();
    auto counts = vx::db::count_registry_rows(*c).value();
    counts.erase("audit_log");
    return counts;
  };
  std::map<std::string, std::int64_t> expected;
  {
    Running app(root_.path(), {});
    make_clinic(app);
    app.stop();
  }
  add_blobs(40);
  std::string odk;
  {
    auto db = open_store();
    ASSERT_TRUE(db);
    // The counts and the key are read before the first backup, so every later round is compared
    // with the same untouched state.
    expected = rows(*db);
    odk = first(*db, "SELECT lower(hex(odk)) FROM org_keys");
  }
  const std::vector<std::uint8_t> key = vx::core::from_hex(odk).value();
  // The span made from this key further down has a fixed length of 32, which is not checked when
  // it is built; a shorter key would be read past its end.
  ASSERT_EQ(key.size(), 32u);
  // One whole backup first: its length bounds the moments drawn, and its file
  // must read back whole with the others.
  std::chrono::milliseconds whole{0};
  {
    Running app(root_.path(), {});
    sign_in(app);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(app.post("backup_run_now").status, 200);
    whole = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  }
  // The seed is fixed, but each delay also depends on the length measured above, so the moments of
  // the kills still differ from one run of the test to the next.
  std::mt19937 random(20261215);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    {
      Running app(root_.path(), {});
      sign_in(app);
      auto run = std::async(std::launch::async, [&] { return app.post("backup_run_now"); });
      // The delay goes up to a tenth beyond the measured length. If a whole backup took 200 ms,
      // the remainder by 221 gives 0 to 220 ms, so kills can fall before, within and after the
      // writing. The added 1 keeps the divisor from being zero when the measured length is 0.
      std::this_thread::sleep_for(std::chrono::milliseconds(random() % (whole.count() * 11 / 10 + 1)));
      // SIGKILL cannot be caught, so the program gets no chance to tidy up. The request is then
      // collected inside the block, because its thread still refers to the program object that
      // ends there.
      app.signal(SIGKILL);
      (void)app.wait_exit();
      (void)run.get();
    }
    auto db = open_store();
    ASSERT_TRUE(db);
    EXPECT_EQ(first(*db, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(rows(*db), expected);
  }
  std::size_t checked = 0;
  for (const std::string& n : names_in(folder())) {
    // Working files of killed rounds are expected here and are skipped; a file under a finished
    // name, however, must read back in full, whichever round left it.
    if (!n.ends_with(".qlbak")) continue;
    auto read = vx::db::read_backup_file(folder() / n, std::span<const std::uint8_t, 32>(key.data(), 32), {});
    EXPECT_TRUE(read) << n << " " << (read ? "" : vx::db::db_error_display(read.error()));
    ++checked;
  }
  // Without this the loop would also pass on an empty folder. The backup measured at the start
  // should always be there to be read.
  EXPECT_GT(checked, 0u);
}

// Working files a kill leaves behind are gone after the next start: the
// backup folder's, the safety copies' and the merge's.
TEST_F(BackupProcess, WorkingFilesLeftByAKillAreRemovedAtTheNextStart) {
  {
    Running app(root_.path(), {});
    make_clinic(app);
    app.stop();
  }
  add_blobs(40);
  auto working_in = [&](const fs::path& dir) {
    std::size_t n = 0;
    for (const std::string& name : names_in(dir)) n += vx::db::is_backup_working_file_name(name) ? 1 : 0;
    return n;
  };
  // Killed the moment the backup's working file appears, until a kill lands
  // inside the writing (a backup that ended first is tried again).
  fs::create_directories(folder());
  for (int round = 0; working_in(folder()) == 0 && round < 5; ++round) {
    Running app(root_.path(), {});
    sign_in(app);
    // The future is declared outside the callback so that the request can be waited for after the
    // kill, while the program object it refers to is still alive.
    std::future<Answer> run;
    // The request is handed over as a callback and not sent beforehand, because a working file
    // that appeared before the watch began could be missed.
    kill_when_file_appears(
        app, folder(), [](const std::string& n) { return vx::db::is_backup_working_file_name(n); },
        [&] { run = std::async(std::launch::async, [&] { return app.post("backup_run_now"); }); });
    // A future that was never given a task must not be waited on, hence the check. The answer
    // itself does not matter, since the program was killed under the request.
    if (run.valid()) run.wait();
  }
  ASSERT_GT(working_in(folder()), 0u) << "no kill landed inside a backup";
  // What a killed safety copy and a killed merge leave, and a file of the
  // user's own named like a working file, which no note names.
  const fs::path safety = data() / "backups" / "safety";
  fs::create_directories(safety);
  const std::vector<std::string> killed =
      vx::db::testing::killed_backup_names(safety / "quillora-safety.qlbak", vx::core::new_uuid7_text());
  // The working folder receives the notes that name the killed files; the next start goes by these
  // notes and not by the look of a file name.
  ASSERT_TRUE(vx::platform::testing::killed_writer(data() / "working", safety, killed,
                                                   {killed[0], killed[1], killed[2]}));
  const std::string mine = "mine." + vx::core::new_uuid7_text() + ".qlbak.tmp";
  std::ofstream(safety / mine) << "mine";
  // The merge uses one fixed name, and SQLite names a rollback journal by adding -journal to the
  // name of its database, so both have to go.
  std::ofstream(data() / "restore-merge.tmp") << "x";
  std::ofstream(data() / "restore-merge.tmp-journal") << "x";

  {
    Running app(root_.path(), {});
    ASSERT_TRUE(app.ready());
    app.stop();
  }
  for (const std::string& name : names_in(folder())) EXPECT_TRUE(name.ends_with(".qlbak")) << name;
  // Comparing the whole set checks two things at once: the noted files are gone and the user's own
  // file is still there.
  EXPECT_EQ(names_in(safety), std::set<std::string>{mine});
  EXPECT_FALSE(fs::exists(data() / "restore-merge.tmp"));
  EXPECT_FALSE(fs::exists(data() / "restore-merge.tmp-journal"));
  // The notes must go along with the files they name, while the folder itself stays; is_empty
  // would throw if it were missing.
  EXPECT_TRUE(fs::is_empty(data() / "working"));
}

// A saved copy goes to a folder the user chose, which no later backup may
// reach: a kill inside it leaves its working files there until the next
// start removes them.
TEST_F(BackupProcess, ASavedCopyKilledInAChosenFolderLeavesNothingThereAfterTheNextStart) {
  {
    Running app(root_.path(), dialog_env());
    make_clinic(app);
    app.stop();
  }
  add_blobs(40);
  const fs::path drive = root_.path() / "drive";
  // The folder has to exist before the program is asked to write there, since it is watched for
  // the first working file.
  fs::create_directories(drive);
  auto working = [&] {
    std::size_t n = 0;
    for (const std::string& name : names_in(drive)) n += vx::db::is_backup_working_file_name(name) ? 1 : 0;
    return n;
  };
  for (int round = 0; working() == 0 && round < 5; ++round) {
    Running app(root_.path(), dialog_env());
    sign_in(app);
    // The answer is written anew in each round, because an earlier round may already have used it
    // up.
    std::ofstream(root_.path() / "dialogs.json") << nlohmann::json::array({(drive / "copy.qlbak").string()}).dump();
    std::future<Answer> run;
    kill_when_file_appears(
        app, drive, [](const std::string& n) { return vx::db::is_backup_working_file_name(n); },
        [&] { run = std::async(std::launch::async, [&] { return app.post("backup_save_as", {{"title", "Save"}}); }); });
    if (run.valid()) run.wait();
  }
  ASSERT_GT(working(), 0u) << "no kill landed inside the saved copy";
  {
    // This start is given no dialogs and no setting names the drive, so what the killed run left
    // in the data folder is its one lead to the files there.
    Running app(root_.path(), {});
    ASSERT_TRUE(app.ready());
    app.stop();
  }
  // The finished copy may be present, from a round in which the backup ended before the kill; any
  // other name would be a leftover.
  for (const std::string& name : names_in(drive)) EXPECT_EQ(name, "copy.qlbak");
}

}  // namespace
}  // namespace vx::app::testing
