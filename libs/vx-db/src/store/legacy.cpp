/*
 * Copies a folder tree and can describe a tree as a manifest of relative paths and sizes.
 * copy_legacy_tree recurses into folders and hands each other entry to copy_link or
 * copy_regular_file, while walk makes the same kind of pass to fill the manifest. Links found
 * inside the tree are treated as entries of their own and not followed. The first error ends the
 * work and leaves what was already copied in place; a later run writes over it.
 */
#include "vx/db/store/legacy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include "vx/platform/file_read.hpp"
#include "vx/platform/unique_fd.hpp"

namespace vx::db {
namespace {

namespace fs = std::filesystem;

// Must be called straight after the failing call, before anything else can change errno.
std::error_code last_error() { return std::error_code(errno, std::system_category()); }

using Fd = vx::platform::UniqueFd;

// Folders and links are told apart by the entry's own type (lstat): a link to
// a folder is no folder of the tree.
std::expected<fs::file_status, std::error_code> own_status(const fs::directory_entry& entry) {
  std::error_code ec;
  const fs::file_status status = entry.symlink_status(ec);
  if (ec) return std::unexpected(ec);
  return status;
}

// Re-creates the link itself, with the same target text, in place of whatever
// file stands at `to`.
std::expected<std::uint64_t, std::error_code> copy_link(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  const fs::path link_target = fs::read_symlink(from, ec);
  if (ec) return std::unexpected(ec);
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return std::unexpected(last_error());
  // symlink() fails if the name is taken, so the old file goes first; having none (ENOENT) is
  // fine.
  if (::unlink(to.c_str()) != 0 && errno != ENOENT) return std::unexpected(last_error());
  if (::symlink(link_target.c_str(), to.c_str()) != 0) return std::unexpected(last_error());
  // For a link, st_size is the length of its target text: a link to "../a" counts as 4 bytes, the
  // size walk records for it too.
  return static_cast<std::uint64_t>(st.st_size);
}

// Copies a regular file's bytes and permission bits; neither side's path is
// followed through a link. Returns the number of bytes copied.
std::expected<std::uint64_t, std::error_code> copy_regular_file(const fs::path& from, const fs::path& to) {
  // A FIFO or a device in the tree is refused unopened, so it cannot hang the copy.
  auto opened = vx::platform::open_regular_file(from, vx::platform::LinkRule::Refuse);
  if (!opened) return std::unexpected(std::error_code(opened.error(), std::generic_category()));
  Fd in = std::move(*opened);
  struct stat st {};
  // Asked of the open descriptor, so the mode belongs to the file being read even if the path is
  // replaced meanwhile.
  if (::fstat(in.get(), &st) != 0) return std::unexpected(last_error());

  struct stat existing {};
  // A link at the target is removed because the O_NOFOLLOW open below would fail on it. A regular
  // file stays and is truncated instead.
  if (::lstat(to.c_str(), &existing) == 0 && S_ISLNK(existing.st_mode) && ::unlink(to.c_str()) != 0) {
    return std::unexpected(last_error());
  }
  Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 07777));
  if (out.get() < 0) return std::unexpected(last_error());

