/*
 * Turns batches of row changes into a stream of sealed frames and back. Writing encodes a payload
 * to CBOR, compresses it with zstd, seals it under the org key and puts a four-byte length before
 * it; reading runs these steps backwards. The header is frame 0 and body frames count up from 1. A
 * frame's index is part of its associated data, so writer and reader must keep next_index in step.
 * write_stream_start comes before append_sync_stream_chunk, and open_sync_stream before
 * next_batch_body.
 */
#include "vx/sync/stream.hpp"

#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace vx::sync {

namespace {

constexpr int kCompressionLevel = 3;
// Slack added to the first guess of the output size and the least size a grown buffer gets, unless
// the bound is lower.
constexpr std::size_t kMinInflateStep = 64 * 1024;

class ZstdCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "zstd"; }
  std::string message(int code) const override {
    return ZSTD_getErrorString(static_cast<ZSTD_ErrorCode>(code));
  }
};

// zstd returns sizes and errors in the same size_t, so `result` must already have passed
// ZSTD_isError. The category is static because an error_code keeps only a pointer to it and
// compares categories by address.
std::error_code zstd_error(std::size_t result) {
  static const ZstdCategory category;
  return {static_cast<int>(ZSTD_getErrorCode(result)), category};
}

// The span borrows the text. A temporary string may be passed only where the call using the span
// ends within the same full expression, as in seal_frame and open_frame.
std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// `key` must hold at least SEAL_KEY_BYTES bytes, since the length is stated here and not taken
// from it.
OrgKey key_of(const vx::core::SecretBytes& key) { return OrgKey(key.data(), vx::core::SEAL_KEY_BYTES); }

SyncResult<std::vector<std::uint8_t>> compress(std::span<const std::uint8_t> cbor) {
  // ZSTD_compressBound is the worst case for this input size, so lack of room cannot make the
  // compression fail; the resize below cuts the buffer to what was written.
  std::vector<std::uint8_t> out(ZSTD_compressBound(cbor.size()));
  const std::size_t n = ZSTD_compress(out.data(), out.size(), cbor.data(), cbor.size(), kCompressionLevel);
  if (ZSTD_isError(n)) return std::unexpected(SyncError::io(zstd_error(n)));
  out.resize(n);
  return out;
}

// Compresses and seals one record's CBOR as frame `index`.
SyncResult<std::vector<std::uint8_t>> seal_frame(OrgKey key, std::uint32_t index, std::span<const std::uint8_t> cbor) {
  auto compressed = compress(cbor);
  if (!compressed) return std::unexpected(compressed.error());
  // The index goes in as associated data and is not stored in the frame. A frame sealed as 2 but
  // read in third place is opened with the data for 3 and refused, which catches dropped and
  // reordered frames.
  auto sealed = vx::core::seal_bytes(key, as_bytes(frame_associated_data(index)), *compressed);
  if (!sealed) return std::unexpected(SyncError::corrupt());
  return std::move(*sealed);
}

