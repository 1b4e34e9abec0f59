/*
 * Replaces a file so that its path names either the old contents or the complete new ones. Both
 * functions fill a temporary file, flush it to disk, rename it over the target and then sync the
 * folder.
 */
#include "vx/db/store/atomic_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "vx/core/ids.hpp"
#include "vx/db/store/buffered_file.hpp"
#include "vx/platform/unique_fd.hpp"

namespace fs = std::filesystem;

namespace vx::db {

namespace {

using Fd = vx::platform::UniqueFd;

}  // namespace

// A temp_path given by the caller must lie on the same file system as path, since rename cannot
// cross between two.
DbResult<void> write_file_atomically(const fs::path& path, std::span<const std::uint8_t> contents,
                                     const fs::path& temp_path) {
  fs::path tmp = temp_path;
  if (tmp.empty()) tmp = path.parent_path() / (path.filename().string() + "." + vx::core::new_uuid7_text() + ".tmp");
  {
    Fd f(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (f.get() < 0) return std::unexpected(DbError::io(errno));
    std::size_t done = 0;
    while (done < contents.size()) {
      ssize_t n = ::write(f.get(), contents.data() + done, contents.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        int e = errno;
        ::unlink(tmp.c_str());
        return std::unexpected(DbError::io(e));
      }
      // A write may take fewer bytes than asked: after 60 of 100, the next one starts at 60 with
      // 40 left.
      done += static_cast<std::size_t>(n);
    }
    // Flushed before the rename; otherwise a power loss could leave the new name on missing
    // contents.
    if (::fsync(f.get()) != 0) {
      int e = errno;
      ::unlink(tmp.c_str());
      return std::unexpected(DbError::io(e));
    }
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    // A folder at the path, for one: the working file must not stay beside it.
    int e = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(DbError::io(e));
  }
  // Makes the rename itself durable. An error here comes after the new file is already in place.
  return sync_folder(path.parent_path());
}

DbResult<void> replace_file_with_copy(const fs::path& path, const fs::path& source) {
  fs::path tmp = path.parent_path() / (path.filename().string() + "." + vx::core::new_uuid7_text() + ".tmp");
  std::error_code ec;
  fs::copy_file(source, tmp, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return std::unexpected(DbError::io(ec));
  }
  {
    // Reopened because fsync needs a descriptor and copy_file leaves none.
    Fd f(::open(tmp.c_str(), O_RDONLY | O_CLOEXEC));
    if (f.get() < 0 || ::fsync(f.get()) != 0) {
      int e = errno;
      ::unlink(tmp.c_str());
      return std::unexpected(DbError::io(e));
    }
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(DbError::io(e));
  }
  return sync_folder(path.parent_path());
}

}  // namespace vx::db
