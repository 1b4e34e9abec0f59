#pragma once
// What every browser the program starts is given: the program to run, the
// fixed arguments of browser_arguments.txt (the one list the window, the
// print engine and the test suites share), the profile it keeps in the
// user's cache folder, what running as root needs, and the folders inside
// that profile where it keeps its scratch files. What the profile holds
// before the browser starts, and its own environment entries, are
// shell/browser_profile.hpp's.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "vx/platform/chromium.hpp"

namespace vx::app {

// The browser program: QUILLORA_BROWSER when set (tests put a stand-in
// there), else Debian's Chromium.
std::string browser_program();

// The package that provides the browser program, for the sentence that asks
// for it to be installed.
inline constexpr const char* kBrowserPackage = "chromium";

// The fixed arguments, in the file's order.
const std::vector<std::string>& fixed_browser_arguments();

// The fixed arguments, then the profile folder with the browser's crash
// reports inside it, then --no-sandbox when the program runs as root (the
// browser refuses its sandbox to root).
std::vector<std::string> browser_arguments(const std::filesystem::path& profile);

// Where the browsers' profiles live: "quillora" in the user's cache folder
// ($XDG_CACHE_HOME, else ~/.cache). They are rebuilt at will, so they stay
// out of the clinic's data folder. Fails without any home folder.
std::expected<std::filesystem::path, std::string> browser_cache_folder();

// The main window's profile: one per data folder, so that two installations
// started side by side never share (and hand over to) one browser.
std::expected<std::filesystem::path, std::string> window_profile_folder(const std::filesystem::path& data_folder);

// The browser's temporary folder and the graphics driver's shader cache,
// both inside `profile`: otherwise a browser that dies leaves its
// org.chromium.Chromium.* folders in /tmp, and the driver writes its cache to
// ~/.cache, outside the program's folders.
std::filesystem::path browser_temp_folder(const std::filesystem::path& profile);
std::filesystem::path browser_shader_cache_folder(const std::filesystem::path& profile);

// Makes both folders and empties the temporary one of what an earlier
// browser on `profile` left there. Call before the browser starts, and
// again once it has ended.
std::expected<void, std::string> prepare_browser_scratch(const std::filesystem::path& profile);

// Gives a browser on `profile` its environment: the profile's own entries
// (shell/browser_profile.hpp), MESA_SHADER_CACHE_DIR, and TMPDIR as the
// temporary folder's name relative to the profile, which is its working
// folder. The browser makes its single-instance socket in a folder of its
// own under TMPDIR; a Unix socket's path has at most 107 bytes, which a
// profile deep in a long home folder would pass, and the browser would end.
// `profile` is absolute, as the cache folder's profiles are: the browser's
// other arguments name it too, and it starts elsewhere than this process.
void set_browser_scratch(vx::platform::ChromiumOptions& options, const std::filesystem::path& profile);

}  // namespace vx::app
