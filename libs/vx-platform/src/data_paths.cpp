/*
 * Finds the base folders for data, runtime files and cache from environment variables, falling
 * back to the home folder for data and cache. An empty optional means that no usable folder was
 * found.
 */
#include "vx/platform/data_paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace vx::platform {

namespace {

// An environment value usable as a folder: set, non-empty and absolute.
std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0' || *v != '/') return std::nullopt;
  return std::filesystem::path(v);
}

std::optional<std::filesystem::path> home_dir() {
  if (auto home = absolute_env("HOME")) return home;
  // The user database is asked only when HOME is unset, empty or relative.
  const passwd* pw = ::getpwuid(::getuid());
  if (pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] == '/') return std::filesystem::path(pw->pw_dir);
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> program_data_dir() {
  // PROGRAMDATA wins over the XDG variable, and unlike it may be relative: it is then resolved
  // against the current folder.
  if (const char* v = std::getenv("PROGRAMDATA"); v != nullptr && *v != '\0') {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(v, ec);
    if (!ec) return p;
  }
  if (auto p = absolute_env("XDG_DATA_HOME")) return p;
  if (auto home = home_dir()) return *home / ".local" / "share";
  return std::nullopt;
}

std::optional<std::filesystem::path> runtime_dir() { return absolute_env("XDG_RUNTIME_DIR"); }

std::optional<std::filesystem::path> cache_dir() {
  if (auto p = absolute_env("XDG_CACHE_HOME")) return p;
  if (auto home = home_dir()) return *home / ".cache";
  return std::nullopt;
}

}  // namespace vx::platform
