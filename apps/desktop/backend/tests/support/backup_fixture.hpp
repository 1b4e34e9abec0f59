#pragma once
// Backup tests in this process: a finished clinic with its owner signed in,
// the backup commands in the table, scripted dialogs with their request log,
// and readers of the backup status, the audit rows and the backup events.

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "backup/backup_run.hpp"
#include "command_fixture.hpp"
#include "vx/db/backup/backup_config.hpp"
#include "vx/db/clinic/users.hpp"
#include "vx/platform/file_read.hpp"

namespace vx::app::testing {

class BackupFixture : public CommandFixture {
 protected:
  std::vector<CommandEntry> commands() override { return backup_commands(); }

  void SetUp() override {
    CommandFixture::SetUp();
    ::setenv("QUILLORA_DIALOGS", (folder_.root() / "dialogs.json").c_str(), 1);
    ::setenv("QUILLORA_DIALOGS_LOG", (folder_.root() / "dialogs.log").c_str(), 1);
    create_finished_clinic();
    (void)backup_events();
  }
  void TearDown() override {
    ::unsetenv("QUILLORA_DIALOGS");
    ::unsetenv("QUILLORA_DIALOGS_LOG");
    CommandFixture::TearDown();
  }

  // The dialogs' answers from now on, as a JSON array text.
  void script_dialogs(const std::string& json) { std::ofstream(folder_.root() / "dialogs.json") << json; }
  std::vector<nlohmann::json> dialog_requests() const {
    std::vector<nlohmann::json> lines;
    std::istringstream in(
        vx::platform::read_file_text(folder_.root() / "dialogs.log", "dialog log", 1 << 20).value_or(""));
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
  }

  // A backup of the clinic as it is now, saved where the test says.
  std::filesystem::path saved_backup(const std::string& name = "monday.qlbak") {
    const std::filesystem::path path = folder_.root() / name;
    script_dialogs(nlohmann::json::array({path.string()}).dump());
    auto a = call("backup_save_as", {{"title", "Save"}});
    EXPECT_TRUE(a.value) << a.code << " " << a.message;
    return path;
  }

  // restore_pick with the dialog answering `path` (the restore commands in the table).
  CommandAnswer pick(const std::filesystem::path& path) {
    script_dialogs(nlohmann::json::array({path.string()}).dump());
    return call("restore_pick", {{"title", "Choose a backup file"}});
  }

  std::filesystem::path default_folder() const { return folder_.data() / "backups" / "auto"; }

  std::set<std::string> files_in(const std::filesystem::path& dir) const {
    std::set<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) out.insert(e.path().filename().string());
    return out;
  }

  vx::db::BackupStatus status() { return vx::db::load_backup_status(*db_).value(); }

  void save_config(const vx::db::BackupConfig& config) { ASSERT_TRUE(vx::db::save_backup_config(*db_, config)); }

  vx::db::User owner() {
    std::vector<vx::db::User> users = vx::db::list_users(*db_).value();
    for (vx::db::User& u : users) {
      if (u.is_owner) return std::move(u);
    }
    ADD_FAILURE() << "no owner";
    return {};
  }

  // The backup audit rows in order: op, field, new_value, source, user ("-" for none).
  std::vector<std::vector<std::string>> backup_audit() {
    std::vector<std::vector<std::string>> rows;
    auto c = db_->lock_reader();
    auto st = c->prepare(
        "SELECT op, field, new_value, source, coalesce(created_by_user, '-') FROM audit_log "
        "WHERE tbl = 'backup' ORDER BY created_at, rowid");
    if (!st) return rows;
    while (true) {
      auto row = st->step();
      if (!row || !*row) break;
      rows.push_back({st->column_text(0), st->column_text(1), st->column_text(2), st->column_text(3),
                      st->column_text(4)});
    }
    return rows;
  }

  // How many backup-status events (each with data null) arrived since the last call.
  int backup_events(std::chrono::milliseconds wait = std::chrono::milliseconds(0)) {
    int n = 0;
    while (auto event = events_->next(n == 0 ? wait : std::chrono::milliseconds(0))) {
      if (event->name != kBackupStatusEvent) continue;
      EXPECT_EQ(event->data, "null");
      ++n;
    }
    return n;
  }
};

// Unix milliseconds of a UTC date and time.
inline std::int64_t utc_ms(int y, unsigned m, unsigned d, unsigned hh = 0, unsigned mm = 0) {
  using namespace std::chrono;
  const sys_days day = year_month_day{year{y}, month{m}, std::chrono::day{d}};
  return duration_cast<milliseconds>((day + hours{hh} + minutes{mm}).time_since_epoch()).count();
}

}  // namespace vx::app::testing
