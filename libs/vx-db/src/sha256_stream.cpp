/*
 * Computes a SHA-256 digest over bytes fed in pieces, keeping libsodium's state in a plain byte
 * array inside the object.
 */
#include "vx/db/sha256_stream.hpp"

#include <sodium.h>

#include "vx/core/hex.hpp"

namespace vx::db {

// A larger library state would run past the 128-byte array, so the build stops instead.
static_assert(sizeof(crypto_hash_sha256_state) <= 128);

namespace {
crypto_hash_sha256_state* state_of(std::array<std::uint8_t, 128>& raw) {
  return reinterpret_cast<crypto_hash_sha256_state*>(raw.data());
}
}  // namespace

Sha256Stream::Sha256Stream() { crypto_hash_sha256_init(state_of(state_)); }

void Sha256Stream::update(std::span<const std::uint8_t> bytes) {
  crypto_hash_sha256_update(state_of(state_), bytes.data(), bytes.size());
}

std::string Sha256Stream::finish_hex() {
  std::uint8_t digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(state_of(state_), digest);
  return vx::core::to_hex(digest);
}

}  // namespace vx::db
