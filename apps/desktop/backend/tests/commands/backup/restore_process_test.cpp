// A replace restore across the restart of the real program: staged by the
// command, put in place by the next start, which opens the restored clinic
// and records the restore once; on this computer behind the typed clinic
// name, and on a new computer with another machine key and the recovery code.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "data_fixture.hpp"
#include "fifo_watch.hpp"
#include "running_program.hpp"
#include "scripted_dialogs.hpp"
#include "vx/db/store/db.hpp"
#include "vx/db/store/keystore.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;

Json form(const char* name_en) { return {{"nameEn", name_en}, {"phones", Json::array()}}; }

std::size_t patient_count(Running& app) { return app.post("patients_search", {{"query", ""}}).body.at("items").size(); }

std::vector<Json> restore_audit(Running& app) {
  std::vector<Json> out;
  for (const Json& e : app.post("audit_list", {{"filter", {{"tbl", "backup"}}}}).body) {
    if (e.at("op") == "restore_backup") out.push_back(e);
  }
  return out;
}

TEST(RestoreProcess, AReplaceIsPutInPlaceByTheNextStart) {
  TempDir root;
  const ProgramDialogs dialogs(root.path());
  const fs::path file = root.path() / "monday.qlbak";
  std::string code;
  {
    Running app(root.path(), dialogs.env());
    ASSERT_TRUE(app.ready());
    ASSERT_EQ(app.post("setup_create_org", {{"input", clinic_setup_input("عيادة النور", "Al Noor", kOwnerPin)}}).status, 200);
    code = app.post("recovery_sheet").body.at("recoveryCode");
    ASSERT_EQ(app.post("recovery_skip").status, 200);
    ASSERT_EQ(app.post("patients_create", {{"input", form("Amal Hassan")}}).status, 200);
    // This computer's own backup settings and the outcome of its last backup.
    Json config = app.post("backup_overview").body.at("config");
    config["timeMin"] = 1290;
    config["keepDaily"] = 9;
    ASSERT_EQ(app.post("backup_config_save", {{"config", config}}).status, 200);
    ASSERT_EQ(app.post("backup_run_now").status, 200);
    const Json backups_before = app.post("backup_overview").body;
    ASSERT_NE(backups_before.at("status").at("lastSuccessAt"), nullptr) << backups_before.dump();
    dialogs.answer(file);
    ASSERT_EQ(app.post("backup_save_as", {{"title", "Save"}}).status, 200);
    ASSERT_EQ(app.post("patients_create", {{"input", form("Basma Adel")}}).status, 200);
    ASSERT_EQ(patient_count(app), 2u);

    dialogs.answer(file);
    auto picked = app.post("restore_pick", {{"title", "Choose a backup file"}});
    ASSERT_EQ(picked.status, 200) << picked.text;
    EXPECT_EQ(picked.body.at("sameOrg"), true);
    EXPECT_EQ(app.post("restore_apply", {{"mode", "replace"}, {"confirm", "al"}}).code(), "restore_confirm_mismatch");
    auto applied = app.post("restore_apply", {{"mode", "replace"}, {"confirm", " AL NOOR "}});
    ASSERT_EQ(applied.status, 200) << applied.text;
    EXPECT_EQ(applied.body.at("restart"), true);
    // Until the restart the program works on its own data.
    EXPECT_EQ(patient_count(app), 2u);

    ASSERT_TRUE(app.restart());
    ASSERT_EQ(app.post("auth_login", {{"username", "owner"}, {"secret", kOwnerPin}}).status, 200);
    EXPECT_EQ(patient_count(app), 1u);
    // Its own backup: the computer keeps its name and its backup settings.
    EXPECT_EQ(app.post("bootstrap").body.at("deviceName"), "Reception");
    const Json backups_after = app.post("backup_overview").body;
    EXPECT_EQ(backups_after.at("config"), backups_before.at("config"));
    EXPECT_EQ(backups_after.at("status").at("lastSuccessAt"), backups_before.at("status").at("lastSuccessAt"));
    auto audit = restore_audit(app);
    ASSERT_EQ(audit.size(), 1u);
    EXPECT_EQ(audit[0].at("field"), "replace");
    EXPECT_FALSE(fs::exists(root.path() / "Quillora" / "restore-pending"));
    ASSERT_TRUE(app.restart());
    ASSERT_EQ(app.post("auth_login", {{"username", "owner"}, {"secret", kOwnerPin}}).status, 200);
    EXPECT_EQ(restore_audit(app).size(), 1u);
  }

  // A new computer: its own data folder and machine key, no clinic.
  TempDir other;
  const ProgramDialogs there(other.path());
  std::vector<std::string> env = there.env();
  env.push_back("QUILLORA_MACHINE_KEY=" + (other.path() / "machine.key").string());
  Running app(other.path(), env);
  ASSERT_TRUE(app.ready());
  there.answer(file);
  auto picked = app.post("restore_pick", {{"title", "Choose a backup file"}});
  ASSERT_EQ(picked.status, 200) << picked.text;
  EXPECT_EQ(picked.body.at("needsCode"), true);
  EXPECT_EQ(picked.body.at("freshInstall"), true);
  EXPECT_EQ(app.post("restore_apply", {{"mode", "replace"}}).code(), "backup_needs_code");
  auto opened = app.post("restore_inspect", {{"code", code}});
  ASSERT_EQ(opened.status, 200) << opened.text;
  EXPECT_EQ(opened.body.at("info").at("counts").at("patients"), 1);
  EXPECT_EQ(app.post("restore_apply", {{"mode", "merge"}}).code(), "backup_other_org");
  // A new computer is named as a joining one is.
  for (const Json& unnamed : {Json(nullptr), Json(" \t ")})
    EXPECT_EQ(app.post("restore_apply", {{"mode", "replace"}, {"confirm", nullptr}, {"deviceName", unnamed}}).code(),
              "device_name_required");
  EXPECT_EQ(app.post("restore_apply", {{"mode", "replace"}, {"deviceName", std::string(81, 'x')}}).code(),
            "text_too_long");
  // On one line: a control character is refused (a tab or a line end folds
  // to a space), a direction control removed.
  const std::string unfits[] = {"Room\a2", "Room\x1b" "2", std::string("Room\0" "2", 6), "Room\x7f" "2"};
  for (const std::string& unfit : unfits) {
    auto refused = app.post("restore_apply", {{"mode", "replace"}, {"confirm", nullptr}, {"deviceName", unfit}});
    EXPECT_EQ(refused.code(), "text_not_one_line") << ::testing::PrintToString(unfit);
    EXPECT_EQ(refused.body.at("message"), "validation failed: text_not_one_line");
  }
  auto applied = app.post("restore_apply", {{"mode", "replace"}, {"confirm", nullptr}, {"deviceName", " \u202ERoom 2\u202C "}});
  ASSERT_EQ(applied.status, 200) << applied.text;
  EXPECT_EQ(applied.body.at("safetyFile"), nullptr);
  ASSERT_TRUE(app.restart());
  EXPECT_EQ(app.post("bootstrap").body.at("setupState"), "complete");
  ASSERT_EQ(app.post("auth_login", {{"username", "owner"}, {"secret", kOwnerPin}}).status, 200);
  EXPECT_EQ(patient_count(app), 1u);
  EXPECT_EQ(app.post("bootstrap").body.at("deviceName"), "Room 2");
  // Another computer's backup settings are not this one's: the defaults.
  EXPECT_NE(app.post("backup_overview").body.at("config").at("timeMin"), 1290);
}

