/*
 * Derives Ed25519 key pairs from seeds and signs messages through libsodium. The seed is what
 * callers hold; the longer secret key is rebuilt from it inside a call and not returned.
 */
#include "vx/core/signing.hpp"

#include <sodium.h>

namespace vx::core {

// libsodium gets bare pointers and writes these lengths unchecked, so a differing size must stop
// the build.
static_assert(ED25519_SEED_BYTES == crypto_sign_ed25519_SEEDBYTES);
static_assert(ED25519_PUBLIC_KEY_BYTES == crypto_sign_ed25519_PUBLICKEYBYTES);
static_assert(ED25519_SIGNATURE_BYTES == crypto_sign_ed25519_BYTES);

Ed25519PublicKey ed25519_keypair_from_seed(std::span<const std::uint8_t, ED25519_SEED_BYTES> seed) {
  Ed25519PublicKey public_key{};
  // libsodium writes seed ‖ public key here after expanding the seed in it.
  SecretBytes secret_key(crypto_sign_ed25519_SECRETKEYBYTES);
  crypto_sign_ed25519_seed_keypair(public_key.data(), secret_key.data(), seed.data());
  return public_key;
}

Ed25519Signature ed25519_sign(std::span<const std::uint8_t, ED25519_SEED_BYTES> seed,
                              std::span<const std::uint8_t> message) {
  Ed25519PublicKey public_key{};
  SecretBytes secret_key(crypto_sign_ed25519_SECRETKEYBYTES);
  crypto_sign_ed25519_seed_keypair(public_key.data(), secret_key.data(), seed.data());
  Ed25519Signature signature{};
  // The null pointer skips the length output, as a detached signature has a fixed size.
  crypto_sign_ed25519_detached(signature.data(), nullptr, message.data(), message.size(), secret_key.data());
  return signature;
}

std::expected<DeviceKeyPair, RandomSourceError> new_device_keypair() {
  // Must come before randombytes_buf. A result of 1 means already initialised, so just negative
  // values fail.
  if (sodium_init() < 0) return std::unexpected(RandomSourceError{});
  DeviceKeyPair pair;
  pair.seed.assign_zero(ED25519_SEED_BYTES);
  randombytes_buf(pair.seed.data(), pair.seed.size());
  pair.public_key = ed25519_keypair_from_seed(pair.seed.span().first<ED25519_SEED_BYTES>());
  return pair;
}

}  // namespace vx::core
