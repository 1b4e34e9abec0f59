/*
 * Tests the sync stream from both ends: how a batch is written as sealed, compressed frames, and
 * how whole, damaged or oversized streams are read back. Small builders make headers, rows and
 * chunks. stream_of sends them through the real writer, frames_of cuts the bytes into frames, and
 * assemble and sealed_frame put streams together by hand. outcome reduces a read to one short text
 * that the tables of cases compare. A release hook shared by the whole program records wiped
 * buffers, but only while a test has pointed it at a list of its own.
 */
#include "vx/sync/stream.hpp"

#include <gtest/gtest.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <random>
#include <set>

#include "cbor_bytes.hpp"

// Every wiping buffer released in this test program passes here, already wiped.
namespace {
// What the hook saw at the moment of release. The zero check has to be stored as a result, since
// the memory cannot be looked at afterwards.
struct Release {
  std::size_t size;
  bool zeros;
};
// Null means nothing is recorded. It borrows a vector local to a test, so it must be set back to
// null before that vector goes out of scope.
std::vector<Release>* g_releases = nullptr;
}  // namespace

// C linkage keeps the symbol name plain, so the signature is not part of what the linker matches.
// An empty buffer counts as zeros, because all_of is true for an empty range.
extern "C" void vx_secret_bytes_released(const std::uint8_t* data, std::size_t size) {
  if (g_releases == nullptr) return;
  g_releases->push_back({size, std::all_of(data, data + size, [](std::uint8_t b) { return b == 0; })});
}

namespace vx::sync {
namespace {

using testing::Bytes;

using Key = std::array<std::uint8_t, vx::core::SEAL_KEY_BYTES>;

// One byte repeated over the whole key, so two different fills give two different keys.
Key key_of(std::uint8_t fill) {
  Key k{};
  k.fill(fill);
  return k;
}

const Key kKey = key_of(7);
const Key kOtherKey = key_of(9);

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// All fields but the row count are fixed, so two headers made with the same count compare equal.
// The tests rely on this when they check a header read back against a fresh header_of call.
BatchHeader header_of(std::uint64_t row_count) {
  BatchHeader h;
  h.schema_version = 20;
  h.org_id = "org-1";
  h.kind = BatchKind::Full;
  h.sender_device = "dev-a";
  h.sender_vv = {{"dev-a", 9}};
  h.covers = {{"dev-a", {0, 9}}};
  h.created_at = 1765800000000;
  // Becomes the total that progress callbacks report. Nothing here ties it to the rows a test
  // really writes, so each caller passes a matching number.
  h.row_count = row_count;
  return h;
}

// A row with one column change made by transaction `seq` of dev-a. A non-empty `blob` also goes
// into the row's header values, which is where the splitting test looks for the hashes a frame
// lists.
RowChange row_of(std::string id, std::int64_t seq, std::string blob = {}) {
  RowChange r{"attachments", std::move(id), {{"org_id", std::string("org-1")}}, {}};
  if (!blob.empty()) r.header.emplace_back("sha256", blob);
  r.cols.push_back(ColChange{"#c", SyncValue{}, "0000018b00000000000000000000aaaa", "dev-a", seq});
  return r;
}

// `first` shifts the ids so that chunks of one batch do not overlap: chunk_of(3) holds r0 to r2
// and chunk_of(2, 3) holds r3 and r4.
BatchPayload chunk_of(std::size_t rows, std::size_t first = 0) {
  BatchPayload p;
  for (std::size_t i = 0; i < rows; ++i) p.rows.push_back(row_of("r" + std::to_string(first + i), 1));
  // Every row above carries sequence 1 of dev-a, so this single entry covers all of them.
  p.txs.push_back(TxInfo{"dev-a", 1, std::nullopt, {{"dev-a", 1}}});
  return p;
}

// The stream of `header` and `chunks`, written through the writer.
Bytes stream_of(const BatchHeader& header, const std::vector<BatchPayload>& chunks, const Key& key = kKey) {
  MemoryWriter out;
  StreamWriter writer(out, key);
  // Has to come before any chunk: it writes the five start bytes and frame 0, after which the
  // writer's next index is 1 for the first body.
  EXPECT_TRUE(write_stream_start(writer, header));
  for (const BatchPayload& c : chunks) EXPECT_TRUE(append_sync_stream_chunk(writer, {}, c));
  return out.bytes();
}

// The sealed frames of a stream, in order.
std::vector<Bytes> frames_of(const Bytes& stream) {
  // Expects a stream the writer or assemble produced: the lengths are taken as they stand, with no
  // check that a frame ends inside the stream.
  std::vector<Bytes> frames;
  // Skips the five start bytes. With a first frame of 60 bytes, its length is at 5, its content
  // runs from 9 to 68, and the next length is read at 69.
  std::size_t pos = 5;
  while (pos + 4 <= stream.size()) {
    std::uint32_t n = 0;
    std::memcpy(&n, stream.data() + pos, 4);
    frames.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                        stream.begin() + static_cast<std::ptrdiff_t>(pos + 4 + n));
    pos += 4 + n;
  }
  return frames;
}

// Least significant byte first, the order of a length on the stream: 100,663,297 is 0x06000001 and
// gives the bytes 1, 0, 0, 6.
Bytes length_of(std::uint32_t n) {
  return {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n >> 16),
          static_cast<std::uint8_t>(n >> 24)};
}