// Decompresses into at most `bound` bytes. The declared content size is
// judged before anything is reserved; without one the output grows as the
// decoder fills it and stops at the bound, so a small frame that inflates
// without end never gets a buffer past it.
std::optional<std::vector<std::uint8_t>> inflate_bounded(std::span<const std::uint8_t> in, std::uint64_t bound) {
  const unsigned long long declared = ZSTD_getFrameContentSize(in.data(), in.size());
  // The error and unknown marks are values at the top of the unsigned range. They must be sorted
  // out before the comparison with `bound`, or a frame that declares no size would always look too
  // large.
  if (declared == ZSTD_CONTENTSIZE_ERROR) return std::nullopt;
  const bool known = declared != ZSTD_CONTENTSIZE_UNKNOWN;
  if (known && declared > bound) return std::nullopt;
  std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> dctx(ZSTD_createDCtx(), ZSTD_freeDCtx);
  if (!dctx) return std::nullopt;

  // A declared size is believed only as far as a few times the input, so a
  // few bytes claiming the whole bound do not get it at once.
  const std::uint64_t plausible = std::uint64_t{in.size()} * 8 + kMinInflateStep;
  // With 100 input bytes, plausible is 100 * 8 + 65536 = 66336. A declared size of 1000000 then
  // starts at 66336 and doubles from there only while the decoder really fills the buffer.
  const std::uint64_t first_guess = known ? std::min<std::uint64_t>(declared, plausible) : plausible;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(std::min(first_guess, bound)));
  ZSTD_inBuffer input{in.data(), in.size(), 0};
  std::size_t produced = 0;
  for (;;) {
    // Grows only a full buffer. Once the size equals the bound the decoder is called with no room
    // left, which ends in the no-progress exit below unless only input remains to be consumed.
    if (produced == out.size() && out.size() < bound) {
      // A declared size of 0 starts with an empty buffer, and doubling 0 would never grow it; the
      // minimum step gets it going.
      const std::uint64_t grown = std::max<std::uint64_t>(std::uint64_t{out.size()} * 2, kMinInflateStep);
      out.resize(static_cast<std::size_t>(std::min(grown, bound)));
    }
    ZSTD_outBuffer output{out.data(), out.size(), produced};
    const std::size_t consumed_before = input.pos;
    const std::size_t hint = ZSTD_decompressStream(dctx.get(), &output, &input);
    if (ZSTD_isError(hint)) return std::nullopt;
    const bool progressed = output.pos != produced || input.pos != consumed_before;
    produced = output.pos;
    // A hint of 0 means one zstd frame is complete and flushed. If input is left, the loop goes on
    // and appends the next zstd frame to the same output, still under the one bound.
    if (hint == 0 && input.pos == input.size) break;
    // No progress: the input ended inside a frame, or the output would pass the bound.
    if (!progressed) return std::nullopt;
  }
  out.resize(produced);
  return out;
}

// The decompressed CBOR of frame `index`. The opened, still compressed
// plaintext lives only in a wiping buffer, released before decoding starts.
SyncResult<std::vector<std::uint8_t>> open_frame(OrgKey key, std::uint32_t index, std::span<const std::uint8_t> frame,
                                                 const StreamLimits& limits) {
  auto opened = vx::core::open_sealed_bytes(key, as_bytes(frame_associated_data(index)), frame);
  if (!opened) return std::unexpected(SyncError::corrupt());
  auto cbor = inflate_bounded(opened->span(), limits.max_plaintext_bytes);
  // The decoded bytes are a separate copy by now, so clearing does not touch them; the span taken
  // above must not be used after this.
  opened->clear();
  if (!cbor) return std::unexpected(SyncError::corrupt());
  return std::move(*cbor);
}

// The length goes first, lowest byte first: 70000 is 0x11170 and is written as 70 11 01 00.
// read_stream_frame puts it together in the same order. The field has 32 bits, so a frame must be
// smaller than 4 GiB.
SyncResult<void> write_frame(ByteWriter& out, std::span<const std::uint8_t> frame) {
  const auto n = static_cast<std::uint32_t>(frame.size());
  const std::array<std::uint8_t, 4> length = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                                              static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
  if (auto w = out.write(length); !w) return std::unexpected(SyncError::io(w.error()));
  if (auto w = out.write(frame); !w) return std::unexpected(SyncError::io(w.error()));
  return {};
}

// A frame ready to write, with the row count it stands for. The rows themselves are gone by the
// time it is written, and progress still needs their number.
struct SealedPiece {
  std::vector<std::uint8_t> frame;
  std::size_t rows = 0;
};

using TxKey = std::pair<std::string, std::int64_t>;

// A column change names its transaction by device and sequence number, the same pair that
// identifies a TxInfo. The set folds the many columns of one transaction into one entry.
std::set<TxKey> tx_refs(std::span<const RowChange> rows) {
  std::set<TxKey> refs;
  for (const RowChange& row : rows) {
    for (const ColChange& c : row.cols) refs.emplace(c.dev, c.seq);
  }
  return refs;
}

