#pragma once
// Code-wrapped keys: a 32-byte key sealed under an Argon2id key derived from a
// recovery code, in a 104-byte form that carries its own Argon2 parameters:
//
//   0  "VXW1"   4  m (u32 LE, KiB)   8  t (u32 LE)   12  p (u32 LE)
//   16 salt (16)   32 nonce (24)   56 encrypted key (32)   88 tag (16)
//
// Bytes 32..103 are a sealed payload with empty associated data. Stateless and
// thread-safe; each call costs one Argon2id run (64 MiB with CODE_WRAP_PARAMS).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "vx/core/crypto_error.hpp"
#include "vx/core/secret_bytes.hpp"

namespace vx::core {

// Argon2 costs: m in KiB, t passes, p lanes.
struct KdfParams {
  std::uint32_t m = 0;
  std::uint32_t t = 0;
  std::uint32_t p = 0;
  friend bool operator==(const KdfParams&, const KdfParams&) = default;
};

// What every wrap uses: 64 MiB, three passes, one lane.
inline constexpr KdfParams CODE_WRAP_PARAMS{65536, 3, 1};

inline constexpr std::size_t WRAPPED_KEY_BYTES = 104;
inline constexpr std::size_t WRAP_SALT_BYTES = 16;
inline constexpr std::size_t WRAPPED_KEY_PLAIN_BYTES = 32;

// Upper bounds on parameters read from a wrapped key. Such bytes come from other
// devices and files, so an absurd m or t must not pin a computer for hours or
// exhaust its memory; the bounds leave ample room above CODE_WRAP_PARAMS.
inline constexpr std::uint32_t KDF_MAX_MEMORY_KIB = 1u << 20;  // 1 GiB
inline constexpr std::uint32_t KDF_MAX_PASSES = 10;
inline constexpr std::uint32_t KDF_MAX_LANES = 16;

// The 32-byte wrapping key for a code (normalised first); fails with Format for
// parameters out of range (before any hashing) and Hash when Argon2 fails.
std::expected<SecretBytes, CryptoError> derive_key_from_code(std::string_view code,
                                                              std::span<const std::uint8_t, WRAP_SALT_BYTES> salt,
                                                              const KdfParams& params);

// The 104-byte wrapped form of `key` under `code` (callers pass CODE_WRAP_PARAMS);
// fails with Rng, Format or Hash.
std::expected<std::vector<std::uint8_t>, CryptoError> wrap_key_with_code(
    std::span<const std::uint8_t, WRAPPED_KEY_PLAIN_BYTES> key, std::string_view code, const KdfParams& params);

// The 32-byte key inside a wrapped form; fails with Format for a malformed form
// or out-of-range parameters, Decrypt for a wrong code or changed bytes, Hash
// when Argon2 fails.
std::expected<SecretBytes, CryptoError> unwrap_key_with_code(std::span<const std::uint8_t> wrapped,
                                                              std::string_view code);

}  // namespace vx::core
