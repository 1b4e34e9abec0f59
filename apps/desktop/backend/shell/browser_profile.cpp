#include "shell/browser_profile.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vx/platform/file_read.hpp"
#include "vx/platform/working_file.hpp"

namespace vx::app {

namespace fs = std::filesystem;

namespace {

// The browser's own preferences file grows with its use; one past this is
// not a profile the program made, and is started afresh.
constexpr std::size_t kPreferencesBytes = 16 * 1024 * 1024;

// The saved-password switches: the profile's password manager, its
// credential service (the "Save password?" bubble and filling) and the
// automatic sign-in with a kept login.
void turn_password_manager_off(nlohmann::json& preferences) {
  preferences["credentials_enable_service"] = false;
  preferences["credentials_enable_autosignin"] = false;
  nlohmann::json& profile = preferences["profile"];
  if (!profile.is_object()) profile = nlohmann::json::object();
  profile["password_manager_enabled"] = false;
}

// Autofill's two halves, addresses with the single-field suggestions (the
// browser takes both from the first key) and payment cards, and the history
// of pages shown.
void turn_typed_text_keeping_off(nlohmann::json& preferences) {
  nlohmann::json& autofill = preferences["autofill"];
  if (!autofill.is_object()) autofill = nlohmann::json::object();
  autofill["profile_enabled"] = false;
  autofill["credit_card_enabled"] = false;
  nlohmann::json& history = preferences["history"];
  if (!history.is_object()) history = nlohmann::json::object();
  history["saving_disabled"] = true;
}

std::expected<void, std::string> remove_kept(const fs::path& path, const char* what) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) return std::unexpected(std::string(what) + " " + path.string() + " could not be removed: " + ec.message());
  return {};
}

}  // namespace

const std::vector<std::string>& saved_login_files() {
  static const std::vector<std::string> names = {"Login Data",
                                                 "Login Data-journal",
                                                 "Login Data-wal",
                                                 "Login Data-shm",
                                                 "Login Data For Account",
                                                 "Login Data For Account-journal",
                                                 "Login Data For Account-wal",
                                                 "Login Data For Account-shm"};
  return names;
}

const std::vector<std::string>& typed_text_files() {
  static const std::vector<std::string> names = {"Web Data", "Web Data-journal", "Web Data-wal", "Web Data-shm",
                                                 "History",  "History-journal",  "History-wal",  "History-shm"};
  return names;
}

std::expected<void, std::string> prepare_browser_profile(const fs::path& profile) {
  const fs::path folder = profile / "Default";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected("the browser profile " + folder.string() + " could not be made: " + ec.message());
  fs::create_directories(browser_config_home(profile), ec);
  if (ec) {
    return std::unexpected("the browser profile " + browser_config_home(profile).string() +
                           " could not be made: " + ec.message());
  }

  const fs::path file = folder / "Preferences";
  nlohmann::json preferences = nlohmann::json::object();
  if (auto text = vx::platform::read_file_text(file, "browser preferences", kPreferencesBytes)) {
    nlohmann::json kept = nlohmann::json::parse(*text, nullptr, false);
    if (!kept.is_discarded() && kept.is_object()) preferences = std::move(kept);
  } else if (text.error().code != ENOENT && text.error().code != EFBIG) {
    return std::unexpected(vx::platform::file_read_error_text(text.error()));
  }
  turn_password_manager_off(preferences);
  turn_typed_text_keeping_off(preferences);
  const std::string written = preferences.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  auto saved = vx::platform::save_file_replacing(
      file, std::span(reinterpret_cast<const std::uint8_t*>(written.data()), written.size()), {});
  if (!saved) {
    const std::string why = saved.error().kind == vx::platform::SaveFailure::Io
                                ? std::strerror(saved.error().errno_value)
                                : "something else stands there";
    return std::unexpected("the browser preferences " + file.string() + " could not be written: " + why);
  }

  for (const std::string& name : saved_login_files()) {
    if (auto removed = remove_kept(folder / name, "the browser's saved logins"); !removed) return removed;
  }
  for (const std::string& name : typed_text_files()) {
    if (auto removed = remove_kept(folder / name, "the browser's kept texts"); !removed) return removed;
  }
  // No browser runs on the profile now; the next one makes its database
  // anew. A crashed one's handler still finishing its dump may keep a file
  // from going: that is no reason to keep the window from opening, and the
  // next start takes the rest.
  std::error_code crash_ec;
  fs::remove_all(browser_crash_folder(profile), crash_ec);
  return forget_browser_session(profile);
}

bool is_browser_session_store(std::string_view name) {
  static constexpr std::string_view kOlderFiles[] = {"Current Session", "Last Session", "Current Tabs", "Last Tabs"};
  if (name.starts_with("Sessions")) return true;
  return std::find(std::begin(kOlderFiles), std::end(kOlderFiles), name) != std::end(kOlderFiles);
}

std::expected<void, std::string> forget_browser_session(const fs::path& profile) {
  const fs::path folder = profile / "Default";
  std::error_code ec;
  fs::directory_iterator entries(folder, ec);
  if (ec == std::errc::no_such_file_or_directory) return {};
  if (ec) return std::unexpected("the browser profile " + folder.string() + " could not be read: " + ec.message());
  std::vector<fs::path> stores;
  for (const fs::directory_entry& entry : entries) {
    if (is_browser_session_store(entry.path().filename().string())) stores.push_back(entry.path());
  }
  for (const fs::path& store : stores) {
    if (auto removed = remove_kept(store, "the browser's session files"); !removed) return removed;
  }
  return {};
}

fs::path browser_config_home(const fs::path& profile) { return profile / "config"; }

fs::path browser_crash_folder(const fs::path& profile) {
  return browser_config_home(profile) / "chromium" / "Crash Reports";
}

std::vector<std::string> browser_environment(const fs::path& profile) {
  return {"CHROME_CONFIG_HOME=" + browser_config_home(profile).string()};
}

}  // namespace vx::app
