#pragma once
// Batches and snapshots as the relay hands them back: a whole sync stream in
// memory, opened frame by frame with the organisation data key into the batch
// header and its body chunks. Pure functions; any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vx/sync/stream.hpp"
#include "vx/sync/wire.hpp"

namespace vx::sync {

struct DecodedBatch {
  BatchHeader header;
  std::vector<BatchPayload> bodies;  // in frame order
};

// A read position in stream bytes; the frames start after the five start bytes.
struct StreamPosition {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
};

// The next frame's bytes, or none at the end of the bytes; sync_corrupt for
// a cut length, a length above the reader's frame limit or a cut frame (the
// rest of the bytes is then consumed).
SyncResult<std::optional<std::span<const std::uint8_t>>> next_stream_frame(StreamPosition& position,
                                                                          const StreamLimits& limits = {});

// sync_not_file for fewer than five bytes or another start, sync_corrupt
// without a header frame, sync_update_app for a header format above 1, and
// the frame decoders' failures.
SyncResult<DecodedBatch> decode_relay_batch(std::span<const std::uint8_t> bytes, OrgKey key,
                                            const StreamLimits& limits = {});

// The stream of a collected batch: the start, the header frame, then the
// body chunks in order (a chunk too large for one frame split as the writer
// splits it); the frame writer's failures.
SyncResult<std::vector<std::uint8_t>> encode_batch_stream(const BatchHeader& header,
                                                          const std::vector<BatchPayload>& bodies, OrgKey key);

}  // namespace vx::sync