  std::uint64_t total = 0;
  char buf[64 * 1024];
  while (true) {
    const ssize_t n = ::read(in.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(last_error());
    if (n == 0) break;
    std::size_t done = 0;
    // write() may take fewer bytes than offered: if 65,536 are offered and 40,000 accepted, the
    // next round sends the remaining 25,536.
    while (done < static_cast<std::size_t>(n)) {
      const ssize_t w = ::write(out.get(), buf + done, static_cast<std::size_t>(n) - done);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return std::unexpected(last_error());
      // Treated as an error, as retrying a write that makes no progress could loop forever.
      if (w == 0) return std::unexpected(std::make_error_code(std::errc::io_error));
      done += static_cast<std::size_t>(w);
    }
    total += static_cast<std::uint64_t>(n);
  }
  // The mode given to open() is reduced by the umask and ignored for a file that already exists.
  // With umask 022, a 0666 source would otherwise end up as 0644.
  if (::fchmod(out.get(), st.st_mode & 07777) != 0) return std::unexpected(last_error());
  // Closed by hand because some write errors are reported only at close, and a destructor could
  // not return them.
  if (out.close() != 0) return std::unexpected(last_error());
  return total;
}

// Path of `entry` relative to the walk's root, components joined with "/".
// Names that are not UTF-8 are taken lossily, as the manifest is text.
std::string relative_key(const std::string& parent_key, const fs::path& name) {
  std::string key = parent_key;
  if (!key.empty()) key.push_back('/');
  const std::string& raw = name.native();
  for (std::size_t i = 0; i < raw.size();) {
    const auto c = static_cast<unsigned char>(raw[i]);
    // The lead byte gives the sequence length: 0xC3 means 2 and 0xE2 means 3. A continuation byte,
    // or 0xF8 and above, gives 0 and is replaced.
    std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    // The sequence must fit in the remaining bytes; lead bytes 0xC0 and 0xC1 could only encode
    // ASCII in two bytes, which UTF-8 forbids.
    bool ok = len > 0 && i + len <= raw.size() && !(len == 2 && c < 0xC2);
    for (std::size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(raw[i + k]) & 0xC0) == 0x80;
    if (ok) {
      key.append(raw, i, len);
      i += len;
    } else {
      key.append("\xEF\xBF\xBD");  // U+FFFD
      // Skips a single byte, so a valid character right after a bad one is kept: 'a', 0xFF, 'b'
      // becomes "a", U+FFFD, "b".
      i += 1;
    }
  }
  return key;
}

std::expected<void, std::error_code> walk(const fs::path& folder, const std::string& key_prefix,
                                          TreeManifest& manifest) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(ec);
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::unexpected(ec);
    const auto status = own_status(*it);
    if (!status) return std::unexpected(status.error());
    const std::string key = relative_key(key_prefix, it->path().filename());
    if (fs::is_directory(*status)) {
      // The trailing "/" keeps a folder apart from a file of the same name and makes empty folders
      // visible. A folder a holding a 3-byte b.txt gives "a/" with 0 and "a/b.txt" with 3.
      manifest[key + "/"] = 0;
      if (auto r = walk(it->path(), key, manifest); !r) return r;
    } else {
      struct stat st {};
      if (::lstat(it->path().c_str(), &st) != 0) return std::unexpected(last_error());
      manifest[key] = static_cast<std::uint64_t>(st.st_size);
    }
  }
  // An increment that fails turns the iterator into the end iterator, so the loop stops and the
  // error is seen only here.
  if (ec) return std::unexpected(ec);
  return {};
}

}  // namespace

std::expected<CopyCounts, std::error_code> copy_legacy_tree(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  // A folder that already exists is no error, and an empty source folder is still created at the
  // target.
  fs::create_directories(target, ec);
  if (ec) return std::unexpected(ec);
  fs::directory_iterator it(source, ec);
  if (ec) return std::unexpected(ec);
  CopyCounts totals;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::unexpected(ec);
    const auto status = own_status(*it);
    if (!status) return std::unexpected(status.error());
    const fs::path to = target / it->path().filename();
    if (fs::is_directory(*status)) {
      const auto sub = copy_legacy_tree(it->path(), to);
      if (!sub) return sub;
      // Only files and links are counted; folders add nothing themselves.
      totals.files += sub->files;
      totals.bytes += sub->bytes;
      continue;
    }
    const auto bytes = fs::is_symlink(*status) ? copy_link(it->path(), to) : copy_regular_file(it->path(), to);
    if (!bytes) return std::unexpected(bytes.error());
    totals.files += 1;
    totals.bytes += *bytes;
  }
  if (ec) return std::unexpected(ec);
  return totals;
}

std::expected<TreeManifest, std::error_code> tree_manifest(const fs::path& root) {
  TreeManifest manifest;
  if (auto r = walk(root, "", manifest); !r) return std::unexpected(r.error());
  return manifest;
}

// Reads on from an iterator the caller has already opened. If an advance fails, the names gathered
// so far are returned.
std::vector<fs::path> list_entry_names(fs::directory_iterator listing) {
  std::vector<fs::path> names;
  std::error_code ec;
  for (const fs::directory_iterator end; listing != end; listing.increment(ec)) {
    if (ec) break;
    names.push_back(listing->path().filename());
  }
  return names;
}

bool any_entry_exists(std::span<const fs::path> names, const fs::path& base) {
  for (const fs::path& name : names) {
    struct stat st {};
    // lstat makes a link count as existing even when its target is gone. An empty list of names
    // gives false.
    if (::lstat((base / name).c_str(), &st) == 0) return true;
  }
  return false;
}

}  // namespace vx::db
