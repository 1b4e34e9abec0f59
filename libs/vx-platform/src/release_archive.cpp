/*
 * Unpacks a zstd-compressed tar held in memory into a new folder, accepting nothing but folders
 * and regular files below it. unpack_release_archive loads libarchive at run time, opens the bytes
 * and hands each header to one Unpacker, which checks the entry's name and kind before creating
 * anything for it. The Unpacker carries the running totals of entries and bytes and the list of
 * folders made. Each file is synced as it is finished, the folders once at the end. The first
 * failure ends the run, and what was written until then stays on disk.
 */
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

#include "vx/platform/shared_library.hpp"
#include "vx/platform/unique_fd.hpp"

namespace vx::platform {

namespace {

namespace fs = std::filesystem;

// Modes are set again with chmod or fchmod after creation, because the umask narrows what mkdir
// and open are given: under 0077, mkdir with 0755 makes 0700.
constexpr mode_t kFolderMode = 0755;
constexpr mode_t kProgramMode = 0755;
constexpr mode_t kFileMode = 0644;

// The libarchive functions unpacking calls: the library is loaded on the
// first update unpacked, not at every start.
struct ArchiveCalls {
  decltype(&archive_read_new) read_new;
  decltype(&archive_read_free) read_free;
  decltype(&archive_read_support_filter_zstd) support_filter_zstd;
  decltype(&archive_read_support_format_tar) support_format_tar;
  decltype(&archive_read_open_memory) open_memory;
  decltype(&archive_filter_count) filter_count;
  decltype(&archive_filter_code) filter_code;
  decltype(&archive_read_next_header) next_header;
  decltype(&archive_read_data) read_data;
  decltype(&archive_error_string) error_string;
  decltype(&archive_entry_pathname) entry_pathname;
  decltype(&archive_entry_hardlink) entry_hardlink;
  decltype(&archive_entry_mode) entry_mode;
  decltype(&archive_entry_filetype) entry_filetype;
  decltype(&archive_entry_size_is_set) entry_size_is_set;
  decltype(&archive_entry_size) entry_size;
};

void bind_archive_calls(FunctionBinder& bind, ArchiveCalls& c) {
  bind(c.read_new, "archive_read_new");
  bind(c.read_free, "archive_read_free");
  bind(c.support_filter_zstd, "archive_read_support_filter_zstd");
  bind(c.support_format_tar, "archive_read_support_format_tar");
  bind(c.open_memory, "archive_read_open_memory");
  bind(c.filter_count, "archive_filter_count");
  bind(c.filter_code, "archive_filter_code");
  bind(c.next_header, "archive_read_next_header");
  bind(c.read_data, "archive_read_data");
  bind(c.error_string, "archive_error_string");
  bind(c.entry_pathname, "archive_entry_pathname");
  bind(c.entry_hardlink, "archive_entry_hardlink");
  bind(c.entry_mode, "archive_entry_mode");
  bind(c.entry_filetype, "archive_entry_filetype");
  bind(c.entry_size_is_set, "archive_entry_size_is_set");
  bind(c.entry_size, "archive_entry_size");
}

// Loaded once and kept: an update may be unpacked again while the program runs.
const std::expected<BoundLibrary<ArchiveCalls>, std::string>& libarchive() {
  // A failed load is kept too: later calls return the same error without another try.
  static const auto loaded =
      bind_library<ArchiveCalls>("libarchive.so.13", SharedLibrary::Unmap::Never, bind_archive_calls);
  return loaded;
}

// Carries the function pointer because archive_read_free is known only once the library is loaded.
struct ArchiveFree {
  decltype(&archive_read_free) free;
  void operator()(archive* a) const { free(a); }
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
    // Refused even where the path would stay inside: "a/../b" yields none.
    if (part == "..") return std::nullopt;
    // Empty parts come from doubled or trailing slashes: "./bin//tool/" becomes {"bin", "tool"}.
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    name.remove_prefix(slash + 1);
  }
  return parts;
}

// The state of one run. Call make_root first, then take once per header, then sync_folders. The
// table of calls is held by reference and must outlive the object.
class Unpacker {
 public:
  Unpacker(const ArchiveCalls& calls, fs::path into, const ReleaseArchiveLimits& limits)
      : calls_(calls), into_(std::move(into)), limits_(limits) {}