// The reverse of frames_of. It neither seals nor checks anything, so frames can be swapped,
// repeated or altered. A frame's index is not stored beside its length; it is bound only by the
// seal, which is why a moved frame no longer opens.
Bytes assemble(const std::vector<Bytes>& frames) {
  Bytes out(kStreamStart.begin(), kStreamStart.end());
  for (const Bytes& f : frames) {
    const Bytes len = length_of(static_cast<std::uint32_t>(f.size()));
    out.insert(out.end(), len.begin(), len.end());
    out.insert(out.end(), f.begin(), f.end());
  }
  return out;
}

// The level has to equal the writer's, because one test compares this output byte for byte with
// what the writer sealed. One-shot compression also records the content size in the zstd header,
// unlike the frames built without it further down.
Bytes zstd_level3(std::span<const std::uint8_t> data) {
  Bytes out(ZSTD_compressBound(data.size()));
  out.resize(ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3));
  return out;
}

// `plaintext` sealed by hand as frame `index`, compressed or not.
Bytes sealed_frame(std::uint32_t index, std::span<const std::uint8_t> plaintext, const Key& key = kKey) {
  // The index enters as associated data, not as content. Since `plaintext` is sealed exactly as
  // given, a test can produce frames with a valid seal around something that is not zstd or not a
  // body, and so reach the checks behind the seal.
  return *vx::core::seal_bytes(key, bytes_of("vxcs|" + std::to_string(index)), plaintext);
}

// What a reader makes of a stream: "open <code>" when it does not open,
// otherwise the number of bodies read and then "end" or the error's code.
std::string outcome(const Bytes& stream, const Key& key = kKey) {
  // `source` must outlive the reader built on it, so both stay local to this call.
  MemoryReader source(stream);
  auto reader = open_sync_stream(source, key);
  if (!reader) return "open " + std::string(reader.error().code_text());
  int bodies = 0;
  for (;;) {
    // The result has two layers: an error means the stream is broken, while a success holding no
    // body means it ended between frames. Three good bodies give "3 end"; a bad second body gives
    // "1 sync_corrupt".
    auto body = next_batch_body(*reader, {});
    if (!body) return std::to_string(bodies) + " " + std::string(body.error().code_text());
    if (!*body) return std::to_string(bodies) + " end";
    ++bodies;
  }
}