// The store of the data folder read beside the running program: its
// integrity check and its patient count.
std::pair<std::string, std::int64_t> store_look(const fs::path& data) {
  auto read = vx::db::read_db_key_file(data / "keys" / "db.key");
  if (!read || !std::holds_alternative<vx::db::KeyLoaded>(*read)) return {"no key", -1};
  auto conn = vx::db::open_keyed_database_file((data / "db" / "dental.db").string(),
                                               std::get<vx::db::KeyLoaded>(*read).key.span());
  if (!conn) return {"no store", -1};
  auto text = [&](const char* sql) {
    auto st = conn->prepare(sql);
    if (!st || !*st->step()) return std::string("<error>");
    return st->column_text(0);
  };
  return {text("PRAGMA integrity_check"), std::stoll(text("SELECT count(*) FROM patients"))};
}

TEST(RestoreProcess, AKilledRestoreLeavesTheOldOrTheRestoredStore) {
  DataFolder folder;
  const fs::path data = folder.data();
  const ProgramDialogs dialogs(folder.root());
  const fs::path empty = folder.root() / "empty.qlbak";
  const fs::path full = folder.root() / "full.qlbak";
  auto app = std::make_unique<Running>(folder.root(), dialogs.env());
  ASSERT_TRUE(app->ready());
  ASSERT_EQ(app->post("setup_create_org", {{"input", clinic_setup_input("عيادة النور", "Al Noor", kOwnerPin)}}).status, 200);
  ASSERT_EQ(app->post("recovery_skip").status, 200);
  dialogs.answer(empty);
  ASSERT_EQ(app->post("backup_save_as", {{"title", "Save"}}).status, 200);
  for (int i = 0; i < 500; ++i) ASSERT_EQ(app->post("patients_create", {{"input", form("Amal Hassan")}}).status, 200);
  dialogs.answer(full);
  ASSERT_EQ(app->post("backup_save_as", {{"title", "Save"}}).status, 200);
  // Back to the clinic without its patients, where a merge adds 500.
  dialogs.answer(empty);
  ASSERT_EQ(app->post("restore_pick", {{"title", "t"}}).status, 200);
  ASSERT_EQ(app->post("restore_apply", {{"mode", "replace"}, {"confirm", "Al Noor"}}).status, 200);
  ASSERT_TRUE(app->restart());

  auto restart_and_check = [&](std::int64_t before, std::int64_t after) {
    app = std::make_unique<Running>(folder.root(), dialogs.env());
    ASSERT_TRUE(app->ready());
    const auto [integrity, patients] = store_look(data);
    EXPECT_EQ(integrity, "ok");
    EXPECT_TRUE(patients == before || patients == after) << patients;
    EXPECT_EQ(app->post("auth_login", {{"username", "owner"}, {"secret", kOwnerPin}}).status, 200);
  };
  std::int64_t patients = 0;
  ASSERT_EQ(app->post("auth_login", {{"username", "owner"}, {"secret", kOwnerPin}}).status, 200);
  for (int delay_ms : {30, 120, 400}) {
    SCOPED_TRACE(delay_ms);
    dialogs.answer(full);
    ASSERT_EQ(app->post("restore_pick", {{"title", "t"}}).status, 200);
    Running* running = app.get();
    auto merging = std::async(std::launch::async, [running] { return running->post("restore_apply", {{"mode", "merge"}}); });
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    app->kill_now();
    merging.wait();
    const std::int64_t before = patients;
    restart_and_check(before, 500);
    patients = store_look(data).second;
  }

  // A replace killed part way, and the start that applies one killed too.
  for (int delay_ms : {20, 200}) {
    SCOPED_TRACE(delay_ms);
    dialogs.answer(patients == 500 ? empty : full);
    const std::int64_t staged = patients == 500 ? 0 : 500;
    ASSERT_EQ(app->post("restore_pick", {{"title", "t"}}).status, 200);
    Running* running = app.get();
    auto replacing = std::async(std::launch::async, [running] {
      return running->post("restore_apply", {{"mode", "replace"}, {"confirm", "Al Noor"}});
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    app->kill_now();
    replacing.wait();
    {
      // The next start killed while it may be putting the staged files in place.
      Program start(folder.root(), {}, {"XDG_DATA_HOME=" + (folder.root() / "xdg").string(),
                                        "LOCALAPPDATA=" + (folder.root() / "local").string()});
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms / 4));
      start.signal(SIGKILL);
      (void)start.wait_exit();
    }
    restart_and_check(patients, staged);
    patients = store_look(data).second;
  }
}

