/*
 * Creates browser profile folders that carry their maker's process id in the name, and deletes
 * those whose process has gone. The name is the link between the two halves: make_print_profile
 * writes the id and remove_dead_print_profiles reads it back. A folder without an id is judged by
 * the process named in its browser lock instead.
 */
#include "print/print_profiles.hpp"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace vx::app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = "print-";

// Signal 0 delivers nothing and only tests for existence; EPERM means the process exists but may
// not be signalled. The id must be positive, since kill takes 0 and negative values as process
// groups.
bool process_alive(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

std::optional<pid_t> pid_in(std::string_view digits) {
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  // The digits must fill the whole text, so "12x" is refused, as is a number too large for pid_t.
  if (error != std::errc() || end != digits.data() + digits.size() || pid <= 0) return std::nullopt;
  return pid;
}

// The program a profile named "print-<pid>-XXXXXX" belongs to.
std::optional<pid_t> owner_named(std::string_view name) {
  // The caller has already checked the prefix. "print-4711-a1B2c3" becomes "4711-a1B2c3", which
  // gives 4711; "print-a1B2c3" has no second dash and gives none.
  name.remove_prefix(kPrefix.size());
  const auto dash = name.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  return pid_in(name.substr(0, dash));
}

// The browser that holds a profile's lock, as it names itself there
// ("<host>-<pid>"): a profile of the earlier naming ("print-XXXXXX").
std::optional<pid_t> browser_holding(const fs::path& profile) {
  std::error_code ec;
  const std::string lock = fs::read_symlink(profile / "SingletonLock", ec).string();
  // The last dash counts, because a host name may hold dashes itself: "front-desk-812" gives 812.
  const auto dash = lock.rfind('-');
  if (ec || dash == std::string::npos) return std::nullopt;
  return pid_in(std::string_view(lock).substr(dash + 1));
}

}  // namespace

std::expected<fs::path, std::string> make_print_profile(const fs::path& base) {
  std::error_code ec;
  fs::create_directories(base, ec);
  std::string pattern = (base / (std::string(kPrefix) + std::to_string(::getpid()) + "-XXXXXX")).string();
  // mkdtemp writes the final name over the X's in place, so the pattern must be a mutable string.
  // A failure to create `base` also surfaces here.
  if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(std::string(std::strerror(errno)));
  return fs::path(pattern);
}

void remove_dead_print_profiles(const fs::path& base) {
  std::error_code ec;
  // Collected first and removed after the loop, so that the folder does not change while it is
  // being iterated.
  std::vector<fs::path> dead;
  for (const fs::directory_entry& entry : fs::directory_iterator(base, ec)) {
    const std::string name = entry.path().filename().string();
    std::error_code kind;
    // The entry itself, a link not followed: one to a folder elsewhere is no profile.
    if (!name.starts_with(kPrefix) || !fs::is_directory(entry.symlink_status(kind))) continue;
    const std::optional<pid_t> owner = owner_named(name);
    const std::optional<pid_t> holder = owner ? owner : browser_holding(entry.path());
    if (!holder || !process_alive(*holder)) dead.push_back(entry.path());
  }
  for (const fs::path& profile : dead) fs::remove_all(profile, ec);
}

}  // namespace vx::app
