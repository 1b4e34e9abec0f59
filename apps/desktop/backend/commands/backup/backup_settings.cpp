// What the interface shows of this device's backups and the owner's changes to
// the backup settings and folder. Each answers the overview after its change;
// none runs a backup or writes the status.

#include <nlohmann/json.hpp>

#include "commands/backup/backup_group.hpp"
#include "commands/shared/state_access.hpp"
#include "shell/dialogs.hpp"
#include "dispatch/gate.hpp"
#include "dispatch/owner_gate.hpp"
#include "vx/db/backup/backup_config.hpp"
#include "vx/db/clinic/devices.hpp"

namespace vx::app {

namespace {

using Json = nlohmann::ordered_json;
using Result = std::expected<Json, AppError>;
using vx::db::BackupConfig;
using vx::db::DbError;

// Bytes that are not UTF-8 become U+FFFD rather than failing the answer.
std::string utf8_text(const std::string& bytes) {
  return Json::parse(Json(bytes).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)).get<std::string>();
}

// A stored record's written form, as an ordered object.
vx::db::DbResult<Json> record_json(vx::db::DbResult<std::string> text) {
  if (!text) return std::unexpected(std::move(text.error()));
  return Json::parse(*text);
}

// The owner gate, then the open store.
std::expected<vx::db::Db*, AppError> owner_db(App& app) {
  auto state = state_or_internal(app);
  if (!state) return std::unexpected(std::move(state.error()));
  if (auto owner = require_owner(**state); !owner) return std::unexpected(std::move(owner.error()));
  return db_or_unavailable(**state);
}

// Stores the settings that `change` makes of the stored ones, then answers the
// overview (a stored change stays when the overview fails).
Result change_settings(App& app, vx::db::Db& db, const std::function<void(BackupConfig&)>& change) {
  auto state = state_or_internal(app);
  if (!state) return std::unexpected(std::move(state.error()));
  auto config = vx::db::load_backup_config(db);
  VX_APP_CHECK(config);
  change(*config);
  if (auto saved = vx::db::save_backup_config(db, *config); !saved) return std::unexpected(AppError(saved.error()));
  auto overview = build_backup_overview(db, (*state)->data_dir, (*state)->clocks.wall_ms());
  VX_APP_CHECK(overview);
  return std::move(*overview);
}

void backup_overview(App& app, Invocation& call) {
  answer_gated(app, std::move(call.reply), [](Gated& g) -> Result {
    auto overview = build_backup_overview(g.db, g.state.data_dir, g.state.clocks.wall_ms());
    VX_APP_CHECK(overview);
    return std::move(*overview);
  });
}

void backup_config_save(App& app, Invocation& call) {
  auto it = call.args.find("config");
  if (it == call.args.end()) return call.reply.reject_bridge(missing_key_text(call.command, "config"));
  // The same reading as a stored record: every member but the folder
  // required, of its type and range; other members ignored.
  auto config = it->is_object() ? vx::db::backup_config_from_json_text(it->dump()) : std::nullopt;
  if (!config) {
    return call.reply.reject_bridge(invalid_args_text(call.command, "config", "expected backup settings"));
  }
  answer_from_blocking(app, std::move(call.reply), [&app, config = *config]() -> Result {
    auto db = owner_db(app);
    if (!db) return std::unexpected(std::move(db.error()));
    // The folder changes only through its own two commands.
    return change_settings(app, **db, [&config](BackupConfig& stored) {
      std::optional<std::string> folder = std::move(stored.folder);
      stored = config;
      stored.folder = std::move(folder);
    });
  });
}

void backup_pick_folder(App& app, Invocation& call) {
  auto title = read_arg<std::string>(call, "title");
  if (!title) return;
  // Nothing is locked while the dialog is open.
  answer_after_dialog<std::filesystem::path>(
      app, call, folder_dialog(std::move(*title)),
      DialogPolicy::check_before([](AppState& state) -> std::expected<void, AppError> {
        if (auto owner = require_owner(state); !owner) return std::unexpected(std::move(owner.error()));
        return {};
      }),
      [&app](DialogChoice<std::filesystem::path>& c) -> Result {
        auto state = state_or_internal(app);
        if (!state) return std::unexpected(std::move(state.error()));
        auto db = db_or_unavailable(**state);
        if (!db) return std::unexpected(std::move(db.error()));
        // A scripted dialog can answer a FIFO, a socket or a
        // device: only what a run could write into is kept.
        if (!vx::db::folder_is_usable(c.chosen)) {
          return std::unexpected(AppError(DbError::validation("backup_folder_unavailable")));
        }
        return change_settings(
            app, **db, [&folder = c.chosen](BackupConfig& stored) { stored.folder = utf8_text(folder.string()); });
      });
}

void backup_reset_folder(App& app, Invocation& call) {
  answer_from_blocking(app, std::move(call.reply), [&app]() -> Result {
    auto db = owner_db(app);
    if (!db) return std::unexpected(std::move(db.error()));
    return change_settings(app, **db, [](BackupConfig& stored) { stored.folder.reset(); });
  });
}

}  // namespace

vx::db::DbResult<Json> build_backup_overview(vx::db::Db& db, const std::filesystem::path& data_dir,
                                             std::int64_t now_ms) {
  auto config = vx::db::load_backup_config(db);
  if (!config) return std::unexpected(std::move(config.error()));
  auto status = vx::db::load_backup_status(db);
  if (!status) return std::unexpected(std::move(status.error()));
  const std::filesystem::path folder = vx::db::backup_folder_path(config->folder, data_dir);
  auto installed = vx::db::local_device_installed_at(db);
  if (!installed) return std::unexpected(std::move(installed.error()));
  auto config_json = record_json(vx::db::backup_config_to_json_text(*config));
  if (!config_json) return std::unexpected(std::move(config_json.error()));
  auto status_json = record_json(vx::db::backup_status_to_json_text(*status));
  if (!status_json) return std::unexpected(std::move(status_json.error()));

  const std::int64_t reference = status->last_success_at.value_or(*installed);
  if (!config->folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
  }
  Json out;
  out["config"] = std::move(*config_json);
  out["status"] = std::move(*status_json);
  out["folder"] = utf8_text(folder.string());
  out["folderAvailable"] = vx::db::folder_is_usable(folder);
  // A reference ahead of now never warns (wrapping, as signed 64-bit arithmetic does).
  const auto age = static_cast<std::int64_t>(static_cast<std::uint64_t>(now_ms) - static_cast<std::uint64_t>(reference));
  out["warn"] = age > kBackupWarnAgeMs;
  return out;
}

std::vector<CommandEntry> backup_settings_commands() {
  return {
      {"backup_overview", CommandMode::Async, backup_overview},
      {"backup_config_save", CommandMode::Async, backup_config_save},
      {"backup_pick_folder", CommandMode::Async, backup_pick_folder},
      {"backup_reset_folder", CommandMode::Async, backup_reset_folder},
  };
}

}  // namespace vx::app
