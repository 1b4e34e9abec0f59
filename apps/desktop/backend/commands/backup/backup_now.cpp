// Backups on request: "back up now" runs the backup run into the backup
// folder; "save a backup file" writes a copy where the user chooses, outside
// the backup routine (no busy flag, no status, no event, never pruned).

#include <cstdio>

#include <nlohmann/json.hpp>

#include "backup/backup_info_json.hpp"
#include "backup/backup_run.hpp"
#include "commands/backup/backup_group.hpp"
#include "commands/shared/state_access.hpp"
#include "shell/dialogs.hpp"
#include "dispatch/gate.hpp"
#include "vx/core/clinic_time.hpp"
#include "vx/db/store/audit.hpp"
#include "vx/db/backup/backup_writer.hpp"

namespace vx::app {

namespace {

using Json = nlohmann::ordered_json;
using Result = std::expected<Json, AppError>;

void backup_run_now(App& app, Invocation& call) {
  auto state = try_app_state(app);
  if (!state) return call.reply.reject(state_not_registered());
  auto user = require_session(*state);
  if (!user) return call.reply.reject(std::move(user.error()));
  answer_from_blocking(app, std::move(call.reply), [&app, state, user_id = user->id]() -> Result {
    auto info = run_backup(app, *state, vx::db::BackupKind::Manual, user_id);
    if (!info) return std::unexpected(std::move(info.error()));
    return serialize_backup_info(*info);
  });
}

// The copy's write, under the key's mutex, and its audit row.
Result write_saved_copy(App& app, const std::filesystem::path& path, const std::string& user_id) {
  auto state = state_or_internal(app);
  if (!state) return std::unexpected(std::move(state.error()));
  auto db = db_or_unavailable(**state);
  if (!db) return std::unexpected(std::move(db.error()));
  std::expected<vx::db::BackupInfo, vx::db::DbError> info = std::unexpected(vx::db::DbError::not_found());
  {
    std::lock_guard key_lock((*state)->db_key_mutex);
    const auto& key = (*state)->db_key;
    if (!key || key->size() != 32) return std::unexpected(AppError::unavailable("database key"));
    const vx::db::BackupWriteOptions options = backup_write_options((*state)->data_dir);
    info = vx::db::write_backup_file(**db, std::span<const std::uint8_t, 32>(key->span().data(), 32),
                                     (*state)->blobs_dir, path, (*state)->app_version, options);
  }
  // An Io failure (a full or read-only drive) answers internal, as it is.
  VX_APP_CHECK(info);
  const nlohmann::json value = {
      {"blobs", info->blob_count}, {"bytes", info->size_bytes}, {"file", path.filename().string()}};
  const vx::db::Actor actor{user_id, vx::db::WriteSource::Ui};
  VX_APP_TRY(vx::db::audit_operation(**db, actor, "backup", "backup", "file", value));
  return serialize_backup_info(*info);
}

void backup_save_as(App& app, Invocation& call) {
  auto title = read_arg<std::string>(call, "title");
  if (!title) return;
  auto state = try_app_state(app);
  const std::string name = state ? saved_copy_default_name(state->clocks.wall_ms()) : std::string();
  // Nothing is locked while the dialog is open, so it never holds up a backup.
  answer_after_dialog<std::filesystem::path>(
      app, call, save_path_dialog(std::move(*title), name, dialog_filters::kBackupSave), DialogPolicy::gate_before(),
      [&app](DialogChoice<std::filesystem::path>& c) -> Result {
        return write_saved_copy(app, with_backup_extension(c.chosen), c.user->id);
      });
}

}  // namespace

std::filesystem::path with_backup_extension(const std::filesystem::path& chosen) {
  const std::string name = chosen.filename().string();
  const std::size_t dot = name.rfind('.');
  const bool has_extension = dot != std::string::npos && dot != 0;
  if (has_extension && name.substr(dot + 1) == "qlbak") return chosen;
  const std::string stem = has_extension ? name.substr(0, dot) : name;
  return chosen.parent_path() / (stem + ".qlbak");
}

std::string saved_copy_default_name(std::int64_t now_ms) {
  const vx::core::TimeZone cairo = vx::core::find_time_zone("Africa/Cairo").value_or(vx::core::TimeZone::utc());
  const vx::core::LocalDateMinute local = vx::core::utc_ms_to_local_date_minute(cairo, now_ms);
  char buf[48];
  std::snprintf(buf, sizeof buf, "quillora-%04d%02u%02u-%02u%02u.qlbak", static_cast<int>(local.date.year),
                static_cast<unsigned>(local.date.month), static_cast<unsigned>(local.date.day), local.minute / 60,
                local.minute % 60);
  return buf;
}

std::vector<CommandEntry> backup_now_commands() {
  return {
      {"backup_run_now", CommandMode::Async, backup_run_now},
      {"backup_save_as", CommandMode::Async, backup_save_as},
  };
}

}  // namespace vx::app
