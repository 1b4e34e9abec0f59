// The streamed digest, on the caller's thread and on a worker's, against
// libsodium's one-shot SHA-256, the digest that earlier backups and blob
// names were made with, and against the published test vectors: the same
// bytes, however the input is cut into pieces.

#include "vx/db/store/sha256_stream.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <vector>

#include "vx/core/hex.hpp"
#include "vx/db/store/blobs.hpp"

namespace vx::db {
namespace {

std::string sodium_hex(const std::vector<std::uint8_t>& bytes) {
  std::uint8_t digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, bytes.data(), bytes.size());
  return vx::core::to_hex(digest);
}

// Feeds `input` in pieces of `piece` bytes (0: in one update), the last
// piece shorter.
template <class Digest, class Feed>
void feed_cut(Digest& digest, std::span<const std::uint8_t> input, std::size_t piece, Feed&& feed) {
  if (piece == 0) return feed(digest, input);
  for (std::size_t at = 0; at < input.size(); at += piece)
    feed(digest, input.subspan(at, std::min(piece, input.size() - at)));
}

std::string stream_hex(std::span<const std::uint8_t> input, std::size_t piece) {
  Sha256Stream stream;
  feed_cut(stream, input, piece, [](Sha256Stream& d, std::span<const std::uint8_t> p) { d.update(p); });
  return stream.finish_hex();
}

// The pieces stay alive in `input` until the digest is finished.
std::string worker_hex(std::span<const std::uint8_t> input, std::size_t piece) {
  Sha256Worker worker;
  feed_cut(worker, input, piece, [](Sha256Worker& d, std::span<const std::uint8_t> p) { (void)d.update(p); });
  return worker.finish_hex();
}

std::vector<std::uint8_t> pattern(std::size_t n) {
  std::vector<std::uint8_t> out(n);
  std::uint32_t x = 2463534242u;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }
  return out;
}

TEST(Sha256Stream, GivesTheDigestOfTheEarlierImplementationForEveryCut) {
  ASSERT_GE(sodium_init(), 0);
  struct Case {
    const char* name;
    std::size_t length;
    std::size_t piece;  // 0: in one update
  };
  const Case cases[] = {
      {"empty", 0, 0},
      {"one byte", 1, 0},
      {"one block less a byte", 63, 0},
      {"one block", 64, 0},
      {"a block and a byte in bytes", 65, 1},
      {"odd pieces across blocks", 10'007, 61},
      {"a backup chunk and some", (4u << 20) + 5, 8192},
      {"a backup chunk whole", 4u << 20, 0},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> input = pattern(c.length);
    const std::string expected = sodium_hex(input);
    EXPECT_EQ(stream_hex(input, c.piece), expected) << c.name;
    EXPECT_EQ(worker_hex(input, c.piece), expected) << c.name;
    EXPECT_EQ(sha256_hex(input), expected) << c.name;
  }
}

TEST(Sha256Stream, KnownDigestsInLowerCaseHoweverTheInputIsCut) {
  struct Vector {
    const char* name;
    std::string input;
    const char* digest;
  };
  const Vector vectors[] = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"896 bits",
       "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {"a million a", std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // Whole, byte by byte, and pieces that end inside, on and just past a
  // 64-byte block.
  const std::size_t pieces[] = {0, 1, 3, 55, 63, 64, 65, 4099};
  for (const Vector& v : vectors) {
    const std::span<const std::uint8_t> input(reinterpret_cast<const std::uint8_t*>(v.input.data()), v.input.size());
    for (std::size_t piece : pieces) {
      EXPECT_EQ(stream_hex(input, piece), v.digest) << v.name << " in pieces of " << piece;
      EXPECT_EQ(worker_hex(input, piece), v.digest) << v.name << " in pieces of " << piece << " on a worker";
    }
  }
}

TEST(Sha256Stream, AWorkerHashesEachPieceBeforeItsTicketReturns) {
  // The writer reuses a buffer once its ticket is waited for: what is put
  // there afterwards must not reach the digest.
  std::vector<std::uint8_t> buffer = pattern(1 << 20);
  const std::vector<std::uint8_t> first = buffer;
  Sha256Worker worker;
  const std::uint64_t ticket = worker.update(buffer);
  EXPECT_EQ(ticket, 1u);
  worker.wait_for(ticket);
  std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
  EXPECT_EQ(worker.finish_hex(), sodium_hex(first));
}

}  // namespace
}  // namespace vx::db
