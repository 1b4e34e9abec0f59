#pragma once
// What the diagnostic report tells of this computer: the system's name from
// os-release, the version of the Chromium that shows the window, and the
// total memory. Each fact is absent (or plain "Linux") when it cannot be
// had; nothing here fails. The readers of os-release and of a browser's
// --version output are pure; the rest reads files or starts the browser.
// Safe from any thread.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vx::platform {

// How long the browser may take to print its version.
inline constexpr std::chrono::seconds kBrowserVersionTime{5};

struct SystemFacts {
  std::string os;  // "Linux <PRETTY_NAME>", or "Linux"
  std::optional<std::string> webview;
  std::optional<std::uint64_t> ram_mb;
};

// The value of PRETTY_NAME in an os-release text (the last assignment wins),
// with the format's double and single quotes and backslash escapes read;
// none when the text assigns none or an empty one.
std::optional<std::string> os_release_pretty_name(std::string_view text);

// The dotted version number in a browser's --version output
// ("Chromium 156.0.8078.149 built on Debian ..." gives "156.0.8078.149"):
// the first word of digits and points that holds a point; none otherwise.
std::optional<std::string> browser_version_of(std::string_view output);

// "Linux " and PRETTY_NAME of /etc/os-release, else of /usr/lib/os-release;
// "Linux" when neither gives one. Starts no process.
std::string os_text();

// The version `browser --version` prints, killed and reaped when it takes
// longer than `patience`; none when it fails, times out or prints none.
std::optional<std::string> browser_version(const std::string& browser,
                                           std::chrono::milliseconds patience = kBrowserVersionTime);

// The total memory in whole mebibytes (sysinfo), none on failure.
std::optional<std::uint64_t> total_ram_mb();

SystemFacts system_facts(const std::string& browser);

}  // namespace vx::platform
