#include "updater/release_install.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdio.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "vx/core/hex.hpp"
#include "vx/core/semantic_version.hpp"
#include "vx/platform/file_read.hpp"
#include "vx/platform/random.hpp"
#include "vx/platform/release_archive.hpp"
#include "vx/platform/subprocess.hpp"
#include "vx/platform/unique_fd.hpp"

namespace vx::app {

namespace {

namespace fs = std::filesystem;

constexpr auto kVersionAnswerTime = std::chrono::seconds(10);
constexpr std::string_view kIncomingPrefix = ".incoming-";
constexpr std::string_view kLinkPrefix = ".current-";

std::unexpected<std::string> failure(const std::string& what) { return std::unexpected("install: " + what); }

std::unexpected<std::string> system_failure(const std::string& what, int code) {
  return failure(what + ": " + std::strerror(code));
}

std::expected<std::string, std::string> random_suffix() {
  std::array<std::uint8_t, 8> bytes{};
  if (!vx::platform::fill_random(bytes)) return failure("no random source");
  return vx::core::to_hex(bytes);
}

bool sync_folder(const fs::path& folder) {
  vx::platform::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd.ok() && ::fsync(fd.get()) == 0;
}

// The installation's lock: an exclusive flock on its versions folder, held
// by an install for its whole course, so that the start-up sweep of another
// process sharing the installation never removes an unpack in progress.
class InstallLock {
 public:
  explicit InstallLock(const fs::path& versions)
      : fd_(::open(versions.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    held_ = fd_.ok() && ::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0;
  }
  bool held() const { return held_; }

 private:
  vx::platform::UniqueFd fd_;  // closing it releases the lock
  bool held_ = false;
};

// Removes unpacks that never got their name and links that never replaced
// `current`; the caller holds the lock.
void remove_leftovers_locked(const Installation& installation) {
  std::error_code ec;
  const fs::path current = installation.root / "current";
  for (const fs::path& folder : {installation.root / "versions", installation.root}) {
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      const bool ours = folder == installation.root ? name.starts_with(kLinkPrefix) : name.starts_with(kIncomingPrefix);
      if (!ours) continue;
      std::error_code same_ec;
      if (folder != installation.root && fs::equivalent(current, it->path(), same_ec)) continue;
      std::error_code gone;
      fs::remove_all(it->path(), gone);
    }
  }
}

// Removes the versions older than the running one: after the switch it is
// the previous version, the one to go back to by hand.
void remove_older_versions(const Installation& installation) {
  auto running = vx::core::parse_semantic_version(installation.running_version);
  if (!running) return;
  std::error_code ec;
  for (fs::directory_iterator it(installation.root / "versions", ec), end; !ec && it != end; it.increment(ec)) {
    auto version = vx::core::parse_semantic_version(it->path().filename().string());
    if (!version || !(*version < *running)) continue;
    std::error_code gone;
    fs::remove_all(it->path(), gone);
  }
}

using Block = std::array<char, 65536>;

// Fills `into` from `fd` as far as the file goes: the bytes read (fewer only
// at its end), or -1 when a read fails.
ssize_t read_block(int fd, Block& into) {
  std::size_t got = 0;
  while (got < into.size()) {
    const ssize_t n = ::read(fd, into.data() + got, into.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

// True when two regular files hold the same bytes; neither is opened through
// a link, nor when it is no regular file.
bool same_bytes(const fs::path& a, const fs::path& b) {
  auto x = vx::platform::open_regular_file(a, vx::platform::LinkRule::Refuse);
  auto y = vx::platform::open_regular_file(b, vx::platform::LinkRule::Refuse);
  if (!x || !y) return false;
  Block p{}, q{};
  for (;;) {
    const ssize_t m = read_block(x->get(), p), n = read_block(y->get(), q);
    if (m < 0 || n < 0 || m != n || !std::equal(p.begin(), p.begin() + m, q.begin())) return false;
    if (m == 0) return true;
  }
}

// True when `copy` holds exactly what `unpacked` holds: the same names, the
// same kinds and modes, the same bytes. Links are never equal: an unpack
// holds none.
bool same_tree(const fs::path& unpacked, const fs::path& copy) {
  std::error_code ec;
  std::size_t entries = 0;
  for (fs::recursive_directory_iterator it(unpacked, ec), end; it != end; it.increment(ec)) {
    if (ec) return false;
    ++entries;
    const fs::path there = copy / it->path().lexically_relative(unpacked);
    const fs::file_status mine = it->symlink_status(ec);
    const fs::file_status theirs = fs::symlink_status(there, ec);
    if (ec || mine.type() != theirs.type() || mine.permissions() != theirs.permissions()) return false;
    if (mine.type() == fs::file_type::regular) {
      if (fs::file_size(it->path(), ec) != fs::file_size(there, ec) || ec || !same_bytes(it->path(), there)) return false;
    } else if (mine.type() != fs::file_type::directory) {
      return false;
    }
  }
  if (ec) return false;
  std::size_t theirs = 0;
  for (fs::recursive_directory_iterator it(copy, ec), end; !ec && it != end; it.increment(ec)) ++theirs;
  return !ec && theirs == entries;
}

// The new program must name the version its signature names, and nothing else.
std::expected<void, std::string> ask_version(const fs::path& program, const std::string& version) {
  auto run = vx::platform::run_capture({program.string(), "--version"}, kVersionAnswerTime);
  if (!run) return failure("the new program cannot be started: " + run.error().text);
  if (run->timed_out) return failure("the new program did not answer --version within 10 s");
  if (run->exit_status != 0) return failure("the new program's --version ended with status " + std::to_string(run->exit_status));
  std::string answer = run->out;
  if (answer.ends_with('\n')) answer.pop_back();
  if (answer != "Quillora " + version) return failure("the new program says it is \"" + answer + "\"");
  return {};
}

}  // namespace

std::optional<Installation> installation_of(const fs::path& exe, const std::string& running_version) {
  const fs::path bin = exe.parent_path();
  const fs::path version_folder = bin.parent_path();
  const fs::path versions = version_folder.parent_path();
  if (exe.filename() != "quillora" || bin.filename() != "bin" || version_folder.filename() != running_version ||
      versions.filename() != "versions") {
    return std::nullopt;
  }
  const fs::path root = versions.parent_path();
  std::error_code ec;
  if (root.empty() || !fs::is_symlink(root / "current", ec)) return std::nullopt;
  return Installation{root, running_version};
}

std::optional<Installation> running_installation(const std::string& running_version) {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return installation_of(exe, running_version);
}

std::expected<SwitchedRelease, std::string> install_release(const Installation& installation,
                                                            std::span<const std::uint8_t> archive,
                                                            const std::string& version) {
  const fs::path versions = installation.root / "versions";
  const fs::path current = installation.root / "current";
  // A version text that passed the semantic-version check holds no "/" or "..".
  if (!vx::core::parse_semantic_version(version)) return failure("\"" + version + "\" is no version");
  if (version == installation.running_version) return failure("the release is the running version");
  std::error_code ec;
  const fs::path previous = fs::read_symlink(current, ec);
  if (ec) return failure("the link \"current\" cannot be read: " + ec.message());
  const InstallLock lock(versions);
  if (!lock.held()) return failure("another install of this installation is running");
  remove_leftovers_locked(installation);

  auto suffix = random_suffix();
  if (!suffix) return std::unexpected(suffix.error());
  const fs::path incoming = versions / (std::string(kIncomingPrefix) + *suffix);
  auto unpacked = vx::platform::unpack_release_archive(archive, incoming);
  auto drop_incoming = [&] {
    std::error_code gone;
    fs::remove_all(incoming, gone);
  };
  if (!unpacked) {
    drop_incoming();
    return failure(unpacked.error());
  }
  if (auto answered = ask_version(incoming / "bin" / "quillora", version); !answered) {
    drop_incoming();
    return std::unexpected(answered.error());
  }

  // A folder of this version is there when another program of the
  // installation installed it (and `current` may name it), or an install
  // stopped before its switch. A whole copy that `current` names is the
  // install done; any other is swapped with the new one in one rename, so
  // that `current` never names a folder part-removed, and only then goes.
  const fs::path target = versions / version;
  const std::string link_text = "versions/" + version;
  const bool there = fs::exists(fs::symlink_status(target, ec));
  if (there && previous == link_text && same_tree(incoming, target)) {
    drop_incoming();
    remove_older_versions(installation);
    return SwitchedRelease{current / "bin" / "quillora", previous.string()};
  }
  if (there) {
    if (::renameat2(AT_FDCWD, incoming.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
      const int code = errno;
      drop_incoming();
      return system_failure("the folder " + version + " cannot be replaced", code);
    }
    // The swap is on the disk before what it swapped out goes.
    (void)sync_folder(versions);
    drop_incoming();  // now the folder that was there
  } else {
    if (::rename(incoming.c_str(), target.c_str()) != 0) {
      const int code = errno;
      drop_incoming();
      return system_failure("the new version cannot take its name", code);
    }
    (void)sync_folder(versions);
  }

  auto link_suffix = random_suffix();
  const fs::path link = installation.root / (std::string(kLinkPrefix) + link_suffix.value_or("0"));
  if (::symlink(link_text.c_str(), link.c_str()) != 0 || ::rename(link.c_str(), current.c_str()) != 0) {
    const int code = errno;
    ::unlink(link.c_str());
    // A folder `current` names stays, the one swapped in among them.
    if (previous != link_text) fs::remove_all(target, ec);
    return system_failure("the link \"current\" cannot be switched", code);
  }
  (void)sync_folder(installation.root);
  remove_older_versions(installation);
  return SwitchedRelease{current / "bin" / "quillora", previous.string()};
}

void remove_install_leftovers(const Installation& installation) {
  const InstallLock lock(installation.root / "versions");
  if (lock.held()) remove_leftovers_locked(installation);
}

void restore_current(const fs::path& root, const std::string& previous_link) {
  // Held when it can be, so that no sweep takes the link before its rename.
  const InstallLock lock(root / "versions");
  const fs::path link = root / (std::string(kLinkPrefix) + "restore");
  ::unlink(link.c_str());
  if (::symlink(previous_link.c_str(), link.c_str()) != 0) return;
  if (::rename(link.c_str(), (root / "current").c_str()) != 0) {
    ::unlink(link.c_str());
    return;
  }
  (void)sync_folder(root);
}

}  // namespace vx::app
