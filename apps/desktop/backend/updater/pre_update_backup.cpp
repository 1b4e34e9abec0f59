/*
 * Writes a backup of the store before an update is installed, then a marker with both versions,
 * the backup's name and its time, and last deletes the older backups in the same folder. The order
 * matters: the marker names a file that already exists, and pruning starts only after the marker
 * is stored. An error returned from here makes install_update_now stop before the download.
 */
#include "updater/pre_update_backup.hpp"

#include <unistd.h>

#include <algorithm>
#include <mutex>

#include <nlohmann/json.hpp>

#include "state/app_state.hpp"
#include "state/backup_folders.hpp"
#include "vx/db/store/atomic_file.hpp"
#include "vx/db/backup/backup_writer.hpp"
#include "vx/diag/log.hpp"

namespace fs = std::filesystem;

namespace vx::app {

namespace {

// The time stamp of a backup name: the digits after the last "-" before the
// extension, or -1 when there are none.
std::int64_t name_stamp(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  const std::string_view stem = name.substr(0, dot);
  // The last dash is taken because versions may hold dashes too:
  // "pre-update-1.0.0-rc.2-to-1.0.0-1700000000000.qlbak" gives 1700000000000.
  const std::size_t dash = stem.rfind('-');
  if (dash == std::string_view::npos) return -1;
  const std::string_view digits = stem.substr(dash + 1);
  // Any number of 18 digits fits in an int64, so the loop below cannot overflow.
  if (digits.empty() || digits.size() > 18) return -1;
  std::int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

std::string pre_update_backup_name(std::string_view from, std::string_view to, std::int64_t at_ms) {
  return "pre-update-" + std::string(from) + "-to-" + std::string(to) + "-" + std::to_string(at_ms) + ".qlbak";
}

std::vector<fs::path> find_backup_files(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    const std::size_t dot = name.rfind('.');
    // A name that is only an extension, such as ".qlbak", is passed over.
    if (dot == std::string::npos || dot == 0) continue;
    const std::string_view extension = std::string_view(name).substr(dot + 1);
    if (extension != "qlbak" && extension != "vxbak") continue;
    // A link or any other node under such a name is no backup of ours.
    std::error_code type_ec;
    if (fs::is_regular_file(it->symlink_status(type_ec))) out.push_back(it->path());
  }
  return out;
}

// Returns all but the newest two names. Stamps compare as numbers and equal ones by name; a name
// without a stamp counts as -1 and goes first. Stamps 100, 300 and 200 give up only 100.
std::vector<std::string> pre_update_prune_victims(std::vector<std::string> names) {
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const std::int64_t sa = name_stamp(a), sb = name_stamp(b);
    return sa != sb ? sa < sb : a < b;
  });
  if (names.size() <= 2) return {};
  names.resize(names.size() - 2);
  return names;
}

std::string pre_update_marker_json(const UpdateMarker& marker) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["from"] = marker.from;
  j["to"] = marker.to;
  j["backup"] = marker.backup;
  j["at_ms"] = marker.at_ms;
  return j.dump();
}

std::expected<void, AppError> write_pre_update_backup(App& app, std::string_view target_version) {
  AppState& state = app_state(app);
  auto db = db_or_unavailable(state);
  if (!db) return std::unexpected(std::move(db.error()));
  // A store without an org id gets no backup and no marker, and the install goes on.
  if (!vx::db::db_org_id(**db)) return {};

  const fs::path folder = update_marker_path(state.data_dir).parent_path();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(AppError::internal(ec.message()));

  // A negative time would put a second dash in the name, which name_stamp would take for the
  // separator.
  const std::int64_t at_ms = std::max<std::int64_t>(0, state.clocks.wall_ms());
  const std::string name = pre_update_backup_name(state.app_version, target_version, at_ms);
  {
    // Held through the whole write, since the span passed on points into the key itself. Its fixed
    // extent of 32 also requires the size test below.
    std::lock_guard key_lock(state.db_key_mutex);
    if (!state.db_key || state.db_key->size() != 32) return std::unexpected(AppError::unavailable("database key"));
    // Noted, so that a kill inside it leaves nothing in the folder after the next start.
    const vx::db::BackupWriteOptions options = backup_write_options(state.data_dir);
    auto written = vx::db::write_backup_file(
        **db, std::span<const std::uint8_t, 32>(std::as_const(*state.db_key).span().data(), 32), state.blobs_dir,
        folder / name, state.app_version, options);
    VX_APP_CHECK(written);
  }

  const std::string marker =
      pre_update_marker_json(UpdateMarker{state.app_version, std::string(target_version), name, at_ms});
  auto stored = vx::db::write_file_atomically(
      update_marker_path(state.data_dir),
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(marker.data()), marker.size()));
  if (!stored) return std::unexpected(AppError::internal("the update marker could not be written"));

  std::vector<std::string> names;
  for (const fs::path& p : find_backup_files(folder)) names.push_back(p.filename().string());
  // unlink: whatever came to a name since the listing, no folder goes.
  for (const std::string& victim : pre_update_prune_victims(std::move(names))) ::unlink((folder / victim).c_str());

  vx::diag::log_write(vx::diag::LogLevel::Info, "update", "pre-update backup written");
  return {};
}

}  // namespace vx::app
