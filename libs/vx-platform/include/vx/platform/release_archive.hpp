#pragma once
// A release archive (a tar stream under zstd, nothing else) unpacked into a
// new folder. The archive is outside input even after its signature verified,
// so only what a release holds is admitted: folders and regular files under
// relative names without "..", no links or devices, no set-id bits, and
// bounded counts. Files are written 0755 when the archive marks them
// executable and 0644 otherwise, folders 0755, every one synced to disk.
// Free functions; safe from any thread. libarchive is loaded on the first
// unpack; without it every unpack fails "archive: <the loader's text>".

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace vx::platform {

struct ReleaseArchiveLimits {
  std::size_t max_entries = 10'000;
  std::uint64_t max_bytes = 1'073'741'824;  // the files' contents together
};

// Unpacks `archive` into the folder `into`, which must not exist yet and is
// created (its parent must exist). On failure the text says why ("archive:
// ...") and `into` may hold part of the files: the caller removes it.
std::expected<void, std::string> unpack_release_archive(std::span<const std::uint8_t> archive,
                                                        const std::filesystem::path& into,
                                                        const ReleaseArchiveLimits& limits = {});

}  // namespace vx::platform
