#pragma once
// The update state kept for the update commands (UpdateState, guarded by the
// application state's `updates_mutex`), the answer built from it
// (UpdateStatus), and the marker an update install leaves for the next start
// (pre-update/pre-update.json).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vx::app {

// What the updater needs to install a release it found; opaque here.
struct ReleaseHandle;

// What the last check found, for display.
struct AvailableUpdate {
  std::string version;
  std::string notes_en;
  std::string notes_ar;
  std::optional<std::string> date;
};

struct UpdateState {
  std::optional<std::int64_t> last_check_ms;  // when the last check that reached the updater started
  std::shared_ptr<const ReleaseHandle> pending;  // present exactly when `available` is
  std::optional<AvailableUpdate> available;
  std::optional<std::string> last_error;
  std::optional<std::string> just_updated;  // the version the previous run installed
  bool scheduled_on_close = false;
  bool installing = false;
  // Whether this copy runs from an installation the updater could replace
  // (not a build folder, not a copied program), once a check that found a
  // release or a refused install has asked it.
  std::optional<bool> installed;
};

// The answer of the update commands; every key always present.
struct UpdateStatus {
  std::string current_version;
  bool configured = false;
  std::optional<AvailableUpdate> available;
  bool scheduled_on_close = false;
  std::optional<std::int64_t> last_check_ms;
  std::optional<std::string> last_error;
  std::optional<std::string> just_updated;
  std::optional<bool> installed;
};

// {currentVersion, configured, available: {version, notesEn, notesAr, date} |
// null, scheduledOnClose, lastCheckMs, lastError, justUpdated, installed}, in
// that order, null for an absent value.
nlohmann::ordered_json update_status_json(const UpdateStatus& status);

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