TEST(SyncStream, FramesAreSealedUnderTheFixedLabelAndTheirIndex) {
  // Built by hand, as another installation would: level-3 zstd of the CBOR,
  // sealed under "vxcs|" and the decimal index.
  Bytes header_cbor;
  encode_header_cbor(header_of(2), header_cbor);
  Bytes body_cbor;
  encode_batch_payload(chunk_of(2), body_cbor);
  const Bytes frame0 = sealed_frame(0, zstd_level3(header_cbor));
  // A two-digit index tells decimal text apart from a single raw byte or digit in the label.
  const Bytes frame12 = sealed_frame(12, zstd_level3(body_cbor));

  const Bytes stream = assemble({frame0});
  MemoryReader source(stream);
  auto reader = open_sync_stream(source, kKey);
  ASSERT_TRUE(reader) << reader.error().code_text();
  EXPECT_EQ(reader->header, header_of(2));
  EXPECT_EQ(decode_batch_frame(kKey, 12, frame12), chunk_of(2));
  // The same bytes and key fail under the neighbouring index, so a frame is readable only at its
  // own place.
  EXPECT_FALSE(decode_batch_frame(kKey, 11, frame12));

  // And what we write opens by hand to exactly that compressed form.
  auto written = write_batch_body_frame(kKey, 12, chunk_of(2));
  ASSERT_TRUE(written);
  auto opened = vx::core::open_sealed_bytes(kKey, bytes_of("vxcs|12"), *written);
  ASSERT_TRUE(opened);
  // The sealed bytes are opened first and the plaintext compared, so the check covers the
  // compression level and the encoding without depending on the nonce.
  EXPECT_EQ(Bytes(opened->span().begin(), opened->span().end()), zstd_level3(body_cbor));
  auto head = write_batch_header_frame(kKey, header_of(2));
  ASSERT_TRUE(head);
  EXPECT_EQ(frame_associated_data(0), "vxcs|0");
  EXPECT_TRUE(vx::core::open_sealed_bytes(kKey, bytes_of("vxcs|0"), *head));
}

TEST(SyncStream, WritesAndReadsBatchesWithRunningProgress) {
  // A batch without rows is the start and frame 0 alone.
  const Bytes empty = stream_of(header_of(0), {});
  EXPECT_EQ(frames_of(empty).size(), 1u);
  EXPECT_EQ(outcome(empty), "0 end");

  // Both chunks list the same transaction of dev-a, and each must come back equal to what went in:
  // a transaction already sent with an earlier chunk is still written with a later one.
  const std::vector<BatchPayload> chunks = {chunk_of(3), chunk_of(2, 3)};
  MemoryWriter out;
  StreamWriter writer(out, kKey);
  ASSERT_TRUE(write_stream_start(writer, header_of(5)));
  std::vector<std::pair<std::uint64_t, std::uint64_t>> written;
  const Progress on_write = [&](std::uint64_t done, std::uint64_t total) { written.emplace_back(done, total); };
  for (const auto& c : chunks) ASSERT_TRUE(append_sync_stream_chunk(writer, on_write, c));
  // Counts are running totals over the batch, not per chunk: 3 of 5 after the first chunk, then 3
  // + 2 = 5 of 5. The total is already 5 on the first call, so it comes from the header.
  EXPECT_EQ(written, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{3, 5}, {5, 5}}));
  // Frame 0 is the header and frames 1 and 2 are the bodies, so the next would be 3.
  EXPECT_EQ(writer.next_index, 3u);

  MemoryReader source(out.bytes());
  auto reader = open_sync_stream(source, kKey);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->header, header_of(5));
  std::vector<std::pair<std::uint64_t, std::uint64_t>> read;
  const Progress on_read = [&](std::uint64_t done, std::uint64_t total) { read.emplace_back(done, total); };
  for (const auto& expected : chunks) {
    auto body = next_batch_body(*reader, on_read);
    ASSERT_TRUE(body && *body);
    EXPECT_EQ(**body, expected);
  }
  auto end = next_batch_body(*reader, on_read);
  // The end is a success without a body, and it must not add a progress call, or the lists
  // compared below would differ in length.
  ASSERT_TRUE(end);
  EXPECT_FALSE(*end);
  EXPECT_EQ(read, written);
}

