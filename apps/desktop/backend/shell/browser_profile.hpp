#pragma once
// What a browser profile of the program holds before its browser starts.
// The browser's password manager would offer to keep the PINs and account
// passwords typed into the program's forms, and fill them in for whoever sits
// down next; where the desktop has no keyring it seals them with a key every
// copy of the browser knows. So every profile is told to keep none, and a
// profile that kept some under an earlier version loses them. Autofill of
// ordinary fields stays as the browser gives it.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace vx::app {

// The files in which the browser keeps saved logins, under the profile's
// "Default" folder (with their SQLite journals).
const std::vector<std::string>& saved_login_files();

// Writes the preferences that turn the password manager and its credential
// service off into `profile`/Default/Preferences, keeping every other key a
// Preferences file there already holds (one that is not JSON is replaced),
// and removes the saved-login files. Makes the folders it needs.
std::expected<void, std::string> prepare_browser_profile(const std::filesystem::path& profile);

// The folder inside `profile` the browser takes as its own configuration
// home, where it keeps its crash database and dumps: without it Chromium
// makes ~/.config/chromium and writes a dump of the clinic's screens there,
// whatever --crash-dumps-dir says.
std::filesystem::path browser_config_home(const std::filesystem::path& profile);

// The environment entries ("NAME=value") a browser on `profile` gets.
std::vector<std::string> browser_environment(const std::filesystem::path& profile);

}  // namespace vx::app
