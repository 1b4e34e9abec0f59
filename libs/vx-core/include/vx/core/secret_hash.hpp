#pragma once
// Hashes of users' PINs and passwords as Argon2 PHC strings. New hashes are
// Argon2id v19, m=19456, t=2, p=1 with a 16-byte salt; verification also takes
// argon2i/argon2d, version 16, other costs and salt lengths, optional fields
// left out, and "keyid"/"data" parameters. Stateless and thread-safe; each call
// costs one Argon2 run, so callers keep it off the window thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "vx/core/crypto_error.hpp"
#include "vx/core/key_wrap.hpp"

namespace vx::core {

// Every string hash_secret writes begins with this.
inline constexpr std::string_view SECRET_HASH_PREFIX = "$argon2id$v=19$m=19456,t=2,p=1$";
inline constexpr std::size_t SECRET_HASH_CHARS = 97;

// Stored strings asking for more memory than this (in KiB, 1 GiB) are refused
// without hashing: one sign-in must not be able to exhaust the computer.
inline constexpr std::uint32_t SECRET_HASH_MAX_MEMORY_KIB = 1u << 20;

// The start of every string hash_secret writes at these costs: SECRET_HASH_PREFIX
// at the program's.
std::string secret_hash_prefix(const KdfParams& costs);

// The PHC string of `secret` (its bytes as given) under a fresh salt; fails
// with Rng when the salt cannot be drawn and Hash when Argon2 fails.
std::expected<std::string, CryptoError> hash_secret(std::string_view secret);

// True when `secret` matches `stored`; false for a mismatch and for any string
// that cannot be parsed or used (never an error).
bool verify_secret(std::string_view secret, std::string_view stored);

}  // namespace vx::core