TEST(SyncStream, ReadsDamagedStreamsByTheFrameRules) {
  const std::vector<BatchPayload> chunks = {chunk_of(1), chunk_of(1, 1), chunk_of(1, 2)};
  const Bytes good = stream_of(header_of(3), chunks);
  const std::vector<Bytes> f = frames_of(good);
  ASSERT_EQ(f.size(), 4u);
  auto cut = [&](std::size_t n) { return Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)); };
  // The offset just past frame `k`, counting the start and each four-byte length. With frames of
  // 100 and 60 bytes, end_of_frame(1) is 5 + 104 + 64 = 173.
  auto end_of_frame = [&](std::size_t k) {
    std::size_t pos = 5;
    for (std::size_t i = 0; i <= k; ++i) pos += 4 + f[i].size();
    return pos;
  };
  // Flips one bit and leaves the size alone, so the lengths still fit and only opening the seal
  // can notice the change.
  auto flipped = [&](std::size_t frame, std::size_t at) {
    std::vector<Bytes> copy = f;
    copy[frame][at] ^= 0x01;
    return assemble(copy);
  };
  auto appended = [&](const Bytes& tail) {
    Bytes out = good;
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
  };
  Bytes format2_cbor;
  BatchHeader newer = header_of(0);
  // The header is otherwise well formed and correctly sealed, so the format number alone leads to
  // the separate "update" code instead of "corrupt".
  newer.format = 2;
  encode_header_cbor(newer, format2_cbor);
  // Header CBOR that is later sealed as frame 1: the seal and zstd both accept it, which leaves
  // the body decoder to refuse it.
  Bytes body_as_header;
  encode_header_cbor(header_of(0), body_as_header);

  struct Case {
    std::string name;
    Bytes stream;
    Key key;
    std::string expected;
  };
  // Expected texts are in outcome's form. A cut exactly between frames reads as a normal end with
  // fewer bodies, while a cut inside a length or a frame is corrupt. In the swapped case the count
  // is 0, because frame 2 is tried as index 1 and fails at once; with frame 1 repeated, the first
  // copy opens and the second fails as index 2, giving 1.
  const std::vector<Case> cases = {
      {"whole", good, kKey, "3 end"},
      {"cut after frame 0", cut(end_of_frame(0)), kKey, "0 end"},
      {"cut after frame 1", cut(end_of_frame(1)), kKey, "1 end"},
      {"cut after frame 2", cut(end_of_frame(2)), kKey, "2 end"},
      {"cut after 1 byte of a length", cut(end_of_frame(1) + 1), kKey, "1 sync_corrupt"},
      {"cut after 2 bytes of a length", cut(end_of_frame(1) + 2), kKey, "1 sync_corrupt"},
      {"cut after 3 bytes of a length", cut(end_of_frame(1) + 3), kKey, "1 sync_corrupt"},
      {"cut inside a frame", cut(end_of_frame(1) + 10), kKey, "1 sync_corrupt"},
      {"frames 1 and 2 swapped", assemble({f[0], f[2], f[1], f[3]}), kKey, "0 sync_corrupt"},
      {"frame 1 in place of frame 2", assemble({f[0], f[1], f[1], f[3]}), kKey, "1 sync_corrupt"},
      {"a body frame as frame 0", assemble({f[1]}), kKey, "open sync_corrupt"},
      {"another organisation's key", good, kOtherKey, "open sync_corrupt"},
      {"a nonce byte changed", flipped(1, 3), kKey, "0 sync_corrupt"},
      {"a ciphertext byte changed", flipped(1, 30), kKey, "0 sync_corrupt"},
      {"a tag byte changed", flipped(1, f[1].size() - 2), kKey, "0 sync_corrupt"},
      {"a header byte changed", flipped(0, 25), kKey, "open sync_corrupt"},
      {"fifth byte 0x02", [&] { Bytes b = good; b[4] = 0x02; return b; }(), kKey, "open sync_not_file"},
      {"another start", [&] { Bytes b = good; b[3] = 'X'; return b; }(), kKey, "open sync_not_file"},
      {"four bytes", cut(4), kKey, "open sync_not_file"},
      {"nothing", {}, kKey, "open sync_not_file"},
      {"only the start", cut(5), kKey, "open sync_corrupt"},
      {"a frame 0 shorter than a seal", assemble({Bytes(39, 1)}), kKey, "open sync_corrupt"},
      {"a length of 0", appended(length_of(0)), kKey, "3 sync_corrupt"},
      {"a length of 100,663,297", appended(length_of(100'663'297)), kKey, "3 sync_corrupt"},
      {"format 2", assemble({sealed_frame(0, zstd_level3(format2_cbor))}), kKey, "open sync_update_app"},
      {"frame 0 not zstd", assemble({sealed_frame(0, format2_cbor)}), kKey, "open sync_corrupt"},
      {"frame 0 not CBOR", assemble({sealed_frame(0, zstd_level3(bytes_of("not cbor")))}), kKey,
       "open sync_corrupt"},
      {"a body that is a header", assemble({f[0], sealed_frame(1, zstd_level3(body_as_header))}), kKey,
       "0 sync_corrupt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(c.stream, c.key), c.expected);
  }
}