  std::expected<void, std::string> make_root() {
    // mkdir fails on a path that exists, so the run starts in an empty folder of its own, which
    // make_folders relies on. The parent must already be there.
    if (::mkdir(into_.c_str(), kFolderMode) != 0) return system_failure("cannot create the folder", errno);
    if (::chmod(into_.c_str(), kFolderMode) != 0) return system_failure("cannot set the folder's mode", errno);
    folders_.push_back(into_);
    return {};
  }

  // Creates every missing folder of `parts` (all of them when `whole`, else
  // all but the last).
  std::expected<void, std::string> make_folders(const std::vector<std::string>& parts, bool whole) {
    fs::path at = into_;
    // Without `whole`, `parts` must not be empty or the subtraction wraps; take refuses a nameless
    // file before it gets here. For {"lib", "a.so"} only lib is made.
    const std::size_t n = whole ? parts.size() : parts.size() - 1;
    for (std::size_t i = 0; i < n; ++i) {
      at /= parts[i];
      if (::mkdir(at.c_str(), kFolderMode) == 0) {
        if (::chmod(at.c_str(), kFolderMode) != 0) return system_failure("cannot set a folder's mode", errno);
        folders_.push_back(at);
        continue;
      }
      // Saved first, since lstat below may overwrite errno.
      const int code = errno;
      struct stat st {};
      // Only a folder this run made can be there: nothing else is ever created.
      if (code != EEXIST || ::lstat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return system_failure("cannot create the folder " + at.lexically_relative(into_).string(), code);
      }
    }
    return {};
  }

