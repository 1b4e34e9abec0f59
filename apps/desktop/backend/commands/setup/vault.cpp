// vault_recover: opens a store whose key file no longer unseals, with the
// recovery code, through the recovery file beside the database; seals the
// key to this computer again and brings the program to where a normal start
// would have left it. vault_backups and vault_restore_backup: the other way
// out of the same state, a backup of this data folder opened with the
// recovery code and staged to replace the store at the next start (the
// store that did not open is kept aside, as every replace keeps it). Wrong
// codes count against the sign-in throttle.

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "commands/setup/setup_group.hpp"
#include "commands/shared/released_key.hpp"
#include "vx/core/utf8.hpp"
#include "vx/db/backup/restore_inspection.hpp"
#include "vx/db/backup/staged_restore.hpp"
#include "vx/db/store/atomic_file.hpp"

namespace vx::app {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// The folders of the data folder that hold its own backups: the automatic
// ones, the safety copies made before a restore, the copies made before an
// update. A backup folder set elsewhere is named only in the store.
constexpr const char* kBackupFolders[] = {"backups/auto", "backups/safety", "pre-update"};

struct FolderBackup {
  std::string name;  // relative to the data folder, with "/"
  fs::path path;
  std::int64_t modified_ms = 0;
  std::uintmax_t size = 0;
};

std::vector<FolderBackup> folder_backups(const fs::path& data_dir) {
  std::vector<FolderBackup> found;
  for (const char* folder : kBackupFolders) {
    std::error_code ec;
    for (fs::directory_iterator it(data_dir / folder, ec), end; !ec && it != end; it.increment(ec)) {
      struct stat st {};
      // A name that is not UTF-8 cannot be shown or sent back: such a file is left out.
      const std::string name = it->path().filename().string();
      if (it->path().extension() != ".qlbak" || !vx::core::is_valid_utf8(name) || ::lstat(it->path().c_str(), &st) != 0 ||
          !S_ISREG(st.st_mode)) {
        continue;
      }
      found.push_back({std::string(folder) + "/" + name, it->path(),
                       std::int64_t{st.st_mtim.tv_sec} * 1000 + st.st_mtim.tv_nsec / 1'000'000,
                       static_cast<std::uintmax_t>(st.st_size)});
    }
  }
  std::sort(found.begin(), found.end(),
            [](const FolderBackup& a, const FolderBackup& b) { return a.modified_ms > b.modified_ms; });
  return found;
}

std::expected<void, AppError> only_while_the_key_is_asked_for(AppState& state) {
  if (!std::holds_alternative<NeedsRecoveryCode>(keystore_state_snapshot(state))) {
    return std::unexpected(AppError(vx::db::DbError::forbidden("database is already open")));
  }
  return {};
}

std::expected<Json, AppError> list_backups(AppState& state) {
  VX_APP_TRY(only_while_the_key_is_asked_for(state));
  Json list = Json::array();
  for (const FolderBackup& b : folder_backups(state.data_dir)) {
    list.push_back({{"file", b.name}, {"modifiedAt", b.modified_ms}, {"sizeBytes", b.size}});
  }
  return list;
}

std::expected<Json, AppError> restore_backup(AppState& state, const std::string& file, const std::string& code) {
  VX_APP_TRY(only_while_the_key_is_asked_for(state));
  // Only a backup the list gives: the name never becomes a path of its own.
  const std::vector<FolderBackup> backups = folder_backups(state.data_dir);
  const auto chosen = std::find_if(backups.begin(), backups.end(), [&](const FolderBackup& b) { return b.name == file; });
  if (chosen == backups.end()) return std::unexpected(AppError(vx::db::DbError::validation("backup_none_chosen")));
  auto attempt = check_attempt_throttle(state, state.clocks.monotonic());
  if (!attempt) return std::unexpected(std::move(attempt.error()));
  // No store is open: the recovery code against the backup's wrapped key is the only key.
  auto opened = vx::db::read_backup_with_key_text(chosen->path, nullptr, code);
  if (!opened) {
    AppError error(std::move(opened.error()));
    if (app_error_code(error) == "backup_wrong_code") attempt->record_failed_attempt();
    return std::unexpected(std::move(error));
  }
  VX_APP_TRY(vx::db::stage_replace_restore(state.data_dir, *opened));
  // The note the next start records the restore by.
  const std::string note = nlohmann::json({{"at", std::max<std::int64_t>(0, state.clocks.wall_ms())},
                                           {"file", chosen->path.filename().string()},
                                           {"mode", "replace"},
                                           {"safetyFile", nullptr},
                                           {"user", nullptr}})
                               .dump();
  (void)vx::db::write_file_atomically(
      vx::db::restore_pending_dir(state.data_dir) / "info.json",
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(note.data()), note.size()));
  return Json{{"restart", true}};
}

void vault_backups(App& app, Invocation& call) {
  answer_from_blocking(app, std::move(call.reply), [&app]() -> std::expected<Json, AppError> {
    auto state = state_or_internal(app);
    if (!state) return std::unexpected(std::move(state.error()));
    return list_backups(**state);
  });
}

void vault_restore_backup(App& app, Invocation& call) {
  auto file = read_arg<std::string>(call, "file");
  if (!file) return;
  auto code = read_arg<std::string>(call, "code");
  if (!code) return;
  answer_from_blocking(app, std::move(call.reply),
                       [&app, file = std::move(*file), code = std::move(*code)]() mutable -> std::expected<Json, AppError> {
                         auto state = state_or_internal(app);
                         if (!state) return std::unexpected(std::move(state.error()));
                         auto answer = restore_backup(**state, file, code);
                         std::fill(code.begin(), code.end(), '\0');
                         return answer;
                       });
}

std::expected<nlohmann::ordered_json, AppError> recover(AppState& state, const std::string& code) {
  auto attempt = check_attempt_throttle(state, state.clocks.monotonic());
  if (!attempt) return std::unexpected(std::move(attempt.error()));
  auto opened = open_db_with_released_key(state, vx::db::RecoveryCodeText{code});
  if (!opened) {
    if (app_error_code(opened.error()) == "recovery_mismatch") attempt->record_failed_attempt();
    return std::unexpected(std::move(opened.error()));
  }
  return nullptr;
}

void vault_recover(App& app, Invocation& call) {
  auto code = read_arg<std::string>(call, "code");
  if (!code) return;
  answer_from_blocking(app, std::move(call.reply),
                       [&app, code = std::move(*code)]() -> std::expected<nlohmann::ordered_json, AppError> {
                         auto state = state_or_internal(app);
                         if (!state) return std::unexpected(std::move(state.error()));
                         return recover(**state, code);
                       });
}

}  // namespace

std::vector<CommandEntry> vault_commands() {
  return {
      {"vault_recover", CommandMode::Async, vault_recover},
      {"vault_backups", CommandMode::Async, vault_backups},
      {"vault_restore_backup", CommandMode::Async, vault_restore_backup},
  };
}

}  // namespace vx::app