// A row refers to a blob by holding its hash as an ordinary text value, and nothing marks which
// texts are hashes. So all texts from header and column values are gathered, and halve looks the
// hashes up among them.
std::set<std::string> text_values(std::span<const RowChange> rows) {
  std::set<std::string> texts;
  auto add = [&](const SyncValue& v) {
    if (const auto* text = std::get_if<std::string>(&v)) texts.insert(*text);
  };
  for (const RowChange& row : rows) {
    for (const auto& pair : row.header) add(pair.second);
    for (const ColChange& c : row.cols) add(c.val);
  }
  return texts;
}

// Halves a chunk's rows. Each transaction goes with the first half whose rows
// refer to it (the batch gives it once, before or with its first use); each
// blob hash with every half holding it as a value. What no row refers to
// stays with the first half, so nothing is dropped.
std::pair<BatchPayload, BatchPayload> halve(BatchPayload&& chunk) {
  BatchPayload first;
  BatchPayload second;
  // Five rows split into two and three. The caller passes at least two rows, so neither half is
  // empty; a single row would split into none and one, and seal_fitting would never end.
  const std::size_t mid = chunk.rows.size() / 2;
  first.rows.assign(std::make_move_iterator(chunk.rows.begin()), std::make_move_iterator(chunk.rows.begin() + mid));
  second.rows.assign(std::make_move_iterator(chunk.rows.begin() + mid), std::make_move_iterator(chunk.rows.end()));
  // The references must come from the halves, because the rows left in `chunk` have been moved
  // from.
  const std::set<TxKey> first_txs = tx_refs(first.rows);
  const std::set<TxKey> second_txs = tx_refs(second.rows);
  for (TxInfo& tx : chunk.txs) {
    const TxKey key{tx.dev, tx.seq};
    // A transaction used by both halves goes to the first alone: its frame is read earlier, so the
    // second half finds it already delivered.
    const bool to_second = !first_txs.contains(key) && second_txs.contains(key);
    (to_second ? second : first).txs.push_back(std::move(tx));
  }
  const std::set<std::string> first_texts = text_values(first.rows);
  const std::set<std::string> second_texts = text_values(second.rows);
  for (std::string& hash : chunk.blobs) {
    const bool in_first = first_texts.contains(hash);
    const bool in_second = second_texts.contains(hash);
    // The copy for the second half must come before the move into the first, which may leave
    // `hash` empty.
    if (in_second) second.blobs.push_back(hash);
    if (in_first || !in_second) first.blobs.push_back(std::move(hash));
  }
  return {std::move(first), std::move(second)};
}

// Seals `chunk` as frames starting at `first_index` + pieces.size(), halving
// it while its CBOR or its sealed frame would pass a reader's limits.
SyncResult<void> seal_fitting(OrgKey key, std::uint32_t first_index, const StreamLimits& limits, BatchPayload&& chunk,
                              std::vector<SealedPiece>& pieces) {
  bool fits = false;
  {
    // The inner block frees the CBOR and any oversized frame before the recursion, so they do not
    // pile up with each level of halving.
    std::vector<std::uint8_t> cbor;
    encode_batch_payload(chunk, cbor);
    if (cbor.size() <= limits.max_plaintext_bytes) {
      // Only accepted frames enter `pieces`, so a rejected attempt leaves its index to the first
      // half. With first_index 1, a chunk that splits once becomes frames 1 and 2.
      const auto index = static_cast<std::uint32_t>(first_index + pieces.size());
      auto sealed = seal_frame(key, index, cbor);
      if (!sealed) return std::unexpected(sealed.error());
      // Needs its own check: data that hardly compresses can give a frame over the limit although
      // its CBOR was within the other one.
      if (sealed->size() <= limits.max_frame_bytes) {
        pieces.push_back({std::move(*sealed), chunk.rows.size()});
        fits = true;
      }
    }
  }
  if (fits) return {};
  // Halving divides rows, so a chunk with one row or none cannot get smaller. The error names the
  // row's table and id when there is one.
  if (chunk.rows.size() <= 1) {
    std::string text = "row too large for a sync frame";
    if (!chunk.rows.empty()) text += ": " + chunk.rows.front().tbl + " " + chunk.rows.front().id;
    return std::unexpected(SyncError::internal(std::move(text)));
  }
  auto [first, second] = halve(std::move(chunk));
  // The first half must be finished before the second starts. That keeps the rows in order and
  // makes pieces.size() the right offset for the next index.
  if (auto r = seal_fitting(key, first_index, limits, std::move(first), pieces); !r) return r;
  return seal_fitting(key, first_index, limits, std::move(second), pieces);
}

}  // namespace