  // Copies the current entry's data into a new file, then sets the mode, syncs and closes. The
  // reader must still stand at this entry's data.
  std::expected<void, std::string> write_file(archive* reader, const std::vector<std::string>& parts, mode_t mode) {
    if (auto made = make_folders(parts, false); !made) return made;
    fs::path path = into_;
    for (const std::string& p : parts) path /= p;
    const std::string shown = path.lexically_relative(into_).string();
    // O_EXCL makes a second entry of the same name fail instead of overwriting the first. The file
    // stays private to its owner until the final mode is set.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.ok()) return system_failure("cannot create " + shown, errno);
    char buffer[64 * 1024];
    while (true) {
      const la_ssize_t n = calls_.read_data(reader, buffer, sizeof buffer);
      if (n < 0) return failure(std::string("cannot read ") + shown + ": " + calls_.error_string(reader));
      if (n == 0) break;
      // Counts the bytes that really come out, across all files, and does so before writing, so
      // the block that crosses the limit never reaches the disk.
      bytes_ += static_cast<std::uint64_t>(n);
      if (bytes_ > limits_.max_bytes) return failure("the files hold more than " + std::to_string(limits_.max_bytes) + " bytes");
      // write may take less than it is offered: if 40000 of 65536 bytes go out, the next round
      // writes 25536 from offset 40000.
      for (la_ssize_t done = 0; done < n;) {
        const ssize_t w = ::write(fd.get(), buffer + done, static_cast<std::size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return system_failure("cannot write " + shown, errno);
        done += w;
      }
    }
    // Only the execute bits of the archive's mode matter: 0700 becomes 0755 and 0640 becomes 0644.
    const mode_t final_mode = (mode & 0111) != 0 ? kProgramMode : kFileMode;
    if (::fchmod(fd.get(), final_mode) != 0) return system_failure("cannot set the mode of " + shown, errno);
    if (::fsync(fd.get()) != 0) return system_failure("cannot sync " + shown, errno);
    // Closed by hand so that an error from close is reported.
    if (fd.close() != 0) return system_failure("cannot close " + shown, errno);
    return {};
  }

  // Syncs every folder made, deepest first, so each name is on disk before
  // the folder that holds it.
  std::expected<void, std::string> sync_folders() {
    // Folders were added parent first, so walking backwards reaches children first: into, a, a/b
    // is synced as a/b, a, into.
    for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) {
      UniqueFd fd(::open(it->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (!fd.ok() || ::fsync(fd.get()) != 0) return system_failure("cannot sync a folder", errno);
    }
    return {};
  }

  std::expected<void, std::string> take(archive* reader, archive_entry* entry) {
    // Folders count as entries too. With a limit of 2, the third header fails.
    if (++entries_ > limits_.max_entries) {
      return failure("more than " + std::to_string(limits_.max_entries) + " entries");
    }
    const char* raw = calls_.entry_pathname(entry);
    // A missing name becomes the empty string, which relative_parts refuses.
    const std::string name = raw != nullptr ? raw : "";
    auto parts = relative_parts(name);
    if (!parts) return failure("the entry \"" + name + "\" leaves its folder");
    // Asked separately because a hard link in a tar can report the type of a regular file, which
    // the switch below would let through.
    if (calls_.entry_hardlink(entry) != nullptr) return failure("the entry \"" + name + "\" is a link");
    const mode_t mode = calls_.entry_mode(entry);
    if ((mode & (S_ISUID | S_ISGID)) != 0) return failure("the entry \"" + name + "\" has a set-id bit");
    switch (calls_.entry_filetype(entry)) {
      case AE_IFDIR:
        // An entry such as "./" has no parts, so this makes nothing and succeeds: the root is
        // already there.
        return make_folders(*parts, true);
      case AE_IFREG:
        if (parts->empty()) return failure("a file without a name");
        // Refuses by the declared size before the file is created. With a limit of 100 and 70
        // bytes taken, a declared 31 fails. The subtraction cannot wrap, because the run ends once
        // bytes_ passes the limit.
        if (calls_.entry_size_is_set(entry) != 0 &&
            static_cast<std::uint64_t>(calls_.entry_size(entry)) > limits_.max_bytes - bytes_) {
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
  const ArchiveCalls& calls_;
  fs::path into_;
  ReleaseArchiveLimits limits_;
  std::vector<fs::path> folders_;
  std::size_t entries_ = 0;
  std::uint64_t bytes_ = 0;
};

}  // namespace

std::expected<void, std::string> unpack_release_archive(std::span<const std::uint8_t> bytes, const fs::path& into,
                                                        const ReleaseArchiveLimits& limits) {
  const auto& loaded = libarchive();
  if (!loaded) return failure(loaded.error());
  const ArchiveCalls& calls = loaded->calls;
  ArchiveReader reader(calls.read_new(), ArchiveFree{calls.read_free});
  if (!reader) return failure("out of memory");
  calls.support_filter_zstd(reader.get());
  calls.support_format_tar(reader.get());
  // libarchive reads from this memory as entries are taken, so `bytes` must stay valid until the
  // reader is freed.
  if (calls.open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    return failure(std::string("not a tar archive under zstd: ") + calls.error_string(reader.get()));
  }
  // Without other filters a plain tar would still read: only zstd is a release.
  if (calls.filter_count(reader.get()) != 2 || calls.filter_code(reader.get(), 0) != ARCHIVE_FILTER_ZSTD) {
    // libarchive counts the plain pass-through at the end as a filter: a bare tar gives 1, a tar
    // under zstd 2, a doubly compressed one 3.
    return failure("not compressed with zstd");
  }
  Unpacker unpacker(calls, into, limits);
  if (auto made = unpacker.make_root(); !made) return made;
  while (true) {
    // The entry belongs to the reader, which reuses it for the next header, so it is not freed
    // here and take must be done with it first.
    archive_entry* entry = nullptr;
    const int rc = calls.next_header(reader.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    // Warnings end the run as well, since they too differ from ARCHIVE_OK.
    if (rc != ARCHIVE_OK) return failure(std::string("unreadable: ") + calls.error_string(reader.get()));
    if (auto taken = unpacker.take(reader.get(), entry); !taken) return taken;
  }
  return unpacker.sync_folders();
}

}  // namespace vx::platform
