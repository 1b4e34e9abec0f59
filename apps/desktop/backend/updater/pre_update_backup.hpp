#pragma once
// The backup taken before an update is installed, into the data folder's
// pre-update folder, with the marker pre-update.json that tells the next
// start which version replaced which. At most two pre-update backups stay:
// the two with the latest time stamps in their names. Runs on the blocking
// pool; the pre-update backup holds the backup key lock while it writes, so it
// waits behind a running backup and never writes beside one.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "app/app_error.hpp"
#include "state/update_status.hpp"

namespace vx::app {

// "pre-update-<from>-to-<to>-<at_ms>.qlbak".
std::string pre_update_backup_name(std::string_view from, std::string_view to, std::int64_t at_ms);

// The full paths of the regular files of `folder` (links and other nodes
// left out) whose extension is exactly "qlbak" or "vxbak"; none when the
// folder cannot be listed.
std::vector<std::filesystem::path> find_backup_files(const std::filesystem::path& folder);

// Of the backup file names `names`, those that pruning deletes: all but the
// two with the greatest time stamps (the digits after the name's last "-"
// before its extension; a name without them counts oldest; equal stamps go
// by name, the greater name kept).
std::vector<std::string> pre_update_prune_victims(std::vector<std::string> names);

// The marker's compact JSON: {"from","to","backup","at_ms"} in that order.
std::string pre_update_marker_json(const UpdateMarker& marker);

// Writes the pre-update backup for an update to `target_version`, then the
// marker, then prunes and logs "pre-update backup written". Without an
// organisation it does nothing and succeeds. Unavailable when the store is
// not open or no key is held; the writer's error; internal for the folder or
// the marker.
std::expected<void, AppError> write_pre_update_backup(App& app, std::string_view target_version);

}  // namespace vx::app
