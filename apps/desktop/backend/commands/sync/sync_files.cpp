// Exchanging sync files: the export to a file the user names, the import of
// one picked file in two steps (preview, then apply), and the quick sync by
// flash drive, which exports this device's changes into a folder and imports
// the other devices' files found there. The session gate runs before a
// dialog opens and again after it closes; the store work runs on the blocking
// pool with the thread marked as applying sync, so the imported changes are
// not taken for local ones.

#include <array>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "commands/shared/state_access.hpp"
#include "commands/groups.hpp"
#include "commands/shared/save_target.hpp"
#include "commands/sync/sync_group.hpp"
#include "app/optional_json.hpp"
#include "state/data_changes.hpp"
#include "shell/dialogs.hpp"
#include "dispatch/gate.hpp"
#include "sync/sync_error_code.hpp"
#include "vx/core/clinic_time.hpp"
#include "vx/db/backup/backup_container.hpp"
#include "vx/platform/unique_fd.hpp"
#include "vx/sync/file_format.hpp"
#include "sync/older_copy.hpp"
#include "vx/sync/file.hpp"
#include "vx/sync/own_history.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace vx::app {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using optional_json::or_null;
using Result = std::expected<Json, AppError>;

constexpr const char* kExportJob = "sync-export";

}  // namespace

void keep_picked_sync_file(SyncScheduler& scheduler, const fs::path& path) {
  std::lock_guard lock(scheduler.picked_file_mutex);
  scheduler.picked_file = path;
}

std::optional<fs::path> take_picked_sync_file(SyncScheduler& scheduler) {
  std::lock_guard lock(scheduler.picked_file_mutex);
  return std::exchange(scheduler.picked_file, std::nullopt);
}

Json sync_file_preview_json(const fs::path& path, const vx::sync::Manifest& m, bool same_org) {
  Json out;
  out["fileName"] = vx::sync::path_file_name_text(path);
  out["senderName"] = or_null(m.sender_name);
  out["full"] = m.kind == vx::sync::BatchKind::Full;
  out["rows"] = m.row_count;
  out["createdAt"] = m.created_at;
  out["sameOrg"] = same_org;
  return out;
}

// "sync-YYYYMMDD-HHMM.qlsync" in Cairo time, whatever the clinic's zone.
std::string default_sync_file_name(std::int64_t now_ms) { return "sync-" + report_time_stamp(now_ms) + ".qlsync"; }

// The chosen path with the extension "qlsync" (kept when it is one, ASCII case ignored).
fs::path with_sync_extension(const fs::path& chosen) { return with_extension(chosen, "qlsync"); }

// The quick export's base: the origins every considered file names, each at its lowest sequence.
vx::sync::VersionVector quick_export_base(const std::vector<vx::sync::SyncFileEntry>& files) {
  vx::sync::VersionVector base;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& vv = files[i].manifest.sender_vv;
    if (i == 0) {
      base = vv;
      continue;
    }
    for (auto it = base.begin(); it != base.end();) {
      auto other = vv.find(it->first);
      if (other == vv.end()) {
        it = base.erase(it);
      } else {
        it->second = std::min(it->second, other->second);
        ++it;
      }
    }
  }
  return base;
}

// "sync-" and the device id's first eight digits; when a file of that name
// from another device stands in the folder, the whole id, so that no device
// replaces another's file.
fs::path quick_export_target(const fs::path& folder, const std::string& device_id) {
  std::string digits;
  for (char c : device_id)
    if (c != '-') digits.push_back(c);
  const fs::path short_name = folder / ("sync-" + digits.substr(0, std::min<std::size_t>(8, digits.size())) + ".qlsync");
  auto fd = vx::sync::open_sync_file(short_name);
  if (!fd) return short_name;
  vx::sync::FdReader reader(fd->get());
  auto head = vx::sync::read_sync_file_header(reader);
  if (!head || head->manifest.sender_device == device_id) return short_name;
  return folder / ("sync-" + digits + ".qlsync");
}

