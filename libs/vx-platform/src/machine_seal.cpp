#include "vx/platform/machine_seal.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "vx/core/seal.hpp"
#include "vx/platform/file_read.hpp"
#include "vx/platform/random.hpp"
#include "vx/platform/unique_fd.hpp"

namespace vx::platform {
namespace {

namespace fs = std::filesystem;
using vx::core::SecretBytes;

// Rounds of "read the key, else create it": the second read picks up the key of
// a process that won the race to create it; a third round covers a key file
// removed by someone in between. Beyond that something is badly wrong.
constexpr int CREATE_ATTEMPTS = 3;

using Fd = vx::platform::UniqueFd;

MachineSealError key_file_error(int code) { return {MachineSealErrorKind::KeyFile, code}; }

std::expected<SecretBytes, MachineSealError> read_key(const fs::path& path) {
  // A FIFO or a device at the key's name is refused without opening it.
  auto opened = vx::platform::open_regular_file(path);
  if (!opened) {
    if (opened.error() == EINVAL || opened.error() == EISDIR) {
      return std::unexpected(MachineSealError{MachineSealErrorKind::KeyInvalid, 0});
    }
    return std::unexpected(key_file_error(opened.error()));
  }
  Fd fd = std::move(*opened);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(key_file_error(errno));
  if (st.st_size != static_cast<off_t>(MACHINE_KEY_BYTES)) {
    return std::unexpected(MachineSealError{MachineSealErrorKind::KeyInvalid, 0});
  }
  SecretBytes key(MACHINE_KEY_BYTES);
  std::size_t got = 0;
  while (got < key.size()) {
    const ssize_t n = ::read(fd.get(), key.data() + got, key.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(key_file_error(errno));
    if (n == 0) return std::unexpected(MachineSealError{MachineSealErrorKind::KeyInvalid, 0});
    got += static_cast<std::size_t>(n);
  }
  return key;
}

// Creates each missing folder of `dir` private to this user.
int make_folders(const fs::path& dir) {
  fs::path so_far;
  for (const fs::path& part : dir) {
    so_far /= part;
    if (::mkdir(so_far.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  }
  return 0;
}

int write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

void fsync_folder(const fs::path& dir) {
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.ok()) ::fsync(fd.get());
}

// Puts the complete temporary file at `path` unless a file is already there.
// A hard link never replaces its target; file systems without hard links get
// the same guarantee from a rename that refuses to replace.
int publish_no_replace(const fs::path& tmp, const fs::path& path) {
  if (::link(tmp.c_str(), path.c_str()) == 0) {
    ::unlink(tmp.c_str());
    return 0;
  }
  int err = errno;
  if (err == EPERM || err == EOPNOTSUPP || err == EXDEV || err == EMLINK) {
    if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return 0;
    err = errno;
  }
  ::unlink(tmp.c_str());
  return err;
}

// Writes a new random key to a unique temporary sibling, syncs it and links it
// into place; EEXIST when another process got there first.
int create_key(const fs::path& path) {
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  if (int err = make_folders(dir); err != 0) return err;

  auto key = random_bytes(MACHINE_KEY_BYTES);
  if (!key) return EIO;
  std::array<std::uint8_t, 8> tag{};
  if (!fill_random(tag)) return EIO;
  std::string suffix = ".tmp.";
  for (const std::uint8_t b : tag) {
    suffix.push_back("0123456789abcdef"[b >> 4]);
    suffix.push_back("0123456789abcdef"[b & 15]);
  }
  const fs::path tmp = dir / (path.filename().string() + suffix);

  Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd.ok()) return errno;
  int err = write_all(fd.get(), key->data(), key->size());
  if (err == 0 && ::fsync(fd.get()) != 0) err = errno;
  if (fd.close() != 0 && err == 0) err = errno;
  if (err != 0) {
    ::unlink(tmp.c_str());
    return err;
  }
  if (err = publish_no_replace(tmp, path); err != 0) return err;
  fsync_folder(dir);
  return 0;
}

std::expected<SecretBytes, MachineSealError> load_or_create_key() {
  auto path = machine_key_path();
  if (!path) return std::unexpected(path.error());
  for (int attempt = 0; attempt < CREATE_ATTEMPTS; ++attempt) {
    auto key = read_key(*path);
    if (key || key.error().kind != MachineSealErrorKind::KeyFile || key.error().code != ENOENT) return key;
    // EEXIST: another process created it meanwhile; read theirs.
    if (int err = create_key(*path); err != 0 && err != EEXIST) return std::unexpected(key_file_error(err));
  }
  return read_key(*path);
}

const char* non_empty_env(const char* name) {
  const char* v = std::getenv(name);
  return (v != nullptr && *v != '\0') ? v : nullptr;
}

}  // namespace

std::expected<fs::path, MachineSealError> machine_key_path() {
  if (const char* named = non_empty_env(MACHINE_KEY_ENV)) return fs::path(named);
  fs::path config;
  // The base-directory convention ignores relative values.
  if (const char* xdg = non_empty_env("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    config = xdg;
  } else if (const char* home = non_empty_env("HOME")) {
    config = fs::path(home) / ".config";
  } else {
    struct passwd pw {};
    struct passwd* found = nullptr;
    std::array<char, 4096> buf{};
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
      return std::unexpected(MachineSealError{MachineSealErrorKind::KeyPath, 0});
    }
    config = fs::path(found->pw_dir) / ".config";
  }
  return config / "quillora" / "machine.key";
}

std::expected<std::vector<std::uint8_t>, MachineSealError> machine_seal(std::span<const std::uint8_t> bytes,
                                                                        std::string_view label) {
  auto key = load_or_create_key();
  if (!key) return std::unexpected(key.error());
  const std::span<const std::uint8_t> ad(reinterpret_cast<const std::uint8_t*>(label.data()), label.size());
  auto sealed = vx::core::seal_bytes(key->span().first<vx::core::SEAL_KEY_BYTES>(), ad, bytes);
  if (!sealed) return std::unexpected(MachineSealError{MachineSealErrorKind::Seal, 0});
  return std::move(*sealed);
}

std::expected<SecretBytes, MachineSealError> machine_unseal(std::span<const std::uint8_t> blob,
                                                            std::string_view label) {
  auto path = machine_key_path();
  if (!path) return std::unexpected(path.error());
  auto key = read_key(*path);
  if (!key) return std::unexpected(key.error());
  const std::span<const std::uint8_t> ad(reinterpret_cast<const std::uint8_t*>(label.data()), label.size());
  auto plain = vx::core::open_sealed_bytes(key->span().first<vx::core::SEAL_KEY_BYTES>(), ad, blob);
  if (!plain) return std::unexpected(MachineSealError{MachineSealErrorKind::Unseal, 0});
  return std::move(*plain);
}

std::string_view machine_seal_error_text(MachineSealErrorKind kind) {
  switch (kind) {
    case MachineSealErrorKind::KeyPath: return "no configuration folder for the machine key";
    case MachineSealErrorKind::KeyFile: return "the machine key file could not be read or created";
    case MachineSealErrorKind::KeyInvalid: return "the machine key file is not a machine key";
    case MachineSealErrorKind::Seal: return "sealing failed";
    case MachineSealErrorKind::Unseal: return "the sealed data does not open on this computer";
  }
  return "machine seal failed";
}

}  // namespace vx::platform
