/*
 * Checks Ed25519 key derivation and signing against published vectors, and new device key pairs
 * against the same functions. Signatures are also verified by calling libsodium directly, so
 * signing is not judged only by the code under test.
 */
#include "vx/core/signing.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vx::core {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads two hex digits per byte, so "72" gives the single byte 0x72 and an empty text gives no
// bytes. A last odd digit is ignored, and std::stoi throws when a pair doesn't start with a hex
// digit.
Bytes from_hex(const std::string& hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// b must hold at most 32 bytes, since the copy has no bound of its own. A shorter one leaves zeros
// at the end.
std::array<std::uint8_t, 32> seed_of(const Bytes& b) {
  std::array<std::uint8_t, 32> seed{};
  std::copy(b.begin(), b.end(), seed.begin());
  return seed;
}

// RFC 8032, section 7.1, TEST 1 to TEST 3.
TEST(Signing, Rfc8032Vectors) {
  struct Vector {
    const char* seed;
    const char* public_key;
    const char* message;
    const char* signature;
  };
  const Vector vectors[] = {
      {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
       "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe"
       "24655141438e7a100b"},
      {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
       "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb430"
       "2aeeb00d291612bb0c00"},
      {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
       "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
       "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed2"
       "8dc027beceea1ec40a"},
  };
  for (const Vector& v : vectors) {
    const auto seed = seed_of(from_hex(v.seed));
    const Ed25519PublicKey pk = ed25519_keypair_from_seed(seed);
    EXPECT_EQ(Bytes(pk.begin(), pk.end()), from_hex(v.public_key)) << v.seed;
    const Bytes msg = from_hex(v.message);
    // Ed25519 signatures are deterministic, which is why the result can be compared byte for byte
    // with the vector.
    const Ed25519Signature signature = ed25519_sign(seed, msg);
    const Bytes sig(signature.begin(), signature.end());
    EXPECT_EQ(sig, from_hex(v.signature)) << v.seed;
    // libsodium returns 0 for a valid signature and -1 otherwise.
    EXPECT_EQ(crypto_sign_verify_detached(sig.data(), msg.data(), msg.size(), pk.data()), 0);
  }
}

// Any 32 bytes are a usable seed, because Ed25519 hashes the seed before deriving the scalar. All
// zeros and all 0xFF stand for the extremes.
TEST(Signing, AnySeedIsAccepted) {
  for (const std::uint8_t fill : {0x00, 0xFF}) {
    std::array<std::uint8_t, 32> seed{};
    seed.fill(fill);
    const Ed25519PublicKey pk = ed25519_keypair_from_seed(seed);
    EXPECT_EQ(pk, ed25519_keypair_from_seed(seed));  // deterministic
    const Bytes msg = {1, 2, 3};
    const Ed25519Signature signature = ed25519_sign(seed, msg);
    const Bytes sig(signature.begin(), signature.end());
    EXPECT_EQ(crypto_sign_verify_detached(sig.data(), msg.data(), msg.size(), pk.data()), 0);
  }
}

TEST(Signing, NewKeyPairsAreFreshAndConsistent) {
  auto a = new_device_keypair();
  auto b = new_device_keypair();
  // Both pairs must exist before they are dereferenced here and in the loop.
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->seed.size(), ED25519_SEED_BYTES);
  ASSERT_EQ(b->seed.size(), ED25519_SEED_BYTES);
  EXPECT_FALSE(a->seed.equals(b->seed.span()));
  EXPECT_NE(a->public_key, b->public_key);
  for (const DeviceKeyPair* pair : {&*a, &*b}) {
    const auto seed = seed_of(Bytes(pair->seed.span().begin(), pair->seed.span().end()));
    // The public key must be the one derived from the pair's own seed; otherwise signatures made
    // with the seed would not verify under the key handed out.
    EXPECT_EQ(ed25519_keypair_from_seed(seed), pair->public_key);
    const Bytes msg = {'h', 'i'};
    const Ed25519Signature sig = ed25519_sign(seed, msg);
    EXPECT_EQ(crypto_sign_verify_detached(sig.data(), msg.data(), msg.size(), pair->public_key.data()), 0);
  }
}

}  // namespace
}  // namespace vx::core
