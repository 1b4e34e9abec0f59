#pragma once
// What a browser profile of the program holds before its browser starts and
// after it ends. The browser's password manager would offer to keep the PINs
// and account passwords typed into the program's forms, and fill them in for
// whoever sits down next; where the desktop has no keyring it seals them with
// a key every copy of the browser knows. Its autofill keeps, in the clear,
// every name, phone and complaint typed into a field and offers them in the
// next patient's form; its history and its session files keep the pages'
// titles, which name the patient whose file is open. So every profile is
// told to keep none of them, and what an earlier version let it keep goes.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vx::app {

// The files in which the browser keeps saved logins, under the profile's
// "Default" folder (with their SQLite journals).
const std::vector<std::string>& saved_login_files();

// The files in which the browser keeps what was typed into fields (the
// autofill tables of "Web Data") and the pages it showed ("History"), under
// the profile's "Default" folder, with their SQLite journals.
const std::vector<std::string>& typed_text_files();

// Writes the preferences that turn the password manager, its credential
// service, autofill and the history off into `profile`/Default/Preferences,
// keeping every other key a Preferences file there already holds (one that is
// not JSON is replaced), and removes the saved-login and typed-text files, the
// session files and the crash reports of an earlier browser (a dump holds the
// memory of the clinic's screens; nothing of the program reads one). Makes
// the folders it needs.
std::expected<void, std::string> prepare_browser_profile(const std::filesystem::path& profile);

// True for the name of one of the browser's session stores in a profile's
// "Default" folder, as the browser names them: "Sessions" and every folder
// after it ("Sessions_Encrypted", whose records are sealed with a key every
// copy of the browser knows), and the files of its older layout ("Current
// Session", "Last Session", "Current Tabs", "Last Tabs").
bool is_browser_session_store(std::string_view name);

// Removes the browser's session stores of `profile` (every page's address,
// title and state), which it writes whatever its preferences say. For a
// browser that has ended, or one that a killed program left behind.
std::expected<void, std::string> forget_browser_session(const std::filesystem::path& profile);

// The folder inside `profile` the browser takes as its own configuration
// home, where it keeps its crash database and dumps: without it Chromium
// makes ~/.config/chromium and writes a dump of the clinic's screens there,
// whatever --crash-dumps-dir says.
std::filesystem::path browser_config_home(const std::filesystem::path& profile);

// Where a browser on `profile` keeps its crash reports: the crash database of
// its own configuration home.
std::filesystem::path browser_crash_folder(const std::filesystem::path& profile);

// The environment entries ("NAME=value") a browser on `profile` gets.
std::vector<std::string> browser_environment(const std::filesystem::path& profile);

}  // namespace vx::app
