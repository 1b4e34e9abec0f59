#pragma once
// Device signing keys: Ed25519 (RFC 8032) key pairs made from a 32-byte seed.
// Signatures made with the seed are plain Ed25519. Stateless and thread-safe.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

#include "vx/core/secret_bytes.hpp"

namespace vx::core {

inline constexpr std::size_t ED25519_SEED_BYTES = 32;
inline constexpr std::size_t ED25519_PUBLIC_KEY_BYTES = 32;
inline constexpr std::size_t ED25519_SIGNATURE_BYTES = 64;

using Ed25519PublicKey = std::array<std::uint8_t, ED25519_PUBLIC_KEY_BYTES>;
using Ed25519Signature = std::array<std::uint8_t, ED25519_SIGNATURE_BYTES>;

// A device identity: the seed (the private key, wiped when dropped) and its
// public key.
struct DeviceKeyPair {
  SecretBytes seed;
  Ed25519PublicKey public_key{};
};

// The system random source could not give bytes.
struct RandomSourceError {};

// The public key of a seed, by RFC 8032's key generation; accepts any 32 bytes.
Ed25519PublicKey ed25519_keypair_from_seed(std::span<const std::uint8_t, ED25519_SEED_BYTES> seed);

// The RFC 8032 signature of `message` made with `seed`; the expanded secret
// key exists only for the call and is wiped before it returns.
Ed25519Signature ed25519_sign(std::span<const std::uint8_t, ED25519_SEED_BYTES> seed,
                              std::span<const std::uint8_t> message);

// A key pair from 32 fresh random bytes; fails only when the random source does.
std::expected<DeviceKeyPair, RandomSourceError> new_device_keypair();

}  // namespace vx::core