namespace {

// Whether the open file starts as a backup does: a backup picked as a sync
// file is named as such, so the screen can send the user to restore it.
bool is_backup_file(int fd) {
  std::array<std::uint8_t, vx::db::BACKUP_MAGIC.size()> head{};
  return ::pread(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) && head == vx::db::BACKUP_MAGIC;
}

Result run_export(App& app, const fs::path& target, std::function<vx::sync::ExportScope(vx::db::Db&)> scope) {
  auto state = try_app_state(app);
  if (!state) return std::unexpected(state_not_registered());
  if (auto session = require_session(*state); !session) return std::unexpected(std::move(session.error()));
  ApplyingSyncScope applying;
  auto db = db_or_unavailable(*state);
  if (!db) return std::unexpected(std::move(db.error()));
  auto exported = vx::sync::export_sync_file(**db, state->blobs_dir, target, scope(**db), job_progress(app, kExportJob),
                                             working_notes_folder(state->data_dir));
  if (!exported) return std::unexpected(sync_error_code(std::move(exported.error())));
  return vx::sync::sync_file_export_json(*exported);
}

void file_export(App& app, Invocation& call) {
  auto mode = read_arg<std::string>(call, "mode");
  if (!mode) return;
  auto title = read_arg<std::string>(call, "title");
  if (!title) return;
  if (*mode != "full" && *mode != "sinceLast")
    return call.reply.reject_bridge(invalid_args_text(call.command, "mode", "expected \"full\" or \"sinceLast\""));
  auto state = try_app_state(app);
  const std::string name = state ? default_sync_file_name(state->clocks.wall_ms()) : std::string();
  const bool full = *mode == "full";
  answer_after_dialog<fs::path>(app, call, save_path_dialog(std::move(*title), name, dialog_filters::kSyncFileSave),
                                DialogPolicy::gate_before(), [&app, full](DialogChoice<fs::path>& c) {
                                  return run_export(app, with_sync_extension(c.chosen),
                                                    [full](vx::db::Db&) -> vx::sync::ExportScope {
                                                      if (full) return vx::sync::ExportFull{};
                                                      return vx::sync::ExportSinceLastFile{};
                                                    });
                                });
}

void quick_export(App& app, Invocation& call) {
  auto title = read_arg<std::string>(call, "title");
  if (!title) return;
  answer_after_dialog<fs::path>(app, call, folder_dialog(std::move(*title)), DialogPolicy::gate_before(),
                                [&app](DialogChoice<fs::path>& c) -> Result {
                                  const fs::path& folder = c.chosen;
                                  auto state = try_app_state(app);
                                  if (!state) return std::unexpected(state_not_registered());
                                  if (auto session = require_session(*state); !session)
                                    return std::unexpected(std::move(session.error()));
                                  ApplyingSyncScope applying;
                                  auto db = db_or_unavailable(*state);
                                  if (!db) return std::unexpected(std::move(db.error()));
                                  const auto files = vx::sync::list_sync_files(**db, folder);
                                  vx::sync::ExportScope scope = vx::sync::ExportFull{};
                                  if (!files.empty()) scope = vx::sync::ExportSince{quick_export_base(files)};
                                  const fs::path target = quick_export_target(folder, (**db).device_id());
                                  auto exported = vx::sync::export_sync_file(
                                      **db, state->blobs_dir, target, scope, job_progress(app, kExportJob),
                                      working_notes_folder(state->data_dir));
                                  if (!exported) return std::unexpected(sync_error_code(std::move(exported.error())));
                                  return vx::sync::sync_file_export_json(*exported);
                                });
}

// The preview of a picked file, also for a foreign or newer one.
Result preview_of(vx::db::Db& db, const fs::path& path, const vx::sync::Manifest& m) {
  const std::optional<std::string> org = vx::db::db_org_id(db);
  return sync_file_preview_json(path, m, org && *org == m.org_id);
}

void file_import_pick(App& app, Invocation& call) {
  auto title = read_arg<std::string>(call, "title");
  if (!title) return;
  // A cancelled pick keeps the file held before.
  answer_after_dialog<fs::path>(app, call, open_path_dialog(std::move(*title), dialog_filters::kSyncFileOpen),
                                DialogPolicy::gate_before(), [&app](DialogChoice<fs::path>& c) -> Result {
                                  const fs::path& path = c.chosen;
                                  auto state = try_app_state(app);
                                  if (!state) return std::unexpected(state_not_registered());
                                  if (auto session = require_session(*state); !session)
                                    return std::unexpected(std::move(session.error()));
                                  auto fd = vx::sync::open_sync_file(path);
                                  if (!fd) return std::unexpected(sync_error_code(std::move(fd.error())));
                                  vx::sync::FdReader reader(fd->get());
                                  auto head = vx::sync::read_sync_file_header(reader);
                                  if (!head) {
                                    if (head.error().is(vx::sync::SyncErrorKind::NotFile) && is_backup_file(fd->get()))
                                      return std::unexpected(AppError::code("sync_file_is_backup"));
                                    return std::unexpected(sync_error_code(std::move(head.error())));
                                  }
                                  auto db = db_or_unavailable(*state);
                                  if (!db) return std::unexpected(std::move(db.error()));
                                  auto preview = preview_of(**db, path, head->manifest);
                                  keep_picked_sync_file(*state->sync_scheduler, path);
                                  return preview;
                                });
}

void file_import_apply(App& app, Invocation& call) {
  answer_from_blocking(app, std::move(call.reply), [&app]() -> Result {
    auto state = try_app_state(app);
    if (!state) return std::unexpected(state_not_registered());
    if (auto session = require_session(*state); !session) return std::unexpected(std::move(session.error()));
    SyncScheduler& scheduler = *state->sync_scheduler;
    const std::optional<fs::path> path = take_picked_sync_file(scheduler);
    if (!path) return std::unexpected(AppError(vx::db::DbError::validation("backup_none_chosen")));
    vx::sync::SyncResult<vx::sync::FileImportResult> imported = std::unexpected(vx::sync::SyncError::not_file());
    {
      ApplyingSyncScope applying;
      auto db = db_or_unavailable(*state);
      if (!db) return std::unexpected(std::move(db.error()));
      imported = vx::sync::import_sync_file(**db, state->blobs_dir, *path, job_progress(app, kSyncImportJob));
      if (imported && imported->renewed_from) settle_older_copy(*state, **db);
    }
    if (!imported) return std::unexpected(sync_error_code(std::move(imported.error())));
    const std::int64_t now = state->clocks.wall_ms();
    note_local_change(scheduler, now);
    note_sync_activity(scheduler, now);
    return vx::sync::file_import_result_json(*imported);
  });
}

void quick_import(App& app, Invocation& call) {
  auto title = read_arg<std::string>(call, "title");
  if (!title) return;
  answer_after_dialog<fs::path>(
      app, call, folder_dialog(std::move(*title)), DialogPolicy::gate_before(),
      [&app](DialogChoice<fs::path>& c) -> Result {
        const fs::path& folder = c.chosen;
        auto state = try_app_state(app);
        if (!state) return std::unexpected(state_not_registered());
        if (auto session = require_session(*state); !session) return std::unexpected(std::move(session.error()));
        Json files = Json::array();
        {
          ApplyingSyncScope applying;
          auto db = db_or_unavailable(*state);
          if (!db) return std::unexpected(std::move(db.error()));
          for (const vx::sync::SyncFileEntry& entry : vx::sync::list_sync_files(**db, folder)) {
            // Reloaded before each file: the one before may have covered this one.
            auto local = vx::sync::load_version_vector_locked(**db);
            VX_APP_CHECK(local);
            // A file is passed over only when nothing in it can be new here,
            // this computer's own changes included: a vector above what the
            // peers were found to hold of it may be another copy's.
            // A file written under this identity is judged by the vectors alone.
            bool own_known = entry.manifest.sender_device == (**db).device_id();
            if (!own_known) {
              auto known = vx::sync::own_entry_known(**db, entry.manifest.sender_vv);
              if (!known) return std::unexpected(sync_error_code(std::move(known.error())));
              own_known = *known;
            }
            if (own_known && vx::sync::version_vector_covers(*local, entry.manifest.sender_vv)) continue;
            auto imported =
                vx::sync::import_sync_file(**db, state->blobs_dir, entry.path, job_progress(app, kSyncImportJob));
            if (!imported) return std::unexpected(sync_error_code(std::move(imported.error())));
            if (imported->renewed_from) settle_older_copy(*state, **db);
            files.push_back(vx::sync::file_import_result_json(*imported));
          }
        }
        const std::int64_t now = state->clocks.wall_ms();
        note_local_change(*state->sync_scheduler, now);
        note_sync_activity(*state->sync_scheduler, now);
        Json out;
        out["files"] = std::move(files);
        return out;
      });
}

}  // namespace

std::vector<CommandEntry> sync_file_commands() {
  return {
      {"file_export", CommandMode::Async, file_export},
      {"file_import_pick", CommandMode::Async, file_import_pick},
      {"file_import_apply", CommandMode::Async, file_import_apply},
      {"quick_import", CommandMode::Async, quick_import},
      {"quick_export", CommandMode::Async, quick_export},
  };
}

}  // namespace vx::app