// A source that serves `size` zero bytes, counting what it hands out, and
// fails at byte `fail_at` when asked for it.
class ScriptedSource final : public ByteReader {
 public:
  // size_ is computed from the member prefix_, as the parameter has been moved from by then. This
  // holds because prefix_ is declared before size_, and members are initialised in declaration
  // order.
  ScriptedSource(Bytes prefix, std::uint64_t zeros, std::uint64_t fail_at = UINT64_MAX)
      : prefix_(std::move(prefix)), size_(prefix_.size() + zeros), fail_at_(fail_at) {}

  std::expected<std::size_t, std::error_code> read_some(std::span<std::uint8_t> out) override {
    // Fails only when a read starts at `fail_at`; the bytes before it are handed out first by the
    // shortened read below.
    if (pos_ == fail_at_) return std::unexpected(std::make_error_code(std::errc::io_error));
    std::uint64_t n = std::min<std::uint64_t>(out.size(), size_ - pos_);
    // Stops a read short of the failing byte. With `fail_at` 6 and a reader at 4 asking for 5
    // bytes, it gets 2, and the next call fails at position 6. At the end of the data the count is
    // 0, which signals the end of the source.
    if (fail_at_ > pos_) n = std::min(n, fail_at_ - pos_);
    // Zeros are produced on demand, so a source of about 100 million bytes needs no memory beyond
    // its prefix.
    for (std::uint64_t i = 0; i < n; ++i) out[i] = pos_ + i < prefix_.size() ? prefix_[pos_ + i] : 0;
    pos_ += n;
    return static_cast<std::size_t>(n);
  }
  std::uint64_t consumed() const { return pos_; }

 private:
  Bytes prefix_;
  std::uint64_t size_;
  std::uint64_t fail_at_;
  std::uint64_t pos_ = 0;
};

TEST(SyncStream, ReadsFramesByTheLengthRules) {
  struct Case {
    std::string name;
    Bytes prefix;
    std::uint64_t zeros;
    std::uint64_t fail_at;
    std::string expected;  // "end", "frame <n>" or a code
    std::uint64_t consumed;
  };
  // An error before any length byte keeps its own code, sync_io; once one byte has been taken, the
  // same error means a broken frame and becomes sync_corrupt. A length of 0 is a valid, empty
  // frame at this level and is refused only later, when it is opened as a seal.
  const std::vector<Case> cases = {
      {"nothing", {}, 0, UINT64_MAX, "end", 0},
      {"a read error on the first length byte", {}, 10, 0, "sync_io", 0},
      {"a read error on the second length byte", {5, 0, 0, 0}, 5, 1, "sync_corrupt", 1},
      {"a read error inside the frame", {5, 0, 0, 0}, 5, 6, "sync_corrupt", 6},
      {"the largest length", length_of(100'663'296), 100'663'296, UINT64_MAX, "frame 100663296", 100'663'300},
      {"one byte more, refused before the frame is read", length_of(100'663'297), 100'663'297, UINT64_MAX,
       "sync_corrupt", 4},
      {"a length of 0", length_of(0), 0, UINT64_MAX, "frame 0", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedSource source(c.prefix, c.zeros, c.fail_at);
    auto frame = read_stream_frame(source);
    std::string got;
    if (!frame) {
      got = frame.error().code_text();
    } else if (!*frame) {
      got = "end";
    } else {
      got = "frame " + std::to_string((*frame)->size());
    }
    EXPECT_EQ(got, c.expected);
    // Shows how far the reader went: 4 means it stopped after the length, and 100,663,300 is the
    // four length bytes plus the largest frame of 100,663,296.
    EXPECT_EQ(source.consumed(), c.consumed);
  }
  ScriptedSource failing({}, 10, 0);
  auto io = read_stream_frame(failing);
  ASSERT_FALSE(io);
  // The source's own error code must survive inside the sync error, not just the general sync_io
  // code.
  ASSERT_NE(io.error().io_error(), nullptr);
  EXPECT_EQ(*io.error().io_error(), std::make_error_code(std::errc::io_error));
}

TEST(SyncStream, AFailedBodyLeavesTheIndexAndCallsNoProgress) {
  std::vector<Bytes> f = frames_of(stream_of(header_of(2), {chunk_of(1), chunk_of(1, 1)}));
  // Damages the first body inside its ciphertext; frame 0 stays whole, so the stream still opens.
  f[1][30] ^= 0x80;
  const Bytes stream = assemble(f);
  MemoryReader source(stream);
  auto reader = open_sync_stream(source, kKey);
  ASSERT_TRUE(reader);
  int calls = 0;
  auto body = next_batch_body(*reader, [&](std::uint64_t, std::uint64_t) { ++calls; });
  ASSERT_FALSE(body);
  EXPECT_TRUE(body.error().is(SyncErrorKind::Corrupt));
  // Still the value it had after opening: the index moves past a frame only when its body has been
  // read.
  EXPECT_EQ(reader->next_index, 1u);
  EXPECT_EQ(reader->rows_read, 0u);
  EXPECT_EQ(calls, 0);
}

// A zstd frame of `size` zero bytes, written piece by piece so that the
// test never holds the content; with or without the size in its header.
Bytes zeros_frame(std::uint64_t size, bool declare_size) {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 3);
  // Controls whether the zstd header states the content size, which decides how the reader meets
  // its bound: from the header at once, or while output grows.
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, declare_size ? 1 : 0);
  // In streaming mode zstd cannot know the total in advance, so it has to be told for the header
  // to carry it. The pieces fed below must then add up to exactly this size.
  if (declare_size) ZSTD_CCtx_setPledgedSrcSize(cctx, size);
  const Bytes piece(1 << 20, 0);
  Bytes out;
  Bytes buffer(ZSTD_CStreamOutSize());
  std::uint64_t left = size;
  for (;;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
    // The last piece closes the frame. For 1,048,577 bytes the first round feeds 1,048,576 with
    // "continue" and the second feeds 1 with "end". A size of 0 goes straight to "end" and gives
    // an empty frame.
    const ZSTD_EndDirective mode = n == left ? ZSTD_e_end : ZSTD_e_continue;
    ZSTD_inBuffer in{piece.data(), n, 0};
    std::size_t remaining = 0;
    do {
      ZSTD_outBuffer o{buffer.data(), buffer.size(), 0};
      remaining = ZSTD_compressStream2(cctx, &o, &in, mode);
      out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(o.pos));
    } while (mode == ZSTD_e_end ? remaining != 0 : in.pos != in.size);
    left -= n;
    if (mode == ZSTD_e_end) break;
  }
  ZSTD_freeCCtx(cctx);
  return out;
}

