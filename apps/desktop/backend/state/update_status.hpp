#pragma once
// The update check and install state kept for the update commands, and the
// marker an update install leaves for the next start (pre-update/pre-update.json).
// UpdateStatus is guarded by the application state's `updates` mutex.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vx::app {

struct UpdateNotes {
  std::string version;
  std::string notes_en;
  std::string notes_ar;
};

struct UpdateStatus {
  std::optional<std::int64_t> last_check_ms;
  std::optional<nlohmann::json> ready;  // the update the last check found, as the updater describes it
  std::optional<UpdateNotes> newer;
  std::optional<std::string> last_error;
  std::optional<std::string> just_updated;  // the version this start follows an install of
  bool install_on_close = false;
  bool installing = false;
};

// The content of pre-update.json.
struct UpdateMarker {
  std::string from;
  std::string to;
  std::string backup;
  std::int64_t at_ms = 0;
};

// <data folder>/pre-update/pre-update.json
std::filesystem::path update_marker_path(const std::filesystem::path& data_folder);

// Returns the marker of the JSON text (four required members, others ignored),
// or nothing when it is not one.
std::optional<UpdateMarker> parse_update_marker(std::string_view text);

}  // namespace vx::app
