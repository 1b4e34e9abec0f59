#pragma once
// The sync commands, by file, with the parts their tests reach directly:
// the naming rules of the sync file commands and the status record.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_error.hpp"
#include "state/app_state.hpp"
#include "commands/shared/job_progress.hpp"
#include "dispatch/dispatcher.hpp"
#include "vx/db/clinic/devices.hpp"
#include "vx/sync/file.hpp"

namespace vx::app {

// Sync file export and import, and the quick sync by flash drive.
std::vector<CommandEntry> sync_file_commands();
// The status, the activity touch and this computer's clock repair.
std::vector<CommandEntry> sync_status_commands();
// The policy save, "Sync now" and the run history.
std::vector<CommandEntry> sync_run_commands();
// Joining a clinic: the ways offered, from a sync file, through the cloud.
std::vector<CommandEntry> join_commands();
// The file-number issuer: its overview, the hand-off and the takeover of the role.
std::vector<CommandEntry> issuer_commands();

// The issuer overview {status, devices, takeoverGap, cloudAvailable,
// highestNumberSeen}, with no gate of its own: the caller has passed its own.
// Three reads on the reading connection, each on its own, no transaction.
std::expected<nlohmann::ordered_json, AppError> load_issuer_overview(AppState& state);

inline constexpr const char* kSyncImportJob = "sync-import";

// The one picked sync file of the process, shared by the import and the
// join: kept by a pick whose head was read, taken out (leaving none) by an apply.
void keep_picked_sync_file(SyncScheduler& scheduler, const std::filesystem::path& path);
std::optional<std::filesystem::path> take_picked_sync_file(SyncScheduler& scheduler);

// The preview of a sync file's head: fileName, senderName, full, rows,
// createdAt, sameOrg.
nlohmann::ordered_json sync_file_preview_json(const std::filesystem::path& path, const vx::sync::Manifest& m,
                                              bool same_org);

// How far ahead of the computer's time the device's own stamps may run.
inline constexpr std::int64_t kClockToleranceMs = 600'000;

// The sync status of this device: the scheduler's values (status lock, then
// scheduling lock, both held across the reads) and the reading connection's
// figures, the twenty members in their fixed order; any failed read fails it.
std::expected<nlohmann::ordered_json, AppError> build_sync_status(AppState& state);

// The label of a device id among `devices`: its name as stored (even empty),
// else the id's first eight characters.
std::string device_label(const std::vector<vx::db::DeviceRow>& devices, const std::string& device_id);

// "sync-YYYYMMDD-HHMM.qlsync" in Cairo time, whatever the clinic's zone.
std::string default_sync_file_name(std::int64_t now_ms);

// The chosen path with the extension "qlsync" (kept when it is one, ASCII case ignored).
std::filesystem::path with_sync_extension(const std::filesystem::path& chosen);

// The origins every file names, each at its lowest sequence.
vx::sync::VersionVector quick_export_base(const std::vector<vx::sync::SyncFileEntry>& files);

// This device's quick export file in `folder`.
std::filesystem::path quick_export_target(const std::filesystem::path& folder, const std::string& device_id);

}  // namespace vx::app
