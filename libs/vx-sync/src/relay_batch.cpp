/*
 * Decodes and encodes a relay batch: a fixed start mark, then frames that each carry a four-byte
 * length, the first holding the header and the rest one body each. Decoding walks a shared
 * position through the input and gives up at the first bad frame, so callers get a whole batch or
 * an error.
 */
#include "vx/sync/relay_batch.hpp"

#include <algorithm>

namespace vx::sync {

// Returns the next frame, or an empty optional at the exact end of the input. The frame is a view
// into the input, so that buffer must outlive it. An error moves the position to the end, and a
// further call would then report a plain end.
SyncResult<std::optional<std::span<const std::uint8_t>>> next_stream_frame(StreamPosition& position,
                                                                          const StreamLimits& limits) {
  using Frame = std::optional<std::span<const std::uint8_t>>;
  const std::size_t left = position.bytes.size() - position.at;
  if (left == 0) return Frame{};
  if (left < 4) {
    position.at = position.bytes.size();
    return std::unexpected(SyncError::corrupt());
  }
  const std::uint8_t* p = position.bytes.data() + position.at;
  // The length is little-endian: bytes 05 01 00 00 give 5 + 256 = 261.
  const std::uint32_t length = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                               (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
  // left is at least 4 here, so left - 4 cannot wrap below zero.
  if (length > limits.max_frame_bytes || length > left - 4) {
    position.at = position.bytes.size();
    return std::unexpected(SyncError::corrupt());
  }
  const std::span<const std::uint8_t> frame = position.bytes.subspan(position.at + 4, length);
  position.at += 4 + length;
  return Frame{frame};
}

SyncResult<DecodedBatch> decode_relay_batch(std::span<const std::uint8_t> bytes, OrgKey key,
                                            const StreamLimits& limits) {
  if (bytes.size() < kStreamStart.size() || !std::equal(kStreamStart.begin(), kStreamStart.end(), bytes.begin()))
    return std::unexpected(SyncError::not_file());
  StreamPosition position{bytes, kStreamStart.size()};
  auto first = next_stream_frame(position, limits);
  if (!first) return std::unexpected(first.error());
  // A start mark with no frame after it has no header and counts as corrupt.
  if (!*first) return std::unexpected(SyncError::corrupt());
  auto header = decode_batch_header(key, **first, limits);
  if (!header) return std::unexpected(header.error());
  // The format is checked before any body is read, so a newer batch asks for an app update instead
  // of failing on its bodies.
  if (header->format > 1) return std::unexpected(SyncError::update_app(header->format, 0));
  DecodedBatch batch{std::move(*header), {}};
  // The header took the first frame, so bodies count from 1, and the index is passed to the
  // decoder with each frame.
  for (std::uint32_t index = 1;; ++index) {
    auto frame = next_stream_frame(position, limits);
    if (!frame) return std::unexpected(frame.error());
    if (!*frame) break;
    auto body = decode_batch_frame(key, index, **frame, limits);
    if (!body) return std::unexpected(body.error());
    batch.bodies.push_back(std::move(*body));
  }
  return batch;
}

// With no bodies the result holds just the start and header; a failed write returns the error and
// no partial bytes.
SyncResult<std::vector<std::uint8_t>> encode_batch_stream(const BatchHeader& header,
                                                          const std::vector<BatchPayload>& bodies, OrgKey key) {
  MemoryWriter sink;
  StreamWriter writer(sink, key);
  if (auto started = write_stream_start(writer, header); !started) return std::unexpected(started.error());
  for (const BatchPayload& body : bodies) {
    if (auto appended = append_sync_stream_chunk(writer, {}, body); !appended)
      return std::unexpected(appended.error());
  }
  return sink.bytes();
}

}  // namespace vx::sync
