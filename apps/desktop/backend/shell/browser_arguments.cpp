/*
 * Derives what a browser is started with from its profile folder: arguments, environment, working
 * folder and scratch folders. The path helpers are shared, so the folders prepare_browser_scratch
 * makes are the ones set_browser_scratch names to the browser. window_profile_folder picks the
 * profile from the data folder's path.
 */
#include "shell/browser_arguments.hpp"

#include <sodium.h>
#include <unistd.h>

#include <cstdlib>

#include "shell/browser_profile.hpp"
#include "vx/platform/chromium.hpp"
#include "vx/platform/data_paths.hpp"

namespace vx::app {

std::string browser_program() {
  const char* named = std::getenv("QUILLORA_BROWSER");
  // A variable that is set but empty counts as unset.
  return named != nullptr && *named != '\0' ? std::string(named) : std::string(vx::platform::kChromiumPath);
}

const std::vector<std::string>& fixed_browser_arguments() {
  // The included text supplies the elements of this initialiser list.
  static const std::vector<std::string> arguments = {
#include "browser_arguments.inc"
  };
  return arguments;
}

std::vector<std::string> browser_arguments(const std::filesystem::path& profile) {
  // A copy, so the additions for one profile do not reach the shared list.
  std::vector<std::string> arguments = fixed_browser_arguments();
  arguments.push_back("--user-data-dir=" + profile.string());
  arguments.push_back("--crash-dumps-dir=" + browser_crash_folder(profile).string());
  if (::geteuid() == 0) arguments.push_back("--no-sandbox");
  return arguments;
}

std::filesystem::path browser_temp_folder(const std::filesystem::path& profile) { return profile / "tmp"; }

std::filesystem::path browser_shader_cache_folder(const std::filesystem::path& profile) {
  return profile / "shader-cache";
}

std::expected<void, std::string> prepare_browser_scratch(const std::filesystem::path& profile) {
  const std::filesystem::path temp = browser_temp_folder(profile);
  std::error_code ec;
  // No browser runs on the profile now: what is in its temporary folder is
  // a dead one's.
  std::filesystem::remove_all(temp, ec);
  // A missing folder is no error to remove_all, so a first start passes here.
  if (ec) return std::unexpected("the browser's temporary folder " + temp.string() + " could not be emptied: " + ec.message());
  for (const std::filesystem::path& folder : {temp, browser_shader_cache_folder(profile)}) {
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::unexpected("the browser folder " + folder.string() + " could not be made: " + ec.message());
  }
  return {};
}

void set_browser_scratch(vx::platform::ChromiumOptions& options, const std::filesystem::path& profile) {
  // Replaces any environment already in the options, so the entries below must come after it.
  options.environment = browser_environment(profile);
  // Gives just "tmp", which resolves only because working_folder is set to the profile below.
  options.environment.push_back("TMPDIR=" + browser_temp_folder(profile).filename().string());
  options.environment.push_back("MESA_SHADER_CACHE_DIR=" + browser_shader_cache_folder(profile).string());
  options.working_folder = profile.string();
}

std::expected<std::filesystem::path, std::string> browser_cache_folder() {
  auto cache = vx::platform::cache_dir();
  if (!cache) return std::unexpected(std::string("no cache folder: HOME is not set"));
  return *cache / "quillora";
}

std::expected<std::filesystem::path, std::string> window_profile_folder(const std::filesystem::path& data_folder) {
  auto cache = browser_cache_folder();
  if (!cache) return std::unexpected(cache.error());
  std::error_code ec;
  // Resolves links and dots so that different spellings of one folder lead to the same profile;
  // parts that do not exist yet are allowed.
  std::filesystem::path absolute = std::filesystem::weakly_canonical(data_folder, ec);
  if (ec) absolute = std::filesystem::absolute(data_folder, ec);
  const std::string key = absolute.string();
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(key.data()), key.size());
  // Eight digest bytes make 16 hex digits, and the last place is for the terminating zero.
  char hex[17];
  sodium_bin2hex(hex, sizeof hex, digest, 8);
  return *cache / (std::string("window-") + hex);
}

}  // namespace vx::app
