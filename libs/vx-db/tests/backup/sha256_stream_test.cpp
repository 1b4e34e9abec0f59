// The streamed digest against libsodium's one-shot SHA-256, the digest that
// earlier backups and blob names were made with: the same bytes, however the
// input is cut into pieces.

#include "vx/db/backup/sha256_stream.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <vector>

#include "vx/core/hex.hpp"
#include "vx/db/store/blobs.hpp"

namespace vx::db {
namespace {

// Hashes the whole input in a single libsodium call, so the expected value never passes through
// the streaming code under test.
std::string sodium_hex(const std::vector<std::uint8_t>& bytes) {
  std::uint8_t digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, bytes.data(), bytes.size());
  return vx::core::to_hex(digest);
}

// A xorshift generator with a fixed seed, so every run hashes the same bytes. The seed must not be
// zero: shifts and xors would then yield zero for ever.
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

// The cuts aim at the 64-byte block SHA-256 works on. With 10,007 bytes in pieces of 61, 164 full
// pieces make 10,004 and a last one of 3 remains, so the cuts wander through the block instead of
// staying aligned to it.
TEST(Sha256Stream, GivesTheDigestOfTheEarlierImplementationForEveryCut) {
  // sodium_init gives 1 when the library is already initialised, so anything from 0 up is success.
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
    Sha256Stream stream;
    // Zero needs a branch of its own, since a step of zero would keep the loop below from
    // advancing.
    if (c.piece == 0) {
      stream.update(input);
    } else {
      for (std::size_t at = 0; at < input.size(); at += c.piece)
        stream.update(std::span(input).subspan(at, std::min(c.piece, input.size() - at)));
    }
    const std::string expected = sodium_hex(input);
    EXPECT_EQ(stream.finish_hex(), expected) << c.name;
    EXPECT_EQ(sha256_hex(input), expected) << c.name;
  }
}

// The first stream is finished without a single update, unlike the empty case above, which passes
// in an empty span.
TEST(Sha256Stream, KnownDigestsInLowerCase) {
  Sha256Stream empty;
  EXPECT_EQ(empty.finish_hex(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  Sha256Stream abc;
  const std::string text = "abc";
  abc.update(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  EXPECT_EQ(abc.finish_hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace vx::db
