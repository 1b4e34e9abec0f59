#include "vx/platform/release_archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "vx/platform/unique_fd.hpp"

namespace vx::platform {

namespace {

namespace fs = std::filesystem;

constexpr mode_t kFolderMode = 0755;
constexpr mode_t kProgramMode = 0755;
constexpr mode_t kFileMode = 0644;

struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveFree>;

std::unexpected<std::string> failure(const std::string& what) { return std::unexpected("archive: " + what); }

std::unexpected<std::string> system_failure(const std::string& what, int code) {
  return failure(what + ": " + std::strerror(code));
}

// The entry's name as components below the folder, "." parts dropped; none
// when the name is absolute or climbs with "..". An empty result names the
// folder itself.
std::optional<std::vector<std::string>> relative_parts(std::string_view name) {
  if (name.empty() || name.front() == '/') return std::nullopt;
  std::vector<std::string> parts;
  while (!name.empty()) {
    const std::size_t slash = name.find('/');
    const std::string_view part = name.substr(0, slash);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    name.remove_prefix(slash + 1);
  }
  return parts;
}

class Unpacker {
 public:
  Unpacker(fs::path into, const ReleaseArchiveLimits& limits) : into_(std::move(into)), limits_(limits) {}

  std::expected<void, std::string> make_root() {
    if (::mkdir(into_.c_str(), kFolderMode) != 0) return system_failure("cannot create the folder", errno);
    if (::chmod(into_.c_str(), kFolderMode) != 0) return system_failure("cannot set the folder's mode", errno);
    folders_.push_back(into_);
    return {};
  }

  // Creates every missing folder of `parts` (all of them when `whole`, else
  // all but the last).
  std::expected<void, std::string> make_folders(const std::vector<std::string>& parts, bool whole) {
    fs::path at = into_;
    const std::size_t n = whole ? parts.size() : parts.size() - 1;
    for (std::size_t i = 0; i < n; ++i) {
      at /= parts[i];
      if (::mkdir(at.c_str(), kFolderMode) == 0) {
        if (::chmod(at.c_str(), kFolderMode) != 0) return system_failure("cannot set a folder's mode", errno);
        folders_.push_back(at);
        continue;
      }
      const int code = errno;
      struct stat st {};
      // Only a folder this run made can be there: nothing else is ever created.
      if (code != EEXIST || ::lstat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return system_failure("cannot create the folder " + at.lexically_relative(into_).string(), code);
      }
    }
    return {};
  }

  std::expected<void, std::string> write_file(archive* reader, const std::vector<std::string>& parts, mode_t mode) {
    if (auto made = make_folders(parts, false); !made) return made;
    fs::path path = into_;
    for (const std::string& p : parts) path /= p;
    const std::string shown = path.lexically_relative(into_).string();
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.ok()) return system_failure("cannot create " + shown, errno);
    char buffer[64 * 1024];
    while (true) {
      const la_ssize_t n = archive_read_data(reader, buffer, sizeof buffer);
      if (n < 0) return failure(std::string("cannot read ") + shown + ": " + archive_error_string(reader));
      if (n == 0) break;
      bytes_ += static_cast<std::uint64_t>(n);
      if (bytes_ > limits_.max_bytes) return failure("the files hold more than " + std::to_string(limits_.max_bytes) + " bytes");
      for (la_ssize_t done = 0; done < n;) {
        const ssize_t w = ::write(fd.get(), buffer + done, static_cast<std::size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return system_failure("cannot write " + shown, errno);
        done += w;
      }
    }
    const mode_t final_mode = (mode & 0111) != 0 ? kProgramMode : kFileMode;
    if (::fchmod(fd.get(), final_mode) != 0) return system_failure("cannot set the mode of " + shown, errno);
    if (::fsync(fd.get()) != 0) return system_failure("cannot sync " + shown, errno);
    if (fd.close() != 0) return system_failure("cannot close " + shown, errno);
    return {};
  }

  // Syncs every folder made, deepest first, so each name is on disk before
  // the folder that holds it.
  std::expected<void, std::string> sync_folders() {
    for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) {
      UniqueFd fd(::open(it->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (!fd.ok() || ::fsync(fd.get()) != 0) return system_failure("cannot sync a folder", errno);
    }
    return {};
  }

  std::expected<void, std::string> take(archive* reader, archive_entry* entry) {
    if (++entries_ > limits_.max_entries) {
      return failure("more than " + std::to_string(limits_.max_entries) + " entries");
    }
    const char* raw = archive_entry_pathname(entry);
    const std::string name = raw != nullptr ? raw : "";
    auto parts = relative_parts(name);
    if (!parts) return failure("the entry \"" + name + "\" leaves its folder");
    if (archive_entry_hardlink(entry) != nullptr) return failure("the entry \"" + name + "\" is a link");
    const mode_t mode = archive_entry_mode(entry);
    if ((mode & (S_ISUID | S_ISGID)) != 0) return failure("the entry \"" + name + "\" has a set-id bit");
    switch (archive_entry_filetype(entry)) {
      case AE_IFDIR:
        return make_folders(*parts, true);
      case AE_IFREG:
        if (parts->empty()) return failure("a file without a name");
        if (archive_entry_size_is_set(entry) != 0 &&
            static_cast<std::uint64_t>(archive_entry_size(entry)) > limits_.max_bytes - bytes_) {
          return failure("the files hold more than " + std::to_string(limits_.max_bytes) + " bytes");
        }
        return write_file(reader, *parts, mode);
      case AE_IFLNK:
        return failure("the entry \"" + name + "\" is a link");
      default:
        return failure("the entry \"" + name + "\" is neither a folder nor a file");
    }
  }

 private:
  fs::path into_;
  ReleaseArchiveLimits limits_;
  std::vector<fs::path> folders_;
  std::size_t entries_ = 0;
  std::uint64_t bytes_ = 0;
};

}  // namespace

std::expected<void, std::string> unpack_release_archive(std::span<const std::uint8_t> bytes, const fs::path& into,
                                                        const ReleaseArchiveLimits& limits) {
  ArchiveReader reader(archive_read_new());
  if (!reader) return failure("out of memory");
  archive_read_support_filter_zstd(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    return failure(std::string("not a tar archive under zstd: ") + archive_error_string(reader.get()));
  }
  // Without other filters a plain tar would still read: only zstd is a release.
  if (archive_filter_count(reader.get()) != 2 || archive_filter_code(reader.get(), 0) != ARCHIVE_FILTER_ZSTD) {
    return failure("not compressed with zstd");
  }
  Unpacker unpacker(into, limits);
  if (auto made = unpacker.make_root(); !made) return made;
  while (true) {
    archive_entry* entry = nullptr;
    const int rc = archive_read_next_header(reader.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK) return failure(std::string("unreadable: ") + archive_error_string(reader.get()));
    if (auto taken = unpacker.take(reader.get(), entry); !taken) return taken;
  }
  return unpacker.sync_folders();
}

}  // namespace vx::platform