// A named pipe picked in any open or folder dialog is refused at once with
// the command's own code for what is not its file or folder, and never opened: the writer
// waiting at its other end is never let through.
TEST(RestoreProcess, EveryPickerRefusesANamedPipeWithoutOpeningIt) {
  TempDir root;
  const ProgramDialogs dialogs(root.path());
  Running app(root.path(), dialogs.env());
  ASSERT_TRUE(app.ready());
  struct Pick {
    const char* command;
    const char* code;
  };
  auto refuses = [&](const Pick& p) {
    SCOPED_TRACE(p.command);
    vx::platform::testing::FifoWatch fifo(root.path() / (std::string(p.command) + ".pipe"));
    ASSERT_TRUE(fifo.made());
    dialogs.answer(fifo.path());
    const Answer a = app.post(p.command, {{"title", "Choose"}});
    EXPECT_EQ(a.code(), p.code) << a.text;
    EXPECT_FALSE(fifo.opened_by_a_reader());
  };
  // Joining by file is for a device that belongs to no clinic yet.
  refuses({"join_file_pick", "sync_not_file"});
  ASSERT_EQ(app.post("setup_create_org", {{"input", clinic_setup_input("عيادة النور", "Al Noor", kOwnerPin)}}).status, 200);
  ASSERT_EQ(app.post("recovery_skip").status, 200);
  for (const Pick& p : {Pick{"restore_pick", "backup_not_vxbak"}, Pick{"file_import_pick", "sync_not_file"},
                        Pick{"migrate_pick", "xl_broken_file"}, Pick{"reimport_pick", "xl_broken_file"},
                        Pick{"print_logo_pick", "invalid_image"},
                        Pick{"backup_pick_folder", "backup_folder_unavailable"}}) {
    refuses(p);
  }
}

}  // namespace
}  // namespace vx::app
