/*
 * Tests sealing of bytes under a key, with associated data that is authenticated but not stored in
 * the result. seal_bytes puts a fresh nonce before the ciphertext and a tag after it;
 * open_sealed_bytes needs the same key and associated data to give the plaintext back. Input too
 * short to hold nonce and tag is a Format error, and a failed authentication is a Decrypt error.
 */
#include "vx/core/seal.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vx::core {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

std::array<std::uint8_t, SEAL_KEY_BYTES> key_of(std::uint8_t fill) {
  std::array<std::uint8_t, SEAL_KEY_BYTES> key{};
  key.fill(fill);
  return key;
}

// Copies the secret into a plain vector, which EXPECT_EQ can compare with the expected bytes and
// print.
Bytes as_vector(const SecretBytes& s) { return Bytes(s.span().begin(), s.span().end()); }

TEST(Seal, RoundTripsAndAddsFortyBytes) {
  const auto key = key_of(7);
  // Size 0 matters too: empty plaintext still seals to 40 bytes, a 24-byte nonce and a 16-byte
  // tag.
  for (const std::size_t size : {0u, 1u, 31u, 64u, 1000u}) {
    Bytes plain(size);
    // The cast wraps the pattern at 256, so index 20 gives 260 - 256 = 4.
    for (std::size_t i = 0; i < size; ++i) plain[i] = static_cast<std::uint8_t>(i * 13);
    const Bytes ad = bytes_of("org-1");
    auto sealed = seal_bytes(key, ad, plain);
    ASSERT_TRUE(sealed) << size;
    EXPECT_EQ(sealed->size(), size + SEAL_OVERHEAD_BYTES);
    auto opened = open_sealed_bytes(key, ad, *sealed);
    ASSERT_TRUE(opened) << size;
    EXPECT_EQ(as_vector(*opened), plain);
  }
}

TEST(Seal, FreshNonceEachTime) {
  const auto key = key_of(1);
  const Bytes plain = bytes_of("same plaintext");
  auto a = seal_bytes(key, {}, plain);
  auto b = seal_bytes(key, {}, plain);
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  // Compares the leading 24 bytes alone, since the whole payloads could differ while the nonce was
  // repeated.
  EXPECT_NE(Bytes(a->begin(), a->begin() + 24), Bytes(b->begin(), b->begin() + 24));
  EXPECT_EQ(as_vector(*open_sealed_bytes(key, {}, *a)), plain);
  EXPECT_EQ(as_vector(*open_sealed_bytes(key, {}, *b)), plain);
}

// The layout is nonce ‖ ciphertext ‖ tag in the IETF XChaCha20-Poly1305
// construction; checked against the test vector of the XChaCha20 draft
// (draft-irtf-cfrg-xchacha-03, appendix A.3.1), laid out our way.
TEST(Seal, OpensTheXChaChaDraftVector) {
  std::array<std::uint8_t, SEAL_KEY_BYTES> key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0x80 + i);
  const Bytes ad = {0x50, 0x51, 0x52, 0x53, 0xc0, 0xc1, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7};
  Bytes sealed;
  // The nonce goes first, bytes 0x40 to 0x57; the hex below adds the ciphertext and, as its last
  // 16 bytes, the tag.
  for (std::uint8_t i = 0; i < 24; ++i) sealed.push_back(static_cast<std::uint8_t>(0x40 + i));
  const char* ct_hex =
      "bd6d179d3e83d43b9576579493c0e939572a1700252bfaccbed2902c21396cbb731c7f1b0b4aa6440bf3a82f4eda7e39ae64c6708c54"
      "c216cb96b72e1213b4522f8c9ba40db5d945b11b69b982c1bb9e3f3fac2bc369488f76b2383565d3fff921f9664c97637da9768812f6"
      "15c68b13b52e"
      "c0875924c1c7987947deafd8780acf49";
  // Each step reads two hex digits, "bd" giving 189. The digit count must be even, or the step
  // would jump over the closing null.
  for (const char* p = ct_hex; *p != '\0'; p += 2) {
    sealed.push_back(static_cast<std::uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
  }
  auto opened = open_sealed_bytes(key, ad, sealed);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->view(),
            "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, "
            "sunscreen would be it.");
}

TEST(Seal, LengthBoundary) {
  const auto key = key_of(3);
  EXPECT_EQ(open_sealed_bytes(key, {}, Bytes(39)).error(), CryptoError::Format);
  EXPECT_EQ(open_sealed_bytes(key, {}, Bytes()).error(), CryptoError::Format);
  // Forty bytes are just enough for a nonce and a tag around an empty ciphertext, so the length
  // check passes and the tag check fails.
  EXPECT_EQ(open_sealed_bytes(key, {}, Bytes(40)).error(), CryptoError::Decrypt);
}

TEST(Seal, RefusesAnyOtherKeyOrAssociatedData) {
  const auto key = key_of(9);
  const Bytes ad = bytes_of("dental.db.recovery");
  auto sealed = seal_bytes(key, ad, bytes_of("database key"));
  ASSERT_TRUE(sealed);

  Bytes other_ad = ad;
  // Flips one bit and keeps the length, so only the content of the associated data differs.
  other_ad.back() ^= 1;
  struct Case {
    const char* name;
    std::array<std::uint8_t, SEAL_KEY_BYTES> key;
    Bytes ad;
  };
  const Case cases[] = {
      {"ad differs in one byte", key, other_ad},
      {"ad empty", key, {}},
      {"other key", key_of(10), ad},
  };
  for (const Case& c : cases) {
    auto opened = open_sealed_bytes(c.key, c.ad, *sealed);
    ASSERT_FALSE(opened) << c.name;
    // A wrong key and wrong associated data give the same error, so a caller cannot tell which one
    // was at fault.
    EXPECT_EQ(opened.error(), CryptoError::Decrypt) << c.name;
  }
}

TEST(Seal, EveryFlippedBitFailsToOpen) {
  const auto key = key_of(5);
  auto sealed = seal_bytes(key, {}, bytes_of("sixteen bytes!!!"));
  ASSERT_TRUE(sealed);
  // Nonce, ciphertext and tag alike.
  for (std::size_t bit = 0; bit < sealed->size() * 8; ++bit) {
    // Starts from an intact copy each time, so exactly one bit is wrong: bit 10 is byte 1 with
    // mask 4. The 16-byte text seals to 56 bytes, which makes 448 rounds.
    Bytes changed = *sealed;
    changed[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    auto opened = open_sealed_bytes(key, {}, changed);
    ASSERT_FALSE(opened) << "bit " << bit;
    EXPECT_EQ(opened.error(), CryptoError::Decrypt) << "bit " << bit;
  }
  // A truncated payload too.
  Bytes truncated(sealed->begin(), sealed->end() - 1);
  // The 55 bytes left are still above the minimum of 40, hence Decrypt and not Format.
  EXPECT_EQ(open_sealed_bytes(key, {}, truncated).error(), CryptoError::Decrypt);
}

}  // namespace
}  // namespace vx::core
