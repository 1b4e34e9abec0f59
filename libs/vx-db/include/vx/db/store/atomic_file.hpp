#pragma once
// Files that must never be seen half-written (key file, recovery file, blobs,
// a restored database) are written to a temporary sibling, fsynced, renamed
// into place, and their folder fsynced. Stateless; thread-safe.

#include <cstdint>
#include <filesystem>
#include <span>

#include "vx/db/store/error.hpp"

namespace vx::db {

// Writes `contents` to `path`: `temp_path` (default: a unique sibling), fsync,
// rename over `path`, fsync of the folder. On failure `path` is as it was.
DbResult<void> write_file_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> contents,
                                     const std::filesystem::path& temp_path = {});

// Replaces `path` by a copy of `source` the same way: copy to a unique
// sibling, fsync, rename over `path`, fsync of the folder.
DbResult<void> replace_file_with_copy(const std::filesystem::path& path, const std::filesystem::path& source);

}  // namespace vx::db
