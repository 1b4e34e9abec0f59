#pragma once
// Sealed payloads: XChaCha20-Poly1305 (IETF) under a caller's 32-byte key, laid
// out as nonce (24) ‖ ciphertext (N) ‖ tag (16). The associated data binds a
// payload to its place and is authenticated but never stored. Stateless: both
// functions may run on any number of threads at once.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "vx/core/crypto_error.hpp"
#include "vx/core/secret_bytes.hpp"

namespace vx::core {

inline constexpr std::size_t SEAL_KEY_BYTES = 32;
inline constexpr std::size_t SEAL_NONCE_BYTES = 24;
inline constexpr std::size_t SEAL_TAG_BYTES = 16;
// Every sealed payload is this much longer than its plaintext.
inline constexpr std::size_t SEAL_OVERHEAD_BYTES = SEAL_NONCE_BYTES + SEAL_TAG_BYTES;

// The sealed payload (plaintext length + 40 bytes) under a fresh random nonce;
// fails with Rng when the random source fails, Hash when the cipher refuses.
std::expected<std::vector<std::uint8_t>, CryptoError> seal_bytes(
    std::span<const std::uint8_t, SEAL_KEY_BYTES> key, std::span<const std::uint8_t> associated_data,
    std::span<const std::uint8_t> plaintext);

// The plaintext of a sealed payload, in a buffer wiped when dropped; fails with
// Format for fewer than 40 bytes and Decrypt when the tag does not verify.
std::expected<SecretBytes, CryptoError> open_sealed_bytes(
    std::span<const std::uint8_t, SEAL_KEY_BYTES> key, std::span<const std::uint8_t> associated_data,
    std::span<const std::uint8_t> sealed);

}  // namespace vx::core
