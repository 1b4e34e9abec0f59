// Joining this computer to a clinic that already exists: which ways it can
// offer, and the join from a full sync file in two steps (pick and preview,
// then apply). A joining device has no users yet, so these commands have no
// session gate; their gate is the opposite one: a device that belongs to a
// clinic already is refused, before a dialog opens and again before the file
// is read, unless its own join from a file waits to be continued.

#include <fcntl.h>

#include <nlohmann/json.hpp>

#include "commands/sync/join/join_group.hpp"
#include "commands/sync/device_json.hpp"
#include "commands/sync/sync_group.hpp"
#include "shell/dialogs.hpp"
#include "state/data_changes.hpp"
#include "dispatch/gate.hpp"
#include "state/key_recovery_file.hpp"
#include "sync/file_join_state.hpp"
#include "sync/join_runner.hpp"
#include "sync/sync_error_code.hpp"
#include "vx/db/clinic/devices.hpp"
#include "vx/db/store/trimmed_text.hpp"
#include "vx/platform/unique_fd.hpp"
#include "vx/sync/file_format.hpp"
#include "vx/sync/cloud_join.hpp"
#include "vx/sync/file.hpp"

namespace vx::app {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Result = std::expected<Json, AppError>;

AppError already_member() {
  return AppError(vx::db::DbError::forbidden("this device already belongs to an organization"));
}

// The open store of a device that belongs to no clinic yet.
std::expected<vx::db::Db*, AppError> db_without_org(AppState& state) {
  auto db = db_or_unavailable(state);
  if (!db) return std::unexpected(std::move(db.error()));
  if (vx::db::db_org_id(**db)) return std::unexpected(already_member());
  return *db;
}

// The same, or the store of a member whose join from a file waits: picking
// the file again and applying it continues that join.
std::expected<vx::db::Db*, AppError> db_open_to_file_join(AppState& state) {
  auto db = db_or_unavailable(state);
  if (!db) return std::unexpected(std::move(db.error()));
  if (vx::db::db_org_id(**db) && !file_join_waiting(**db)) return std::unexpected(already_member());
  return *db;
}

// The answer of a join from a file once its import ran: the recovery file
// refreshed for the clinic's key and the ticker told of the new rows.
Result answer_file_join(AppState& state, vx::sync::SyncResult<vx::sync::FileImportResult> imported) {
  if (!imported) return std::unexpected(sync_error_code(std::move(imported.error())));
  VX_APP_TRY(refresh_key_recovery_file(state));
  note_local_change(*state.sync_scheduler, state.clocks.wall_ms());
  return vx::sync::file_import_result_json(*imported);
}

// A waiting file join continued: the file imported into the clinic the
// device already belongs to (another clinic's file is refused), then marked
// finished. The key and the device's name are those of the first attempt.
Result continue_file_join(App& app, AppState& state, vx::db::Db& db, const fs::path& path) {
  vx::sync::SyncResult<vx::sync::FileImportResult> imported = std::unexpected(vx::sync::SyncError::not_file());
  {
    ApplyingSyncScope applying;
    JobReports reports = job_progress_with_phases(app, kSyncImportJob);
    imported = vx::sync::import_sync_file(db, state.blobs_dir, path, reports.progress, vx::sync::ImportProbe{},
                                          reports.phase);
    if (imported) write_join_state(db, true, state.clocks.wall_ms());
  }
  return answer_file_join(state, std::move(imported));
}

void join_info(App& app, Invocation& call) {
  answer_from_blocking(app, std::move(call.reply), [&app]() -> Result {
    auto state = try_app_state(app);
    if (!state) return std::unexpected(state_not_registered());
    if (auto db = db_without_org(*state); !db) return std::unexpected(std::move(db.error()));
    Json out;
    out["relay"] = state->cloud ? "supabase" : "none";
    out["dev"] = false;
    out["devRelayFolder"] = nullptr;
    return out;
  });
}

Result pick_preview(App& app, const fs::path& path) {
  auto state = try_app_state(app);
  if (!state) return std::unexpected(state_not_registered());
  if (auto db = db_open_to_file_join(*state); !db) return std::unexpected(std::move(db.error()));
  vx::sync::Manifest manifest;
  {
    auto fd = vx::sync::open_sync_file(path);
    if (!fd) return std::unexpected(sync_error_code(std::move(fd.error())));
    vx::sync::FdReader reader(fd->get());
    auto head = vx::sync::read_sync_file_header(reader);
    if (!head) return std::unexpected(sync_error_code(std::move(head.error())));
    manifest = std::move(head->manifest);
  }
  keep_picked_sync_file(*state->sync_scheduler, path);
  // The device has no clinic to compare with; the join makes it the file's.
  return sync_file_preview_json(path, manifest, true);
}

void join_file_pick(App& app, Invocation& call) {
  auto title = read_arg<std::string>(call, "title");
  if (!title) return;
  // A cancelled pick keeps the file held before.
  answer_after_dialog<fs::path>(app, call, open_path_dialog(std::move(*title), dialog_filters::kSyncFileOpen),
                                DialogPolicy::check_before([](AppState& state) -> std::expected<void, AppError> {
                                  if (auto db = db_open_to_file_join(state); !db)
                                    return std::unexpected(std::move(db.error()));
                                  return {};
                                }),
                                [&app](DialogChoice<fs::path>& c) { return pick_preview(app, c.chosen); });
}

Result apply_picked_file(App& app, const std::string& recovery_code, const std::string& device_name) {
  auto state = try_app_state(app);
  if (!state) return std::unexpected(state_not_registered());
  auto open = db_open_to_file_join(*state);
  if (!open) return std::unexpected(std::move(open.error()));
  if (vx::db::db_org_id(**open)) {
    const std::optional<fs::path> path = take_picked_sync_file(*state->sync_scheduler);
    if (!path) return std::unexpected(AppError(vx::db::DbError::validation("backup_none_chosen")));
    return continue_file_join(app, *state, **open, *path);
  }
  auto named = vx::db::validate_device_name(device_name);
  VX_APP_CHECK(named);
  const std::string name = std::move(*named);
  SyncScheduler& scheduler = *state->sync_scheduler;
  const std::optional<fs::path> path = take_picked_sync_file(scheduler);
  if (!path) return std::unexpected(AppError(vx::db::DbError::validation("backup_none_chosen")));

  vx::sync::SyncResult<vx::sync::FileImportResult> imported = std::unexpected(vx::sync::SyncError::not_file());
  {
    ApplyingSyncScope applying;
    auto db = db_or_unavailable(*state);
    if (!db) return std::unexpected(std::move(db.error()));
    // Stored with the membership: a join that fails after it can then be
    // continued through the cloud or put aside, instead of leaving a member
    // that nothing marks as half joined.
    const std::string waiting = waiting_file_join_state_text(state->clocks.wall_ms());
    JobReports reports = job_progress_with_phases(app, kSyncImportJob);
    imported = vx::sync::join_org_from_file(**db, state->blobs_dir, *path, recovery_code, name, state->app_version,
                                            waiting, reports.progress, reports.phase);
    if (imported) write_join_state(**db, true, state->clocks.wall_ms());
  }
  return answer_file_join(*state, std::move(imported));
}

void join_file_apply(App& app, Invocation& call) {
  auto recovery_code = read_arg<std::string>(call, "recoveryCode");
  if (!recovery_code) return;
  auto device_name = read_arg<std::string>(call, "deviceName");
  if (!device_name) return;
  answer_from_blocking(app, std::move(call.reply),
                       [&app, code = std::move(*recovery_code), name = std::move(*device_name)]() {
                         return apply_picked_file(app, code, name);
                       });
}

// The clinic's devices as the issuer overview lists them, for a signed-in
// user of a device that belongs to the clinic.
void join_list_devices(App& app, Invocation& call) {
  answer_gated(app, std::move(call.reply), [](Gated& g) -> Result {
    if (!vx::db::db_org_id(g.db))
      return std::unexpected(AppError(vx::db::DbError::forbidden("this device belongs to no organization")));
    auto devices = vx::db::list_devices(g.db);
    VX_APP_CHECK(devices);
    Json list = Json::array();
    for (const vx::db::DeviceRow& device : *devices) list.push_back(device_row_to_json(device));
    return list;
  });
}

}  // namespace

std::vector<CommandEntry> join_commands() {
  std::vector<CommandEntry> table = {
      {"join_info", CommandMode::Async, join_info},
      {"join_file_pick", CommandMode::Async, join_file_pick},
      {"join_file_apply", CommandMode::Async, join_file_apply},
      {"join_list_devices", CommandMode::Async, join_list_devices},
  };
  for (const CommandEntry& e : join_cloud_commands()) table.push_back(e);
  return table;
}

}  // namespace vx::app
