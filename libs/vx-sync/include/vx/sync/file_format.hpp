#pragma once
// The head of a sync file: eight magic bytes, the little-endian 32-bit length
// H of a JSON header (at most 1 MiB), and that header, the Manifest, which any
// device reads without the organisation key. The stream length and the
// stream follow at 12 + H. Pure functions; any thread.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vx/db/store/error.hpp"
#include "vx/platform/file_read.hpp"
#include "vx/platform/unique_fd.hpp"
#include "vx/sync/byte_io.hpp"
#include "vx/sync/stream.hpp"
#include "vx/sync/wire.hpp"

namespace vx::sync {

inline constexpr std::array<std::uint8_t, 8> kSyncFileMagic = {'V', 'X', 'S', 'Y', 'N', 'C', 0x01, 0x00};
// The header is read whole, so its length is bounded before any buffer.
inline constexpr std::uint32_t kMaxManifestBytes = 1'048'576;
inline constexpr std::string_view kSyncFileFormat = "tallow-mere-sync";

struct Manifest {
  std::string format{kSyncFileFormat};
  std::string org_id;
  std::string wrapped_odk;  // lower-case hex of the recovery-code-wrapped key
  std::string sender_device;
  std::optional<std::string> sender_name;
  std::int64_t schema_version = 0;
  BatchKind kind = BatchKind::Full;
  std::int64_t created_at = 0;
  std::uint64_t row_count = 0;
  VersionVector sender_vv;
  bool operator==(const Manifest&) const = default;
};

struct SyncFileHead {
  Manifest manifest;
  std::uint64_t body_offset = 0;  // 12 + H: where the stream length stands
};

// The sync file at `path` opened for reading: sync_not_file for what is no
// regular file (never opened, so a FIFO answers at once) and, under
// LinkRule::Refuse, for a link; sync_io with the system's reason when it
// cannot be opened.
SyncResult<vx::platform::UniqueFd> open_sync_file(const std::filesystem::path& path,
                                                  vx::platform::LinkRule links = vx::platform::LinkRule::Follow);

// Reads the magic, H and the Manifest from `file` at its start and leaves it
// at 12 + H (give it an unbuffered reader). Every failure, a read error
// included, is sync_not_file.
SyncResult<SyncFileHead> read_sync_file_header(ByteReader& file);

// The compact JSON of the Manifest, its ten keys in order; `internal` when it
// cannot be written (a text that is not UTF-8).
SyncResult<std::string> manifest_json(const Manifest& manifest);
// The magic, H and the Manifest's JSON; `internal` also when the JSON passes
// the 1 MiB that readers take.
SyncResult<std::vector<std::uint8_t>> encode_sync_file_head(const Manifest& manifest);

// `internal` with the JSON error's message and, when it has one, its position.
SyncError json_error_text(const vx::db::JsonError& error);

}  // namespace vx::sync