TEST(SyncStream, DecompressionStopsAtTheBound) {
  // With the reader's own bound: a frame that declares 600 MiB is refused
  // from its header, before any output buffer exists.
  const Bytes declared = sealed_frame(1, zeros_frame(600u << 20, true));
  // Zeros compress so well that the sealed frame is tiny, which rules out the limit on sealed size
  // as the cause of the refusal.
  EXPECT_LT(declared.size(), 100'000u);
  auto big = decode_batch_frame(kKey, 1, declared);
  ASSERT_FALSE(big);
  EXPECT_TRUE(big.error().is(SyncErrorKind::Corrupt));

  // Without a declared size the output grows only up to the bound. With a
  // lowered bound: one byte past it fails, exactly at it passes zstd (and
  // then fails as CBOR, since zeros are not a map).
  const StreamLimits small{100'663'296, 1 << 20};
  struct Case {
    std::uint64_t size;
    bool declare;
  };
  for (const Case& c : {Case{(1 << 20) + 1, false}, Case{(1 << 20) + 1, true}, Case{1 << 21, false}}) {
    SCOPED_TRACE(c.size);
    EXPECT_FALSE(decode_batch_frame(kKey, 1, sealed_frame(1, zeros_frame(c.size, c.declare)), small));
  }
  // A body padded to exactly the bound with bytes after its map decodes.
  Bytes cbor;
  encode_batch_payload(chunk_of(2), cbor);
  // The padding fills the CBOR up to 1,048,576 bytes. Decoding must stop after the map and ignore
  // the zeros.
  cbor.resize(1 << 20, 0);
  Bytes unsized(ZSTD_compressBound(cbor.size()));
  {
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    // Needed even without a pledged size: when all input arrives in one closing call, zstd knows
    // the total and would write it into the header.
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, 0);
    ZSTD_inBuffer in{cbor.data(), cbor.size(), 0};
    ZSTD_outBuffer o{unsized.data(), unsized.size(), 0};
    // A return of 0 says the frame is complete in one call, which works because the output has the
    // full compressBound size.
    ASSERT_EQ(ZSTD_compressStream2(cctx, &o, &in, ZSTD_e_end), 0u);
    unsized.resize(o.pos);
    ZSTD_freeCCtx(cctx);
  }
  EXPECT_EQ(decode_batch_frame(kKey, 1, sealed_frame(1, unsized), small), chunk_of(2));
  // The same content at 1,048,577 bytes is refused, so the bound itself is the last size accepted.
  cbor.push_back(0);
  EXPECT_FALSE(decode_batch_frame(kKey, 1, sealed_frame(1, zstd_level3(cbor)), small));
}

