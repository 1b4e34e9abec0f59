#pragma once
// File operations for moving a legacy data folder into the current one: the
// recursive copy with its counts, the manifest of a folder tree, the listing of
// a folder's entry names and the test whether any of them already exists.
// Symbolic links are copied as links and never followed. Failures are the
// operating system's error. No shared state; safe from any thread, though two
// calls on the same folders race as file operations do.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace vx::db {

struct CopyCounts {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  bool operator==(const CopyCounts&) const = default;
};

// Relative path -> size: "a/b.txt" for a file (or a link, with the link's own
// size), "a/" with 0 for a folder. Compared as a whole with ==.
using TreeManifest = std::map<std::string, std::uint64_t>;

// Copies the tree under `source` into `target` (created with its parents) and
// returns the counts; fails with the first error, leaving what was copied.
std::expected<CopyCounts, std::error_code> copy_legacy_tree(const std::filesystem::path& source,
                                                            const std::filesystem::path& target);

// Returns the manifest of the tree under `root`, or the first error.
std::expected<TreeManifest, std::error_code> tree_manifest(const std::filesystem::path& root);

// Returns the names of the listing's entries in listing order, leaving out
// entries that cannot be read. Never fails.
std::vector<std::filesystem::path> list_entry_names(std::filesystem::directory_iterator listing);

// Returns true when `base` joined with any of `names` exists (its own metadata,
// links not followed, can be read). Never fails.
bool any_entry_exists(std::span<const std::filesystem::path> names, const std::filesystem::path& base);

}  // namespace vx::db
