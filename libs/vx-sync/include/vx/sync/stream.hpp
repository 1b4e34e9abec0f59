#pragma once
// The sync stream: "VXCS" 0x01, then frames of a 4-byte little-endian length
// and a sealed payload, frame 0 the batch header and each later frame one body
// chunk. A payload is the zstd frame (level 3) of the record's CBOR, sealed
// with the organisation data key under the associated data "vxcs|" followed by
// the frame's index in decimal, so a frame cannot be moved, repeated or read
// under another index. Nothing marks the last frame: the carrier's length does.
// Frame functions are stateless and run on any thread; one writer or reader
// is used by one thread at a time.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vx/core/seal.hpp"
#include "vx/core/secret_bytes.hpp"
#include "vx/sync/byte_io.hpp"
#include "vx/sync/wire.hpp"

namespace vx::sync {

template <class T>
using SyncResult = std::expected<T, SyncError>;

using OrgKey = std::span<const std::uint8_t, vx::core::SEAL_KEY_BYTES>;

// Rows done so far and the header's announced total.
using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;
// The name of the phase a job has reached past its counted part, and the
// step of it that starts (empty at the phase's own start); the count stays
// where it was.
using PhaseReport = std::function<void(std::string_view phase, std::string_view step)>;
// A step of the work past the last record, as it starts.
using StepReport = std::function<void(std::string_view step)>;

// Every writer and reader of sync streams, the relay's included, uses this
// label; changing it would make every stream written so far unreadable.
inline constexpr std::string_view kStreamLabel = "vxcs|";
inline constexpr std::array<std::uint8_t, 5> kStreamStart = {'V', 'X', 'C', 'S', 0x01};

// The sizes every reader refuses past. Writers cut chunks to stay within them.
// Tests lower them to reach the cutting and the refusals with small data.
struct StreamLimits {
  std::uint32_t max_frame_bytes = 100'663'296;       // 96 MiB of sealed frame
  std::uint64_t max_plaintext_bytes = 536'870'912;   // 512 MiB of CBOR once decompressed
};

// The associated data of frame `index`: the label and the index in decimal.
std::string frame_associated_data(std::uint32_t index);

// Sealed frame 0; sync_io when compression fails, sync_corrupt when sealing does.
SyncResult<std::vector<std::uint8_t>> write_batch_header_frame(OrgKey key, const BatchHeader& header);
// The sealed frame of one chunk under `index`; the same failures.
SyncResult<std::vector<std::uint8_t>> write_batch_body_frame(OrgKey key, std::uint32_t index,
                                                             const BatchPayload& chunk);

// The writing side of one stream: the sink (usually a BufferedWriter over
// the stream file), the key, the next frame index, the rows written, the
// header's row count and the blob hashes of every chunk, each once.
struct StreamWriter {
  StreamWriter(ByteWriter& sink, OrgKey key, StreamLimits limits = {})
      : out(&sink), org_key(key), limits(limits) {}

  ByteWriter* out;
  vx::core::SecretBytes org_key;
  StreamLimits limits;
  std::uint32_t next_index = 0;
  std::uint64_t rows_written = 0;
  std::uint64_t row_count = 0;
  std::set<std::string> blob_hashes;
};

// Writes the five start bytes and frame 0, and sets the next index to 1.
SyncResult<void> write_stream_start(StreamWriter& writer, const BatchHeader& header);

// Appends one chunk as a body frame, or as several when its frame would pass
// a reader's limits: the rows are halved, each half with the transactions and
// blob hashes its own rows refer to, until each fits. A single row that does
// not fit fails with `internal` "row too large for a sync frame" and its
// table and id, before anything of the chunk is written. Reports progress
// after each frame.
SyncResult<void> append_sync_stream_chunk(StreamWriter& writer, const Progress& progress, BatchPayload chunk);

// The next frame's bytes, or none at the clean end (no byte at a boundary).
// sync_io only when the first length byte cannot be read; a cut length or
// frame, a length past the limit (checked before any buffer) and any later
// read error are sync_corrupt.
SyncResult<std::optional<std::vector<std::uint8_t>>> read_stream_frame(ByteReader& source,
                                                                        const StreamLimits& limits = {});

// Opens, decompresses and decodes frame 0; sync_corrupt on any failure.
SyncResult<BatchHeader> decode_batch_header(OrgKey key, std::span<const std::uint8_t> frame,
                                            const StreamLimits& limits = {});
// Opens, decompresses and decodes a body frame under `index`; sync_corrupt on any failure.
SyncResult<BatchPayload> decode_batch_frame(OrgKey key, std::uint32_t index, std::span<const std::uint8_t> frame,
                                            const StreamLimits& limits = {});

// The reading side of one stream; borrows its source.
struct StreamReader {
  ByteReader* source;
  vx::core::SecretBytes org_key;
  StreamLimits limits;
  BatchHeader header;
  std::uint32_t next_index = 1;
  std::uint64_t rows_read = 0;
};

// Checks the start, reads and decodes frame 0 and its `format`: sync_not_file
// for another or a short start, sync_corrupt without frame 0, sync_update_app
// for a format above 1.
SyncResult<StreamReader> open_sync_stream(ByteReader& source, OrgKey key, StreamLimits limits = {});

// The next chunk, or none at the clean end. The index moves only after a
// frame has decoded; progress then gets the running row total.
SyncResult<std::optional<BatchPayload>> next_batch_body(StreamReader& reader, const Progress& progress);

}  // namespace vx::sync
