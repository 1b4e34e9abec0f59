/*
 * Drives the backup commands inside the test process, against a fixture's database, clock,
 * scripted dialogs and captured events. A test usually sets the clock or scripts the dialog
 * answers, sends a command with call, and then compares four traces: the files on disk, the stored
 * status, the audit rows and the number of backup events. The traces depend on one another, so a
 * test that wants to count one run's events first drains those of an earlier run. The tests with
 * users and sessions change the fixture's signed-in user, which later calls in the same test then
 * meet.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "backup_fixture.hpp"
#include "refused_files.hpp"
#include "commands/backup/backup_group.hpp"

namespace vx::app::testing {
namespace {

namespace fs = std::filesystem;

class BackupCommands : public BackupFixture {};

TEST_F(BackupCommands, RunNowWritesTheManualBackupRecordsItAndTellsTheInterface) {
  // 19:05 UTC is 21:05 in Cairo in January.
  clock_.set_wall_ms(utc_ms(2025, 1, 31, 19, 5));
  // The folder is made by hand because the old backup has to lie in it before the run; an ofstream
  // creates files but no folders.
  fs::create_directories(default_folder());
  const std::string old_auto = "quillora-20200101-2100-auto.qlbak";
  std::ofstream(default_folder() / old_auto) << "old";

  auto a = call("backup_run_now");
  ASSERT_TRUE(a.value) << a.code << " " << a.message;
  const std::string name = "quillora-20250131-2105-manual.qlbak";
  ASSERT_TRUE(fs::exists(default_folder() / name));
  EXPECT_EQ(a.value->at("sizeBytes").get<std::uint64_t>(), fs::file_size(default_folder() / name));
  std::vector<std::string> keys;
  // The raw answer is parsed again as ordered_json because plain nlohmann::json sorts its keys,
  // which would hide the order in which the answer was written.
  const auto answer = nlohmann::ordered_json::parse(a.raw);
  for (const auto& [k, v] : answer.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"appVersion", "schemaVersion", "orgId", "createdAt", "counts",
                                            "blobCount", "sizeBytes", "needsMigration"}));
  EXPECT_TRUE(fs::exists(default_folder() / old_auto)) << "a manual backup never prunes";

  const vx::db::BackupStatus s = status();
  EXPECT_EQ(s.last_attempt_at, utc_ms(2025, 1, 31, 19, 5));
  EXPECT_EQ(s.last_success_at, utc_ms(2025, 1, 31, 19, 5));
  EXPECT_EQ(s.last_file, name);
  EXPECT_EQ(s.last_size, fs::file_size(default_folder() / name));
  EXPECT_FALSE(s.last_error);

  const auto audit = backup_audit();
  ASSERT_EQ(audit.size(), 1u);
  // The byte count is taken from the stored status, already compared with the file's size above,
  // so file, status and audit row must agree on one number.
  const std::string value = R"({"blobs":0,"bytes":)" + std::to_string(*s.last_size) + R"(,"file":")" + name +
                            R"(","pruned":0})";
  EXPECT_EQ(audit[0], (std::vector<std::string>{"backup", "manual", value, "ui", owner().id}));
  EXPECT_EQ(backup_events(std::chrono::milliseconds(500)), 1);
  // A flag left set after a finished run would make the next one answer backup_busy, as the
  // following test shows.
  EXPECT_FALSE(state_->backup_busy.load());
}

// The busy flag is set by hand, so no second run is needed and nothing depends on timing. A
// refused run leaves no trace: the status still equals a default one and the audit is empty, so a
// refusal is not counted as a failed attempt.
TEST_F(BackupCommands, ARunWhileAnotherRunsIsRefusedWithoutAnEvent) {
  state_->backup_busy = true;
  auto a = call("backup_run_now");
  EXPECT_EQ(a.code, "backup_busy");
  EXPECT_EQ(a.message, "validation failed: backup_busy");
  EXPECT_TRUE(state_->backup_busy.load()) << "the flag belongs to the run that holds it";
  EXPECT_EQ(backup_events(std::chrono::milliseconds(200)), 0);
  EXPECT_EQ(status(), vx::db::BackupStatus{});
  EXPECT_TRUE(backup_audit().empty());
}

// Both invocations are dispatched before either reply is waited for, so that the second can arrive
// while the first is still at work. Which of them wins is left open; the test asks for exactly one
// failure.
TEST_F(BackupCommands, TwoRunsSentTogetherGiveOneBackupAndOneBusy) {
  CaughtReply first, second;
  Invocation a{"backup_run_now", nlohmann::json::object(), Caller{}, first.reply(), "{}"};
  Invocation b{"backup_run_now", nlohmann::json::object(), Caller{}, second.reply(), "{}"};
  ASSERT_TRUE(dispatcher_->dispatch(a));
  ASSERT_TRUE(dispatcher_->dispatch(b));
  const ReplyBody x = first.get();
  const ReplyBody y = second.get();
  // Each comparison counts as 0 or 1. A sum of 0 would mean that two backups ran, and 2 that
  // neither did.
  const int failures = (x.kind == ReplyBody::Kind::Failure) + (y.kind == ReplyBody::Kind::Failure);
  ASSERT_EQ(failures, 1) << x.body << " " << y.body;
  const std::string refusal = x.kind == ReplyBody::Kind::Failure ? x.body : y.body;
  EXPECT_EQ(nlohmann::json::parse(refusal).at("code"), "backup_busy");
  // Two requests give one event, because the refused one sends none.
  EXPECT_EQ(backup_events(std::chrono::milliseconds(500)), 1);
}

TEST_F(BackupCommands, AnUnusableFolderIsRecordedAsTheFailureAndKeepsTheLastSuccess) {
  ASSERT_TRUE(call("backup_run_now").value);
  // This success is the yardstick for the failure below. Its events are drained next, so that the
  // count at the end sees the failed run alone.
  const vx::db::BackupStatus good = status();
  (void)backup_events(std::chrono::milliseconds(500));

  vx::db::BackupConfig config;
  // Two levels are missing here, not one. A folder whose parent exists is created when needed, but
  // with the parent gone too the run must fail and must not build the path on the computer's own
  // disk.
  config.folder = (folder_.root() / "unplugged" / "drive").string();
  save_config(config);
  // One minute passes between the runs, so the time of the failed attempt differs from that of the
  // good one and the two fields can be told apart.
  clock_.set_wall_ms(clock_.wall->load() + 60'000);
  auto a = call("backup_run_now");
  EXPECT_EQ(a.code, "backup_folder_unavailable");
  EXPECT_EQ(a.message, "validation failed: backup_folder_unavailable");
  EXPECT_FALSE(fs::exists(folder_.root() / "unplugged"));

  const vx::db::BackupStatus s = status();
  EXPECT_EQ(s.last_error, "backup_folder_unavailable");
  EXPECT_EQ(s.last_attempt_at, clock_.wall->load());
  // A failure moves the attempt time and the error, while the last good backup stays on record
  // with its time, name and size.
  EXPECT_EQ(s.last_success_at, good.last_success_at);
  EXPECT_EQ(s.last_file, good.last_file);
  EXPECT_EQ(s.last_size, good.last_size);
  const auto audit = backup_audit();
  ASSERT_EQ(audit.size(), 2u);
  EXPECT_EQ(audit[1], (std::vector<std::string>{"backup_failed", "manual", R"({"error":"backup_folder_unavailable"})",
                                                "ui", owner().id}));
  EXPECT_EQ(backup_events(std::chrono::milliseconds(500)), 1);
}

// What a real folder dialog cannot answer, a scripted one can, and a folder
// can be replaced after it was chosen: neither the pick nor a run takes a
// FIFO, a socket, a character device, a file or a link to one for a folder,
// and a refused run leaves every node as it was, nothing written beside it.
TEST_F(BackupCommands, AnythingButAFolderIsRefusedWhenPickedAndWhenARunWouldWriteThere) {
  // The nodes lie in a folder of their own, so comparing its listing shows any file written beside
  // them. For /dev/null, which lies outside it, the check of the node's type has to do.
  const fs::path nodes = folder_.root() / "nodes";
  fs::create_directories(nodes);
  ASSERT_EQ(::mkfifo((nodes / "fifo").c_str(), 0600), 0);
  ASSERT_TRUE(make_socket_file(nodes / "socket"));
  std::ofstream(nodes / "file") << "x";
  fs::create_symlink(nodes / "fifo", nodes / "link-to-fifo");
  // The type in each row is what fs::status reports, and that follows links: the link to the FIFO
  // is therefore listed as a FIFO.
  const struct {
    const char* what;
    fs::path path;
    fs::file_type type;
  } cases[] = {
      {"a FIFO", nodes / "fifo", fs::file_type::fifo},
      {"a socket", nodes / "socket", fs::file_type::socket},
      {"a character device", "/dev/null", fs::file_type::character},
      {"a file", nodes / "file", fs::file_type::regular},
      {"a link to a FIFO", nodes / "link-to-fifo", fs::file_type::fifo},
  };
  const auto listing = [&] { return files_in(nodes); };
  const std::set<std::string> before = listing();
  const vx::db::BackupStatus no_run = status();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The script is replaced in each round with a single answer, the path of this case.
    script_dialogs(nlohmann::json::array({c.path.string()}).dump());
    auto picked = call("backup_pick_folder", {{"title", "Choose the backup folder"}});
    EXPECT_EQ(picked.code, "backup_folder_unavailable");
    EXPECT_EQ(picked.message, "validation failed: backup_folder_unavailable");
    EXPECT_FALSE(vx::db::load_backup_config(*db_).value().folder) << "nothing stored";
  }
  // A refused pick is no backup attempt, so the status is the same as before the loop.
  EXPECT_EQ(status(), no_run);

  // The second pass writes the path straight into the stored settings, going round the check at
  // the pick, so that the run's own check is what refuses it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    vx::db::BackupConfig config = vx::db::load_backup_config(*db_).value();
    config.folder = c.path.string();
    save_config(config);
    auto run = call("backup_run_now");
    EXPECT_EQ(run.code, "backup_folder_unavailable");
    EXPECT_EQ(fs::status(c.path).type(), c.type);
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(status().last_error, "backup_folder_unavailable");
    // No run in this test has succeeded, so a file name here could only come from a refused one.
    EXPECT_FALSE(status().last_file);
  }

  // A folder picked as one and then replaced by a FIFO of the same name.
  const fs::path stick = folder_.root() / "stick";
  fs::create_directories(stick);
  script_dialogs(nlohmann::json::array({stick.string()}).dump());
  ASSERT_TRUE(call("backup_pick_folder", {{"title", "Choose the backup folder"}}).value);
  // fs::remove throws on a folder that is not empty, so this line also shows that the pick left
  // nothing behind in the chosen folder.
  fs::remove(stick);
  ASSERT_EQ(::mkfifo(stick.c_str(), 0600), 0);
  EXPECT_EQ(call("backup_run_now").code, "backup_folder_unavailable");
  EXPECT_EQ(fs::status(stick).type(), fs::file_type::fifo);
  EXPECT_FALSE(status().last_file);
  EXPECT_EQ(files_in(default_folder()), std::set<std::string>{}) << "nor does it fall back to the default folder";
}

// Without a session the commands stop before they do anything that can be seen: no event is sent
// and save-as does not even open its dialog.
TEST_F(BackupCommands, RunNowPassesTheSessionGateFirst) {
  clear_session_user(*state_);
  EXPECT_EQ(call("backup_run_now").code, "not_authenticated");
  EXPECT_EQ(call("backup_save_as", {{"title", "Save backup"}}).code, "not_authenticated");
  EXPECT_EQ(call("backup_overview").code, "not_authenticated");
  EXPECT_EQ(backup_events(std::chrono::milliseconds(100)), 0);
  EXPECT_TRUE(dialog_requests().empty());
}

TEST_F(BackupCommands, SaveAsFixesTheExtensionAndLeavesTheBackupRoutineAlone) {
  // Nothing in this test creates the usb folder, so the first saved copy also shows that a missing
  // target folder is made.
  const fs::path out = folder_.root() / "usb";
  struct Case {
    std::string chosen;
    std::string written;
  };
  // The expected names follow the way std::filesystem splits a name. In copy.zip the extension is
  // replaced; .qlbak begins with its dot and so has no extension, which gives .qlbak.qlbak; in
  // trail. the lone dot is the extension and is replaced.
  const std::vector<Case> cases = {{"copy", "copy.qlbak"},         {"copy.zip", "copy.qlbak"},
                                   {"copy.QLBAK", "copy.qlbak"},   {"mine.qlbak", "mine.qlbak"},
                                   {".qlbak", ".qlbak.qlbak"},     {"trail.", "trail.qlbak"}};
  nlohmann::json script = nlohmann::json::array();
  // The answers are scripted in the order of the cases, and each call below uses up one of them,
  // so the two loops must run over the same list.
  for (const Case& c : cases) script.push_back((out / c.chosen).string());
  script_dialogs(script.dump());
  // 23:30 UTC on 31 January is 01:30 on 1 February in Cairo, whatever the clinic's zone.
  clock_.set_wall_ms(utc_ms(2025, 1, 31, 23, 30));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    auto a = call("backup_save_as", {{"title", "Save backup"}});
    ASSERT_TRUE(a.value) << a.code << " " << a.message;
    ASSERT_TRUE(fs::exists(out / c.written));
    EXPECT_EQ(a.value->at("sizeBytes").get<std::uint64_t>(), fs::file_size(out / c.written));
    // The first three cases all write copy.qlbak. Without this removal, the file of one case could
    // satisfy the check of the next.
    fs::remove(out / c.written);
  }
  const auto requests = dialog_requests();
  ASSERT_EQ(requests.size(), cases.size());
  EXPECT_EQ(requests[0].at("title"), "Save backup");
  // The suggested name carries the date and minute in Cairo but no kind, unlike the names in the
  // backup folder, which end in -manual or -auto.
  EXPECT_EQ(requests[0].at("defaultName"), "quillora-20250201-0130.qlbak");
  EXPECT_EQ(requests[0].at("filters").dump(), R"([{"extensions":["qlbak"],"name":"نسخة احتياطية من Quillora"}])");

  const auto audit = backup_audit();
  ASSERT_EQ(audit.size(), cases.size());
  EXPECT_EQ(audit[0][0], "backup");
  // A saved copy is audited with the kind file, which sets it apart from a manual run.
  EXPECT_EQ(audit[0][1], "file");
  EXPECT_NE(audit[0][2].find(R"("file":"copy.qlbak")"), std::string::npos) << audit[0][2];
  EXPECT_EQ(audit[0][3], "ui");
  // The status describes the backup routine. A copy saved elsewhere must not look like a recent
  // backup there, so neither the status nor the event count moves.
  EXPECT_EQ(status(), vx::db::BackupStatus{});
  EXPECT_EQ(backup_events(std::chrono::milliseconds(200)), 0);
}

TEST_F(BackupCommands, SaveAsCancelledOrUnwritable) {
  const fs::path blocked = folder_.root() / "a-file";
  std::ofstream(blocked) << "x";
  // Three answers in order: a cancel, a path whose parent is a regular file and so cannot become a
  // folder, and a relative path.
  script_dialogs(R"([null, ")" + (blocked / "copy.qlbak").string() + R"(", "relative/copy"])");
  auto cancelled = call("backup_save_as", {{"title", "Save backup"}});
  ASSERT_TRUE(cancelled.value);
  EXPECT_TRUE(cancelled.value->is_null());
  auto unwritable = call("backup_save_as", {{"title", "Save backup"}});
  EXPECT_EQ(unwritable.code, "internal") << unwritable.message;
  // Six characters leave no room for a path or a system error, so the cause does not reach the
  // interface in this message.
  EXPECT_EQ(unwritable.message.size(), 6u);
  EXPECT_EQ(call("backup_save_as", {{"title", "Save backup"}}).code, "internal");
  // Without a title the request is refused for its shape before a dialog opens, which is why four
  // calls leave three dialog requests.
  EXPECT_EQ(call("backup_save_as").code, "bridge");
  EXPECT_EQ(dialog_requests().size(), 3u);
  EXPECT_TRUE(backup_audit().empty());
  EXPECT_EQ(status(), vx::db::BackupStatus{});
}

TEST_F(BackupCommands, OverviewCreatesTheDefaultFolderAndWarnsAfterSeventyTwoHours) {
  // With no success on record the age is counted from the installation, so the cases are built
  // around the stored install time.
  const std::int64_t installed = std::stoll(q("SELECT installed_at FROM local_device"));
  struct Case {
    std::string what;
    std::int64_t now;
    std::optional<std::int64_t> last_success;
    bool warn;
  };
  // The limit is strict: an age of exactly kBackupWarnAgeMs gives no warning, one millisecond more
  // does. Once a success exists it replaces the install time: after ten such spans, a success one
  // minute old is quiet and one five spans old warns. A success later than the clock gives a
  // negative age and no warning.
  const std::vector<Case> cases = {
      {"installed exactly 72 hours ago", installed + kBackupWarnAgeMs, std::nullopt, false},
      {"one millisecond later", installed + kBackupWarnAgeMs + 1, std::nullopt, true},
      {"a recent success on an old install", installed + 10 * kBackupWarnAgeMs, installed + 10 * kBackupWarnAgeMs - 60'000,
       false},
      {"an old success", installed + 10 * kBackupWarnAgeMs, installed + 5 * kBackupWarnAgeMs, true},
      {"a success in the future", installed, installed + kBackupWarnAgeMs * 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vx::db::BackupStatus s;
    s.last_success_at = c.last_success;
    s.last_attempt_at = c.now - 60'000;
    // Every case carries a recent failed attempt, which shows that a failure by itself neither
    // raises nor suppresses the warning.
    s.last_error = "backup_write_failed";
    ASSERT_TRUE(vx::db::save_backup_status(*db_, s));
    clock_.set_wall_ms(c.now);
    auto a = call("backup_overview");
    ASSERT_TRUE(a.value) << a.code;
    EXPECT_EQ(a.value->at("warn"), c.warn);
  }
  auto a = call("backup_overview");
  ASSERT_TRUE(a.value);
  EXPECT_TRUE(fs::is_directory(default_folder()));
  EXPECT_EQ(a.value->at("folder"), default_folder().string());
  EXPECT_EQ(a.value->at("folderAvailable"), true);
  // The folder in the settings stays null while the folder beside them names the default path: the
  // default is worked out for the answer and not stored.
  EXPECT_EQ(nlohmann::ordered_json::parse(a.raw).at("config").dump(),
            R"({"enabled":true,"folder":null,"mode":"time","timeMin":1260,"keepDaily":7,"keepWeekly":4})");
  EXPECT_EQ(nlohmann::ordered_json::parse(a.raw).at("status").at("lastFile"), nullptr);
  std::vector<std::string> keys;
  const auto overview = nlohmann::ordered_json::parse(a.raw);
  for (const auto& [k, v] : overview.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"config", "status", "folder", "folderAvailable", "warn"}));
}

TEST_F(BackupCommands, ConfigSaveKeepsTheFolderAndHoldsToTheLimits) {
  vx::db::BackupConfig stored;
  stored.folder = (folder_.root() / "stick").string();
  save_config(stored);
  // Lays one change over a valid set of settings, so a refusal can be traced to that change. The
  // base values differ from the defaults, so an answer that merely repeated the defaults would be
  // noticed.
  auto settings = [](nlohmann::json change) {
    nlohmann::json c = {{"enabled", false}, {"mode", "onClose"}, {"timeMin", 390}, {"keepDaily", 3},
                        {"keepWeekly", 2}};
    if (change.is_object()) c.update(change);
    return nlohmann::json{{"config", c}};
  };
  // A folder sent along with the settings is ignored and the stored one stays; it changes through
  // the pick and reset commands.
  auto a = call("backup_config_save", settings({{"folder", "/elsewhere"}}));
  ASSERT_TRUE(a.value) << a.code;
  EXPECT_EQ(a.value->at("config").at("folder"), (folder_.root() / "stick").string());
  EXPECT_EQ(a.value->at("config").at("timeMin"), 390);
  EXPECT_EQ(a.value->at("folderAvailable"), true) << "a missing last level is created";
  const vx::db::BackupConfig saved = vx::db::load_backup_config(*db_).value();

  // Each value lies just outside its range. A day has the minutes 0 to 1439, so 1440 is the first
  // that does not exist.
  for (const nlohmann::json& bad : {nlohmann::json{{"keepDaily", 0}}, nlohmann::json{{"keepWeekly", 521}},
                                    nlohmann::json{{"timeMin", 1440}}, nlohmann::json{{"keepDaily", 366}}}) {
    SCOPED_TRACE(bad.dump());
    auto r = call("backup_config_save", settings(bad));
    EXPECT_EQ(r.code, "invalid_backup_settings");
    // The whole stored record is compared, so a refused save cannot have changed one of the valid
    // fields that came with the bad one.
    EXPECT_EQ(vx::db::load_backup_config(*db_).value(), saved);
  }
  // Zero is allowed for the weekly count and for the minute, which is midnight, but not for the
  // daily count, refused above.
  EXPECT_TRUE(call("backup_config_save", settings({{"keepWeekly", 0}, {"timeMin", 0}})).value);

  // From here on the requests have the wrong shape rather than a value out of range: a missing
  // field, a mode in the wrong case, a fraction, a negative count, no settings at all. They answer
  // bridge, not invalid_backup_settings.
  auto missing = settings(nlohmann::json::object());
  missing["config"].erase("keepWeekly");
  EXPECT_EQ(call("backup_config_save", missing).code, "bridge");
  EXPECT_EQ(call("backup_config_save", settings({{"mode", "OnClose"}})).code, "bridge");
  EXPECT_EQ(call("backup_config_save", settings({{"timeMin", 1.5}})).code, "bridge");
  EXPECT_EQ(call("backup_config_save", settings({{"keepDaily", -1}})).code, "bridge");
  EXPECT_EQ(call("backup_config_save").code, "bridge");
}

TEST_F(BackupCommands, FolderCommandsAreTheOwnersAndTheDialogComesAfterTheGate) {
  const fs::path stick = folder_.root() / "stick";
  script_dialogs(R"([")" + stick.string() + R"(", null])");
  auto picked = call("backup_pick_folder", {{"title", "Choose the backup folder"}});
  ASSERT_TRUE(picked.value) << picked.code;
  EXPECT_EQ(picked.value->at("config").at("folder"), stick.string());
  EXPECT_EQ(picked.value->at("folder"), stick.string());
  EXPECT_EQ(dialog_requests().at(0).at("title"), "Choose the backup folder");
  auto cancelled = call("backup_pick_folder", {{"title", "Choose the backup folder"}});
  ASSERT_TRUE(cancelled.value);
  EXPECT_TRUE(cancelled.value->is_null());
  EXPECT_EQ(vx::db::load_backup_config(*db_).value().folder, stick.string());

  auto reset = call("backup_reset_folder");
  ASSERT_TRUE(reset.value);
  EXPECT_TRUE(reset.value->at("config").at("folder").is_null());
  // Resetting a folder that is already the default succeeds as well, so the command can be
  // repeated.
  EXPECT_TRUE(call("backup_reset_folder").value->at("config").at("folder").is_null());

  vx::db::User nurse = owner();
  // The user is a copy of the owner with only the owner flag cleared, so the refusals below come
  // from that flag and not from an unknown account.
  nurse.is_owner = false;
  sign_in_as(nurse);
  const std::size_t shown = dialog_requests().size();
  EXPECT_EQ(call("backup_pick_folder", {{"title", "x"}}).code, "owner_only");
  EXPECT_EQ(dialog_requests().size(), shown);
  EXPECT_EQ(call("backup_reset_folder").code, "owner_only");
  // Here the settings are sent as a string holding JSON, not as an object. The answer is bridge
  // even for this user, so the shape of the request is checked before ownership; the next call
  // sends the same settings parsed and reaches the owner check.
  EXPECT_EQ(call("backup_config_save", {{"config", vx::db::backup_config_to_json_text({}).value()}}).code,
            "bridge");
  EXPECT_EQ(call("backup_config_save", {{"config", nlohmann::json::parse(vx::db::backup_config_to_json_text({}).value())}})
                .code,
            "owner_only");
  // Reading the overview is open to a user who is not the owner.
  EXPECT_TRUE(call("backup_overview").value);
}

TEST_F(BackupCommands, WithoutTheDeviceRowTheChangeStaysAndTheAnswerIsInternal) {
  {
    // The inner block gives the writer back before the commands run, since they need to write
    // through the same database.
    auto w = db_->lock_writer();
    ASSERT_TRUE(w->exec("DELETE FROM local_device"));
  }
  nlohmann::json c = {{"enabled", true}, {"mode", "time"}, {"timeMin", 600}, {"keepDaily", 7}, {"keepWeekly", 4}};
  EXPECT_EQ(call("backup_config_save", {{"config", c}}).code, "internal");
  // The save comes before the answer is put together, so the new time is stored although the
  // caller sees an error. A caller must not take internal to mean that nothing changed.
  EXPECT_EQ(vx::db::load_backup_config(*db_).value().time_min, 600u);
  EXPECT_EQ(call("backup_reset_folder").code, "internal");
}

}  // namespace
}  // namespace vx::app::testing