// The label followed by the index in decimal, so index 12 ends in "12". Both sides build this text
// on their own, and a change to either part makes existing streams impossible to open.
std::string frame_associated_data(std::uint32_t index) { return std::string(kStreamLabel) + std::to_string(index); }

SyncResult<std::vector<std::uint8_t>> write_batch_header_frame(OrgKey key, const BatchHeader& header) {
  std::vector<std::uint8_t> cbor;
  encode_header_cbor(header, cbor);
  return seal_frame(key, 0, cbor);
}

// Seals the chunk as one frame without halving it. The caller chooses the index and has to keep
// the chunk within the reader's limits.
SyncResult<std::vector<std::uint8_t>> write_batch_body_frame(OrgKey key, std::uint32_t index,
                                                             const BatchPayload& chunk) {
  std::vector<std::uint8_t> cbor;
  encode_batch_payload(chunk, cbor);
  return seal_frame(key, index, cbor);
}

SyncResult<void> write_stream_start(StreamWriter& writer, const BatchHeader& header) {
  // The header is sealed before the first write, so a failure here leaves the output untouched.
  auto frame = write_batch_header_frame(key_of(writer.org_key), header);
  if (!frame) return std::unexpected(frame.error());
  if (auto w = writer.out->write(kStreamStart); !w) return std::unexpected(SyncError::io(w.error()));
  if (auto w = write_frame(*writer.out, *frame); !w) return w;
  // Index 0 is used up by the header. The row count is kept only as the total handed to the
  // progress callback.
  writer.next_index = 1;
  writer.row_count = header.row_count;
  return {};
}

// Seals the whole chunk before writing any of it, so a row that is too large puts no part of the
// chunk into the stream. A failed write, in contrast, can leave some frames behind.
SyncResult<void> append_sync_stream_chunk(StreamWriter& writer, const Progress& progress, BatchPayload chunk) {
  // Must run before the chunk is moved away. The set keeps a hash once even if several chunks name
  // it.
  for (const std::string& hash : chunk.blobs) writer.blob_hashes.insert(hash);
  std::vector<SealedPiece> pieces;
  if (auto sealed = seal_fitting(key_of(writer.org_key), writer.next_index, writer.limits, std::move(chunk), pieces);
      !sealed) {
    return sealed;
  }
  for (SealedPiece& piece : pieces) {
    // The pieces were numbered from next_index upwards, so one step per piece leaves it at the
    // first unused index.
    ++writer.next_index;
    if (auto w = write_frame(*writer.out, piece.frame); !w) return w;
    writer.rows_written += piece.rows;
    // Swapping with an empty vector gives the memory back at once, where clear() would keep the
    // capacity until all pieces are written.
    std::vector<std::uint8_t>().swap(piece.frame);
    if (progress) progress(writer.rows_written, writer.row_count);
  }
  return {};
}

