#pragma once
// The print engine's browser profiles among the browsers' profiles in the
// user's cache folder: one per engine browser, named "print-<pid>-XXXXXX"
// after the program that made it, and removed when that browser ends. A
// program killed outright leaves its profile behind (what its browser kept
// of the clinic's printed pages: their storage, cookies and caches), so each
// start removes the profiles of programs that have gone and leaves those of
// programs still running (another data folder's share the cache folder).

#include <expected>
#include <filesystem>
#include <string>

namespace vx::app {

// Makes a new empty profile folder of this program under `base`; fails with
// why when it cannot.
std::expected<std::filesystem::path, std::string> make_print_profile(const std::filesystem::path& base);

// Removes every print profile under `base` whose program has ended: one named
// after a process that is not there, and one of an earlier naming whose
// browser holds no lock on it. Nothing else under `base` is touched.
void remove_dead_print_profiles(const std::filesystem::path& base);

}  // namespace vx::app