TEST(SyncStream, TheOpenedPlaintextIsZerosWhenReleased) {
  // A CBOR array of 1, 2 and 3: valid CBOR, so the failure comes after both the seal and zstd have
  // succeeded.
  Bytes not_a_map = zstd_level3(bytes_of("\x83\x01\x02\x03"));
  struct Case {
    const char* name;
    Bytes frame;
    bool decodes;
  };
  const std::vector<Case> cases = {
      {"a body that decodes", *write_batch_body_frame(kKey, 1, chunk_of(3)), true},
      {"a body that does not", sealed_frame(1, not_a_map), false},
      {"a plaintext that is not zstd", sealed_frame(1, bytes_of("plain")), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Release> releases;
    g_releases = &releases;
    // Only whether it decoded is kept. The result is destroyed within this statement, so what it
    // releases is still recorded before the hook is switched off on the next line.
    const bool decoded = decode_batch_frame(kKey, 1, c.frame).has_value();
    g_releases = nullptr;
    EXPECT_EQ(decoded, c.decodes);
    // The seal adds a fixed number of bytes, so the plaintext's size follows from the frame's.
    // Finding a release of that size shows that the opened buffer went through the hook; the check
    // for zeros then covers it on the failing paths too.
    const std::size_t opened_size = c.frame.size() - vx::core::SEAL_OVERHEAD_BYTES;
    EXPECT_TRUE(std::any_of(releases.begin(), releases.end(), [&](const Release& r) { return r.size == opened_size; }));
    EXPECT_TRUE(std::all_of(releases.begin(), releases.end(), [](const Release& r) { return r.zeros; }));
  }
}

// Rows whose distinct transactions and blob hashes let a test see where each went.
BatchPayload varied_chunk(std::size_t rows) {
  BatchPayload p;
  std::set<std::string> blobs;
  for (std::size_t i = 0; i < rows; ++i) {
    // Seven rows in a row share a dev-a transaction: rows 0 to 6 use 1, row 7 starts 2, and 4000
    // rows end at 572.
    const auto seq = static_cast<std::int64_t>(i / 7 + 1);
    // Every fifth row gets a blob. The letter repeats after 26 blobs, that is 130 rows, and the
    // number at the end keeps them distinct: row 0 ends in 0 and row 130, again with "a", ends in
    // 1.
    std::string blob = i % 5 == 0 ? std::string(64, static_cast<char>('a' + (i / 5) % 26)) + std::to_string(i / 130) : "";
    RowChange r = row_of("r" + std::to_string(100000 + i), seq, blob);
    // The second column cycles through three dev-b transactions over the whole chunk, so rows in
    // late frames depend on transactions that an early frame has already carried.
    r.cols.push_back(ColChange{"note", std::string(40, 'n'), "0000018b00000000000000000000aaab", "dev-b",
                               static_cast<std::int64_t>(i % 3 + 1)});
    if (i % 7 == 0) p.txs.push_back(TxInfo{"dev-a", seq, std::string("user-1"), {{"dev-a", seq}}});
    if (i < 3) p.txs.push_back(TxInfo{"dev-b", static_cast<std::int64_t>(i + 1), std::nullopt, {}});
    if (!blob.empty() && blobs.insert(blob).second) p.blobs.push_back(blob);
    p.rows.push_back(std::move(r));
  }
  return p;
}

TEST(SyncStream, AChunkPastTheLimitsIsWrittenAsSeveralFrames) {
  const BatchPayload chunk = varied_chunk(4000);
  struct Case {
    const char* name;
    StreamLimits limits;
  };
  for (const Case& c : {Case{"sealed frames over 8 kB", {8'000, 536'870'912}},
                        Case{"CBOR over 100 kB", {100'663'296, 100'000}}}) {
    SCOPED_TRACE(c.name);
    MemoryWriter out;
    StreamWriter writer(out, kKey, c.limits);
    ASSERT_TRUE(write_stream_start(writer, header_of(4000)));
    std::vector<std::uint64_t> progress;
    ASSERT_TRUE(append_sync_stream_chunk(writer, [&](std::uint64_t done, std::uint64_t) { progress.push_back(done); },
                                         chunk));
    // Makes sure the limits really forced a split; with a single frame the checks below would
    // prove little.
    EXPECT_GT(progress.size(), 2u);
    EXPECT_EQ(progress.back(), 4000u);
    EXPECT_EQ(writer.blob_hashes, std::set<std::string>(chunk.blobs.begin(), chunk.blobs.end()));

    MemoryReader source(out.bytes());
    auto reader = open_sync_stream(source, kKey, c.limits);
    ASSERT_TRUE(reader);
    BatchPayload joined;
    // Carried over from frame to frame on purpose, since a row may use a transaction that came
    // earlier. The texts collected below start afresh for each frame, because a listed hash must
    // belong to that frame's own rows.
    std::set<std::pair<std::string, std::int64_t>> txs_so_far;
    std::set<std::string> blobs;
    std::size_t frames = 0;
    for (;;) {
      auto body = next_batch_body(*reader, {});
      ASSERT_TRUE(body);
      if (!*body) break;
      ++frames;
      const BatchPayload& part = **body;
      for (const TxInfo& tx : part.txs) txs_so_far.emplace(tx.dev, tx.seq);
      // Every transaction a frame's rows use came in that frame or before it,
      // and every hash a frame lists is one of its own rows' values.
      std::set<std::string> texts;
      for (const RowChange& row : part.rows) {
        for (const auto& [column, value] : row.header) {
          if (const auto* t = std::get_if<std::string>(&value)) texts.insert(*t);
        }
        for (const ColChange& col : row.cols) EXPECT_TRUE(txs_so_far.contains({col.dev, col.seq}));
      }
      for (const std::string& hash : part.blobs) {
        EXPECT_TRUE(texts.contains(hash));
        blobs.insert(hash);
      }
      joined.rows.insert(joined.rows.end(), part.rows.begin(), part.rows.end());
      joined.txs.insert(joined.txs.end(), part.txs.begin(), part.txs.end());
    }
    // One progress call per frame written, not one per chunk appended.
    EXPECT_EQ(frames, progress.size());
    EXPECT_EQ(joined.rows, chunk.rows);
    // Equal counts, together with finding each transaction, mean that none is lost or written
    // twice when a chunk is split. Blob hashes are compared as sets, so a hash may appear in more
    // than one frame.
    EXPECT_EQ(joined.txs.size(), chunk.txs.size());
    for (const TxInfo& tx : chunk.txs) EXPECT_NE(std::find(joined.txs.begin(), joined.txs.end(), tx), joined.txs.end());
    EXPECT_EQ(blobs, std::set<std::string>(chunk.blobs.begin(), chunk.blobs.end()));
  }
}

TEST(SyncStream, ARowTooLargeForAFrameFailsWithItsTableAndId) {
  BatchPayload chunk = chunk_of(3);
  // Random bytes, so that compression cannot bring the row under the limit.
  std::mt19937 rng(5);
  Bytes noise(50'000);
  for (auto& byte : noise) byte = static_cast<std::uint8_t>(rng());
  // Only the middle row, r1, is too large: 50,000 bytes against a frame limit of 20,000. Its
  // neighbours would fit.
  chunk.rows[1].cols[0].val = noise;
  MemoryWriter out;
  StreamWriter writer(out, kKey, {20'000, 536'870'912});
  ASSERT_TRUE(write_stream_start(writer, header_of(3)));
  const std::size_t before = out.bytes().size();
  auto appended = append_sync_stream_chunk(writer, {}, chunk);
  ASSERT_FALSE(appended);
  EXPECT_TRUE(appended.error().is(SyncErrorKind::Internal));
  EXPECT_EQ(appended.error().text(), "row too large for a sync frame: attachments r1");
  // The append is all or nothing here: r0 comes before the failing row and fits, yet no byte of it
  // reaches the output, and the index stays at the first body.
  EXPECT_EQ(out.bytes().size(), before);
  EXPECT_EQ(writer.next_index, 1u);
}

}  // namespace
}  // namespace vx::sync