// Gives a frame, an empty optional when the source ends between two frames, or an error.
SyncResult<std::optional<std::vector<std::uint8_t>>> read_stream_frame(ByteReader& source,
                                                                        const StreamLimits& limits) {
  std::array<std::uint8_t, 4> length{};
  // The first length byte is read alone to tell a regular end from a cut one: nothing at all here
  // is the end, while a source that stops later in the length or the frame is corrupt.
  auto first = source.read_some(std::span(length).first(1));
  if (!first) return std::unexpected(SyncError::io(first.error()));
  if (*first == 0) return std::optional<std::vector<std::uint8_t>>{};
  if (!read_exact(source, std::span(length).subspan(1))) return std::unexpected(SyncError::corrupt());
  const std::uint32_t n = std::uint32_t{length[0]} | (std::uint32_t{length[1]} << 8) |
                          (std::uint32_t{length[2]} << 16) | (std::uint32_t{length[3]} << 24);
  // The length lies outside the sealed data, so it is held against the limit before a buffer of
  // that size is allocated.
  if (n > limits.max_frame_bytes) return std::unexpected(SyncError::corrupt());
  std::vector<std::uint8_t> frame(n);
  if (!read_exact(source, frame)) return std::unexpected(SyncError::corrupt());
  return std::optional(std::move(frame));
}

SyncResult<BatchHeader> decode_batch_header(OrgKey key, std::span<const std::uint8_t> frame,
                                            const StreamLimits& limits) {
  auto cbor = open_frame(key, 0, frame, limits);
  if (!cbor) return std::unexpected(cbor.error());
  auto header = decode_header_cbor(*cbor);
  if (!header) return std::unexpected(SyncError::corrupt());
  return std::move(*header);
}

SyncResult<BatchPayload> decode_batch_frame(OrgKey key, std::uint32_t index, std::span<const std::uint8_t> frame,
                                            const StreamLimits& limits) {
  auto cbor = open_frame(key, index, frame, limits);
  if (!cbor) return std::unexpected(cbor.error());
  auto chunk = decode_batch_payload(*cbor);
  if (!chunk) return std::unexpected(SyncError::corrupt());
  return std::move(*chunk);
}

// The reader keeps a pointer to `source`, which must therefore outlive it. The key is put into a
// SecretBytes of the reader's own.
SyncResult<StreamReader> open_sync_stream(ByteReader& source, OrgKey key, StreamLimits limits) {
  std::array<std::uint8_t, kStreamStart.size()> start{};
  // A short source and a wrong start both mean this is no sync file. Past this point a truncated
  // stream counts as corrupt instead.
  if (!read_exact(source, start) || start != kStreamStart) return std::unexpected(SyncError::not_file());
  auto frame = read_stream_frame(source, limits);
  if (!frame) return std::unexpected(frame.error());
  // A stream that ends right after its start mark is refused, because the header frame is
  // mandatory.
  if (!*frame) return std::unexpected(SyncError::corrupt());
  auto header = decode_batch_header(key, **frame, limits);
  if (!header) return std::unexpected(header.error());
  // Formats 0 and 1 pass. A higher one asks for an app update before any body frame is read.
  if (header->format > 1) return std::unexpected(SyncError::update_app(header->format, 0));
  return StreamReader{&source, vx::core::SecretBytes(key), limits, std::move(*header), 1, 0};
}

// Returns an empty optional at the end of the stream. After a decoding error the source has moved
// past the frame but next_index has not, so later frames would be opened under the wrong index:
// stop at the first error.
SyncResult<std::optional<BatchPayload>> next_batch_body(StreamReader& reader, const Progress& progress) {
  auto frame = read_stream_frame(*reader.source, reader.limits);
  if (!frame) return std::unexpected(frame.error());
  if (!*frame) return std::optional<BatchPayload>{};
  auto chunk = decode_batch_frame(key_of(reader.org_key), reader.next_index, **frame, reader.limits);
  // Frees the sealed bytes early, so they are not held while the progress callback runs.
  frame->reset();
  if (!chunk) return std::unexpected(chunk.error());
  ++reader.next_index;
  reader.rows_read += chunk->rows.size();
  if (progress) progress(reader.rows_read, reader.header.row_count);
  return std::optional(std::move(*chunk));
}

}  // namespace vx::sync
